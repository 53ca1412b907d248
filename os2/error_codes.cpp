// errno to OS/2 return codes, for every service of the layer.
#include "os2/dos_internal.h"
#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace {

// What a failure with no errno of its own means for each kind of call.
APIRET GeneralFailure(OsCall call) {
    switch (call) {
    case OsCall::Folder:
        return ERROR_PATH_NOT_FOUND;
    case OsCall::FileOpen:
    case OsCall::FileCreate:
    case OsCall::PipeOpen:
        return ERROR_OPEN_FAILED;
    case OsCall::Read:
        return ERROR_READ_FAULT;
    case OsCall::Write:
    case OsCall::Close:
        return ERROR_WRITE_FAULT;
    case OsCall::Semaphore:
        return ERROR_INVALID_PARAMETER;
    case OsCall::Thread:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_INVALID_PARAMETER;
}

APIRET NotFound(OsCall call) {
    switch (call) {
    case OsCall::Folder:
    case OsCall::FileCreate: // a file that could not be made: its folder is missing
        return ERROR_PATH_NOT_FOUND;
    case OsCall::Semaphore:
        return ERROR_SEM_NOT_FOUND;
    default:
        return ERROR_FILE_NOT_FOUND;
    }
}

} // namespace

APIRET OsErrorFromErrno(int error, OsCall call) {
    switch (error) {
    case 0:
        return GeneralFailure(call);
    case ENOENT:
        return NotFound(call);
    case ECONNREFUSED: // a socket left behind by a server that has gone
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return call == OsCall::Semaphore ? ERROR_TOO_MANY_HANDLES : ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN: // a full listen queue, or no thread to be had
        return call == OsCall::Thread ? ERROR_MAX_THRDS_REACHED : ERROR_PIPE_BUSY;
    case EADDRINUSE:
        return ERROR_PIPE_BUSY;
    case EEXIST:
        return call == OsCall::Semaphore ? ERROR_DUPLICATE_NAME : ERROR_OPEN_FAILED;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EINTR:
        return ERROR_INTERRUPT;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EOVERFLOW:
        return call == OsCall::Semaphore ? ERROR_TOO_MANY_POSTS : GeneralFailure(call);
    default:
        return GeneralFailure(call);
    }
}

APIRET OsTransferError(HFILE handle, int error, OsCall call) {
    if (error == EBADF && handle <= INT_MAX && fcntl(static_cast<int>(handle), F_GETFD) != -1) {
        return ERROR_ACCESS_DENIED;
    }
    return OsErrorFromErrno(error, call);
}
