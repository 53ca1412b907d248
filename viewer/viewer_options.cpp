// ScanViewerOptions: lower-case letters behind a "/", no blank needed between options, a later
// option of a kind overriding an earlier one.
#include "viewer/viewer_options.h"

#include "common/read_decimal.h"
#include "common/text_rules.h"
#include "viewer/camera_url.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t LowestPort = 1024;
constexpr uint32_t HighestPort = 65535;

// The bytes of network order (high byte first) as the machine holds them.
constexpr uint16_t NetworkPort(uint16_t port) {
    return std::endian::native == std::endian::big ? port
                                                   : static_cast<uint16_t>(port >> 8 | port << 8);
}
constexpr uint32_t NetworkAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return std::endian::native == std::endian::big
               ? uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d
               : uint32_t{d} << 24 | uint32_t{c} << 16 | uint32_t{b} << 8 | a;
}

// "/a" followed by four numbers of at most 255, the first three each followed by a "."; the
// address is taken only when all four are good. Gives where the scan goes on.
const char* ScanCameraAddress(const char* position) {
    uint32_t part[4];
    for (int index = 0; index < 4; ++index) {
        position = ReadDecimal(position, &part[index]);
        if (part[index] > 255 || (index < 3 && *position != '.')) {
            return position;
        }
    }
    CameraAddress.sin_addr.s_addr =
        NetworkAddress(static_cast<uint8_t>(part[0]), static_cast<uint8_t>(part[1]),
                       static_cast<uint8_t>(part[2]), static_cast<uint8_t>(part[3]));
    return position;
}

// "/p" followed by a port from 1024 to 65535; other numbers are ignored.
const char* ScanCameraPort(const char* position) {
    uint32_t port;
    position = ReadDecimal(position, &port);
    if (port >= LowestPort && port <= HighestPort) {
        CameraAddress.sin_port = NetworkPort(static_cast<uint16_t>(port));
    }
    return position;
}

// The command line after the program name and without the camera URL, as one text.
char ArgumentText[32768];

// Appends the argument to the text, behind a blank when it is not the first; as much as fits.
void AppendArgument(const char* argument, size_t* length) {
    if (*length > 0 && *length < sizeof ArgumentText - 1) {
        ArgumentText[(*length)++] = ' ';
    }
    size_t part = std::min(std::strlen(argument), sizeof ArgumentText - 1 - *length);
    std::memcpy(ArgumentText + *length, argument, part);
    *length += part;
    ArgumentText[*length] = '\0';
}

// A URL that is not understood has no effect, as an option that is not understood; the user
// is told, without the credentials or the query that it may hold.
void TakeCameraUrl(const char* argument) {
    if (ScanCameraUrl(argument, &CameraUrlOption)) {
        SourceMode = 'h';
        return;
    }
    char shown[LongestCameraUrl];
    ShowRefusedUrl(argument, shown, sizeof shown);
    std::fprintf(stderr, "kelvano: not a camera URL: %s\n", shown);
}

// The options of the camera URL, each a whole argument followed by a file name, which stands
// apart from the argument text: its "/" would read as an option.
struct UrlFiles {
    const char* certificates = nullptr;
    const char* password = nullptr;
};

bool TakeUrlFileOption(int count, char** arguments, int* index, UrlFiles* files) {
    const char** file = std::strcmp(arguments[*index], "--cacert") == 0 ? &files->certificates
                        : std::strcmp(arguments[*index], "--password-file") == 0 ? &files->password
                                                                                 : nullptr;
    if (file == nullptr || *index + 1 >= count) {
        return false;
    }
    *file = arguments[++*index];
    return true;
}

// A file's name on standard error, control characters as "?".
void TellFileProblem(const char* what, const char* path, const char* why) {
    std::fprintf(stderr, "kelvano: %s ", what);
    for (const char* position = path; *position != '\0'; ++position) {
        std::fputc(static_cast<unsigned char>(ShownCharacter(*position)), stderr);
    }
    std::fprintf(stderr, ": %s\n", why);
}

void ApplyUrlFiles(const UrlFiles& files) {
    if (!CameraUrlOption.given) {
        return;
    }
    const char* why = nullptr;
    if (files.password != nullptr && !TakePasswordFile(files.password, &CameraUrlOption, &why)) {
        TellFileProblem("password file", files.password, why);
    }
    if (files.certificates == nullptr) {
        return;
    }
    if (std::strlen(files.certificates) >= sizeof CameraUrlOption.certificates) {
        TellFileProblem("certificate file", files.certificates, "the name is too long");
        return;
    }
    std::strcpy(CameraUrlOption.certificates, files.certificates);
}

// "--rtsp-tcp" and "--rtsp-udp", whole arguments, force an RTSP camera's transport.
bool TakeTransportOption(const char* argument) {
    if (std::strcmp(argument, "--rtsp-tcp") == 0) {
        RtspTransportOption = CameraTransport::Tcp;
    } else if (std::strcmp(argument, "--rtsp-udp") == 0) {
        RtspTransportOption = CameraTransport::Udp;
    } else {
        return false;
    }
    return true;
}

} // namespace

char SourceMode = 'n';
sockaddr_in CameraAddress = {AF_INET, NetworkPort(14225), {NetworkAddress(127, 0, 0, 1)}, {}};

void FormatCameraAddress(char* text, size_t room) {
    const auto* address = reinterpret_cast<const unsigned char*>(&CameraAddress.sin_addr);
    const auto* port = reinterpret_cast<const unsigned char*>(&CameraAddress.sin_port);
    std::snprintf(text, room, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3],
                  port[0] << 8 | port[1]);
}

void ScanViewerOptions(const char* text) {
    const char* position = text;
    while (char character = *position++) {
        if (character != '/') {
            continue;
        }
        switch (*position) {
        case 'h':
        case 's':
            SourceMode = *position;
            break;
        case 'a':
            position = ScanCameraAddress(position);
            break;
        case 'p':
            position = ScanCameraPort(position);
            break;
        default:
            break;
        }
    }
}

void ScanCommandLine(int count, char** arguments) {
    size_t length = 0;
    ArgumentText[0] = '\0';
    const char* url = nullptr;
    UrlFiles files;
    for (int index = 1; index < count; ++index) {
        if (TakeUrlFileOption(count, arguments, &index, &files) ||
            TakeTransportOption(arguments[index])) {
            continue;
        }
        if (IsCameraUrl(arguments[index])) {
            url = arguments[index];
        } else {
            AppendArgument(arguments[index], &length);
        }
    }
    if (url != nullptr) {
        TakeCameraUrl(url);
    }
    ApplyUrlFiles(files);
    ScanViewerOptions(ArgumentText);
}
