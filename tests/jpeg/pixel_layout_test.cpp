// The screen's layout of the decoded pixels (B, G, R, 0 words, top row first) against the
// bitmap's (B, G, R triples, bottom row first): the same blue, green and red for every pixel,
// on the designed path and the general one, portable, with AVX2 and with AVX-512, and nothing
// written beyond the picture's words.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/pixel_words.h"
#include "tests/jpeg/turbo_frames.h"

namespace {

constexpr uint8_t Untouched = 0xA5;

struct LayoutCase {
    int subsampling, width, height;
};

std::vector<uint8_t> Decoded(const std::vector<uint8_t>& frame, PixelLayout layout, size_t room) {
    std::vector<uint8_t> pixels(room, Untouched);
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), pixels.data(), layout);
    EXPECT_EQ(DecodeStatus, 1) << DecodeFaultText(DecodeFaultReason);
    return pixels;
}

TEST(PixelLayoutTest, WordsHoldTheBitmapsPixelsOnEveryPathAndNothingBeyond) {
    const bool processorHasAvx2 = UseAvx2;
    const LayoutCase cases[] = {
        {TJSAMP_422, 1920, 1080}, {TJSAMP_422, 32, 8},   {TJSAMP_422, 30, 10},
        {TJSAMP_420, 643, 481},   {TJSAMP_420, 17, 9},   {TJSAMP_444, 642, 482},
        {TJSAMP_440, 641, 483},   {TJSAMP_GRAY, 643, 7}, {TJSAMP_GRAY, 1, 1}};
    for (const LayoutCase& c : cases) {
        const std::vector<uint8_t> frame = CompressedFrame(c.width, c.height, 85, 3, c.subsampling);
        const size_t pixelCount = size_t(c.width) * c.height;
        for (int path = 0; path < 3; ++path) {
            const bool avx2 = path > 0, avx512 = path == 2;
            if ((avx2 && !processorHasAvx2) || (avx512 && !ProcessorHasAvx512())) {
                continue;
            }
            const std::string what = "subsampling " + std::to_string(c.subsampling) + " at " +
                                     std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     (avx512 ? " with AVX-512"
                                      : avx2 ? " with AVX2"
                                             : " portable");
            UseAvx2 = avx2;
            UseAvx512 = avx512;
            const std::vector<uint8_t> bitmap =
                Decoded(frame, PixelLayout::BottomUpTriples, 3 * pixelCount);
            const std::vector<uint8_t> words =
                Decoded(frame, PixelLayout::TopDownWords, 4 * pixelCount + 64);
            size_t differing = 0;
            EXPECT_TRUE(
                WordsMatchBitmap(words.data(), bitmap.data(), c.width, c.height, true, &differing))
                << what << ", pixel " << differing % c.width << ", " << differing / c.width;
            for (size_t beyond = 4 * pixelCount; beyond < words.size(); ++beyond) {
                ASSERT_EQ(words[beyond], Untouched) << what << " at " << beyond;
            }
        }
    }
    UseAvx2 = processorHasAvx2;
    UseAvx512 = ProcessorHasAvx512();
    SetPixelLayout(PixelLayout::BottomUpTriples); // the conversions' tests call them directly
}

} // namespace
