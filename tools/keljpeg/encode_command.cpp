// keljpeg encode: reads a 24-bit uncompressed BMP file into the viewer's picture layout and
// writes it with the viewer's JPEG encoder, as a Snapshot does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap/bitmap_file.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "jpeg/frame_geometry.h"
#include "tools/keljpeg/output_file.h"
#include "tools/keljpeg/subcommands.h"

namespace {

// Every BMP file starts with this header; the information header follows directly behind it.
constexpr size_t FileHeaderSize = 14;
// BITMAPCOREHEADER (OS/2 1.x, what a Snapshot writes) and BITMAPINFOHEADER with its later
// extensions (V4, V5), which begin like it.
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t V4HeaderSize = 108;
constexpr uint32_t V5HeaderSize = 124;
constexpr uint32_t UncompressedRgb = 0;

// The picture as the encoder takes it: bottom row first, 3 bytes per pixel, no fill bytes between
// rows.
uint8_t Picture[LargestBitmapSize];

uint32_t Little16(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}
uint32_t Little32(const uint8_t* bytes) {
    // The top byte is widened first, because shifting a byte of 0x80 or more by 24 would overflow
    // a signed int.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
}

// What ReadPixels needs from either kind of header, with the height always positive and the row
// order kept apart in `topDown`.
struct BitmapLayout {
    uint32_t width;
    uint32_t height;
    bool topDown;
    uint32_t pixelOffset;
};

// Reads `length` bytes at `offset`; false at the end of the file or on an error (errno 0 for the
// end of the file).
bool ReadAt(int file, void* buffer, size_t length, off_t offset) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // pread takes its own offset and leaves the file position alone, so the headers can be
        // read twice. A short read just moves the loop on to the remaining bytes.
        const ssize_t count = pread(file, bytes, length, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                // A read of 0 bytes does not set errno, so an old value could pass for an error;
                // ReadFailure tells the two cases apart by this 0.
                errno = 0;
            }
            return false;
        }
        bytes += count;
        length -= static_cast<size_t>(count);
        offset += count;
    }
    return true;
}

// Call it directly after a failed ReadAt, before another call can change errno.
const char* ReadFailure(const char* endOfFile) {
    return errno == 0 ? endOfFile : std::strerror(errno);
}

// Checks the headers of a 24-bit uncompressed BMP. Returns nullptr, or what is wrong.
const char* ReadLayout(int file, BitmapLayout* layout) {
    uint8_t header[FileHeaderSize + InfoHeaderSize];
    // Reads 18 bytes first, just enough to learn the size of the information header, which decides
    // how much more is needed.
    if (!ReadAt(file, header, FileHeaderSize + 4, 0)) {
        return ReadFailure("not a BMP file (too short)");
    }
    if (header[0] != 'B' || header[1] != 'M') {
        return "not a BMP file (no BM at its start)";
    }
    const uint32_t infoSize = Little32(header + FileHeaderSize);
    const bool core = infoSize == CoreHeaderSize;
    if (!core && infoSize != InfoHeaderSize && infoSize != V4HeaderSize &&
        infoSize != V5HeaderSize) {
        return "unknown BMP information header";
    }
    // The longer headers are used only up to the 40 bytes they share with BITMAPINFOHEADER, so
    // `header` needs no more than 54 bytes.
    const uint32_t used = core ? CoreHeaderSize : InfoHeaderSize;
    if (!ReadAt(file, header, FileHeaderSize + used, 0)) {
        return ReadFailure("the file ends inside its header");
    }
    const uint8_t* info = header + FileHeaderSize;
    // The core header has 16-bit width and height fields, so what follows them sits 4 bytes
    // earlier. It has no compression field, so that test is skipped for it.
    const uint32_t planes = Little16(info + (core ? 8 : 12));
    const uint32_t bitsPerPixel = Little16(info + (core ? 10 : 14));
    if (planes != 1 || bitsPerPixel != 24 || (!core && Little32(info + 16) != UncompressedRgb)) {
        return "not an uncompressed 24-bit BMP file";
    }
    // Not compared with the file size here; an offset behind the end makes the first read in
    // ReadPixels fail.
    layout->pixelOffset = Little32(header + 10);
    if (core) {
        layout->width = Little16(info + 4);
        layout->height = Little16(info + 6);
        layout->topDown = false;
        return nullptr;
    }
    const auto width = static_cast<int32_t>(Little32(info + 4));
    const auto height = static_cast<int32_t>(Little32(info + 8));
    // A negative width becomes 0, which leaves it to the geometry check to turn the picture down.
    layout->width = width < 0 ? 0 : static_cast<uint32_t>(width);
    layout->topDown = height < 0;
    // Negating as unsigned also works for the lowest value: -2147483648 gives 2147483648, where a
    // signed negation would overflow.
    layout->height =
        height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    return nullptr;
}

