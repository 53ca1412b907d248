#include "tools/camserver/interrupt_watch.h"

#include <condition_variable>
#include <mutex>

#include "os2/doscalls.h"

namespace {

// A clean-up stuck on a stalled client must not keep an interrupted process alive.
constexpr std::chrono::seconds kCleanUpLimit(5);

std::mutex WatchLock;
std::condition_variable WatchChanged;
bool Interrupted = false;
bool CleanUpDone = false;

void InterruptRoutine(ULONG) {
    {
        std::unique_lock<std::mutex> lock(WatchLock);
        Interrupted = true;
        WatchChanged.notify_all();
        WatchChanged.wait_for(lock, kCleanUpLimit, [] { return CleanUpDone; });
    }
    DosExitList(EXLST_EXIT, nullptr);
}

} // namespace

// The clean-up is the main thread's, with the serving threads still at work.
bool WatchForInterrupt() {
    OsKeepThreadsRunningAtExit();
    return DosExitList(EXLST_ADD, InterruptRoutine) == NO_ERROR;
}

bool WaitForInterrupt(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(WatchLock);
    return WatchChanged.wait_for(lock, timeout, [] { return Interrupted; });
}

void FinishInterruptWatch() {
    std::lock_guard<std::mutex> lock(WatchLock);
    CleanUpDone = true;
    WatchChanged.notify_all();
}
