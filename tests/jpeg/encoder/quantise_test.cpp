/*
 * Checks the quantiser from the single coefficient up to whole blocks. Scalar rounding and the
 * multiplier tables are pinned first; the portable block routine is then held to the scalar
 * function, and the AVX2 and AVX-512 routines to the portable one. The block routines return a
 * 64-bit map of non-zero results along with the values, and both are compared.
 */
#include "jpeg/encoder/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "jpeg/block_tables.h"
#include "jpeg/table_set.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

// The expected value is coefficient x multiplier / 2^47, rounded. In the last case 1696118981 x
// 41981615 / 2^47 is about 505.95, which gives 506; the product needs far more than 32 bits.
struct QuantiseCase {
    int32_t coefficient;
    uint32_t multiplier;
    int32_t quantised;
};

// With M = 2^24 the coefficient is divided by 2^23: halves round towards plus infinity.
const QuantiseCase QuantiseCases[] = {
    {-20971520, 0x01000000, -2}, // -2.5
    {20971520, 0x01000000, 3},   // 2.5
    {-12582912, 0x01000000, -1}, // -1.5
    {12582912, 0x01000000, 2},   // 1.5
    {-12582913, 0x01000000, -2}, // just below -1.5
    {4194303, 0x01000000, 0},    // just below 0.5
    {4194304, 0x01000000, 1},    // 0.5
    {-1073741824, 0x01000000, -128},
    {1696118981, 0x028096AF, 506}, // the largest coefficient with the largest multiplier
};

TEST(Quantise, RoundsToNearestWithHalvesUpwards) {
    for (const QuantiseCase& test : QuantiseCases) {
        EXPECT_EQ(Quantise(test.coefficient, test.multiplier), test.quantised) << test.coefficient;
    }
}

// Known multipliers of one table set: row0 serves for the first row and the first column alike,
// and last is entry 63. The tables are pointed to, and the address of the set also tells luminance
// from chrominance in the test.
struct MultiplierRow {
    const TableSet* tables;
    const uint8_t* quantisers;
    uint32_t row0[8];
    uint32_t last;
};

const MultiplierRow MultiplierRows[] = {
    {&LumaTableSet,
     LumaQuantTable,
     {0x01000000, 0x0093A70E, 0x009CBF44, 0x00AE2B07, 0x00BA2E8B, 0x00C88228, 0x00FC47DC,
      0x019C637F},
     41981615},
    {&ChromaTableSet,
     ChromaQuantTable,
     {0x00AAAAAA, 0x0049D387, 0x00343FC1, 0x002B8AC1, 0x00186186, 0x001F07F3, 0x002D0CD5,
      0x00585E76},
     20990807},
};

// M(v, u) = floor(2^27 / (Q(v, u) s(v) s(u))); luminance (1, 2) and (2, 1) hold one more.
TEST(Quantise, MultipliersFollowTheirRule) {
    // Scale factor of one frequency, divided out together with the quantiser. s(0) is 1, so entry
    // 0 shows the quantiser alone: 2^27 / 8 = 0x01000000 for luminance, and 2^27 / 12 rounded down
    // = 0x00AAAAAA for chrominance.
    auto s = [](int k) {
        return k == 0 ? 1.0L : std::sqrt(2.0L) * std::cos(k * std::acos(-1.0L) / 16);
    };
    for (const MultiplierRow& set : MultiplierRows) {
        const uint32_t* m = set.tables->QuantMultipliers;
        for (int u = 0; u < 8; ++u) {
            EXPECT_EQ(m[u], set.row0[u]);
            EXPECT_EQ(m[8 * u], set.row0[u]);
        }
        EXPECT_EQ(m[63], set.last);
        for (int i = 0; i < 64; ++i) {
            const int v = i / 8, u = i % 8;
            const long double exact = (1u << 27) / (set.quantisers[i] * s(v) * s(u));
            const bool exception = set.tables == &LumaTableSet && (i == 10 || i == 17);
            const long double rule = exception ? exact + 1 : exact;
            // floor(rule) == M, allowing for the last bits of the long double arithmetic.
            EXPECT_LE(m[i], rule + 1e-9L) << i;
            EXPECT_GT(m[i] + 1.0L, rule + 1e-9L) << i;
        }
    }
    EXPECT_EQ(LumaTableSet.QuantMultipliers[10], 5290084u);
    EXPECT_EQ(LumaTableSet.QuantMultipliers[17], 5290084u);
}

// Coefficients and results stay in row order, but bit k of the map stands for zig-zag position k.
// The input 1000 is non-zero yet quantises to 0, so bit 7 has to stay clear: the map describes
// results, not inputs.
TEST(Quantise, BlockMapsTheNonZeroCoefficientsInZigZagOrder) {
    int32_t coefficients[64] = {};
    coefficients[ZigZag[0]] = 1 << 23;    // 1
    coefficients[ZigZag[5]] = -(1 << 26); // non-zero
    coefficients[ZigZag[63]] = 1 << 28;   // non-zero
    coefficients[ZigZag[7]] = 1000;       // rounds to 0
    int16_t quantised[64];
    const uint64_t nonZero =
        QuantiseBlockPortable(coefficients, LumaTableSet.QuantMultipliers, quantised);
    EXPECT_EQ(nonZero, (uint64_t{1} << 63) | (1u << 5) | 1u);
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(quantised[n], Quantise(coefficients[n], LumaTableSet.QuantMultipliers[n])) << n;
    }
}

TEST(Quantise, VectorLoopGivesThePortableValuesAndMap) {
    // Has to come before any call of the AVX2 routine, whose instructions would fault on a
    // processor without them.
    if (!VectorKernelsAvailable()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> full(-1696118981, 1696118981);
    // 2^24 times the largest multiplier quantises to about 5, so this range yields many values
    // around the rounding limits.
    std::uniform_int_distribution<int32_t> small(-(1 << 24), 1 << 24);
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t coefficients[64];
        for (int32_t& f : coefficients) {
            // Mostly small values, so that zeros and non-zeros mix as in real blocks.
            f = (random() % 4 == 0) ? full(random) : (random() % 2 == 0 ? small(random) : 0);
        }
        // Alternating the sets runs both multiplier tables through the same mix of values.
        const TableSet& tables = trial % 2 == 0 ? LumaTableSet : ChromaTableSet;
        int16_t portable[64], vector[64];
        const uint64_t portableMap =
            QuantiseBlockPortable(coefficients, tables.QuantMultipliers, portable);
        const uint64_t vectorMap = QuantiseBlockAvx2(coefficients, tables.QuantMultipliers, vector);
        ASSERT_EQ(portableMap, vectorMap) << "trial " << trial;
        ASSERT_EQ(0, std::memcmp(portable, vector, sizeof portable)) << "trial " << trial;
        // AVX-512 is a separate condition within the AVX2 test. This routine stores its values in
        // zig-zag order, so they are compared through ZigZag and not with memcmp; its map has the
        // same layout as the others.
        if (WideKernelsAvailable()) {
            int16_t wide[64]; // zig-zag order
            ASSERT_EQ(QuantiseBlockAvx512(coefficients, tables.QuantMultipliers, wide), portableMap)
                << "trial " << trial;
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(wide[k], portable[ZigZag[k]]) << "trial " << trial << ", k " << k;
            }
        }
    }
}

} // namespace
