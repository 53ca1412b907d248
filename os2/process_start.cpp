// The layer's set-up of every process that links it, made by a static initialiser before main
// and so before any other thread: SIGPIPE is ignored (a write to a reader that has gone is
// ERROR_BROKEN_PIPE), and SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by a
// signal thread with sigwait, which ends the process through the exit list, never inside a
// signal handler. A child made by fork() gets the signal set-up of before the layer back, and
// forgets the parent's exit list, its stopping of threads and its calls in progress.
#include "os2/dos_internal.h"
#include <pthread.h>
#include <signal.h>

namespace {

sigset_t EndSignals;
sigset_t MaskBefore;
struct sigaction PipeActionBefore;
pthread_t MainThread;

void* TakeEndSignals(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&EndSignals, &signal) == 0) {
            OsEndProcessBySignal(signal);
        }
    }
    return nullptr;
}

void RestoreSignalsInChild() {
    sigaction(SIGPIPE, &PipeActionBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &MaskBefore, nullptr);
    OsForgetExitListInChild();
    OsForgetStoppingInChild();
    OsForgetHandleCallsInChild();
}

bool StartProcess() {
    MainThread = pthread_self();
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &PipeActionBefore);
    sigemptyset(&EndSignals);
    sigaddset(&EndSignals, SIGINT);
    sigaddset(&EndSignals, SIGTERM);
    sigaddset(&EndSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &EndSignals, &MaskBefore);
    pthread_atfork(nullptr, nullptr, RestoreSignalsInChild);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, TakeEndSignals, nullptr) != 0) {
        pthread_sigmask(SIG_SETMASK, &MaskBefore, nullptr);
        return false;
    }
    pthread_detach(thread);
    return true;
}

} // namespace

// Linked as an object into every program that links the layer (os2/CMakeLists.txt), so that
// the set-up is never left out.
const bool ProcessStarted = StartProcess();

bool OsIsMainThread() {
    return pthread_equal(MainThread, pthread_self()) != 0;
}
