// The server's end of the named pipes: a listening Unix-domain socket (mode 0600) per pipe name,
// in a fixed table of servers.
#include "os2/pipe_server.h"
#include "os2/dos_internal.h"
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each open server occupies one slot of a fixed table, and a slot whose listener is negative is
// free. Creating a server turns the pipe name into a socket address, takes a free slot, binds and
// listens there, and returns a handle made from the slot's index and generation. Accepting and
// closing both look that handle up again. ServersLock guards the table, but accepting holds it
// only long enough to copy the descriptor, so a long wait doesn't hold up other calls.
constexpr size_t MaxPipeServers = 16;
constexpr int ListenQueueLength = 16;

struct PipeServer {
    int listener = -1;
    // Goes into the handle and moves on at each close, so a handle to an earlier server in this
    // slot no longer matches.
    ULONG generation = 0;
    sockaddr_un address = {};
    ino_t inode = 0; // the socket's, so that close removes only our own name
};

pthread_mutex_t ServersLock = PTHREAD_MUTEX_INITIALIZER;
PipeServer Servers[MaxPipeServers];

PipeServer* FindServer(HPIPESERVER handle) {
    // The range test must come before the table is indexed: index 15 is the last slot, 16 is
    // rejected. Call with ServersLock held.
    size_t index = OsHandleIndex(handle);
    if (index >= MaxPipeServers || Servers[index].listener < 0 ||
        Servers[index].generation != OsHandleGeneration(handle)) {
        return nullptr;
    }
    return &Servers[index];
}

PipeServer* FreeServer() {
    for (PipeServer& server : Servers) {
        if (server.listener < 0) {
            return &server;
        }
    }
    return nullptr;
}

// A socket file that nobody listens on any more is left by a server that has gone: it may be
// replaced. A live one, or anything that is not a socket, is someone else's.
APIRET RemoveStaleSocket(const sockaddr_un& address) {
    struct stat status;
    // lstat doesn't follow links, so a symbolic link at the path counts as "not a socket" and is
    // left alone.
    if (lstat(address.sun_path, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return ERROR_ACCESS_DENIED;
    }
    // Non-blocking, because the caller holds ServersLock: a live server with a full queue gives
    // EAGAIN at once, which is reported below as busy.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return OsErrorFromErrno(errno, OsCall::PipeOpen);
    }
    int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close, which may overwrite errno.
    int error = errno;
    close(probe);
    if (connected == 0 || error != ECONNREFUSED) {
        return ERROR_PIPE_BUSY;
    }
    return unlink(address.sun_path) == 0 ? NO_ERROR : OsErrorFromErrno(errno, OsCall::PipeOpen);
}

APIRET Bind(int listener, const sockaddr_un& address) {
    const sockaddr* socketAddress = reinterpret_cast<const sockaddr*>(&address);
    if (bind(listener, socketAddress, sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            return OsErrorFromErrno(errno, OsCall::PipeOpen);
        }
        APIRET result = RemoveStaleSocket(address);
        if (result != NO_ERROR) {
            return result;
        }
        // One retry only: if another process takes the name after the stale file is removed, the
        // caller gets the error.
        if (bind(listener, socketAddress, sizeof address) != 0) {
            return OsErrorFromErrno(errno, OsCall::PipeOpen);
        }
    }
    return NO_ERROR;
}

// Binds and listens; the socket is made private to the user before anyone may connect.
APIRET Listen(PipeServer* server) {
    server->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listener < 0) {
        return OsErrorFromErrno(errno, OsCall::PipeOpen);
    }
    APIRET result = Bind(server->listener, server->address);
    struct stat status;
    // The order matters: connections are refused until listen, so the mode is already 0600 when
    // the first client can get in. The name is unlinked only in this branch, where bind has
    // succeeded; after a failed Bind the file may be another server's.
    if (result == NO_ERROR && (chmod(server->address.sun_path, 0600) != 0 ||
                               lstat(server->address.sun_path, &status) != 0 ||
                               listen(server->listener, ListenQueueLength) != 0)) {
        result = OsErrorFromErrno(errno, OsCall::PipeOpen);
        unlink(server->address.sun_path);
    }
    if (result != NO_ERROR) {
        close(server->listener);
        // Gives the slot back to FreeServer. The generation stays, since no handle was issued for
        // this attempt.
        server->listener = -1;
        return result;
    }
    server->inode = status.st_ino;
    return NO_ERROR;
}

