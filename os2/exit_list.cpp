// DosExitList and DosExit. The routines run once, on whichever way out comes first: DosExit, the
// return from main (an atexit handler, hooked in when the first routine is added), or a signal
// that the signal thread takes (process_start). The thread that claims the run stops the other
// threads in the layer (thread_stop.cpp) before the routines run, and ends the process; any other
// that tries to end it meanwhile waits for that.
#include "os2/dos_internal.h"
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr size_t MaxExitRoutines = 32;

struct ExitRoutine {
    PFNEXITLIST routine;
    ULONG order;    // the high byte of the order code: 0 runs first
    ULONG sequence; // of the registration: among equal orders the latest runs first
};

enum class Ending { NotYet, Running, Done };

pthread_mutex_t ListLock = PTHREAD_MUTEX_INITIALIZER;
ExitRoutine Routines[MaxExitRoutines];
size_t RoutineCount = 0;
ULONG NextSequence = 0;
bool AtExitHooked = false;
Ending EndingState = Ending::NotYet;
pthread_t EndingThread;

bool RunsBefore(const ExitRoutine& first, const ExitRoutine& second) {
    return first.order != second.order ? first.order < second.order
                                       : first.sequence > second.sequence;
}

// Takes the routines in running order into `ordered`; the list is locked.
size_t TakeOrderedRoutines(ExitRoutine* ordered) {
    for (size_t count = 0; count < RoutineCount; ++count) {
        size_t place = count;
        while (place > 0 && RunsBefore(Routines[count], ordered[place - 1])) {
            ordered[place] = ordered[place - 1];
            --place;
        }
        ordered[place] = Routines[count];
    }
    return RoutineCount;
}

// Claims the run for this thread: the routines go into `ordered` in running order, and the
// other threads are told to stop. False when another thread has claimed it (this one then waits
// for the end) or when this thread runs it already (a routine that ends the process).
bool ClaimTheRun(ExitRoutine* ordered, size_t* count) {
    pthread_mutex_lock(&ListLock);
    if (EndingState != Ending::NotYet) {
        bool ours = pthread_equal(EndingThread, pthread_self()) != 0;
        pthread_mutex_unlock(&ListLock);
        if (!ours) {
            OsWaitForTheEnd();
        }
        return false;
    }
    // Stopping begins under the lock, so that a thread whose DosExitList comes too late to add
    // its routine stops on its way out of that call.
    EndingState = Ending::Running;
    EndingThread = pthread_self();
    OsStopOtherThreads();
    *count = TakeOrderedRoutines(ordered);
    pthread_mutex_unlock(&ListLock);
    return true;
}

// Runs the claimed routines once the other threads' calls under way are over.
void RunRoutines(const ExitRoutine* ordered, size_t count, ULONG reason) {
    OsWaitForOtherCalls();
    for (size_t index = 0; index < count; ++index) {
        ordered[index].routine(reason);
    }
    pthread_mutex_lock(&ListLock);
    EndingState = Ending::Done;
    pthread_mutex_unlock(&ListLock);
}

bool RunRoutinesOnce(ULONG reason) {
    ExitRoutine ordered[MaxExitRoutines];
    size_t count = 0;
    if (!ClaimTheRun(ordered, &count)) {
        return false;
    }
    RunRoutines(ordered, count, reason);
    return true;
}

void RunRoutinesAtExit() {
    RunRoutinesOnce(TC_EXIT);
}

ExitRoutine* FindRoutine(PFNEXITLIST routine) {
    for (size_t index = 0; index < RoutineCount; ++index) {
        if (Routines[index].routine == routine) {
            return &Routines[index];
        }
    }
    return nullptr;
}

// Adding a routine that is on the list already moves it to its new order.
APIRET AddRoutine(PFNEXITLIST routine, ULONG order) {
    if (!AtExitHooked) {
        if (atexit(RunRoutinesAtExit) != 0) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        AtExitHooked = true;
    }
    ExitRoutine* entry = FindRoutine(routine);
    if (entry == nullptr) {
        if (RoutineCount == MaxExitRoutines) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        entry = &Routines[RoutineCount++];
    }
    *entry = {routine, order, NextSequence++};
    return NO_ERROR;
}

APIRET RemoveRoutine(PFNEXITLIST routine) {
    ExitRoutine* entry = FindRoutine(routine);
    if (entry == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *entry = Routines[--RoutineCount];
    return NO_ERROR;
}

APIRET ChangeList(ULONG function, ULONG order, PFNEXITLIST routine) {
    if (EndingState != Ending::NotYet) {
        return function == EXLST_EXIT ? NO_ERROR : ERROR_INVALID_FUNCTION;
    }
    switch (function) {
    case EXLST_ADD:
        return routine != nullptr ? AddRoutine(routine, order) : ERROR_INVALID_PARAMETER;
    case EXLST_REMOVE:
        return routine != nullptr ? RemoveRoutine(routine) : ERROR_INVALID_PARAMETER;
    default: // EXLST_EXIT outside the run, or no function at all
        return ERROR_INVALID_FUNCTION;
    }
}

[[noreturn]] void EndAtOnce(ULONG result) {
    fflush(nullptr);
    _exit(static_cast<int>(result));
}

} // namespace

APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine) {
    OsLayerCall call;
    pthread_mutex_lock(&ListLock);
    APIRET result = ChangeList(orderCode & 0xFF, (orderCode >> 8) & 0xFF, routine);
    pthread_mutex_unlock(&ListLock);
    return result;
}

void DosExit(ULONG action, ULONG result) {
    if (action == EXIT_THREAD && !OsIsMainThread()) {
        pthread_exit(nullptr);
    }
    if (!RunRoutinesOnce(TC_EXIT)) {
        EndAtOnce(result);
    }
    exit(static_cast<int>(result));
}

// With no routine on the list the signal ends the process as if the layer were not there; the
// other threads are stopped first all the same, so that none registers a routine or goes on
// with its work before the signal takes effect.
void OsEndProcessBySignal(int signal) {
    ExitRoutine ordered[MaxExitRoutines];
    size_t count = 0;
    if (!ClaimTheRun(ordered, &count)) {
        return;
    }
    if (count == 0) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        ::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
    }
    RunRoutines(ordered, count, TC_KILLPROCESS);
    exit(0);
}

void OsForgetExitListInChild() {
    ListLock = PTHREAD_MUTEX_INITIALIZER;
    RoutineCount = 0;
    EndingState = Ending::NotYet;
}
