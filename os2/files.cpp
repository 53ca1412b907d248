// DosOpen, DosRead, DosWrite and DosClose on file descriptors. Share modes have no counterpart
// on Linux and are not enforced; the size, attribute and extended attributes are not used.
#include "os2/dos_internal.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open flags carry two separate choices: the low four bits say what happens when the file
// exists, the next four what happens when it does not. A value of 0x12 splits into 0x02 and 0x10.
constexpr ULONG ExistsActionMask = 0x000F;
constexpr ULONG NewActionMask = 0x00F0;

// The access field is one value, not a set of bits, so it is compared whole. Bits outside the
// mask, apart from the no-inherit flag, are ignored, and `*flags` stays unwritten when the value
// is refused.
APIRET AccessFlags(ULONG openMode, int* flags) {
    switch (openMode & OsOpenAccessMask) {
    case OPEN_ACCESS_READONLY:
        *flags = O_RDONLY;
        break;
    case OPEN_ACCESS_WRITEONLY:
        *flags = O_WRONLY;
        break;
    case OPEN_ACCESS_READWRITE:
        *flags = O_RDWR;
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // This adds to what the switch assigned, so it has to follow it. With O_CLOEXEC the descriptor
    // is closed when the process executes another program.
    if ((openMode & OPEN_FLAGS_NOINHERIT) != 0) {
        *flags |= O_CLOEXEC;
    }
    return NO_ERROR;
}

// Refuses an unknown action, any bit outside the two masks, and the pair that fails both for an
// existing and for a new file, since no open could succeed with it.
APIRET CheckOpenFlags(ULONG openFlags) {
    ULONG ifExists = openFlags & ExistsActionMask;
    ULONG ifNew = openFlags & NewActionMask;
    bool known = ifExists <= OPEN_ACTION_REPLACE_IF_EXISTS &&
                 (ifNew == OPEN_ACTION_FAIL_IF_NEW || ifNew == OPEN_ACTION_CREATE_IF_NEW);
    bool doesSomething = ifExists != OPEN_ACTION_FAIL_IF_EXISTS || ifNew != OPEN_ACTION_FAIL_IF_NEW;
    return known && doesSomething && (openFlags & ~(ExistsActionMask | NewActionMask)) == 0
               ? NO_ERROR
               : ERROR_INVALID_PARAMETER;
}

// Opens the file as the two actions ask; a directory is not a file that DosOpen opens.
APIRET OpenFile(PCSZ name, ULONG openFlags, int flags, int* descriptor, ULONG* action) {
    ULONG ifExists = openFlags & ExistsActionMask;
    // Creation is tried first, and O_EXCL makes the kernel decide in one step whether the file is
    // new. A check followed by a plain open could report FILE_CREATED for a file that another
    // process made in between.
    if ((openFlags & NewActionMask) == OPEN_ACTION_CREATE_IF_NEW) {
        *descriptor = open(name, flags | O_CREAT | O_EXCL, 0666);
        if (*descriptor >= 0) {
            *action = FILE_CREATED;
            return NO_ERROR;
        }
        // Only "it exists already", combined with an action that accepts an existing file, goes on
        // to the second open.
        if (errno != EEXIST || ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
            return OsErrorFromErrno(errno, OsCall::FileCreate);
        }
    }
    // The second open has no O_CREAT, so a missing file is an error here, also when it vanished
    // after the first attempt.
    bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
    *descriptor = open(name, flags | (replace ? O_TRUNC : 0));
    if (*descriptor < 0) {
        return OsErrorFromErrno(errno, OsCall::FileOpen);
    }
    *action = replace ? FILE_TRUNCATED : FILE_EXISTED;
    return NO_ERROR;
}

// Linux lets open() succeed on a directory for reading, so the check needs the open descriptor. On
// refusal the descriptor is closed here and the caller must not use it again; a failed fstat()
// counts as a refusal.
APIRET RefuseFolder(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode)) {
        return NO_ERROR;
    }
    close(descriptor);
    return ERROR_ACCESS_DENIED;
}

