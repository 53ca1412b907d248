// Which decoded pictures come too late to be worth showing. A camera stamps each picture with
// the time it was taken; the least delay between that stamp and a picture's arrival, over the
// connection so far, is the stream's own. A picture that comes more than LateBy after that
// is late: showing it would put an old scene on the screen while newer pictures wait behind it,
// so it is decoded (later pictures refer to it) but not shown, and the viewer catches up.
#pragma once
#include <cstdint>

class LatePictures {
public:
    static constexpr int64_t LateBy = 150'000;
    // Late pictures for this long mean the delay itself has changed (a camera's clock that runs
    // slower than ours, a longer route): the delay of now becomes the stream's own.
    static constexpr int64_t LateFor = 1'000'000;

    // Forgets the stream's delay, as for a new connection.
    void Restart() { known_ = false; }
    // Whether a picture stamped `stamp` that arrives at `now` is late; both in microseconds,
    // each on its own clock.
    bool IsLate(int64_t stamp, int64_t now);

private:
    bool known_ = false;
    int64_t delay_ = 0;
    bool late_ = false;
    int64_t lateSince_ = 0;
};