// Copies the rows into Picture, bottom row first, without the fill bytes that bring each row of
// the file to a multiple of 4 bytes. Rows without fill bytes are read in one go.
const char* ReadPixels(int file, const BitmapLayout& layout) {
    // The size must have passed the geometry check before this call, as nothing here limits the
    // writes into Picture.
    const size_t rowBytes = size_t{layout.width} * 3;
    const size_t fileRowBytes = BitmapFileRowBytes(layout.width);
    if (!layout.topDown && fileRowBytes == rowBytes) {
        return ReadAt(file, Picture, rowBytes * layout.height, layout.pixelOffset)
                   ? nullptr
                   : ReadFailure("the file ends inside its pixels");
    }
    for (uint32_t row = 0; row < layout.height; ++row) {
        // A top-down file starts with the highest row, which belongs at the end of Picture: of 3
        // rows, file row 0 goes to picture row 2.
        const uint32_t pictureRow = layout.topDown ? layout.height - 1 - row : row;
        // Steps through the file by the padded row size but reads only the pixels. At width 5 that
        // is 15 bytes out of every 16, so missing fill bytes behind the last row do no harm.
        if (!ReadAt(file, Picture + pictureRow * rowBytes, rowBytes,
                    layout.pixelOffset + static_cast<off_t>(row * fileRowBytes))) {
            return ReadFailure("the file ends inside its pixels");
        }
    }
    return nullptr;
}

// Stops the build when a limit changes, so that the numbers written out in GeometryFailure are
// updated with it.
static_assert(MaxEncodableWidth == 4096 && MaxEncodableHeight == 65535 &&
                  LargestFramePixelCount == 8847360,
              "the messages below name the encoder's limits");

const char* GeometryFailure(GeometryFault fault) {
    switch (fault) {
    case GeometryFault::None:
        return nullptr;
    case GeometryFault::Empty:
        return "the picture has no pixels";
    case GeometryFault::TooWide:
        return "wider than 4096 pixels, the most the encoder takes";
    case GeometryFault::TooHigh:
        return "higher than 65535 rows, the most a JPEG frame header can hold";
    case GeometryFault::TooManyPixels:
        return "more than 8847360 pixels (4096 x 2160), the most the encoder takes";
    }
    // Reached only by a value outside the cases above.
    return "a size the encoder does not take";
}

// Gives nullptr for success, so the result can be handed on as the outcome of the ReplaceFile
// callback.
const char* EncodeFailure(EncodeResult result) {
    switch (result) {
    case EncodeResult::Written:
        return nullptr;
    case EncodeResult::UnsupportedGeometry:
        return "the picture size is not one the encoder takes";
    case EncodeResult::CodedDataTooLarge:
        return "the coded picture does not fit the encoder's buffer; nothing was written";
    case EncodeResult::OpenFailed:
        return "the file could not be created";
    case EncodeResult::WriteFailed:
        return "writing the file failed";
    }
    return "unknown failure";
}

// Returns the exit status 1, so that a caller can report and return in one statement.
int Report(const char* path, const char* failure) {
    std::fprintf(stderr, "keljpeg: %s: %s\n", path, failure);
    return 1;
}

// The order matters: the headers give the size, the size check guards the read into Picture, and
// the output is not touched until the input has been read in full.
int EncodeBitmapFile(int file, const char* input, const char* output) {
    BitmapLayout layout{};
    if (const char* failure = ReadLayout(file, &layout)) {
        return Report(input, failure);
    }
    if (const char* failure =
            GeometryFailure(CheckEncodableGeometry(layout.width, layout.height))) {
        std::fprintf(stderr, "keljpeg: %s: %u x %u pixels: %s\n", input,
                     static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height),
                     failure);
        return 1;
    }
    if (const char* failure = ReadPixels(file, layout)) {
        return Report(input, failure);
    }
    // Declared outside the call so that a text stored in it is still there when Report prints the
    // failure.
    std::string reason;
    const char* failure = ReplaceFile(
        output,
        [&](const char* temporaryPath) {
            // The encoder writes to the temporary path, while a failure is reported under the
            // output name the user gave.
            return EncodeFailure(
                EncodeJpegFile(Picture, layout.width, layout.height, temporaryPath));
        },
        &reason);
    return failure == nullptr ? 0 : Report(output, failure);
}

} // namespace

int RunEncodeCommand(int argumentCount, char** arguments) {
    if (argumentCount != 2) {
        return PrintUsage();
    }
    const int file = open(arguments[0], O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return Report(arguments[0], std::strerror(errno));
    }
    // The file is opened and closed in this function, so the early returns of EncodeBitmapFile
    // need no close of their own.
    const int status = EncodeBitmapFile(file, arguments[0], arguments[1]);
    close(file);
    return status;
}
