// Decoding speed of the project's decoder against libjpeg-turbo, in one process on one thread:
// the same baseline frames decoded by DecodeFrame and by tjDecompress2 into a bottom-up BGR
// bitmap, with and without TJFLAG_FASTDCT. First the designed layout (4:2:2, standard tables)
// on its own path, then 4:2:0 and 4:4:4 frames with standard and optimised tables on the
// general path; at 640 x 480, 1920 x 1080 and 3840 x 2160. Prints megapixels per second and the
// ratios, and under each table its lowest ratio to TJFLAG_FASTDCT against the goal; asserts
// nothing.
#include <turbojpeg.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/processor_name.h"
#include "bench/read_file.h"
#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"

namespace {

// Photographs that Debian's mate-backgrounds installs, one for the pictures up to 1920 x 1080
// and a larger one for 3840 x 2160; a synthetic picture stands in for one that is missing.
constexpr const char* PhotographPath = "/usr/share/backgrounds/mate/nature/Blinds.jpg";
constexpr const char* LargePhotographPath =
    "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The photograph scaled down by a power of two until it just covers width x height, then
// the centre cut out.
bool LoadPhotograph(const char* path, int width, int height, Picture* picture) {
    const std::vector<uint8_t> jpeg = ReadFile(path);
    tjhandle handle = tjInitDecompress();
    int fullWidth = 0, fullHeight = 0, subsampling = 0, colourspace = 0;
    bool ok = !jpeg.empty() && tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &fullWidth,
                                                   &fullHeight, &subsampling, &colourspace) == 0;
    int scaledWidth = fullWidth, scaledHeight = fullHeight;
    while (ok && scaledWidth / 2 >= width && scaledHeight / 2 >= height) {
        scaledWidth /= 2;
        scaledHeight /= 2;
    }
    ok = ok && scaledWidth >= width && scaledHeight >= height;
    std::vector<uint8_t> scaled(static_cast<size_t>(scaledWidth) * scaledHeight * 3);
    ok = ok && tjDecompress2(handle, jpeg.data(), jpeg.size(), scaled.data(), scaledWidth, 0,
                             scaledHeight, TJPF_RGB, 0) == 0;
    tjDestroy(handle);
    if (!ok) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(static_cast<size_t>(width) * height * 3);
    const int left = (scaledWidth - width) / 2, top = (scaledHeight - height) / 2;
    for (int y = 0; y < height; ++y) {
        std::copy_n(&scaled[(static_cast<size_t>(top + y) * scaledWidth + left) * 3], width * 3,
                    &picture->rgb[static_cast<size_t>(y) * width * 3]);
    }
    return true;
}

// Smooth gradients with some texture, for machines without the photograph.
void MakeSyntheticPicture(int width, int height, Picture* picture) {
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t* pixel = &picture->rgb[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(x * 255 / width + (noise >> 28));
            pixel[1] = static_cast<uint8_t>(y * 255 / height + ((x / 8 + y / 8) % 2) * 24);
            pixel[2] = static_cast<uint8_t>(((x ^ y) & 0x3F) + 96);
        }
    }
}

// The designed layout as a camera sends it: 4:2:2 with the standard tables.
std::vector<uint8_t> Compress(const Picture& picture, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, &jpeg,
                    &size, TJSAMP_422, quality, 0) != 0) {
        std::fprintf(stderr, "bench_decode: tjCompress2: %s\n", tjGetErrorStr2(handle));
        std::exit(1);
    }
    std::vector<uint8_t> frame(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return frame;
}

// A frame made by libjpeg-turbo's own compressor: Y sampled `lumaH` x `lumaV` against Cb and
// Cr at 1 x 1, the standard Huffman tables or tables optimised for the picture.
std::vector<uint8_t> CompressLayout(const Picture& picture, int quality, int lumaH, int lumaV,
                                    bool optimise) {
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &jpeg, &size);
    compressor.image_width = static_cast<JDIMENSION>(picture.width);
    compressor.image_height = static_cast<JDIMENSION>(picture.height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    compressor.comp_info[0].h_samp_factor = lumaH;
    compressor.comp_info[0].v_samp_factor = lumaV;
    compressor.optimize_coding = optimise ? TRUE : FALSE;
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            &picture.rgb[static_cast<size_t>(compressor.next_scanline) * picture.width * 3]);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::vector<uint8_t> frame(jpeg, jpeg + size);
    std::free(jpeg);
    return frame;
}

using Clock = std::chrono::steady_clock;

// The fastest single decode seen: other work on the machine can only make a decode slower, so
// the minimum is the figure least disturbed by it.
struct Timing {
    double bestSeconds = 1e9;

    template <typename Decode> void Run(Decode decode, double forSeconds) {
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(forSeconds));
        do {
            const Clock::time_point begin = Clock::now();
            decode();
            bestSeconds =
                std::min(bestSeconds, std::chrono::duration<double>(Clock::now() - begin).count());
        } while (Clock::now() < end);
    }
    double MegapixelsPerSecond(int pixelCount) const { return pixelCount / bestSeconds / 1e6; }
};

