// The inverse DCT and the colour conversion, alone and together against an exact
// floating-point decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/inverse_dct.h"

namespace {

// Both forms of the inverse DCT and the colour conversion where the processor has AVX2.
class PixelPipelineTest : public ::testing::TestWithParam<bool> {
protected:
    // A skip here keeps the test body from running but not TearDown, which then writes back the
    // value UseAvx2 already has.
    void SetUp() override {
        if (GetParam() && !processorHasAvx2_) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
        // UseAvx2 is a global that picks the form of both InverseDct and ConvertMcuColours, so it
        // has to be set before either is called and put back afterwards, or later tests would run
        // on the wrong path.
        UseAvx2 = GetParam();
    }
    void TearDown() override { UseAvx2 = processorHasAvx2_; }

    // The MCU as 16 x 8 pixels of B, G, R, top row first.
    static std::vector<uint8_t> ConvertedMcu() {
        // Eight rows of 16 pixels at 3 bytes each. The conversion starts at the last row and steps
        // back 48 bytes a row, as for a bottom-up bitmap, so this also exercises a negative
        // stride. Row 0 of the MCU lands at byte 336, and the loop below copies the rows from the
        // end to undo the flip.
        std::vector<uint8_t> pixels(8 * 48);
        ConvertMcuColours(pixels.data() + 7 * 48, -48);
        std::vector<uint8_t> topFirst;
        for (int row = 7; row >= 0; --row) {
            topFirst.insert(topFirst.end(), pixels.begin() + 48 * row,
                            pixels.begin() + 48 * row + 48);
        }
        return topFirst;
    }

    // Read while the fixture is constructed, before SetUp changes the global. Each test gets a new
    // fixture and TearDown has restored the global by then, so this holds the starting value every
    // time.
    const bool processorHasAvx2_ = UseAvx2;
};

TEST_P(PixelPipelineTest, TurnsADcOnlyBlockIntoItsDcEverywhere) {
    // 1310720 is 5 * 2^18, an ordinary sample of 5. The small negative value would show any
    // rounding or bias, and the two extremes of int32_t any overflow or lost bit, since the result
    // must equal the input exactly.
    for (int32_t dc : {1310720, -7, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
        std::fill(BlockBuffer, BlockBuffer + 256, 0);
        BlockBuffer[0] = dc;
        // Only the first and third blocks get a DC. The second and fourth must stay zero, which
        // shows that no block leaks into its neighbour.
        BlockBuffer[128] = dc;
        InverseDct();
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(BlockBuffer[i], i < 64 || (i >= 128 && i < 192) ? dc : 0)
                << dc << " at " << i;
        }
    }
}

TEST_P(PixelPipelineTest, GivesLuminance133ForDcFiveWithQuantiserEight) {
    std::fill(BlockBuffer, BlockBuffer + 256, 0);
    // The coefficient is 5 * 8 = 40, a DC spreads as an eighth of itself, 5, and the level shift
    // of 128 makes 133. Both luminance blocks are set so that all 16 columns agree, and with zero
    // chrominance blue, green and red are equal.
    BlockBuffer[0] = BlockBuffer[64] = Dequantise(5, 8 * DequantScale[0]);
    InverseDct();
    const std::vector<uint8_t> pixels = ConvertedMcu();
    for (int i = 0; i < 8 * 48; ++i) {
        ASSERT_EQ(pixels[i], 133) << i;
    }
}

TEST_P(PixelPipelineTest, MakesGreyOfAnAllZeroMcu) {
    std::fill(BlockBuffer, BlockBuffer + 256, 0);
    InverseDct();
    const std::vector<uint8_t> pixels = ConvertedMcu();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 128; }));
}

// InverseDct is not called here: the values written are finished samples, laid out as the
// transform would leave them, so a failure points at the colour conversion alone.
TEST_P(PixelPipelineTest, ConvertsWithFlooredTermsAndClampsEachChannel) {
    std::fill(BlockBuffer, BlockBuffer + 256, 0);
    // One sample unit, as samples carry 18 fraction bits.
    const int32_t fraction = 1 << 18;
    BlockBuffer[0] = 5 * fraction;    // pair 0, left pixel: luminance 133
    BlockBuffer[1] = -3 * fraction;   // pair 0, right pixel: 125
    BlockBuffer[128] = 10 * fraction; // Cb of pair 0
    // Cr of pair 0. The negative sign matters: flooring takes -14.02 to -15 where truncation would
    // give -14, and red comes out as 133 - 15 = 118.
    BlockBuffer[192] = -10 * fraction;
    BlockBuffer[2] = 127 * fraction; // pair 1: luminance 255, a large Cb and Cr
    BlockBuffer[129] = 100 * fraction;
    BlockBuffer[193] = 100 * fraction;
    // Index 78 is 64 + 8 + 6: second luminance block, row 1, column 6. That is pixel 14 of the
    // row, found below at byte 48 + 42.
    BlockBuffer[78] = -128 * fraction; // pair 15 (row 1, right block): luminance 0
    BlockBuffer[128 + 15] = -100 * fraction;
    BlockBuffer[192 + 15] = -100 * fraction;
    const std::vector<uint8_t> pixels = ConvertedMcu();
    // tB = floor(17.72), tGb = floor(3.44), tR = floor(-14.02), tGr = floor(-7.14).
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 6),
              (std::vector<uint8_t>{150, 138, 118, 142, 130, 110}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 6, pixels.begin() + 9),
              (std::vector<uint8_t>{255, 150, 255})); // 432, 255 - 34 - 71, 395
    // Blue and red fall below 0 and must clamp to 0, while green rises because both chrominance
    // terms are subtracted: floor(-34.41) = -35 and floor(-71.41) = -72 give 107.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 48 + 42, pixels.begin() + 48 + 45),
              (std::vector<uint8_t>{0, 107, 0})); // -178, 0 + 35 + 72, -141
}

