// What follows when a frame source ended or could not be opened, in one place for every
// source: the pause before the next try, the end of the receiver, and what is told on standard
// error. The designed sources are tried again every 20 ms, silently. After an answer that says
// no (or a failure that lasts) the pause doubles up to 2 s, after refused credentials up to
// 60 s, so that a camera that bans an address after failed logins is not asked again and again;
// it drops back to 20 ms only once frames have flowed for 10 s. Each state is told when it
// changes, and a state that comes back within a minute of being told is not told again then.
#pragma once
#include "os2/os2types.h"
#include "viewer/frame_source.h"

#include <cstdint>
#include <cstdio>

// What the policy waits with and reads the time from: the system's, or a test's.
class PolicyClock {
public:
    virtual void Sleep(ULONG milliseconds) = 0;
    virtual int64_t Milliseconds() = 0;

protected:
    ~PolicyClock() = default;
};
PolicyClock& SystemClock();

class RetryPolicy {
public:
    // `name` begins every line told on `told`; with `pauseFirst` the retry pause is waited
    // before the first try too.
    RetryPolicy(const char* name, bool pauseFirst, PolicyClock& clock = SystemClock(),
                std::FILE* told = stderr);

    // Waits the pause that the last ending asked for, before a try to open.
    void PauseBeforeOpening();
    // After the source ended or could not be opened: tells what there is to tell and sets the
    // next pause; false when the source is over.
    bool AfterEnding(const SourceEnding& ending);
    // A frame from the source was shown.
    void FrameShown();

private:
    struct ToldState {
        long state;
        int64_t at;
    };
    ULONG GrownPause(ULONG longest);
    void Tell(long state, const char* text);
    bool ToldWithinAMinute(long state, int64_t now) const;

    static constexpr int RememberedStates = 8;
    const char* name_;
    PolicyClock& clock_;
    std::FILE* told_;
    ULONG nextPause_;
    ULONG pause_;
    bool framesSinceOpening_ = false;
    int64_t flowingSince_ = 0;
    long lastTold_;
    ToldState recent_[RememberedStates] = {};
    int nextRecent_ = 0;
};