// All arguments are checked before OpenFile, because creating or truncating already changes the
// disk. `*handle` is written only on success.
APIRET OpenNamedFile(PCSZ name, ULONG openFlags, ULONG openMode, HFILE* handle, ULONG* action) {
    if (name[0] == 0) {
        return ERROR_INVALID_NAME;
    }
    // PATH_MAX counts the terminating null, so the longest name accepted has PATH_MAX - 1
    // characters. strnlen() stops looking at that limit.
    if (strnlen(name, PATH_MAX) >= PATH_MAX) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    int flags = 0;
    APIRET result = AccessFlags(openMode, &flags);
    if (result == NO_ERROR) {
        result = CheckOpenFlags(openFlags);
    }
    int descriptor = -1;
    if (result == NO_ERROR) {
        result = OpenFile(name, openFlags, flags, &descriptor, action);
    }
    if (result == NO_ERROR) {
        result = RefuseFolder(descriptor);
    }
    if (result == NO_ERROR) {
        *handle = static_cast<HFILE>(descriptor);
    }
    return result;
}

// `*actual` must be 0 on entry: it is both the offset of the next write and the count reported to
// the caller. If 4 of 10 bytes are taken, the next call starts at byte 4 with 6 left. A length of
// 0 makes no system call.
APIRET WriteAll(HFILE handle, int descriptor, const char* bytes, ULONG length, ULONG* actual) {
    while (*actual < length) {
        ssize_t written = write(descriptor, bytes + *actual, length - *actual);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing without an error must end the loop too, or it would repeat
        // forever.
        if (written <= 0) {
            return written < 0 ? OsTransferError(handle, errno, OsCall::Write) : ERROR_WRITE_FAULT;
        }
        *actual += static_cast<ULONG>(written);
    }
    return NO_ERROR;
}

} // namespace

APIRET DosOpen(PCSZ name, HFILE* handle, ULONG* action, ULONG, ULONG, ULONG openFlags,
               ULONG openMode, PVOID) {
    OsLayerCall call;
    if (name == nullptr || handle == nullptr || action == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Pipe names leave here, so the open flags are neither checked nor used for them.
    if (OsHasObjectPrefix(name, OsObjectKind::Pipe)) {
        return OsOpenPipeClient(name, openMode, handle, action);
    }
    return OpenNamedFile(name, openFlags, openMode, handle, action);
}

APIRET DosRead(HFILE handle, PVOID buffer, ULONG length, ULONG* actual) {
    OsLayerCall call;
    // A null buffer is accepted only together with a length of 0.
    if (actual == nullptr || (buffer == nullptr && length != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *actual = 0;
    int descriptor = -1;
    if (!OsTakeDescriptor(handle, &descriptor)) {
        return ERROR_INVALID_HANDLE;
    }
    // No return may be put between this call and OsEndHandleCall, or the pair would be left
    // unbalanced.
    OsBeginHandleCall(descriptor);
    ssize_t delivered = 0;
    {
        OsLayerWait wait;
        // Only an interrupted read is repeated. A short read is delivered as it is, and the end of
        // a file gives NO_ERROR with `*actual` at 0.
        do {
            delivered = read(descriptor, buffer, length);
        } while (delivered < 0 && errno == EINTR);
    }
    APIRET result = delivered < 0 ? OsTransferError(handle, errno, OsCall::Read) : NO_ERROR;
    OsEndHandleCall(descriptor);
    *actual = delivered < 0 ? 0 : static_cast<ULONG>(delivered);
    return result;
}

// Writes everything, as OS/2 does for files and pipes; `*actual` tells how far a failure got.
APIRET DosWrite(HFILE handle, const void* buffer, ULONG length, ULONG* actual) {
    OsLayerCall call;
    if (actual == nullptr || (buffer == nullptr && length != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *actual = 0;
    int descriptor = -1;
    if (!OsTakeDescriptor(handle, &descriptor)) {
        return ERROR_INVALID_HANDLE;
    }
    OsBeginHandleCall(descriptor);
    APIRET result = WriteAll(handle, descriptor, static_cast<const char*>(buffer), length, actual);
    OsEndHandleCall(descriptor);
    return result;
}

// The close is not retried after an interruption: by then another thread may have been given the
// same descriptor number, and a second close would hit its file.
APIRET DosClose(HFILE handle) {
    OsLayerCall call;
    int descriptor = -1;
    if (!OsTakeDescriptor(handle, &descriptor)) {
        return ERROR_INVALID_HANDLE;
    }
    // Linux releases the descriptor even when close() reports EINTR.
    if (OsCloseHandle(descriptor) != 0 && errno != EINTR) {
        return OsErrorFromErrno(errno, OsCall::Close);
    }
    return NO_ERROR;
}
