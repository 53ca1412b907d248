// Where the named objects live: the per-user runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/os2-UID), and the mapping of "\PIPE\A\B" and "\SEM32\A\B" names onto it.
#include "os2/dos_internal.h"
#include "os2/pipe_server.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char PipePrefix[] = "\\PIPE\\";
constexpr char SemaphorePrefix[] = "\\SEM32\\";
// The longest "\PIPE\..." or "\SEM32\..." name, as OS/2 limits a path.
constexpr size_t MaxObjectNameLength = 255;
constexpr size_t MaxFolderLength = 4096;

const char* PrefixOf(OsObjectKind kind) {
    return kind == OsObjectKind::Pipe ? PipePrefix : SemaphorePrefix;
}

// The folder's own name under the runtime folder: "PIPE" or "SEM32".
void FolderNameOf(OsObjectKind kind, char* name) {
    const char* prefix = PrefixOf(kind);
    size_t length = strlen(prefix) - 2;
    memcpy(name, prefix + 1, length);
    name[length] = 0;
}

// The reason for refusing a folder that stat() could not examine.
const char* UnreachableReason(int error) {
    switch (error) {
    case ENOENT:
        return "it does not exist";
    case ENOTDIR:
        return "a part of its path is not a folder";
    default:
        return "it cannot be reached";
    }
}

// A folder is private when it is a folder, the user's own, and nobody else can write to it;
// `*reason` says which of these it is not.
APIRET CheckPrivateFolder(const char* folder, bool followLink, const char** reason) {
    struct stat status;
    if ((followLink ? stat(folder, &status) : lstat(folder, &status)) != 0) {
        int error = errno;
        *reason = UnreachableReason(error);
        return OsErrorFromErrno(error, OsCall::Folder);
    }
    if (S_ISLNK(status.st_mode)) {
        *reason = "it is a link";
    } else if (!S_ISDIR(status.st_mode)) {
        *reason = "it is not a folder";
    } else if (status.st_uid != geteuid()) {
        *reason = "it is not yours";
    } else if ((status.st_mode & 022) != 0) {
        *reason = "others can write to it";
    } else {
        return NO_ERROR;
    }
    return ERROR_ACCESS_DENIED;
}

APIRET UseXdgRuntimeFolder(const char* setting, char* folder, size_t size, const char** reason) {
    size_t length = strnlen(setting, MaxFolderLength);
    while (length > 1 && setting[length - 1] == '/') {
        --length;
    }
    if (length >= size) {
        *reason = "its name is too long";
        return ERROR_FILENAME_EXCED_RANGE;
    }
    memcpy(folder, setting, length);
    folder[length] = 0;
    if (setting[0] != '/') {
        *reason = "it is not an absolute path";
        return ERROR_PATH_NOT_FOUND;
    }
    return CheckPrivateFolder(folder, true, reason);
}

// /tmp/os2-UID, made on first use; a link or a folder of someone else's there is refused.
APIRET UseFallbackFolder(char* folder, size_t size, const char** reason) {
    int length = snprintf(folder, size, "/tmp/os2-%u", static_cast<unsigned>(geteuid()));
    if (length < 0 || static_cast<size_t>(length) >= size) {
        *reason = "its name is too long";
        return ERROR_FILENAME_EXCED_RANGE;
    }
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
        *reason = "it cannot be made";
        return OsErrorFromErrno(errno, OsCall::Folder);
    }
    return CheckPrivateFolder(folder, false, reason);
}

// The runtime folder in `folder` (also when refused, as far as it fits); `*reason` is empty
// unless it is refused.
APIRET FindRuntimeFolder(char* folder, size_t size, const char** reason) {
    *reason = "";
    if (size > 0) {
        folder[0] = 0;
    }
    const char* setting = getenv("XDG_RUNTIME_DIR");
    if (setting != nullptr && setting[0] != 0) {
        return UseXdgRuntimeFolder(setting, folder, size, reason);
    }
    return UseFallbackFolder(folder, size, reason);
}

bool IsGoodComponent(const char* start, size_t length) {
    if (length == 0 || (length == 1 && start[0] == '.') ||
        (length == 2 && start[0] == '.' && start[1] == '.')) {
        return false;
    }
    return memchr(start, '/', length) == nullptr;
}

