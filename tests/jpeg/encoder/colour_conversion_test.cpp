/*
 * Checks the fixed-point conversion of blue-green-red pixel pairs to one luma sample each and a
 * shared Cb and Cr sample. ConvertPixelPair is held against constants, then serves as the
 * reference for where ConvertMcuPortable puts the 256 samples of a 16 x 8 MCU. ConvertMcuPortable
 * is in turn the reference for the AVX2 and AVX-512 loops, which must match it bit for bit.
 */
#include "jpeg/encoder/colour_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

// Expected values are exact, rounding included: in the last case Cb is (16711680 - 5641079) / 2 =
// 5535300.5, held as 5535300.
struct ChromaCase {
    const char* name;
    BYTE left[3]; // blue, green, red
    BYTE right[3];
    int32_t cb;
    int32_t cr;
};

// Each chroma sample is the pair's average: 127.5 x 2^17 for full blue in Cb, and so on.
const ChromaCase ChromaCases[] = {
    {"black", {0, 0, 0}, {0, 0, 0}, 0, 0},
    {"white", {255, 255, 255}, {255, 255, 255}, 0, 0},
    {"blue", {255, 0, 0}, {255, 0, 0}, 16711680, -2728827},
    {"red", {0, 0, 255}, {0, 0, 255}, -5641079, 16711680},
    {"blue beside red", {255, 0, 0}, {0, 0, 255}, 5535300, 6991426},
};

TEST(ColourConversion, ChromaSamplesOfSaturatedAndNeutralPairs) {
    for (const ChromaCase& test : ChromaCases) {
        const PairSamples samples = ConvertPixelPair(test.left, test.right);
        EXPECT_EQ(samples.cb, test.cb) << test.name;
        EXPECT_EQ(samples.cr, test.cr) << test.name;
    }
}

// Black gives -128 x 2^17 = -16777216. White would be 127 x 2^17 = 16646144 and grey 0 in exact
// arithmetic; the expected values lie 1 and 2 units lower.
TEST(ColourConversion, LumaIsLevelShiftedWithSeventeenFractionBits) {
    const BYTE black[3] = {0, 0, 0};
    const BYTE white[3] = {255, 255, 255};
    const BYTE grey[3] = {128, 128, 128};
    EXPECT_EQ(ConvertPixelPair(black, white).leftLuma, -16777216);
    EXPECT_EQ(ConvertPixelPair(black, white).rightLuma, 16646143); // Yf = 33,423,359
    EXPECT_EQ(ConvertPixelPair(grey, grey).leftLuma, -2);
}

TEST(ColourConversion, GreyPairsHaveChromaZeroOrOne) {
    for (int level = 0; level < 256; ++level) {
        const BYTE grey[3] = {static_cast<BYTE>(level), static_cast<BYTE>(level),
                              static_cast<BYTE>(level)};
        const PairSamples samples = ConvertPixelPair(grey, grey);
        EXPECT_TRUE(samples.cb == 0 || samples.cb == 1) << level;
        EXPECT_TRUE(samples.cr == 0 || samples.cr == 1) << level;
    }
}

// Every pixel of the MCU differs, so a sample in a wrong place shows.
TEST(ColourConversion, McuSamplesLandInTheirBlocks) {
    TestPicture picture = NoisePicture(32, 16, 3);
    int32_t blocks[256];
    // Rows are stored bottom first, so the next row down lies 32 x 3 = 96 bytes earlier.
    const ptrdiff_t rowStep = -static_cast<ptrdiff_t>(picture.width * 3);
    ConvertMcuPortable(picture.At(16, 8), rowStep, blocks); // the MCU at column 1, row 1
    for (int row = 0; row < 8; ++row) {
        for (int pair = 0; pair < 8; ++pair) {
            const BYTE* left = picture.At(16 + 2 * pair, 8 + row);
            const PairSamples expected = ConvertPixelPair(left, left + 3);
            const int column = 2 * pair;
            // For pair 5, column 10 falls in the second luma block at offset 2 of its row, while
            // its chroma goes to offset 5 of the rows in the blocks at 128 and 192.
            const int lumaBlock = column < 8 ? 0 : 64;
            EXPECT_EQ(blocks[lumaBlock + 8 * row + column % 8], expected.leftLuma);
            EXPECT_EQ(blocks[lumaBlock + 8 * row + column % 8 + 1], expected.rightLuma);
            EXPECT_EQ(blocks[128 + 8 * row + pair], expected.cb);
            EXPECT_EQ(blocks[192 + 8 * row + pair], expected.cr);
        }
    }
}

TEST(ColourConversion, VectorLoopGivesThePortableSamples) {
    if (!VectorKernelsAvailable()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(11);
    std::vector<BYTE> mcu(16 * 8 * 3);
    for (int trial = 0; trial < 3000; ++trial) {
        for (BYTE& byte : mcu) {
            // Every third MCU only extremes, where a lost carry or sign would show first.
            byte = static_cast<BYTE>(trial % 3 == 0 ? ((random() & 1) != 0 ? 255 : 0) : random());
        }
        int32_t portable[256], vector[256];
        // The pointer is to the last of eight 48-byte rows, the top one of the MCU; stepping by
        // -48 stays within the 384 bytes.
        ConvertMcuPortable(mcu.data() + 7 * 48, -48, portable);
        ConvertMcuAvx2(mcu.data() + 7 * 48, -48, vector);
        ASSERT_EQ(0, std::memcmp(portable, vector, sizeof portable)) << "trial " << trial;
        if (WideKernelsAvailable()) {
            int32_t wide[256];
            ConvertMcuAvx512(mcu.data() + 7 * 48, -48, wide);
            ASSERT_EQ(0, std::memcmp(portable, wide, sizeof portable)) << "trial " << trial;
        }
    }
}

} // namespace
