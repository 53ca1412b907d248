// A small program for the layer's tests that need a second process: it posts or holds a named
// event semaphore, or leaves by one of the ways out with exit-list routines registered (and
// another thread at work). It
// reports on standard output with DosWrite, one line per step.
#include "os2/dos_internal.h"
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void Say(const char* text) {
    ULONG written = 0;
    DosWrite(1, text, static_cast<ULONG>(strlen(text)), &written);
}

void SayCode(const char* what, APIRET code) {
    char line[64];
    snprintf(line, sizeof line, "%s %u\n", what, code);
    Say(line);
}

void FirstRoutine(ULONG reason) {
    SayCode("first routine, reason", reason);
    DosExitList(EXLST_EXIT, nullptr);
}

void SecondRoutine(ULONG reason) {
    SayCode("second routine, reason", reason);
    DosExitList(EXLST_EXIT, nullptr);
}

void RemovedRoutine(ULONG) {
    Say("removed routine\n");
}

HEV BufferEvent = 0;

// As the audio player's clean-up does while its play loop still waits on the semaphore (the
// signal comes only once the wait has begun: AnnounceTheWait).
void CloseEventRoutine(ULONG) {
    SayCode("close while waited on:", DosCloseEventSem(BufferEvent));
    DosExitList(EXLST_EXIT, nullptr);
}

// Says "ready" once the layer counts the main thread among the semaphore's waiters, so that
// the test's signal finds it inside its wait, however late the main thread got there.
void AnnounceTheWait(ULONG) {
    while (OsEventSemWaiters(BufferEvent) == 0) {
        DosSleep(1);
    }
    Say("ready\n");
}

// Runs a while after saying it began, so that a thread that was not stopped would be heard.
void RoutineThatTakesItsTime(ULONG) {
    Say("routine begins\n");
    DosSleep(100);
    Say("routine ends\n");
    DosExitList(EXLST_EXIT, nullptr);
}

void Worker(ULONG) {
    for (;;) {
        Say("worker\n");
        DosSleep(1);
    }
}

// Another thread says "worker" every millisecond until the process ends by `way`: "signal",
// "exit" or "signal-keep-running" (after OsKeepThreadsRunningAtExit).
int ExitListWithWorker(const char* way) {
    if (strcmp(way, "signal-keep-running") == 0) {
        OsKeepThreadsRunningAtExit();
    }
    DosExitList(EXLST_ADD, RoutineThatTakesItsTime);
    TID worker = 0;
    DosCreateThread(&worker, Worker, 0, CREATE_READY, 0);
    DosSleep(20);
    if (strcmp(way, "exit") == 0) {
        DosExit(EXIT_PROCESS, 0);
    }
    Say("ready\n");
    for (;;) {
        DosSleep(1000);
    }
}

// SecondRoutine is registered first with a later order; RemovedRoutine comes off again.
void RegisterRoutines() {
    DosExitList(EXLST_ADD | 0x0200, SecondRoutine);
    DosExitList(EXLST_ADD | 0x0100, FirstRoutine);
    DosExitList(EXLST_ADD, RemovedRoutine);
    DosExitList(EXLST_REMOVE, RemovedRoutine);
}

void WaitForSignal() {
    Say("ready\n");
    for (;;) {
        DosSleep(1000);
    }
}

int ExitList(const char* way) {
    if (strcmp(way, "none") == 0) {
        WaitForSignal();
    }
    RegisterRoutines();
    if (strcmp(way, "signal") == 0) {
        WaitForSignal();
    }
    if (strcmp(way, "signal-while-waiting") == 0) {
        // Registered after the semaphore exists: the list's lock orders the handle's store
        // before the routine reads it on the signal thread.
        DosCreateEventSem(nullptr, &BufferEvent, DC_SEM_SHARED, FALSE);
        DosExitList(EXLST_ADD, CloseEventRoutine);
        TID announcer = 0;
        DosCreateThread(&announcer, AnnounceTheWait, 0, 0, 0);
        SayCode("wait ended:", DosWaitEventSem(BufferEvent, SEM_INDEFINITE_WAIT));
    }
    if (strcmp(way, "exit") == 0) {
        DosExit(EXIT_PROCESS, 0);
    }
    if (strcmp(way, "exit-thread") == 0) {
        DosExit(EXIT_THREAD, 0);
    }
    Say("main returns\n");
    return 0;
}

int PostNamed(const char* name) {
    HEV semaphore = 0;
    SayCode("open", DosOpenEventSem(name, &semaphore));
    SayCode("post", DosPostEventSem(semaphore));
    SayCode("close", DosCloseEventSem(semaphore));
    return 0;
}

int HoldNamed(const char* name) {
    HEV semaphore = 0;
    SayCode("create", DosCreateEventSem(name, &semaphore, DC_SEM_SHARED, FALSE));
    WaitForSignal();
    return 0;
}

} // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount == 3 && strcmp(arguments[1], "exit-list") == 0) {
        return ExitList(arguments[2]);
    }
    if (argumentCount == 3 && strcmp(arguments[1], "exit-list-with-worker") == 0) {
        return ExitListWithWorker(arguments[2]);
    }
    if (argumentCount == 3 && strcmp(arguments[1], "post") == 0) {
        return PostNamed(arguments[2]);
    }
    if (argumentCount == 3 && strcmp(arguments[1], "hold") == 0) {
        return HoldNamed(arguments[2]);
    }
    fprintf(stderr, "usage: os2_dos_helper exit-list WAY | exit-list-with-worker WAY | "
                    "post NAME | hold NAME\n");
    return 2;
}