APIRET WaitForClient(int listener, ULONG timeoutMilliseconds) {
    // Fixed once before the loop, so that a poll restarted after a signal waits only for the time
    // left, not the full timeout again.
    timespec deadline = OsDeadlineAfter(timeoutMilliseconds);
    for (;;) {
        pollfd waiting = {listener, POLLIN, 0};
        int timeout =
            timeoutMilliseconds == SEM_INDEFINITE_WAIT ? -1 : OsMillisecondsUntil(deadline);
        int ready = poll(&waiting, 1, timeout);
        if (ready > 0) {
            return NO_ERROR;
        }
        if (ready == 0) {
            return ERROR_TIMEOUT;
        }
        if (errno != EINTR) {
            return OsErrorFromErrno(errno, OsCall::PipeOpen);
        }
    }
}

} // namespace

APIRET OsCreatePipeServer(PCSZ pipeName, HPIPESERVER* server) {
    if (server == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    sockaddr_un address;
    size_t folderLength = 0;
    APIRET result = OsPipeAddress(pipeName, &address, &folderLength);
    if (result == NO_ERROR) {
        // bind creates the socket file but no folders, so these must exist first.
        result = OsMakeObjectFolders(address.sun_path, folderLength);
    }
    if (result != NO_ERROR) {
        return result;
    }
    // Held from the search until Listen has set the listener; otherwise two threads could pick the
    // same free slot.
    pthread_mutex_lock(&ServersLock);
    PipeServer* slot = FreeServer();
    if (slot == nullptr) {
        result = ERROR_TOO_MANY_HANDLES;
    } else {
        slot->address = address;
        result = Listen(slot);
    }
    if (result == NO_ERROR) {
        *server = OsMakeHandle(static_cast<size_t>(slot - Servers), slot->generation);
    }
    pthread_mutex_unlock(&ServersLock);
    return result;
}

// The listening socket is taken out of the table's lock for the wait: the server is closed by
// the thread that accepts, or after its accepts have ended.
APIRET OsAcceptPipeClient(HPIPESERVER server, ULONG timeoutMilliseconds, HFILE* client) {
    if (client == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    pthread_mutex_lock(&ServersLock);
    PipeServer* found = FindServer(server);
    // Only the descriptor's value is kept; the slot itself must not be read after the unlock.
    int listener = found != nullptr ? found->listener : -1;
    pthread_mutex_unlock(&ServersLock);
    if (listener < 0) {
        return ERROR_INVALID_HANDLE;
    }
    APIRET result = WaitForClient(listener, timeoutMilliseconds);
    if (result != NO_ERROR) {
        return result;
    }
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return OsErrorFromErrno(errno, OsCall::PipeOpen);
    }
    *client = static_cast<HFILE>(connection);
    return NO_ERROR;
}

APIRET OsClosePipeServer(HPIPESERVER server) {
    pthread_mutex_lock(&ServersLock);
    PipeServer* found = FindServer(server);
    if (found == nullptr) {
        pthread_mutex_unlock(&ServersLock);
        return ERROR_INVALID_HANDLE;
    }
    struct stat status;
    // If the file was replaced since Listen recorded its inode, the numbers differ and the newer
    // file keeps its name.
    if (lstat(found->address.sun_path, &status) == 0 && status.st_ino == found->inode) {
        unlink(found->address.sun_path);
    }
    close(found->listener);
    found->listener = -1;
    found->generation = OsNextGeneration(found->generation);
    pthread_mutex_unlock(&ServersLock);
    return NO_ERROR;
}
