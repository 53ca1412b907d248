// What the Control Program files of the layer share among themselves; not for the programs.
#pragma once
#include "os2/doscalls.h"
#include <climits>
#include <cstddef>
#include <ctime>
#include <sys/un.h>

// The kind of call a failure came from, where one errno means different OS/2 codes.
enum class OsCall { Folder, FileOpen, FileCreate, PipeOpen, Read, Write, Close, Semaphore, Thread };

// The one mapping of errno values onto OS/2 return codes.
APIRET OsErrorFromErrno(int error, OsCall call);
// The same for a read or write on `handle`: EBADF on a handle that is open is ERROR_ACCESS_DENIED
// (it was opened for the other direction), as on OS/2.
APIRET OsTransferError(HFILE handle, int error, OsCall call);

enum class OsObjectKind { Pipe, Semaphore };

// True when `name` begins with "\PIPE\" or "\SEM32\" (in any case), as `kind` says.
bool OsHasObjectPrefix(PCSZ name, OsObjectKind kind);
// The file-system path of a "\PIPE\A\B" (runtime folder + "/PIPE/A/B") or "\SEM32\A\B"
// (runtime folder + "/SEM32/A/B") after checking the name and the runtime folder.
// `*folderLength` receives the length of the runtime folder's part of the path.
APIRET OsObjectPath(PCSZ name, OsObjectKind kind, char* path, size_t size, size_t* folderLength);
// Creates the folders (mode 0700) between the runtime folder and the object at `path`.
APIRET OsMakeObjectFolders(char* path, size_t folderLength);
// The Unix-domain socket address of a "\PIPE\..." name.
APIRET OsPipeAddress(PCSZ name, sockaddr_un* address, size_t* folderLength);

// The access bits of a DosOpen open mode.
inline constexpr ULONG OsOpenAccessMask = 0x0007;

// A "\SEM32\..." event semaphore as this process holds it: the mapping of its file, and in the
// process that created the name, the file itself, whose lock marks the name as in use.
struct OsSharedEvent;
struct OsNamedEvent {
    OsSharedEvent* shared = nullptr;
    int ownerLock = -1;
    char path[PATH_MAX] = {}; // the creator's, to remove the name
};
APIRET OsCreateNamedEvent(PCSZ name, bool posted, OsNamedEvent* event);
APIRET OsOpenNamedEvent(PCSZ name, OsNamedEvent* event);
// NO_ERROR, ERROR_ALREADY_POSTED or ERROR_TOO_MANY_POSTS, as for an unnamed semaphore.
APIRET OsPostNamedEvent(OsNamedEvent* event);
APIRET OsResetNamedEvent(OsNamedEvent* event, ULONG* postCount);
APIRET OsWaitNamedEvent(OsNamedEvent* event, ULONG timeoutMilliseconds);
// Closes it and, in the process that created it, removes the name.
void OsCloseNamedEvent(OsNamedEvent* event);

// The descriptor a file handle stands for; false for a handle no descriptor can be.
inline bool OsTakeDescriptor(HFILE handle, int* descriptor) {
    if (handle > INT_MAX) {
        return false;
    }
    *descriptor = static_cast<int>(handle);
    return true;
}

// DosRead and DosWrite count themselves as calls in progress on their descriptor, so that
// DosClose never closes it under them (handle_calls.cpp). A call that begins while a DosClose of
// the descriptor waits for the calls in progress waits for that close first.
void OsBeginHandleCall(int descriptor);
void OsEndHandleCall(int descriptor);
// close() once no call is in progress on `descriptor`; a socket with calls in progress is shut
// down first, so that they return. -1 with errno EBADF while another thread closes it.
int OsCloseHandle(int descriptor);
// A child made by fork() has only the forking thread, which is in no call.
void OsForgetHandleCallsInChild();
// The calls under way on a descriptor: a call counted here is one that a DosClose ends (for the
// layer's tests, which must act once another thread is inside its call).
ULONG OsHandleCallsInProgress(int descriptor);
// The threads inside DosWaitEventSem on the semaphore, 0 for a handle that is not open; one
// counted here is in its wait until a post, a timeout or the end of the process.
ULONG OsEventSemWaiters(HEV semaphore);

// Connects to a served named pipe for reading; never blocks.
APIRET OsOpenPipeClient(PCSZ name, ULONG openMode, HFILE* handle, ULONG* action);

// Time limits on the monotonic clock, for the waits with a timeout in milliseconds.
timespec OsDeadlineAfter(ULONG milliseconds);
// What is left until `deadline`, 0 once it has passed.
int OsMillisecondsUntil(const timespec& deadline);

// The most posts an event semaphore counts, as on OS/2.
inline constexpr ULONG OsMaxPostCount = 0xFFFF;

// Handles of the layer's fixed tables: the slot index (below 255) plus one in the low byte, a
// generation count above it, so that a handle of a slot since reused is recognised as stale.
inline constexpr ULONG OsHandleSlotLimit = 255;
inline ULONG OsMakeHandle(size_t index, ULONG generation) {
    return (generation << 8) | static_cast<ULONG>(index + 1);
}
inline size_t OsHandleIndex(ULONG handle) {
    return (handle & 0xFF) - 1;
}
inline ULONG OsHandleGeneration(ULONG handle) {
    return handle >> 8;
}
inline ULONG OsNextGeneration(ULONG generation) {
    return (generation + 1) & 0x00FFFFFF;
}

// Process ending, shared by the exit list and the signal thread.
bool OsIsMainThread();
// Waits until the process ends, never returning.
[[noreturn]] void OsWaitForTheEnd();

// Held for the length of every call of the layer's services: once the process has begun to end,
// every thread but the one that ends it stops here, on the way in or out (thread_stop.cpp).
class OsLayerCall {
public:
    OsLayerCall();
    ~OsLayerCall();
    OsLayerCall(const OsLayerCall&) = delete;
    OsLayerCall& operator=(const OsLayerCall&) = delete;
};
// Held, inside an OsLayerCall, around a wait that may last: the exit list does not wait for it,
// and the thread stops when its call leaves the layer.
class OsLayerWait {
public:
    OsLayerWait();
    ~OsLayerWait();
    OsLayerWait(const OsLayerWait&) = delete;
    OsLayerWait& operator=(const OsLayerWait&) = delete;

private:
    bool uncounted_;
};
// Called by the thread that ends the process: from now on the other threads stop in the layer.
void OsStopOtherThreads();
// Returns once no other thread is inside a call of the layer (waits that may last apart).
void OsWaitForOtherCalls();
// Marks the calling thread as one of the layer's own, which goes on through the exit list.
void OsServeTheLayer();
// A child made by fork() has only the forking thread and stops none.
void OsForgetStoppingInChild();
// Called on the signal thread for SIGINT, SIGTERM or SIGHUP.
void OsEndProcessBySignal(int signal);
// A child made by fork() has no signal thread and does not run its parent's exit list.
void OsForgetExitListInChild();
