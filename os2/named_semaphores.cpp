// "\SEM32\A\B" event semaphores shared between processes: a process-shared POSIX semaphore in
// the file "<runtime folder>/SEM32/A/B", which the creator and every opener map. The runtime
// folder is the user's own and nobody else may write to it, so no other user can make, open or
// block a name. The semaphore's value is the post count: a post adds one, a reset takes them
// all, and a wait takes one and gives it back, since waiting does not reset an event semaphore.
//
// The creator holds a write lock on the file for as long as it keeps the name open (a lock of
// its open file description, which the kernel drops when the creator ends, also by a crash). A
// file whose lock is free was left by a creator that has gone: a new creator takes it over, and
// an opener does not find the name.
#include "os2/dos_internal.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// What the file holds.
struct OsSharedEvent {
    sem_t semaphore;
    uint32_t ready; // ReadyMark once the creator has set the semaphore up; atomic access only
};

namespace {

constexpr uint32_t ReadyMark = 0x45564E54; // "EVNT"
// A creator may close the name between our open and our lock, removing the file we opened:
// a few fresh starts.
constexpr int CreateAttempts = 8;

struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

bool TakeOwnerLock(int file) {
    struct flock range = WholeFile(F_WRLCK);
    return fcntl(file, F_OFD_SETLK, &range) == 0;
}

bool CreatorLives(int file) {
    struct flock range = WholeFile(F_WRLCK);
    return fcntl(file, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// True when the open file is still the one at `path`: not removed or replaced since the open.
bool StillAtPath(int file, const char* path) {
    struct stat opened;
    struct stat named;
    return fstat(file, &opened) == 0 && lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Only a regular file of the user's own serves as a name; anything else there is refused.
bool IsOwnEventFile(int file, off_t* size) {
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        return false;
    }
    *size = status.st_size;
    return true;
}

OsSharedEvent* MapEvent(int file) {
    void* mapping =
        mmap(nullptr, sizeof(OsSharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    return mapping == MAP_FAILED ? nullptr : static_cast<OsSharedEvent*>(mapping);
}

void UnmapEvent(OsSharedEvent* shared) {
    munmap(shared, sizeof(OsSharedEvent));
}

APIRET SemaphoreError() {
    return OsErrorFromErrno(errno, OsCall::Semaphore);
}

// Opens the name's file and takes its lock: ERROR_DUPLICATE_NAME while another creator holds it.
APIRET LockName(const char* path, int* file) {
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        *file = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (*file < 0) {
            return SemaphoreError();
        }
        if (!TakeOwnerLock(*file)) {
            int error = errno;
            close(*file);
            return error == EAGAIN || error == EACCES ? ERROR_DUPLICATE_NAME
                                                      : OsErrorFromErrno(error, OsCall::Semaphore);
        }
        if (StillAtPath(*file, path)) {
            return NO_ERROR;
        }
        close(*file); // its creator closed it and removed the name meanwhile
    }
    *file = -1;
    return ERROR_DUPLICATE_NAME;
}

// Sets up the semaphore in the locked file, whatever a creator that has gone left in it.
APIRET SetUpEvent(int file, bool posted, OsSharedEvent** shared) {
    off_t size = 0;
    if (!IsOwnEventFile(file, &size)) {
        return ERROR_ACCESS_DENIED;
    }
    if (size != sizeof(OsSharedEvent) && ftruncate(file, sizeof(OsSharedEvent)) != 0) {
        return SemaphoreError();
    }
    *shared = MapEvent(file);
    if (*shared == nullptr) {
        return SemaphoreError();
    }
    std::atomic_ref<uint32_t>((*shared)->ready).store(0);
    if (sem_init(&(*shared)->semaphore, 1, posted ? 1U : 0U) != 0) {
        APIRET result = SemaphoreError();
        UnmapEvent(*shared);
        return result;
    }
    std::atomic_ref<uint32_t>((*shared)->ready).store(ReadyMark, std::memory_order_release);
    return NO_ERROR;
}

// The name's path, its folders made as needed.
APIRET NamePath(PCSZ name, char* path, size_t size, bool makeFolders) {
    size_t folderLength = 0;
    APIRET result = OsObjectPath(name, OsObjectKind::Semaphore, path, size, &folderLength);
    if (result == NO_ERROR && makeFolders) {
        result = OsMakeObjectFolders(path, folderLength);
    }
    return result;
}

// Maps the semaphore of an open name's file: ERROR_SEM_NOT_FOUND when no creator holds it.
APIRET MapOpenedEvent(int file, OsSharedEvent** shared) {
    off_t size = 0;
    if (!IsOwnEventFile(file, &size)) {
        return ERROR_ACCESS_DENIED;
    }
    if (size != sizeof(OsSharedEvent) || !CreatorLives(file)) {
        return ERROR_SEM_NOT_FOUND;
    }
    *shared = MapEvent(file);
    if (*shared == nullptr) {
        return SemaphoreError();
    }
    if (std::atomic_ref<uint32_t>((*shared)->ready).load(std::memory_order_acquire) != ReadyMark) {
        UnmapEvent(*shared);
        return ERROR_SEM_NOT_FOUND;
    }
    return NO_ERROR;
}

int WaitForPost(sem_t* semaphore, ULONG timeoutMilliseconds) {
    if (timeoutMilliseconds == SEM_IMMEDIATE_RETURN) {
        return sem_trywait(semaphore);
    }
    timespec deadline = OsDeadlineAfter(timeoutMilliseconds);
    int result = 0;
    do {
        result = timeoutMilliseconds == SEM_INDEFINITE_WAIT
                     ? sem_wait(semaphore)
                     : sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

APIRET OsCreateNamedEvent(PCSZ name, bool posted, OsNamedEvent* event) {
    APIRET result = NamePath(name, event->path, sizeof event->path, true);
    if (result == NO_ERROR) {
        result = LockName(event->path, &event->ownerLock);
    }
    if (result == NO_ERROR) {
        result = SetUpEvent(event->ownerLock, posted, &event->shared);
        if (result != NO_ERROR) {
            close(event->ownerLock); // a file that is no name of ours stays as it is
        }
    }
    if (result != NO_ERROR) {
        *event = OsNamedEvent{};
    }
    return result;
}

APIRET OsOpenNamedEvent(PCSZ name, OsNamedEvent* event) {
    char path[sizeof event->path];
    APIRET result = NamePath(name, path, sizeof path, false);
    if (result != NO_ERROR) {
        return result;
    }
    int file = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        return SemaphoreError();
    }
    result = MapOpenedEvent(file, &event->shared);
    close(file);
    if (result != NO_ERROR) {
        *event = OsNamedEvent{};
    }
    return result;
}

APIRET OsPostNamedEvent(OsNamedEvent* event) {
    sem_t* semaphore = &event->shared->semaphore;
    int value = 0;
    sem_getvalue(semaphore, &value);
    if (value >= static_cast<int>(OsMaxPostCount)) {
        return ERROR_TOO_MANY_POSTS;
    }
    if (sem_post(semaphore) != 0) {
        return SemaphoreError();
    }
    return value > 0 ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET OsResetNamedEvent(OsNamedEvent* event, ULONG* postCount) {
    ULONG count = 0;
    while (sem_trywait(&event->shared->semaphore) == 0) {
        ++count;
    }
    *postCount = count;
    return count == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
}

APIRET OsWaitNamedEvent(OsNamedEvent* event, ULONG timeoutMilliseconds) {
    sem_t* semaphore = &event->shared->semaphore;
    if (WaitForPost(semaphore, timeoutMilliseconds) != 0) {
        return errno == ETIMEDOUT || errno == EAGAIN ? ERROR_TIMEOUT : SemaphoreError();
    }
    sem_post(semaphore);
    return NO_ERROR;
}

// The creator removes the name before it lets go of the lock, so that a creator that opened
// the file meanwhile sees it gone and makes a new one.
void OsCloseNamedEvent(OsNamedEvent* event) {
    if (event->ownerLock >= 0) {
        unlink(event->path);
        close(event->ownerLock);
    }
    UnmapEvent(event->shared);
    *event = OsNamedEvent{};
}
