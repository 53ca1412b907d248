// The camera URL of the command line: http://[user[:password]@]host[:port][/path][?query] or
// the same with https:// or rtsp://; the host a name, an IPv4 address or an [IPv6] address.
#pragma once
#include <cstddef>

inline constexpr size_t LongestCameraUrl = 2048;
inline constexpr size_t LongestCertificatePath = 4096;

struct CameraUrl {
    bool given;                     // a valid camera URL was on the command line
    char address[LongestCameraUrl]; // what is fetched: the URL without its credentials
    char shown[LongestCameraUrl];   // for messages: scheme, host, port and path
    char place[LongestCameraUrl];   // for the window title: host, port and path
    char user[256];                 // the credentials, percent escapes decoded
    char password[256];
    bool hasUser, hasPassword;
    // The PEM file of --cacert, trusted beside the system's certificates, or "".
    char certificates[LongestCertificatePath];
    bool rtsp; // an RTSP camera (media/), port 554 unless the URL names one
};

// The camera URL given on the command line, if any.
extern CameraUrl CameraUrlOption;

// How an RTSP camera's packets travel: either way (interleaved in the connection first, UDP
// when the camera refuses that), or the one that "--rtsp-tcp" or "--rtsp-udp" forces.
enum class CameraTransport { Either, Tcp, Udp };
extern CameraTransport RtspTransportOption;

// Whether the argument is a camera URL: it begins with a camera scheme ("http://",
// "https://", "rtsp://", in any case).
bool IsCameraUrl(const char* argument);
// Reads a camera URL; false when it is not a valid one, `url` then being left unset.
bool ScanCameraUrl(const char* text, CameraUrl* url);
// What a URL that ScanCameraUrl refused is told as: its scheme, host and path, without what
// may be credentials or a query, control characters as "?".
void ShowRefusedUrl(const char* argument, char* text, size_t size);
// Overwrites the password and the query of a camera URL argument with "*", so that other users
// do not read them among the process's arguments.
void HideUrlSecrets(char* argument);
// Takes the camera's password from the first line of a file; false with the reason in `why`.
bool TakePasswordFile(const char* path, CameraUrl* url, const char** why);
