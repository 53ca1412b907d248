// Paints of a window as the X server carries them out: a thread of its own with its own
// connection to the display asks the Damage extension to report every change of the window's
// contents (and of its child windows'), and reads the frame number of each change from the
// pixels (marked_frames.h). The time of a paint is when its damage is reported.
#pragma once
#include "bench/viewer/marked_frames.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Paint {
    int64_t at; // Now() when the damage was reported
    int mark;   // the frame number read from the window, -1 for none
};

// The frames that paints showed, in order, with the time of their first paint: the numbers of
// the frames sent, from marks read modulo `count` (FrameNumbers).
struct ShownFrame {
    int64_t number, at;
};
std::vector<ShownFrame> PaintedFrames(const std::vector<Paint>& paints, int count);

class PaintWatch {
public:
    ~PaintWatch() { Stop(); }
    // Waits up to `seconds` for a shown window whose name begins with `title`, then watches it;
    // false when none came (or the display has no Damage extension, said in `why`).
    bool Start(const std::string& title, PictureSize picture, double seconds);
    void Stop();
    // The paints seen since the last call.
    std::vector<Paint> Take();
    // The frame number of the last paint that showed one; -1 before.
    int LastMark() const { return lastMark_; }
    const std::string& Why() const { return why_; }

private:
    void Watch();

    std::string why_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> lastMark_{-1};
    std::mutex lock_;
    std::vector<Paint> paints_;
    struct Connection;
    Connection* connection_ = nullptr;
};
