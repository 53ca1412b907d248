// The retry pause and the states told on standard error.
#include "viewer/retry_policy.h"

#include "os2/doscalls.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr ULONG RetryPause = 20;
constexpr ULONG LongestPause = 2000;
constexpr ULONG LongestLoginPause = 60000;
constexpr int64_t SteadyFlow = 10000;
constexpr int64_t RetellingGap = 60000;
// The state of a source that delivers frames; what is told of it is "receiving frames".
constexpr long ReceivingState = 0;

class OsClock final : public PolicyClock {
public:
    void Sleep(ULONG milliseconds) override { DosSleep(milliseconds); }
    int64_t Milliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

OsClock TheClock;

} // namespace

PolicyClock& SystemClock() {
    return TheClock;
}

// nextPause_ is what the next opening waits, pause_ the step that grows. Starting lastTold_ at
// ReceivingState keeps a first run that works at once silent.
RetryPolicy::RetryPolicy(const char* name, bool pauseFirst, PolicyClock& clock, std::FILE* told)
    : name_(name), clock_(clock), told_(told), nextPause_(pauseFirst ? RetryPause : 0),
      pause_(RetryPause), lastTold_(ReceivingState) {
    for (ToldState& recent : recent_) {
        recent.state = ReceivingState;
        // Far enough back that no state counts as recently told, yet halved so that now -
        // recent.at cannot overflow.
        recent.at = INT64_MIN / 2;
    }
}

void RetryPolicy::PauseBeforeOpening() {
    if (nextPause_ > 0) {
        clock_.Sleep(nextPause_);
    }
}

bool RetryPolicy::AfterEnding(const SourceEnding& ending) {
    bool framesCame = framesSinceOpening_;
    framesSinceOpening_ = false;
    SourceFate fate = ending.fate;
    if (fate == SourceFate::Over) {
        return false;
    }
    // A camera that ends its stream after frames, as some do after every frame, is no failure.
    if (fate == SourceFate::Ended && framesCame) {
        // Only the next wait is reset; pause_ keeps its growth, so a later failure goes on from
        // there.
        nextPause_ = RetryPause;
        return true;
    }
    if (ending.told != nullptr) {
        Tell(ending.state, ending.told);
    }
    switch (fate) {
    case SourceFate::Refused:
    case SourceFate::Ended:
        nextPause_ = GrownPause(LongestPause);
        break;
    case SourceFate::LoginRefused:
        nextPause_ = GrownPause(LongestLoginPause);
        break;
    default:
        nextPause_ = RetryPause;
        break;
    }
    return true;
}

void RetryPolicy::FrameShown() {
    int64_t now = clock_.Milliseconds();
    if (!framesSinceOpening_) {
        framesSinceOpening_ = true;
        // The flow is timed from the first frame after an opening, so short connections never add
        // up to 10 s.
        flowingSince_ = now;
    } else if (now - flowingSince_ >= SteadyFlow) {
        pause_ = RetryPause;
    }
    Tell(ReceivingState, "receiving frames");
}

// The pause now, doubled for the next time up to `longest`.
ULONG RetryPolicy::GrownPause(ULONG longest) {
    // From 20 the calls give 20, 40, 80 and so on to 1280, then 2000. A pause grown to 60000 by
    // refused logins is cut to 2000 by the next plain refusal, and pause_ with it.
    ULONG pause = std::min(pause_, longest);
    pause_ = std::min(pause * 2, longest);
    return pause;
}

void RetryPolicy::Tell(long state, const char* text) {
    int64_t now = clock_.Milliseconds();
    // A state held back leaves lastTold_ as it was, so a later call, such as the next frame's,
    // tells it once its minute is over.
    if (state == lastTold_ || ToldWithinAMinute(state, now)) {
        return;
    }
    std::fprintf(told_, "kelvano: %s: %s\n", name_, text);
    std::fflush(told_);
    lastTold_ = state;
    // The ring overwrites its oldest entry, so a state pushed out by eight newer ones can be told
    // again sooner.
    recent_[nextRecent_] = ToldState{state, now};
    nextRecent_ = (nextRecent_ + 1) % RememberedStates;
}

bool RetryPolicy::ToldWithinAMinute(long state, int64_t now) const {
    return std::any_of(std::begin(recent_), std::end(recent_), [&](const ToldState& recent) {
        return recent.state == state && now - recent.at < RetellingGap;
    });
}
