// Arbitrary command-line arguments read as a camera URL: taken apart, told when refused and
// hidden among the process's arguments. Whatever the text, a refused URL is told without
// control characters, hiding keeps the argument's length, and a URL taken shows neither its
// credentials nor its query.
#include "viewer/camera_url.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool HasControlCharacter(const char* text) {
    for (; *text != '\0'; ++text) {
        auto byte = static_cast<unsigned char>(*text);
        if (byte < ' ' || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string argument(reinterpret_cast<const char*>(data), size);
    argument = argument.substr(0, std::strlen(argument.c_str()));
    static CameraUrl url;
    if (ScanCameraUrl(argument.c_str(), &url)) {
        const char* authority = std::strstr(url.shown, "://") + 3;
        Require(url.given && std::strchr(url.shown, '?') == nullptr &&
                std::memchr(authority, '@', std::strcspn(authority, "/")) == nullptr &&
                !HasControlCharacter(url.address));
    } else if (IsCameraUrl(argument.c_str())) {
        char shown[LongestCameraUrl];
        ShowRefusedUrl(argument.c_str(), shown, sizeof shown);
        Require(!HasControlCharacter(shown));
    }
    std::string hidden = argument;
    HideUrlSecrets(hidden.data());
    Require(std::strlen(hidden.c_str()) == argument.size());
    return 0;
}
