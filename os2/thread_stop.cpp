// Threads stopped for the exit list. On OS/2 the system stops a process's other threads before it
// runs the exit list, so the list tears down exactly what the threads had done. Here, once the
// process has begun to end, every other thread stops where it next enters or leaves the layer
// and stays there until the process ends; the exit list first waits until no other thread is
// inside a call of the layer. A wait that may last (a pipe read, a semaphore wait, a sleep) does
// not hold the list up: its thread stops when the wait is over. The layer's own threads (the
// mixer's) and a process that asked to keep its threads running are never stopped.
#include "os2/dos_internal.h"
#include <atomic>
#include <unistd.h>

namespace {

std::atomic<bool> Stopping{false};
std::atomic<bool> ThreadsKeepRunning{false};
// Outermost calls under way on threads that may be stopped, less those in a lasting wait.
std::atomic<ULONG> CallsUnderWay{0};

thread_local ULONG CallDepth = 0;
thread_local bool CallCounted = false; // the outermost call of this thread is in CallsUnderWay
thread_local bool NeverStops = false;  // a thread of the layer's own, or the one that ends

bool MustStop() {
    return Stopping.load() && !NeverStops;
}

void CountCall() {
    CallsUnderWay.fetch_add(1);
}

// The thread that begins the exit list waits for the count to fall: once stopping has begun,
// every fall wakes it.
void UncountCall() {
    CallsUnderWay.fetch_sub(1);
    if (Stopping.load()) {
        CallsUnderWay.notify_all();
    }
}

} // namespace

OsLayerCall::OsLayerCall() {
    if (CallDepth++ > 0 || NeverStops) {
        return;
    }
    CountCall();
    CallCounted = true;
    if (MustStop()) {
        CallCounted = false;
        UncountCall();
        OsWaitForTheEnd();
    }
}

OsLayerCall::~OsLayerCall() {
    if (--CallDepth > 0 || !CallCounted) {
        return;
    }
    CallCounted = false;
    UncountCall();
    if (MustStop()) {
        OsWaitForTheEnd();
    }
}

OsLayerWait::OsLayerWait() : uncounted_(CallCounted) {
    if (uncounted_) {
        UncountCall();
    }
}

OsLayerWait::~OsLayerWait() {
    if (uncounted_) {
        CountCall();
    }
}

void OsStopOtherThreads() {
    if (!ThreadsKeepRunning.load()) {
        NeverStops = true;
        Stopping.store(true);
    }
}

void OsWaitForOtherCalls() {
    if (!Stopping.load()) {
        return;
    }
    const ULONG own = CallCounted ? 1 : 0;
    for (ULONG seen = CallsUnderWay.load(); seen > own; seen = CallsUnderWay.load()) {
        CallsUnderWay.wait(seen);
    }
}

void OsServeTheLayer() {
    NeverStops = true;
}

void OsForgetStoppingInChild() {
    Stopping.store(false);
    CallsUnderWay.store(CallCounted ? 1 : 0);
}

void OsWaitForTheEnd() {
    for (;;) {
        pause();
    }
}

void OsKeepThreadsRunningAtExit() {
    ThreadsKeepRunning.store(true);
}
