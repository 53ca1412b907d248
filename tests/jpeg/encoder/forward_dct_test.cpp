/*
 * Checks the forward DCT, which works in place on the four blocks of BlockBuffer, against known
 * results, a floating-point transform and its own vector versions. Outputs stay scaled, and
 * Quantise takes that scale out along with the quantiser step. Inputs are level-shifted samples
 * with 17 fraction bits, about -2^24 to 2^24. Flat and extreme blocks test the ends of the range,
 * random ones the values between.
 */
#include "jpeg/encoder/forward_dct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "jpeg/coder_state.h"
#include "jpeg/encoder/quantise.h"
#include "jpeg/table_set.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

constexpr int32_t Black = -(1 << 24);
// One unit under 127 x 2^17, the luma that the colour conversion gives for a white pixel.
constexpr int32_t White = 16646143;

void FillBlocks(int32_t value) {
    for (int32_t& sample : BlockBuffer) {
        sample = value;
    }
}

TEST(ForwardDct, FlatBlocksGiveOnlyTheirDcCoefficient) {
    for (const int32_t value : {Black, -1, 0, 5, White}) {
        FillBlocks(value);
        ForwardDct();
        for (int i = 0; i < 256; ++i) {
            // The DC output is the plain sum of the 64 samples, so a flat block gives 64 times its
            // value and exactly 0 elsewhere, with no rounding left over.
            EXPECT_EQ(BlockBuffer[i], i % 64 == 0 ? 64 * value : 0) << value << " at " << i;
        }
    }
}

TEST(ForwardDct, BlackAndWhiteQuantiseToTheExtremeDcValues) {
    FillBlocks(Black);
    ForwardDct();
    // 64 x -2^24 = -2^30, which stands for a DC coefficient of -1024. Luma makes -128 of it and
    // chroma -85, as steps of 8 and 12 do.
    ASSERT_EQ(BlockBuffer[0], -1073741824);
    EXPECT_EQ(Quantise(BlockBuffer[0], LumaTableSet.QuantMultipliers[0]), -128);
    EXPECT_EQ(Quantise(BlockBuffer[128], ChromaTableSet.QuantMultipliers[0]), -85);
    FillBlocks(White);
    ForwardDct();
    ASSERT_EQ(BlockBuffer[0], 1065353152);
    EXPECT_EQ(Quantise(BlockBuffer[0], LumaTableSet.QuantMultipliers[0]), 127);
    // White stands for about 1016, and 1016 / 12 = 84.67 becomes 85, so Quantise rounds to nearest
    // and does not cut off.
    EXPECT_EQ(Quantise(BlockBuffer[128], ChromaTableSet.QuantMultipliers[0]), 85);
}

// Samples of +-2^24 with the signs of the (1, 1) basis function give the largest output there is;
// under the sanitizers, any overflow on the way would stop the test.
TEST(ForwardDct, LargestCoefficientStaysInRange) {
    for (const int sign : {1, -1}) {
        for (int i = 0; i < 256; ++i) {
            const int row = (i % 64) / 8, column = i % 8;
            const bool positive = (row < 4) == (column < 4);
            BlockBuffer[i] = (positive ? sign : -sign) * (1 << 24);
        }
        ForwardDct();
        for (int b = 0; b < 4; ++b) {
            // Index 9 is v = 1, u = 1. The value is about 101.1 x 2^24, below the 128 x 2^24 where
            // an int32_t ends, and may be off by one unit either way.
            EXPECT_GE(sign * BlockBuffer[64 * b + 9], 1696118979);
            EXPECT_LE(sign * BlockBuffer[64 * b + 9], 1696118981);
        }
    }
}

// The outputs are 8 s(v) s(u) 2^17 F(v, u) of the JPEG forward DCT, up to the truncations.
TEST(ForwardDct, MatchesTheScaledTransformOfTheSamples) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> sample(Black, (1 << 24) - 1);
    const double pi = std::acos(-1.0);
    auto c = [](int k) { return k == 0 ? 1 / std::sqrt(2.0) : 1.0; };
    auto s = [&](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
    for (int trial = 0; trial < 20; ++trial) {
        int32_t samples[64];
        for (int i = 0; i < 256; ++i) {
            BlockBuffer[i] = sample(random);
        }
        // ForwardDct overwrites its input, so the samples of the first block, the only one
        // compared, are kept for the reference sum.
        std::memcpy(samples, BlockBuffer, sizeof samples);
        ForwardDct();
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double f = 0;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        f += samples[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) *
                             std::cos((2 * y + 1) * v * pi / 16);
                    }
                }
                f *= c(u) * c(v) / 4;
                // For the DC output 2^20 units make one coefficient step, so the 64 allowed are
                // 1/16384 of a step.
                EXPECT_NEAR(BlockBuffer[8 * v + u], 8 * s(v) * s(u) * f, 64.0) << v << "," << u;
            }
        }
    }
}

TEST(ForwardDct, VectorLoopGivesThePortableCoefficients) {
    if (!VectorKernelsAvailable()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> sample(Black, (1 << 24) - 1);
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t portable[256], vector[256], wide[256];
        for (int32_t& value : portable) {
            // Every third set only the two extremes, which drive the sums furthest.
            value = trial % 3 == 0 ? ((random() & 1) != 0 ? Black : (1 << 24)) : sample(random);
        }
        // Each version transforms its array in place, so all three need their own copy of the same
        // input before the first one runs.
        std::memcpy(vector, portable, sizeof vector);
        std::memcpy(wide, portable, sizeof wide);
        ForwardDctPortable(portable);
        ForwardDctAvx2(vector);
        ASSERT_EQ(0, std::memcmp(portable, vector, sizeof portable)) << "trial " << trial;
        if (WideKernelsAvailable()) {
            ForwardDctAvx512(wide);
            ASSERT_EQ(0, std::memcmp(portable, wide, sizeof portable)) << "trial " << trial;
        }
    }
}

} // namespace
