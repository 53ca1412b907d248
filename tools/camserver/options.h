// camserver's command line: every setting of the stand-in camera server, with its default.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FrameSize {
    uint32_t width;
    uint32_t height;
};

enum class VideoSourceKind { Pattern, Files, Mjpeg };

// Faults that the video writers inject on purpose, for testing clients.
struct VideoFaults {
    uint32_t closeAfter = 0;  // close each connection after this many frames; 0 = never
    bool trickle = false;     // one byte per write
    bool zeroLength = false;  // every second frame of a connection announces length 0
    bool oversize = false;    // every second frame announces 3,000,000
    bool junk = false;        // junk bytes in front of every second frame's part header
    bool corrupt = false;     // every second frame has damaged entropy data
    bool cut = false;         // every second frame stops half way and the connection closes
    uint32_t stallMillis = 0; // after a connection's first frame, send nothing for this long
};

// The part header's layout: the designed one, or those of network cameras.
enum class PartStyle {
    Designed, // CR LF, the boundary, Content-Type, the length at byte 62 (with the own boundary)
    Short,    // the boundary, Content-type, Content-length; CR LF behind the data
    Stamped,  // other letter cases, the length between Content-Type and X-Timestamp
    Unsized,  // Content-Type and X-Timestamp only: the part ends at the next boundary
};

inline constexpr std::string_view kDesignedBoundary = "kelvanoframe";

struct PartFormat {
    std::string boundary = std::string(kDesignedBoundary);
    PartStyle style = PartStyle::Designed;
};

enum class AuthScheme { None, Basic, Digest };

// How the HTTP camera answers, beyond the stream itself.
struct HttpStyle {
    std::vector<uint32_t> chunkSizes; // non-empty: HTTP/1.1 chunked, chunks of these sizes in turn
    AuthScheme auth = AuthScheme::None;
    std::string user;
    std::string password;
    std::string path;         // empty: every path is served
    std::string redirectFrom; // non-empty: this path is answered with a redirect to `path`
};

struct Options {
    VideoSourceKind source = VideoSourceKind::Pattern;
    FrameSize pattern = {640, 480};
    FrameSize alternateSize = {0, 0}; // {0, 0}: half the pattern size
    std::vector<std::string> framePaths;
    std::string mjpegPath;
    uint32_t fps = 25;
    uint32_t count = 0;          // 0: no limit
    uint32_t durationMillis = 0; // 0: no limit
    uint32_t quality = 85;
    bool noDht = false;
    uint32_t sizeSwitch = 0; // 0: one size
    bool everyFrame = false; // no frame skipped for a slow client; the source waits for it
    VideoFaults faults;
    PartFormat parts;
    HttpStyle httpStyle;

    bool videoPipe = true;
    bool audioPipe = true;
    bool http = true;
    uint32_t httpPort = 14225; // 0: a free port that the system picks
    std::string httpBind = "127.0.0.1";
    std::string spawn;

    uint32_t toneHz = 440;
    uint32_t rate = 22050;
    uint32_t bits = 16;
    uint32_t channels = 2;
    std::string wavPath;

    bool help = false;
    bool version = false;
};

// Fills `options` from the command line. Returns false with a one-line `error` (without the
// program name) when an option is unknown, lacks its value, or its value is out of range.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// Overwrites the value of --password in the process's own arguments once they are parsed, so
// that other users do not read it in the process list for the whole run.
void HidePassword(int argc, char** argv);

// The path the camera serves its stream at; a redirect points there.
std::string ServedPath(const HttpStyle& style);

// The text of `camserver --help`.
const char* HelpText();
