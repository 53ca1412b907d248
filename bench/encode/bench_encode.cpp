// Encoding speed of the Snapshot encoder against libjpeg-turbo, in one process on one thread:
// the same bottom-up BGR pictures coded by EncodeScan (everything but the file write), by
// tjCompress2 (4:2:2, quality 90, with and without TJFLAG_FASTDCT) and by libjpeg-turbo's libjpeg
// interface with our own quantisation tables and its fast DCT, which makes files of about our
// size. Prints megapixels per second and the ratios; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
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

// Megapixels per second of each encoder: the best of eight rounds, in which every encoder runs
// for a tenth of a second in turn, so that a passing load on the machine hits them alike.
std::vector<double> MegapixelsPerSecond(int pixelCount,
                                        const std::vector<std::function<void()>>& encoders) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> best(encoders.size(), 0);
    for (int round = 0; round < 8; ++round) {
        for (size_t i = 0; i < encoders.size(); ++i) {
            int pictures = 0;
            const Clock::time_point begin = Clock::now();
            double seconds = 0;
            do {
                encoders[i]();
                ++pictures;
                seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            } while (seconds < 0.1);
            best[i] = std::max(best[i], pixelCount * static_cast<double>(pictures) / seconds / 1e6);
        }
    }
    return best;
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

// One row of the table: our size and speed (plain loops, then the fastest this processor has),
// libjpeg-turbo's size and speed (tjCompress2 with the accurate and the fast DCT, then libjpeg
// with our tables), and our speed over each of theirs.
void BenchmarkPicture(const Picture& picture) {
    const auto width = static_cast<ULONG>(picture.width);
    const auto height = static_cast<ULONG>(picture.height);
    auto ours = [&](const EncoderKernels& kernels) {
        return [&] {
            SelectKernels(kernels);
            EncodeScan(picture.bgr.data(), width, height, ScanBufferSize);
        };
    };
    tjhandle handle = tjInitCompress();
    const unsigned long capacity = tjBufSize(picture.width, picture.height, TJSAMP_422);
    unsigned char* jpeg = tjAlloc(static_cast<int>(capacity));
    unsigned long theirBytes = 0;
    auto theirs = [&](int flags) {
        return [&, flags] {
            theirBytes = capacity;
            tjCompress2(handle, picture.bgr.data(), picture.width, 0, picture.height, TJPF_BGR,
                        &jpeg, &theirBytes, TJSAMP_422, 90,
                        TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC | flags);
        };
    };
    SameTablesEncoder sameTables(picture);
    const std::vector<double> speed = MegapixelsPerSecond(
        picture.width * picture.height, {ours(PortableKernels), ours(FastestKernels), theirs(0),
                                         theirs(TJFLAG_FASTDCT), [&] { sameTables.Encode(); }});
    const unsigned long ourBytes = JpegHeaderSize + EntropyState.BytePosition + 4;
    tjFree(jpeg);
    tjDestroy(handle);
    std::printf("%-10s %4dx%-4d %8lu %6.1f %6.1f %8lu %6.1f %6.1f %8lu %6.1f   %5.2f %5.2f %5.2f\n",
                picture.name.c_str(), picture.width, picture.height, ourBytes, speed[0], speed[1],
                theirBytes, speed[2], speed[3], sameTables.Bytes(), speed[4], speed[1] / speed[2],
                speed[1] / speed[3], speed[1] / speed[4]);
}

} // namespace

int main() {
    // 642 x 482 ends inside its last MCU column and row, which are completed before coding.
    constexpr int Sizes[][2] = {{640, 480}, {642, 482}, {1920, 1080}};
    std::printf("Encoding 4:2:2 baseline JPEG from bottom-up BGR, megapixels per second (best of 8 "
                "rounds)\n"
                "ours: EncodeScan, plain loops and %s; tj: tjCompress2 quality 90, accurate and "
                "fast DCT;\nlj: libjpeg-turbo's libjpeg interface with our quantisation tables and "
                "its fast DCT\n",
                FastestKernels.forwardDct == PortableKernels.forwardDct ? "plain again (no AVX2)"
                                                                        : "AVX2");
    std::printf("%-10s %-9s %8s %6s %6s %8s %6s %6s %8s %6s   %5s %5s %5s\n", "picture", "size",
                "bytes", "plain", "ours", "tj bytes", "tj", "tjfast", "lj bytes", "ljfast", "/tj",
                "/fast", "/lj");
    for (const auto& size : Sizes) {
        for (const Source& source : Photographs) {
            Picture picture;
            if (CropPhotograph(source, size[0], size[1], &picture)) {
                BenchmarkPicture(picture);
            } else {
                std::printf("%-10s %4dx%-4d (%s missing)\n", source.name, size[0], size[1],
                            source.path);
            }
        }
        BenchmarkPicture(SyntheticPicture(size[0], size[1]));
    }
    return 0;
}
