// keljpeg decode: decodes frames with the viewer's decoder, up to the largest pictures it takes
// from a camera URL, and writes them as the viewer's Snapshot bitmap file. Several frames are
// decoded in one process, in order, so that the tables carry over from frame to frame as they do in
// the viewer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/bitmap_file.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/image_walker.h"
#include "jpeg/frame_geometry.h"
#include "tools/keljpeg/output_file.h"
#include "tools/keljpeg/subcommands.h"

namespace {

// The pictures of any camera (those of a camera URL) and the tall ones of the designed limits:
// up to 4096 pixels wide, 65535 high (what a frame header can say), 8,847,360 in all.
constexpr DecodeLimits KeljpegDecodeLimits = {
    LargestDecodeLimits.maxWidth, DefaultDecodeLimits.maxHeight, LargestDecodeLimits.maxPixelCount,
    LargestDecodeLimits.maxScanBytes};

// A frame as large as the decoder takes.
constexpr size_t FrameDataSize = LargestDecodeLimits.maxScanBytes;
static_assert(FrameDataSize == 16777216, "the size the message below names");
uint8_t FrameData[FrameDataSize];
uint8_t Picture[LargestBitmapSize];

// Reads the whole file into FrameData. Returns nullptr, or what went wrong.
const char* LoadFrame(const char* path, size_t* length, std::string* reason) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        *reason = std::strerror(errno);
        return reason->c_str();
    }
    size_t filled = 0;
    for (;;) {
        const ssize_t count = read(file, FrameData + filled, FrameDataSize - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            *reason = std::strerror(errno);
            close(file);
            return reason->c_str();
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<size_t>(count);
        if (filled == FrameDataSize) {
            char probe;
            if (read(file, &probe, 1) > 0) {
                close(file);
                return "larger than a frame can be (16777216 bytes)";
            }
            break;
        }
    }
    close(file);
    *length = filled;
    return nullptr;
}

// Decodes one file into Picture. Returns nullptr, or what went wrong.
const char* DecodeFile(const char* path, std::string* reason) {
    size_t length = 0;
    if (const char* failure = LoadFrame(path, &length, reason)) {
        return failure;
    }
    if (!IsFramedImage(FrameData, FrameData + length)) {
        return "not a JPEG frame (no FF D8 at its start or no FF D9 at its end)";
    }
    DecodeStatus = 1;
    DecodeFrame(FrameData, FrameData + length, Picture);
    if (DecodeStatus != 1) {
        *reason = std::string("the decoder met a fault in the frame: ") +
                  DecodeFaultText(DecodeFaultReason);
        return reason->c_str();
    }
    return nullptr;
}

// Writes Picture as the bitmap file `path`, never leaving a partial file under that name.
const char* SavePicture(const std::string& path, std::string* reason) {
    return ReplaceFile(
        path,
        [](const char* temporaryPath) -> const char* {
            return WriteBitmapFile(temporaryPath, Picture, FrameWidth, FrameHeight)
                       ? nullptr
                       : "the bitmap file could not be written";
        },
        reason);
}

// IN.jpg OUT.bmp: one frame, a message on standard error when it fails.
int DecodeOne(const char* input, const char* output) {
    std::string reason;
    if (const char* failure = DecodeFile(input, &reason)) {
        std::fprintf(stderr, "keljpeg: %s: %s\n", input, failure);
        return 1;
    }
    if (const char* failure = SavePicture(output, &reason)) {
        std::fprintf(stderr, "keljpeg: %s: %s\n", output, failure);
        return 1;
    }
    return 0;
}

// OUTDIR/NAME.bmp for the input DIR/NAME.EXT.
std::string OutputPathFor(const char* input, const char* outputFolder) {
    std::string name = input;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return std::string(outputFolder) + "/" + name + ".bmp";
}

// IN.jpg... OUTDIR: every frame in order, one line per frame on standard output.
int DecodeMany(char** inputs, int inputCount, const char* outputFolder) {
    int status = 0;
    for (int i = 0; i < inputCount; ++i) {
        std::string reason;
        std::string output = OutputPathFor(inputs[i], outputFolder);
        const char* failed = inputs[i];
        const char* failure = DecodeFile(inputs[i], &reason);
        if (failure == nullptr) {
            failed = output.c_str();
            failure = SavePicture(output, &reason);
        }
        if (failure != nullptr) {
            std::printf("%s: fault\n", inputs[i]);
            std::fprintf(stderr, "keljpeg: %s: %s\n", failed, failure);
            status = 1;
        } else {
            std::printf("%s: ok %ux%u\n", inputs[i], static_cast<unsigned>(FrameWidth),
                        static_cast<unsigned>(FrameHeight));
        }
        std::fflush(stdout);
    }
    return status;
}

bool IsFolder(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

int RunDecodeCommand(int argumentCount, char** arguments) {
    if (argumentCount < 2) {
        return PrintUsage();
    }
    SetDecodeLimits(KeljpegDecodeLimits);
    const char* last = arguments[argumentCount - 1];
    if (IsFolder(last)) {
        return DecodeMany(arguments, argumentCount - 1, last);
    }
    if (argumentCount != 2) {
        std::fprintf(stderr, "keljpeg: %s: no such folder\n", last);
        return 2;
    }
    return DecodeOne(arguments[0], last);
}
