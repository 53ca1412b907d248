/*
 * Makes JPEG frames that show their own number as black and white squares, writes them to disk,
 * and turns marks back into frame numbers. The photograph is scaled once by an external command;
 * the same pixel buffer is then repainted and compressed for each number. ReadMarkOfFrame goes the
 * other way for one compressed frame, and FrameNumbers unwraps a series of marks into rising
 * numbers. A failure while making frames shows as an empty list.
 */
#include "bench/viewer/marked_frames.h"

#include <sys/stat.h>
#include <turbojpeg.h>

#include <cstdio>
#include <string>

namespace {

constexpr int Quality = 85;

// The photograph's RGB pixels at this size, by ImageMagick.
std::vector<uint8_t> PhotographPixels(const char* photograph, PictureSize size) {
    // The "!" forces the exact size whatever the photograph's proportions, so the output has a
    // known length: 1920x1080 gives 6,220,800 bytes. A short read or a failing command empties the
    // result, and MakeMarkedFrames then makes no frames.
    std::string command = "convert '" + std::string(photograph) + "' -resize " +
                          std::to_string(size.width) + "x" + std::to_string(size.height) +
                          "! -depth 8 rgb:-";
    std::vector<uint8_t> pixels;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        pixels.resize(size_t(size.width) * size.height * 3);
        size_t read = std::fread(pixels.data(), 1, pixels.size(), pipe);
        if (pclose(pipe) != 0 || read != pixels.size()) {
            pixels.clear();
        }
    }
    return pixels;
}

void PaintSquare(std::vector<uint8_t>& pixels, PictureSize size, int left, bool white) {
    for (int y = size.height - 8; y < size.height; ++y) {
        for (int x = left; x < left + 8; ++x) {
            uint8_t* pixel = &pixels[(size_t(y) * size.width + x) * 3];
            pixel[0] = pixel[1] = pixel[2] = white ? 255 : 0;
        }
    }
}

} // namespace

MarkedFrames MakeMarkedFrames(const char* photograph, PictureSize size, int count) {
    MarkedFrames made{size, {}};
    std::vector<uint8_t> pixels = PhotographPixels(photograph, size);
    tjhandle compressor = tjInitCompress();
    for (int number = 0; number < count && !pixels.empty() && compressor; ++number) {
        for (int bit = 0; bit < 8; ++bit) {
            // Number 5 has bits 0 and 2 set, so squares 0 and 4 are white, and 1 and 5 black. Both
            // squares of a pair are repainted each time because the buffer still holds the
            // previous number. Only eight bits are drawn: 256 looks like 0.
            bool set = (number >> bit) & 1;
            PaintSquare(pixels, size, 16 * bit, set);
            PaintSquare(pixels, size, 16 * bit + 8, !set);
        }
        unsigned char* jpeg = nullptr;
        unsigned long length = 0;
        if (tjCompress2(compressor, pixels.data(), size.width, 0, size.height, TJPF_RGB, &jpeg,
                        &length, TJSAMP_422, Quality, 0) != 0) {
            made.frames.clear();
            break;
        }
        made.frames.emplace_back(jpeg, jpeg + length);
        tjFree(jpeg);
    }
    if (compressor) {
        tjDestroy(compressor);
    }
    return made;
}

bool WriteConcatenated(const MarkedFrames& frames, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = true;
    for (const std::vector<uint8_t>& frame : frames.frames) {
        written = written && std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
    }
    // fclose stands first so that the file is closed even after a failed write; buffered bytes may
    // also fail to be written only here.
    return std::fclose(file) == 0 && written;
}

bool WriteFrameFiles(const MarkedFrames& frames, const std::string& folder) {
    // A folder that already exists fails too, so new frames are never mixed with older files.
    if (mkdir(folder.c_str(), 0700) != 0) {
        return false;
    }
    for (size_t number = 0; number < frames.frames.size(); ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03zu.jpg", number);
        MarkedFrames one{frames.size, {frames.frames[number]}};
        if (!WriteConcatenated(one, folder + name)) {
            return false;
        }
    }
    return true;
}

int ReadMarkOfFrame(const uint8_t* frame, size_t length) {
    tjhandle decompressor = tjInitDecompress();
    int width = 0, height = 0, subsampling, colours;
    std::vector<uint8_t> rgb;
    if (decompressor != nullptr && tjDecompressHeader3(decompressor, frame, length, &width, &height,
                                                       &subsampling, &colours) == 0) {
        rgb.resize(size_t(width) * height * 3);
        if (tjDecompress2(decompressor, frame, length, rgb.data(), width, 0, height, TJPF_RGB, 0) !=
            0) {
            rgb.clear();
        }
    }
    if (decompressor != nullptr) {
        tjDestroy(decompressor);
    }
    // ReadMark samples as far right as x = 16 * 7 + 12 = 124 and four rows above the bottom, so a
    // smaller picture cannot hold the squares.
    if (rgb.empty() || width < 128 || height < 8) {
        return -1;
    }
    return ReadMark(height, [&](int x, int y) { return rgb[(size_t(y) * width + x) * 3 + 1]; });
}

std::vector<int64_t> FrameNumbers(const std::vector<int>& marks, int count) {
    std::vector<int64_t> numbers;
    int64_t last = -1;
    for (int mark : marks) {
        if (mark < 0 || (last >= 0 && mark == last % count)) {
            numbers.push_back(-1);
            continue;
        }
        int64_t next = last + 1;
        // Takes the smallest step forward to a number with this mark. With count 100, last 98 and
        // mark 2, next starts at 99, the step is (2 - 99 + 100) % 100 = 3, and the number is 102.
        // Skipping a whole round of count frames leaves no trace.
        next += ((mark - next % count) + count) % count;
        numbers.push_back(next);
        last = next;
    }
    return numbers;
}
