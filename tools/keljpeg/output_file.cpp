#include "tools/keljpeg/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Links are followed: a link to a device is the device.
bool NamesSpecialFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace

const char* ReplaceFile(const std::string& path,
                        const std::function<const char*(const char* temporaryPath)>& write,
                        std::string* reason) {
    if (NamesSpecialFile(path)) {
        return write(path.c_str());
    }
    std::string temporary = path + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) {
        *reason = std::strerror(errno);
        return reason->c_str();
    }
    // mkstemp makes the file private; give it the mode a new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(file, 0666 & ~mask);
    close(file);
    if (const char* failure = write(temporary.c_str())) {
        unlink(temporary.c_str());
        return failure;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *reason = std::strerror(errno);
        unlink(temporary.c_str());
        return reason->c_str();
    }
    return nullptr;
}