// The text behind the prefix: components between "\", none empty, ".", ".." or holding a "/".
APIRET CheckObjectName(PCSZ name, OsObjectKind kind) {
    if (name == nullptr || !OsHasObjectPrefix(name, kind)) {
        return ERROR_INVALID_NAME;
    }
    if (strnlen(name, MaxObjectNameLength + 1) > MaxObjectNameLength) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    const char* component = name + strlen(PrefixOf(kind));
    for (;;) {
        const char* end = strchr(component, '\\');
        size_t length = end != nullptr ? static_cast<size_t>(end - component) : strlen(component);
        if (!IsGoodComponent(component, length)) {
            return ERROR_INVALID_NAME;
        }
        if (end == nullptr) {
            return NO_ERROR;
        }
        component = end + 1;
    }
}

// Copies `text` to `out` with every `from` turned into `to`; false when it does not fit.
bool AppendReplacing(char* out, size_t size, size_t* used, const char* text, char from, char to) {
    for (; *text != 0; ++text) {
        if (*used + 1 >= size) {
            return false;
        }
        out[(*used)++] = *text == from ? to : *text;
    }
    out[*used] = 0;
    return true;
}

} // namespace

bool OsHasObjectPrefix(PCSZ name, OsObjectKind kind) {
    const char* prefix = PrefixOf(kind);
    return strncasecmp(name, prefix, strlen(prefix)) == 0;
}

APIRET OsObjectPath(PCSZ name, OsObjectKind kind, char* path, size_t size, size_t* folderLength) {
    APIRET result = CheckObjectName(name, kind);
    if (result != NO_ERROR) {
        return result;
    }
    const char* reason = nullptr;
    result = FindRuntimeFolder(path, size, &reason);
    if (result != NO_ERROR) {
        return result;
    }
    *folderLength = strlen(path);
    char folderName[8];
    FolderNameOf(kind, folderName);
    size_t used = *folderLength;
    if (!AppendReplacing(path, size, &used, "/", 0, 0) ||
        !AppendReplacing(path, size, &used, folderName, 0, 0) ||
        !AppendReplacing(path, size, &used, name + strlen(PrefixOf(kind)) - 1, '\\', '/')) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return NO_ERROR;
}

APIRET OsMakeObjectFolders(char* path, size_t folderLength) {
    for (char* slash = strchr(path + folderLength + 1, '/'); slash != nullptr;
         slash = strchr(slash + 1, '/')) {
        *slash = 0;
        int made = mkdir(path, 0700);
        int error = errno;
        *slash = '/';
        if (made != 0 && error != EEXIST) {
            return OsErrorFromErrno(error, OsCall::Folder);
        }
    }
    return NO_ERROR;
}

APIRET OsPipeAddress(PCSZ name, sockaddr_un* address, size_t* folderLength) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    return OsObjectPath(name, OsObjectKind::Pipe, address->sun_path, sizeof address->sun_path,
                        folderLength);
}

APIRET OsQueryObjectPath(PCSZ name, char* path, ULONG size) {
    if (name == nullptr || path == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    sockaddr_un address;
    char semaphorePath[PATH_MAX];
    size_t folderLength = 0;
    bool isSemaphore = OsHasObjectPrefix(name, OsObjectKind::Semaphore);
    APIRET result = isSemaphore ? OsObjectPath(name, OsObjectKind::Semaphore, semaphorePath,
                                               sizeof semaphorePath, &folderLength)
                                : OsPipeAddress(name, &address, &folderLength);
    if (result != NO_ERROR) {
        return result;
    }
    const char* found = isSemaphore ? semaphorePath : address.sun_path;
    size_t length = strlen(found);
    if (length >= size) {
        return ERROR_BUFFER_OVERFLOW;
    }
    memcpy(path, found, length + 1);
    return NO_ERROR;
}

APIRET OsQueryRuntimeFolder(char* folder, ULONG size, const char** reason) {
    if (folder == nullptr || reason == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return FindRuntimeFolder(folder, size, reason);
}
