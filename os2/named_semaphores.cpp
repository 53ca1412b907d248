// "\SEM32\..." event semaphores on POSIX named semaphores, shared between processes. The
// semaphore's value is the post count: a post adds one, a reset takes them all, and a wait takes
// one and gives it back, since waiting does not reset an event semaphore.
#include "os2/dos_internal.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where glibc keeps the named semaphores, each as the file "sem." + the name without its "/".
constexpr char SemaphoreFilePrefix[] = "/dev/shm/sem.";

// The shared folder lets any user make a file of any name there: take only the user's own.
bool BelongsToUser(const char* localName) {
    char path[sizeof SemaphoreFilePrefix + sizeof OsNamedEvent::localName];
    snprintf(path, sizeof path, "%s%s", SemaphoreFilePrefix, localName + 1);
    struct stat status;
    return stat(path, &status) == 0 && status.st_uid == geteuid();
}

// The creator holds a lock on the name's file in the runtime folder while it runs, so a name
// whose lock is free was left by a server that has gone and may be replaced.
APIRET TakeNameLock(PCSZ name, int* lock) {
    char path[PATH_MAX];
    size_t folderLength = 0;
    APIRET result = OsObjectPath(name, OsObjectKind::Semaphore, path, sizeof path, &folderLength);
    if (result == NO_ERROR) {
        result = OsMakeObjectFolders(path, folderLength);
    }
    if (result != NO_ERROR) {
        return result;
    }
    *lock = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (*lock < 0) {
        return OsErrorFromErrno(errno, OsCall::Semaphore);
    }
    if (flock(*lock, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(*lock);
        *lock = -1;
        return error == EWOULDBLOCK ? ERROR_DUPLICATE_NAME
                                    : OsErrorFromErrno(error, OsCall::Semaphore);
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
    APIRET result = OsSemaphoreName(name, event->localName, sizeof event->localName);
    if (result == NO_ERROR) {
        result = TakeNameLock(name, &event->ownerLock);
    }
    if (result != NO_ERROR) {
        return result;
    }
    sem_unlink(event->localName);
    event->semaphore = sem_open(event->localName, O_CREAT | O_EXCL, 0600, posted ? 1U : 0U);
    if (event->semaphore == SEM_FAILED) {
        result = OsErrorFromErrno(errno, OsCall::Semaphore);
        close(event->ownerLock);
        *event = OsNamedEvent{};
    }
    return result;
}

APIRET OsOpenNamedEvent(PCSZ name, OsNamedEvent* event) {
    APIRET result = OsSemaphoreName(name, event->localName, sizeof event->localName);
    if (result != NO_ERROR) {
        return result;
    }
    event->semaphore = sem_open(event->localName, 0);
    if (event->semaphore == SEM_FAILED) {
        result = OsErrorFromErrno(errno, OsCall::Semaphore);
    } else if (!BelongsToUser(event->localName)) {
        sem_close(event->semaphore);
        result = ERROR_ACCESS_DENIED;
    }
    if (result != NO_ERROR) {
        *event = OsNamedEvent{};
    }
    return result;
}

APIRET OsPostNamedEvent(OsNamedEvent* event) {
    int value = 0;
    sem_getvalue(event->semaphore, &value);
    if (value >= static_cast<int>(OsMaxPostCount)) {
        return ERROR_TOO_MANY_POSTS;
    }
    if (sem_post(event->semaphore) != 0) {
        return OsErrorFromErrno(errno, OsCall::Semaphore);
    }
    return value > 0 ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET OsResetNamedEvent(OsNamedEvent* event, ULONG* postCount) {
    ULONG count = 0;
    while (sem_trywait(event->semaphore) == 0) {
        ++count;
    }
    *postCount = count;
    return count == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
}

APIRET OsWaitNamedEvent(OsNamedEvent* event, ULONG timeoutMilliseconds) {
    if (WaitForPost(event->semaphore, timeoutMilliseconds) != 0) {
        return errno == ETIMEDOUT || errno == EAGAIN ? ERROR_TIMEOUT
                                                     : OsErrorFromErrno(errno, OsCall::Semaphore);
    }
    sem_post(event->semaphore);
    return NO_ERROR;
}

void OsCloseNamedEvent(OsNamedEvent* event) {
    sem_close(event->semaphore);
    if (event->ownerLock >= 0) {
        sem_unlink(event->localName);
        close(event->ownerLock);
    }
    *event = OsNamedEvent{};
}
