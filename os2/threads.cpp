// DosCreateThread, DosSetPriority and DosSleep on pthreads and the monotonic clock.
#include "os2/dos_internal.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Floor for the stack a caller asks for: a request of 65536 bytes gets 1048576, while a larger one
// is passed on as it is.
constexpr size_t MinimumStackSize = 1024 * 1024;
constexpr long NanosecondsPerMillisecond = 1000000;
constexpr long NanosecondsPerSecond = 1000000000;

// The one thread start in progress: DosCreateThread waits until the new thread has taken its
// routine and told its kernel thread id, so nothing is allocated per thread.
struct ThreadStart {
    PFNTHREAD routine = nullptr;
    ULONG argument = 0;
    TID thread = 0;
    bool taken = false;
};

// CreateLock is held for the whole of one creation, so the single Start serves one new thread at a
// time. StartLock guards only its fields and is given up during the wait, or the new thread could
// never fill them in. CreateLock is taken first.
pthread_mutex_t CreateLock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t StartLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t StartTaken = PTHREAD_COND_INITIALIZER;
ThreadStart Start;

void* RunThread(void*) {
    pthread_mutex_lock(&StartLock);
    // Copied while the lock is held: once `taken` is seen, the next DosCreateThread may overwrite
    // Start.
    PFNTHREAD routine = Start.routine;
    ULONG argument = Start.argument;
    // The kernel's thread id serves as the TID, so DosSetPriority can hand it straight to
    // setpriority.
    Start.thread = static_cast<TID>(gettid());
    Start.taken = true;
    pthread_cond_signal(&StartTaken);
    pthread_mutex_unlock(&StartLock);
    // Called with StartLock released, as the creator needs the lock to return and the routine may
    // run for the life of the process.
    routine(argument);
    return nullptr;
}

APIRET StartThread(size_t stackSize) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) {
        return OsErrorFromErrno(error, OsCall::Thread);
    }
    // Detached because nothing joins these threads; their resources are freed when the routine
    // returns.
    error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, stackSize);
    }
    pthread_t thread;
    if (error == 0) {
        error = pthread_create(&thread, &attributes, RunThread, nullptr);
    }
    pthread_attr_destroy(&attributes);
    return error == 0 ? NO_ERROR : OsErrorFromErrno(error, OsCall::Thread);
}

// OS/2 classes and deltas (-31 to +31) onto nice values; a higher priority is a lower nice.
int NiceValue(ULONG priorityClass, LONG delta, int current) {
    int base = current;
    switch (priorityClass) {
    case PRTYC_IDLETIME:
        base = 15;
        break;
    case PRTYC_REGULAR:
        base = 0;
        break;
    case PRTYC_FOREGROUNDSERVER:
        base = -5;
        break;
    case PRTYC_TIMECRITICAL:
        base = -15;
        break;
    default:
        break;
    }
    return std::clamp(base - std::clamp(delta, -31, 31) / 4, -20, 19);
}

} // namespace

APIRET DosCreateThread(TID* thread, PFNTHREAD routine, ULONG argument, ULONG, ULONG stackSize) {
    OsLayerCall call;
    if (thread == nullptr || routine == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    pthread_mutex_lock(&CreateLock);
    pthread_mutex_lock(&StartLock);
    Start = {routine, argument, 0, false};
    pthread_mutex_unlock(&StartLock);
    APIRET result = StartThread(std::max<size_t>(stackSize, MinimumStackSize));
    pthread_mutex_lock(&StartLock);
    // The loop covers spurious wake-ups. After a failed start it is skipped, since no thread would
    // ever signal.
    while (result == NO_ERROR && !Start.taken) {
        pthread_cond_wait(&StartTaken, &StartLock);
    }
    *thread = result == NO_ERROR ? Start.thread : 0;
    pthread_mutex_unlock(&StartLock);
    pthread_mutex_unlock(&CreateLock);
    return result;
}

// Linux keeps a nice value per thread; process scope reaches the main thread only.
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id) {
    OsLayerCall call;
    id_t target = id != 0 ? static_cast<id_t>(id)
                          : static_cast<id_t>(scope == PRTYS_THREAD ? gettid() : getpid());
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int current = getpriority(PRIO_PROCESS, target);
    if (current != -1 || errno == 0) {
        setpriority(PRIO_PROCESS, target, NiceValue(priorityClass, delta, current));
    }
    return NO_ERROR;
}

// The wait object takes the sleep out of the calls under way, so the exit list is not held up by
// it. It must be made after `call`, which does the counting, and so ends before it.
APIRET DosSleep(ULONG milliseconds) {
    OsLayerCall call;
    OsLayerWait wait;
    if (milliseconds == 0) {
        sched_yield();
        return NO_ERROR;
    }
    timespec deadline = OsDeadlineAfter(milliseconds);
    // The deadline is absolute, so a sleep resumed after a signal does not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return NO_ERROR;
}

timespec OsDeadlineAfter(ULONG milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * NanosecondsPerMillisecond;
    // One carry is enough, as both parts are below a second: 10 s 700000000 ns plus 1500 ms makes
    // 11 s 1200000000 ns, which becomes 12 s 200000000 ns.
    if (deadline.tv_nsec >= NanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= NanosecondsPerSecond;
    }
    return deadline;
}

// The division is biased upwards so that a waiter does not give up early: 1 ns left yields 1, not
// 0. A deadline that has passed yields 0, and a very distant one is held to INT_MAX.
int OsMillisecondsUntil(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                     (deadline.tv_nsec - now.tv_nsec + NanosecondsPerMillisecond - 1) /
                         NanosecondsPerMillisecond;
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}
