// The Control Program services (DOSCALLS) on POSIX: files, named pipes, threads, event
// semaphores, exit lists. Handles are file descriptors; 0 and 1 are standard input and output.
// Named pipes "\PIPE\A\B" are Unix-domain sockets under the per-user runtime folder, named
// event semaphores "\SEM32\A\B" process-shared semaphores in files there (see pipe_server.h for
// the server side).
// The layer sets the process up before main runs (a static initialiser, nothing to call): SIGPIPE
// is ignored, and SIGINT, SIGTERM and SIGHUP go to a signal thread that runs the exit list.
#pragma once
#include "os2/os2types.h"

using HFILE = ULONG;
using HEV = ULONG;
using TID = ULONG;
using PFNTHREAD = void (*)(ULONG argument);
using PFNEXITLIST = void (*)(ULONG reason);

// DosOpen open flags (what to do when the object exists / does not exist).
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// DosOpen open mode.
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
inline constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
inline constexpr ULONG FILE_NORMAL = 0x0000;
// DosOpen action word.
inline constexpr ULONG FILE_EXISTED = 1;
inline constexpr ULONG FILE_CREATED = 2;
inline constexpr ULONG FILE_TRUNCATED = 3;

inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;

inline constexpr ULONG CREATE_READY = 0;
inline constexpr ULONG STACK_COMMITTED = 2;

inline constexpr ULONG PRTYS_PROCESS = 0;
inline constexpr ULONG PRTYS_THREAD = 2;
inline constexpr ULONG PRTYC_NOCHANGE = 0;
inline constexpr ULONG PRTYC_IDLETIME = 1;
inline constexpr ULONG PRTYC_REGULAR = 2;
inline constexpr ULONG PRTYC_TIMECRITICAL = 3;
inline constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;

inline constexpr ULONG DC_SEM_SHARED = 1;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

inline constexpr ULONG EXLST_ADD = 1;
inline constexpr ULONG EXLST_REMOVE = 2;
inline constexpr ULONG EXLST_EXIT = 3;
// Termination reasons passed to exit-list routines.
inline constexpr ULONG TC_EXIT = 0;
inline constexpr ULONG TC_HARDERROR = 1;
inline constexpr ULONG TC_TRAP = 2;
inline constexpr ULONG TC_KILLPROCESS = 3;

// Opens a file (bare names are in the current directory) or connects to a named pipe "\PIPE\...".
// A pipe that nobody serves gives ERROR_FILE_NOT_FOUND at once: the call never blocks.
APIRET DosOpen(PCSZ name, HFILE* handle, ULONG* action, ULONG size, ULONG attribute,
               ULONG openFlags, ULONG openMode, PVOID extendedAttributes);
// Reads up to `length` bytes; 0 bytes delivered with NO_ERROR is the end of the stream.
APIRET DosRead(HFILE handle, PVOID buffer, ULONG length, ULONG* actual);
// Writes `length` bytes; a reader that has gone gives ERROR_BROKEN_PIPE, never SIGPIPE.
APIRET DosWrite(HFILE handle, const void* buffer, ULONG length, ULONG* actual);
// A DosRead or DosWrite that another thread has in progress on the handle returns first (on a
// pipe with no bytes or a failure); the handle is closed once it has.
APIRET DosClose(HFILE handle);
APIRET DosSleep(ULONG milliseconds);
// EXIT_PROCESS runs the exit list and ends the process with `result`; EXIT_THREAD ends the
// calling thread, and the process when the calling thread is the main thread.
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Starts a detached thread at once with a stack of at least 1 MiB, whatever `stackSize` asks
// (the callers' small stacks do not hold GTK or REXX calls). `*thread` is the kernel thread id.
APIRET DosCreateThread(TID* thread, PFNTHREAD routine, ULONG argument, ULONG flags,
                       ULONG stackSize);
// Best effort through the nice value of the thread (`id` 0: the calling thread): a priority that
// cannot be had is not an error the callers see, so the result is always NO_ERROR.
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id);

// Event semaphores: `name` 0 for an unnamed one, else "\SEM32\..." (shared between processes).
APIRET DosCreateEventSem(PCSZ name, HEV* semaphore, ULONG attributes, BOOL initiallyPosted);
// Opens a named semaphore that another process created; `*semaphore` must be 0.
APIRET DosOpenEventSem(PCSZ name, HEV* semaphore);
APIRET DosPostEventSem(HEV semaphore);
// Resets the semaphore and gives the number of posts since the last reset.
APIRET DosResetEventSem(HEV semaphore, ULONG* postCount);
// Waits until the semaphore is posted (it stays posted): ERROR_TIMEOUT when the time ran out.
APIRET DosWaitEventSem(HEV semaphore, ULONG timeoutMilliseconds);
// ERROR_SEM_BUSY while a thread waits on it. Closing a semaphore that this process created by name
// removes the name. A closed handle is ERROR_INVALID_HANDLE for every call, from any thread.
APIRET DosCloseEventSem(HEV semaphore);

// EXLST_ADD registers a routine that runs when the process ends: on DosExit, on return from
// main, and on SIGINT, SIGTERM and SIGHUP (the process then ends with code 0). The high byte of
// `orderCode` is the invocation order (0 first); EXLST_REMOVE takes a routine off the list.
// EXLST_EXIT, called by a routine as its last act, says it is done. The list runs once only;
// with no routine on it a signal ends the process as it always would.
APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine);
// Not an OS/2 call. Once the exit list has begun, the process's other threads stop at their next
// call of the layer, as OS/2 stops them before it runs the list (the list waits for the calls
// already under way). A program whose exit-list routine has its own threads finish the clean-up
// calls this first, so that they go on.
void OsKeepThreadsRunningAtExit();
// Not an OS/2 call (a peek tells it there): how many bytes a DosRead of a pipe or a socket,
// standard input among them, would deliver at once without waiting for the writer. Files and
// other handles count 0: their reads never wait for one.
APIRET OsBytesWaiting(HFILE handle, ULONG* count);
// Releases memory the platform handed out to the caller (malloc'ed); null is ERROR_INVALID_ADDRESS.
APIRET DosFreeMem(PVOID memory);
