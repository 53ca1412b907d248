// Encoding speed of the Snapshot encoder against libjpeg-turbo doing the same work, in one
// process on one thread: the same bottom-up BGR pictures coded by EncodeScan (everything but the
// file write) and by libjpeg-turbo's libjpeg interface with our own quantisation tables, the
// standard Huffman tables and its fast DCT, which makes files of our size within a percent.
// Prints the time of each, the coded sizes and the ratios; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/processor_name.h"
#include "bench/read_file.h"
#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/encoder/bit_writer.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "jpeg/encoder/encoder_kernels.h"

// Last: jpeglib.h needs size_t and FILE declared before it, and its TRUE and FALSE macros would
// clash with the platform layer's constants.
#include <jpeglib.h>
#include <turbojpeg.h>

namespace {

// Photographs that Debian's mate-backgrounds installs: a leaf in soft focus, and a painting full
// of fine detail, where the entropy coder does the most work.
struct Source {
    const char* name;
    const char* path;
};
constexpr Source Photographs[] = {
    {"photo", "/usr/share/backgrounds/mate/nature/Blinds.jpg"},
    {"detailed", "/usr/share/backgrounds/mate/abstract/Elephants.jpg"},
};

// A picture in the encoder's layout: rows of blue, green, red, bottom row first.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
};

// The centre of the photograph at the largest of libjpeg-turbo's scales (1/1, 1/2, ...) that
// still covers width x height. False when the file is missing or too small.
bool CropPhotograph(const Source& source, int width, int height, Picture* picture) {
    const std::vector<uint8_t> jpeg = ReadFile(source.path);
    tjhandle handle = tjInitDecompress();
    int fullWidth = 0, fullHeight = 0, subsampling = 0, colourspace = 0;
    bool ok = !jpeg.empty() && tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &fullWidth,
                                                   &fullHeight, &subsampling, &colourspace) == 0;
    int scale = 1;
    while (ok && fullWidth / (2 * scale) >= width && fullHeight / (2 * scale) >= height) {
        scale *= 2;
    }
    const int scaledWidth = (fullWidth + scale - 1) / scale;
    const int scaledHeight = (fullHeight + scale - 1) / scale;
    ok = ok && scaledWidth >= width && scaledHeight >= height;
    std::vector<uint8_t> scaled(static_cast<size_t>(scaledWidth) * scaledHeight * 3);
    ok = ok && tjDecompress2(handle, jpeg.data(), jpeg.size(), scaled.data(), scaledWidth, 0,
                             scaledHeight, TJPF_BGR, TJFLAG_BOTTOMUP) == 0;
    tjDestroy(handle);
    if (!ok) {
        return false;
    }
    *picture = {source.name, width, height, std::vector<uint8_t>(size_t{3} * width * height)};
    const int left = (scaledWidth - width) / 2, bottom = (scaledHeight - height) / 2;
    for (int row = 0; row < height; ++row) {
        std::copy_n(&scaled[(static_cast<size_t>(bottom + row) * scaledWidth + left) * 3],
                    width * 3, &picture->bgr[static_cast<size_t>(row) * width * 3]);
    }
    return true;
}

// Shading, hard edges, saturated stripes and grain: the kinds of content a camera sends.
Picture SyntheticPicture(int width, int height) {
    Picture picture{"synthetic", width, height, std::vector<uint8_t>(size_t{3} * width * height)};
    uint32_t grain = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            grain = grain * 1664525 + 1013904223;
            const int noise = static_cast<int>(grain >> 29) - 4;
            const int dx = x - width / 3, dy = y - height / 2;
            const bool disc = dx * dx + dy * dy < height * height / 9;
            const bool stripe = x > 2 * width / 3 && (x / 3) % 2 == 0;
            uint8_t* pixel = &picture.bgr[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
            const int blue = disc ? 20 : stripe ? 255 : 96 + 120 * y / height;
            const int green = disc ? 40 + x % 64 : stripe ? 255 : 48 + 60 * y / height;
            const int red = disc ? 230 : stripe ? 0 : 40 + 160 * x / width;
            pixel[0] = static_cast<uint8_t>(std::clamp(blue + noise, 0, 255));
            pixel[1] = static_cast<uint8_t>(std::clamp(green + noise, 0, 255));
            pixel[2] = static_cast<uint8_t>(std::clamp(red + noise, 0, 255));
        }
    }
    return picture;
}

// Milliseconds per picture of each encoder: the fastest of 25 turns, in each of which every
// encoder codes the picture once, one after the other, so that a passing load on the machine
// hits them alike.
constexpr int Turns = 25;
std::vector<double> FastestMilliseconds(const std::vector<std::function<void()>>& encoders) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> fastest(encoders.size(), 1e30);
    for (int turn = 0; turn < Turns; ++turn) {
        for (size_t i = 0; i < encoders.size(); ++i) {
            const Clock::time_point begin = Clock::now();
            encoders[i]();
            const double milliseconds =
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            fastest[i] = std::min(fastest[i], milliseconds);
        }
    }
    return fastest;
}

