// The client's end of a named pipe: a connection to the server's Unix-domain socket; and the
// bytes waiting in a pipe, what a reader asks before a read it does not want to wait for.
#include "os2/dos_internal.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The connection is made without blocking (a full listen queue is ERROR_PIPE_BUSY), then reads
// block as on an OS/2 pipe. Clients only read: their sending side is shut at once.
APIRET Connect(const sockaddr_un& address, bool inherit, int* descriptor) {
    int socketFlags = SOCK_STREAM | SOCK_NONBLOCK | (inherit ? 0 : SOCK_CLOEXEC);
    *descriptor = socket(AF_UNIX, socketFlags, 0);
    if (*descriptor < 0) {
        return OsErrorFromErrno(errno, OsCall::PipeOpen);
    }
    if (connect(*descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(*descriptor);
        return OsErrorFromErrno(error, OsCall::PipeOpen);
    }
    int flags = fcntl(*descriptor, F_GETFL);
    if (flags < 0 || fcntl(*descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        shutdown(*descriptor, SHUT_WR) != 0) {
        int error = errno;
        close(*descriptor);
        return OsErrorFromErrno(error, OsCall::PipeOpen);
    }
    return NO_ERROR;
}

} // namespace

APIRET OsOpenPipeClient(PCSZ name, ULONG openMode, HFILE* handle, ULONG* action) {
    if ((openMode & OsOpenAccessMask) != OPEN_ACCESS_READONLY) {
        return ERROR_ACCESS_DENIED;
    }
    sockaddr_un address;
    size_t folderLength = 0;
    APIRET result = OsPipeAddress(name, &address, &folderLength);
    if (result != NO_ERROR) {
        return result;
    }
    int descriptor = -1;
    result = Connect(address, (openMode & OPEN_FLAGS_NOINHERIT) == 0, &descriptor);
    if (result != NO_ERROR) {
        return result;
    }
    *handle = static_cast<HFILE>(descriptor);
    *action = FILE_EXISTED;
    return NO_ERROR;
}

APIRET OsBytesWaiting(HFILE handle, ULONG* count) {
    OsLayerCall call;
    if (count == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *count = 0;
    int descriptor = -1;
    if (!OsTakeDescriptor(handle, &descriptor)) {
        return ERROR_INVALID_HANDLE;
    }
    OsBeginHandleCall(descriptor);
    struct stat status;
    int waiting = 0;
    int result = fstat(descriptor, &status);
    if (result == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        result = ioctl(descriptor, FIONREAD, &waiting);
    }
    int error = errno;
    OsEndHandleCall(descriptor);
    if (result != 0) {
        return OsTransferError(handle, error, OsCall::Read);
    }
    *count = waiting > 0 ? static_cast<ULONG>(waiting) : 0;
    return NO_ERROR;
}