uint8_t OurBitmap[LargestBitmapSize];

// Turns of 50 ms each decoder takes at a frame: enough that even a 4K frame, one decode a turn,
// has many chances of an undisturbed one.
constexpr int Turns = 25;

// Prints the frame's row; gives ours against tj fast.
double BenchmarkFrame(const Picture& picture, const char* label,
                      const std::vector<uint8_t>& frame) {
    const int pixels = picture.width * picture.height;
    std::vector<uint8_t> theirBitmap(static_cast<size_t>(pixels) * 3);

    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), OurBitmap);
    if (DecodeStatus != 1) {
        std::fprintf(stderr, "bench_decode: the decoder refused the %dx%d frame\n", picture.width,
                     picture.height);
        std::exit(1);
    }
    tjhandle handle = tjInitDecompress();
    auto theirs = [&](int flags) {
        return [&, flags] {
            tjDecompress2(handle, frame.data(), frame.size(), theirBitmap.data(), picture.width, 0,
                          picture.height, TJPF_BGR, TJFLAG_BOTTOMUP | flags);
        };
    };
    auto ours = [&] {
        DecodeStatus = 1;
        DecodeFrame(frame.data(), frame.data() + frame.size(), OurBitmap);
    };
    // The three decoders take turns, so that a disturbance meets them alike.
    Timing ourTiming, accurateTiming, fastTiming;
    for (int turn = 0; turn < Turns; ++turn) {
        ourTiming.Run(ours, 0.05);
        accurateTiming.Run(theirs(0), 0.05);
        fastTiming.Run(theirs(TJFLAG_FASTDCT), 0.05);
    }
    tjDestroy(handle);
    const double ourRate = ourTiming.MegapixelsPerSecond(pixels);
    const double accurate = accurateTiming.MegapixelsPerSecond(pixels);
    const double fast = fastTiming.MegapixelsPerSecond(pixels);
    std::printf("%4dx%-4d %-15s %8zu  %9.1f %9.1f %9.1f   %6.2f %6.2f\n", picture.width,
                picture.height, label, frame.size(), ourRate, accurate, fast, ourRate / accurate,
                ourRate / fast);
    return ourRate / fast;
}

// The goals for ours against tj fast: the designed frames, and those of the general path.
constexpr double DesignedGoal = 1.50;
constexpr double GeneralGoal = 1.30;

void PrintTableFoot(double lowest, double goal) {
    std::printf("lowest /fast %.2f, goal %.2f: %s\n", lowest, goal,
                lowest >= goal ? "met on every frame" : "not met");
}

void PrintTableHead(const char* title) {
    std::printf("%s, megapixels per second (fastest decode of each in %d turns)\n", title, Turns);
    std::printf("%-24s %8s  %9s %9s %9s   %6s %6s\n", "frame", "bytes", "ours", "tj", "tj fast",
                "/tj", "/fast");
}

} // namespace

int main() {
    SetDecodeLimits(LargestDecodeLimits); // the 3840 x 2160 frames of a camera URL
    constexpr int Sizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    Picture pictures[3];
    for (int i = 0; i < 3; ++i) {
        const char* path = Sizes[i][0] > 1920 ? LargePhotographPath : PhotographPath;
        if (!LoadPhotograph(path, Sizes[i][0], Sizes[i][1], &pictures[i])) {
            MakeSyntheticPicture(Sizes[i][0], Sizes[i][1], &pictures[i]);
        }
    }
    std::printf("Decoding on %s, one thread, ours with %s.\n", ProcessorName().c_str(),
                !UseAvx2    ? "its plain loops (no AVX2)"
                : UseAvx512 ? "its AVX2 and AVX-512 loops"
                            : "its AVX2 loops");
    PrintTableHead("Decoding 4:2:2 baseline frames (the designed layout)");
    double lowest = 1e30;
    for (const Picture& picture : pictures) {
        for (int quality : {75, 95}) {
            char label[8];
            std::snprintf(label, sizeof label, "q%d", quality);
            lowest = std::min(lowest, BenchmarkFrame(picture, label, Compress(picture, quality)));
        }
    }
    PrintTableFoot(lowest, DesignedGoal);
    std::printf("\n");
    PrintTableHead("Decoding 4:2:0 and 4:4:4 frames at q85 (the general path)");
    struct Layout {
        const char* name;
        int lumaH, lumaV;
        bool optimise;
    };
    constexpr Layout Layouts[] = {{"4:2:0 std", 2, 2, false},
                                  {"4:2:0 optimised", 2, 2, true},
                                  {"4:4:4 std", 1, 1, false},
                                  {"4:4:4 optimised", 1, 1, true}};
    lowest = 1e30;
    for (const Picture& picture : pictures) {
        for (const Layout& layout : Layouts) {
            lowest =
                std::min(lowest, BenchmarkFrame(picture, layout.name,
                                                CompressLayout(picture, 85, layout.lumaH,
                                                               layout.lumaV, layout.optimise)));
        }
    }
    PrintTableFoot(lowest, GeneralGoal);
    return 0;
}