// An 8 x 8 forward DCT in floating point, for making camera-like coefficients.
std::vector<double> ForwardDct(const std::vector<double>& samples) {
    const double pi = std::acos(-1.0);
    std::vector<double> out(64);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    sum += samples[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            // These factors with the division by 4 make the transform orthonormal, so
            // ExactInverseDct undoes it with the same ones. A flat block of samples s gets the DC
            // 64 * s * 0.5 / 4 = 8 * s.
            const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
            out[8 * v + u] = cu * cv * sum / 4;
        }
    }
    return out;
}

// Sums all 64 cosine terms for each sample with no rounding to integers, which makes it slow but a
// fit reference for the fixed-point transform.
std::vector<double> ExactInverseDct(const std::vector<double>& coefficients) {
    const double pi = std::acos(-1.0);
    std::vector<double> out(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
                    sum += cu * cv * coefficients[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            out[8 * y + x] = sum / 4;
        }
    }
    return out;
}

// Random smooth pictures with some texture, coded with the initial quantisation tables, then
// decoded by the fixed-point pipeline and by exact arithmetic with one rounding at the end:
// no channel differs by more than 2, and the fixed-point one errs downwards on average.
TEST_P(PixelPipelineTest, StaysWithinTwoOfAnExactDecoder) {
    std::mt19937 random(99);
    std::normal_distribution<double> noise(0, 6);
    int largest = 0;
    double sum = 0;
    int count = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<double>> samples(4, std::vector<double>(64));
        // The bases are -100 to 99 for the two luminance blocks and -60 to 59 for Cb and Cr. The
        // floating-point constants matter: random() is unsigned, so subtracting an integer 60 from
        // a smaller remainder would wrap.
        const double base[4] = {random() % 200 + 28.0 - 128, random() % 200 + 28.0 - 128,
                                random() % 120 - 60.0, random() % 120 - 60.0};
        const double slope = (random() % 100) / 10.0 - 5;
        for (int block = 0; block < 4; ++block) {
            for (int i = 0; i < 64; ++i) {
                samples[block][i] = base[block] + slope * (i % 8 - 3.5) + noise(random);
            }
        }
        std::vector<std::vector<double>> exact(4);
        for (int block = 0; block < 4; ++block) {
            const uint8_t* quant = block < 2 ? LumaQuantTable : ChromaQuantTable;
            const std::vector<double> coefficients = ForwardDct(samples[block]);
            std::vector<double> dequantised(64);
            for (int i = 0; i < 64; ++i) {
                // Both decoders start from this same rounded q, so the loss from quantising
                // cancels out and only the arithmetic of the decoding is compared.
                const int32_t q = static_cast<int32_t>(std::lround(coefficients[i] / quant[i]));
                // The fixed-point transform expects its prescale folded into the quantiser, while
                // the exact one takes the plain product.
                BlockBuffer[64 * block + i] = Dequantise(q, quant[i] * DequantScale[i]);
                dequantised[i] = q * quant[i];
            }
            exact[block] = ExactInverseDct(dequantised);
        }
        // Runs once all four blocks are filled, as it transforms the whole of BlockBuffer in
        // place.
        InverseDct();
        const std::vector<uint8_t> pixels = ConvertedMcu();
        for (int row = 0; row < 8; ++row) {
            for (int x = 0; x < 16; ++x) {
                // Each chrominance sample serves two neighbouring pixels. Pixel x = 11, for
                // example, takes luminance from block 1, column 3, and Cb and Cr from column 5.
                // Only luminance gets the level shift.
                const double y = exact[x / 8][8 * row + x % 8] + 128;
                const double cb = exact[2][8 * row + x / 2], cr = exact[3][8 * row + x / 2];
                const double bgr[3] = {y + 1.772 * cb, y - 0.34414 * cb - 0.71414 * cr,
                                       y + 1.402 * cr};
                for (int channel = 0; channel < 3; ++channel) {
                    const int expected =
                        static_cast<int>(std::clamp(std::round(bgr[channel]), 0.0, 255.0));
                    const int difference = pixels[48 * row + 3 * x + channel] - expected;
                    largest = std::max(largest, std::abs(difference));
                    // The sign is kept so that the mean shows the direction of the error, which
                    // the largest absolute difference cannot.
                    sum += difference;
                    ++count;
                }
            }
        }
    }
    EXPECT_LE(largest, 2);
    EXPECT_LT(sum / count, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelPipelineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Avx2" : "Portable";
                         });

} // namespace