// libjpeg-turbo through its libjpeg interface: 4:2:2, the fast DCT, and the quantisation tables
// of our own files, into a buffer that it is given for every picture.
class SameTablesEncoder {
public:
    explicit SameTablesEncoder(const Picture& picture)
        : picture_(picture), rows_(picture.height),
          buffer_(tjBufSize(picture.width, picture.height, TJSAMP_422)) {
        compress_.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&compress_);
        for (int y = 0; y < picture.height; ++y) {
            rows_[y] = const_cast<uint8_t*>(
                &picture.bgr[static_cast<size_t>(picture.height - 1 - y) * picture.width * 3]);
        }
    }
    ~SameTablesEncoder() { jpeg_destroy_compress(&compress_); }
    SameTablesEncoder(const SameTablesEncoder&) = delete;
    SameTablesEncoder& operator=(const SameTablesEncoder&) = delete;

    void Encode() {
        unsigned char* output = buffer_.data();
        bytes_ = buffer_.size();
        jpeg_mem_dest(&compress_, &output, &bytes_);
        compress_.image_width = static_cast<JDIMENSION>(picture_.width);
        compress_.image_height = static_cast<JDIMENSION>(picture_.height);
        compress_.input_components = 3;
        compress_.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&compress_);
        compress_.dct_method = JDCT_IFAST;
        compress_.comp_info[0].h_samp_factor = 2;
        compress_.comp_info[0].v_samp_factor = 1;
        AddTable(0, LumaQuantTable);
        AddTable(1, ChromaQuantTable);
        jpeg_start_compress(&compress_, TRUE);
        jpeg_write_scanlines(&compress_, rows_.data(), compress_.image_height);
        jpeg_finish_compress(&compress_);
    }
    unsigned long Bytes() const { return bytes_; }

private:
    void AddTable(int slot, const uint8_t* values) {
        unsigned int table[64];
        std::copy_n(values, 64, table);
        jpeg_add_quant_table(&compress_, slot, table, 100, TRUE);
    }

    const Picture& picture_;
    std::vector<JSAMPROW> rows_;
    std::vector<unsigned char> buffer_;
    unsigned long bytes_ = 0;
    jpeg_compress_struct compress_{};
    jpeg_error_mgr errors_{};
};

constexpr double Goal = 1.5;

// One row of the table: the coded size of both (the file each would write), then the time of
// our plain loops, of our fastest loops and of libjpeg with our tables, and libjpeg's time over
// each of ours. Returns libjpeg's time over our fastest loops'.
double BenchmarkPicture(const Picture& picture) {
    const auto width = static_cast<ULONG>(picture.width);
    const auto height = static_cast<ULONG>(picture.height);
    auto ours = [&](const EncoderKernels& kernels) {
        return [&] {
            SelectKernels(kernels);
            EncodeScan(picture.bgr.data(), width, height, ScanBufferSize);
        };
    };
    SameTablesEncoder sameTables(picture);
    const std::vector<double> time = FastestMilliseconds(
        {ours(PortableKernels), ours(FastestKernels), [&] { sameTables.Encode(); }});
    // The header, the coded data with its last byte completed, FF D9: the file's size.
    FlushBits();
    const unsigned long ourBytes = JpegHeaderSize + EntropyState.BytePosition + 2;
    std::printf("%-10s %4dx%-4d %8lu %8lu   %7.3f %7.3f %7.3f   %5.2f %5.2f\n",
                picture.name.c_str(), picture.width, picture.height, ourBytes, sameTables.Bytes(),
                time[0], time[1], time[2], time[2] / time[1], time[2] / time[0]);
    return time[2] / time[1];
}

} // namespace

int main() {
    // 642 x 482 ends inside its last MCU column and row, which are completed before coding.
    constexpr int Sizes[][2] = {{640, 480}, {642, 482}, {1920, 1080}};
    std::printf(
        "Encoding 4:2:2 baseline JPEG from bottom-up BGR on %s, one thread, milliseconds per\n"
        "picture (fastest of %d turns, the encoders side by side). The same work on both sides:\n"
        "ours is EncodeScan, with its plain loops and with %s; lj is libjpeg-turbo's libjpeg\n"
        "interface with our quantisation tables, the standard Huffman tables and its fast DCT,\n"
        "into memory. The coded sizes show the work is equal. Goal: lj/ours at least %.2f.\n",
        ProcessorName().c_str(), Turns,
        ProcessorHasAvx512()                                      ? "its AVX-512 loops"
        : FastestKernels.forwardDct != PortableKernels.forwardDct ? "its AVX2 loops"
                                                                  : "them again (no AVX2)",
        Goal);
    std::printf("%-10s %-9s %8s %8s   %7s %7s %7s   %5s %5s\n", "picture", "size", "bytes",
                "lj bytes", "plain", "ours", "lj", "/ours", "/plain");
    double lowest = 1e30;
    for (const auto& size : Sizes) {
        for (const Source& source : Photographs) {
            Picture picture;
            if (CropPhotograph(source, size[0], size[1], &picture)) {
                lowest = std::min(lowest, BenchmarkPicture(picture));
            } else {
                std::printf("%-10s %4dx%-4d (%s missing)\n", source.name, size[0], size[1],
                            source.path);
            }
        }
        lowest = std::min(lowest, BenchmarkPicture(SyntheticPicture(size[0], size[1])));
    }
    std::printf("lowest lj/ours %.2f, goal %.2f: %s\n", lowest, Goal,
                lowest >= Goal ? "met on every picture" : "not met");
    return 0;
}
