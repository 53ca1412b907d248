// The shared tables against the values they are defined by.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/designed/decode_lookups.h"
#include "jpeg/table_set.h"

namespace {

// Copies taken before any test can have changed the dequantisation tables.
const TableSet InitialLuma = LumaTableSet;
const TableSet InitialChroma = ChromaTableSet;

// Widens a table, or `count` entries of it from `from`, to int, so that tables of any element type
// compare with plain lists and bytes print as numbers. A caller that gives `from` must give
// `count` too, as the default would run past the end.
template <typename T, size_t N>
std::vector<int> Values(const T (&array)[N], size_t from = 0, size_t count = N) {
    return std::vector<int>(array + from, array + from + count);
}

TEST(ZigZagTest, WalksTheAntiDiagonalsAlternately) {
    // The zig-zag walk generated: along each anti-diagonal, upwards on even ones, downwards on odd.
    std::vector<int> expected;
    // The 8 x 8 block has 15 anti-diagonals. Diagonal 1 gives 1, 8 and diagonal 2 gives 16, 9, 2.
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        for (int step = 0; step <= diagonal; ++step) {
            const int row = diagonal % 2 == 0 ? diagonal - step : step;
            const int column = diagonal - row;
            // Diagonals past the seventh stick out of the block: diagonal 8 begins at row 8,
            // column 0, which is dropped.
            if (row < 8 && column < 8) {
                expected.push_back(8 * row + column);
            }
        }
    }
    EXPECT_EQ(Values(ZigZag), expected);
    EXPECT_EQ(Values(ZigZag, 0, 8), (std::vector<int>{0, 1, 8, 16, 9, 2, 3, 10}));
    EXPECT_EQ(Values(ZigZag, 61, 3), (std::vector<int>{55, 62, 63}));
}

TEST(DequantScaleTest, IsTheAanPrescaleWith22FractionBits) {
    const double pi = std::acos(-1.0);
    // The factor is 1 for k = 0 and also for k = 4, where sqrt(2) * cos(pi / 4) = 1, so the first
    // row below holds 0x400000 at both places.
    auto a = [&](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(DequantScale[8 * r + c], std::llround(4194304.0 * a(r) * a(c)))
                << r << "," << c;
        }
    }
    EXPECT_EQ(Values(DequantScale, 0, 8),
              (std::vector<int>{0x400000, 0x58C543, 0x539EBA, 0x4B418C, 0x400000, 0x3248D4,
                                0x22A2F5, 0x11A856}));
    EXPECT_EQ(DequantScale[9], 0x7B20D8u);
    // Row 1, column 1 has the largest scale, about 1.92. Even times a quantiser of 255 it is
    // 2057680680, which still fits a signed 32-bit value.
    EXPECT_EQ(*std::max_element(DequantScale, DequantScale + 64), 0x7B20D8u);
    EXPECT_EQ(DequantScale[63], 0x4DF28u);
}

TEST(LumaPairMapTest, FollowsItsRuleAndCoversEveryLuminanceSampleOnce) {
    for (int p = 0; p < 64; ++p) {
        // There are eight pixel pairs to a 16-pixel row: p / 8 is the row, (p / 4) % 2 the
        // luminance block and p % 4 the pair within it. The entry is half the index of the left
        // sample: p = 15 gives 3 + 4 + 32 = 39, so its samples are at 78 and 79.
        EXPECT_EQ(LumaPairMap[p], p % 4 + 4 * (p / 8) + 32 * ((p / 4) % 2)) << p;
    }
    EXPECT_EQ(Values(LumaPairMap, 0, 16),
              (std::vector<int>{0, 1, 2, 3, 32, 33, 34, 35, 4, 5, 6, 7, 36, 37, 38, 39}));
    std::set<int> evens;
    for (int p = 0; p < 64; ++p) {
        evens.insert(2 * LumaPairMap[p]);
    }
    // 64 different even numbers from 0 to 126 are all the even numbers in that range. With the odd
    // neighbour of each, the 128 luminance samples are covered without gap or repeat.
    EXPECT_EQ(evens.size(), 64u);
    EXPECT_EQ(*evens.begin(), 0);
    EXPECT_EQ(*evens.rbegin(), 126);
}

TEST(DequantTableTest, StartsWithTheWritersTablesTimesTheScale) {
    const int lumaRow7[] = {18, 15, 26, 28, 30, 34, 38, 42};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(LumaQuantTable[56 + c], lumaRow7[c]);
    }
    EXPECT_EQ(Values(ChromaQuantTable, 0, 8), (std::vector<int>{12, 20, 30, 40, 84, 84, 84, 84}));
    for (int i = 0; i < 64; ++i) {
        // Compared through the copies, because the live tables may hold another picture's
        // quantisers by the time this runs.
        EXPECT_EQ(InitialLuma.DequantTable[i], LumaQuantTable[i] * DequantScale[i]) << i;
        EXPECT_EQ(InitialChroma.DequantTable[i], ChromaQuantTable[i] * DequantScale[i]) << i;
        // The index on the right swaps row and column, so entry 1 is held against entry 8. The
        // scale is symmetric too, and so are the products.
        EXPECT_EQ(ChromaQuantTable[i], ChromaQuantTable[8 * (i % 8) + i / 8]) << "symmetric";
        EXPECT_EQ(LumaQuantTable[i], LumaQuantTable[8 * (i % 8) + i / 8]) << "symmetric";
    }
    EXPECT_EQ(InitialLuma.DequantTable[0], 8u * 0x400000);
}

TEST(CodeTablesTest, HoldTheStandardLengthsAndWords) {
    // Indexed by category, the number of extra bits that follow the code, from 0 to 11.
    EXPECT_EQ(Values(LumaTableSet.DcCodeLengths),
              (std::vector<int>{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Values(ChromaTableSet.DcCodeLengths),
              (std::vector<int>{2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Code words are right-aligned, so leading zeros are lost and a word means nothing without its
    // length: 0b00 is a code of two bits.
    EXPECT_EQ(Values(LumaTableSet.DcCodeWords, 0, 7),
              (std::vector<int>{0b00, 0b010, 0b011, 0b100, 0b101, 0b110, 0b1110}));
    EXPECT_EQ(LumaTableSet.DcCodeWords[11], 0b111111110);
    EXPECT_EQ(Values(ChromaTableSet.DcCodeWords, 0, 4),
              (std::vector<int>{0b00, 0b01, 0b10, 0b110}));
    EXPECT_EQ(ChromaTableSet.DcCodeWords[11], 0b11111111110);

    EXPECT_EQ(LumaTableSet.AcCodeLengths[EobSymbol], 4);
    EXPECT_EQ(LumaTableSet.AcCodeWords[EobSymbol], 0b1010);
    EXPECT_EQ(LumaTableSet.AcCodeLengths[ZrlSymbol], 11);
    EXPECT_EQ(LumaTableSet.AcCodeWords[ZrlSymbol], 0b11111111001);
    // An AC symbol holds the size in its high four bits and the run in its low four, the reverse
    // of the standard's own run/size byte. 0x10 is therefore run 0, size 1.
    EXPECT_EQ(LumaTableSet.AcCodeWords[0x10], 0b00);
    EXPECT_EQ(LumaTableSet.AcCodeWords[0x20], 0b01);
    EXPECT_EQ(LumaTableSet.AcCodeWords[0x28], 0b111111111000000); // run 8, size 2
    EXPECT_EQ(ChromaTableSet.AcCodeLengths[EobSymbol], 2);
    EXPECT_EQ(ChromaTableSet.AcCodeWords[EobSymbol], 0b00);
    EXPECT_EQ(ChromaTableSet.AcCodeLengths[ZrlSymbol], 10);
    EXPECT_EQ(ChromaTableSet.AcCodeWords[ZrlSymbol], 0b1111111010);
    EXPECT_EQ(ChromaTableSet.AcCodeWords[0x10], 0b01);

    for (const TableSet* set : {&LumaTableSet, &ChromaTableSet}) {
        int acCodes = 0;
        for (int symbol = 0; symbol < AcSymbolCount; ++symbol) {
            // With size 0 only the end of block and the run of 16 zeros exist; runs 1 to 14 with
            // size 0 have no code.
            const bool isSymbol = (symbol >> 4) != 0 || symbol == EobSymbol || symbol == ZrlSymbol;
            // Length 0 marks a symbol without a code, and an encoder or a search over the table
            // has to test for it, since the word 0 is also a real code.
            EXPECT_EQ(set->AcCodeLengths[symbol] != 0, isSymbol) << symbol;
            if (set->AcCodeLengths[symbol] == 0) {
                EXPECT_EQ(set->AcCodeWords[symbol], 0) << symbol;
            }
            acCodes += isSymbol;
        }
        // 16 runs times 10 sizes, plus EOB and ZRL.
        EXPECT_EQ(acCodes, 162);
    }
}

// These rows pin the contents of the lookups only. Whether DcCategory and AcSymbol pick the right
// entry for a window is the next test's matter.
TEST(DecodeLookupsTest, HoldTheListedRows) {
    EXPECT_EQ(Values(LumaTableSet.DcDecodeShort), (std::vector<int>{0, 0, 1, 2, 3, 3, 4, 4}));
    EXPECT_EQ(Values(ChromaTableSet.DcDecodeShort), (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 2}));
    // The filler 14 lies above the highest category, 11, so it cannot be mistaken for one.
    EXPECT_EQ(Values(LumaTableSet.DcDecodeLong),
              (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 14, 14, 14, 14, 14, 14, 14}));
    EXPECT_EQ(Values(ChromaTableSet.DcDecodeLong),
              (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14, 14, 14, 14}));
    EXPECT_EQ(Values(LumaTableSet.AcDecodeShort, 0, 8),
              (std::vector<int>{0x10, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(Values(LumaTableSet.AcDecodeShort, 8, 8),
              (std::vector<int>{0x30, 0x30, 0x30, 0x30, 0x00, 0x00, 0x40, 0x40}));
    EXPECT_EQ(Values(LumaTableSet.AcDecodeShort, 64, 8),
              (std::vector<int>{0x1D, 0x1D, 0x0F, 0x0F, 0x42, 0x33, 0x26, 0x27}));
    EXPECT_EQ(Values(ChromaTableSet.AcDecodeShort, 0, 8),
              (std::vector<int>{0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x10, 0x10}));
    EXPECT_EQ(Values(ChromaTableSet.AcDecodeShort, 8, 8),
              (std::vector<int>{0x20, 0x20, 0x20, 0x20, 0x30, 0x30, 0x11, 0x11}));
    EXPECT_EQ(Values(ChromaTableSet.AcDecodeShort, 64, 8),
              (std::vector<int>{0x27, 0x27, 0x1D, 0x1D, 0xA0, 0x61, 0x42, 0x43}));
    EXPECT_EQ(Values(LumaTableSet.AcDecodeLong, 0, 8),
              (std::vector<int>{0x28, 0x28, 0x90, 0xA0, 0x61, 0x71, 0x81, 0x91}));
    EXPECT_EQ(Values(ChromaTableSet.AcDecodeLong, 0, 8),
              (std::vector<int>{0x1E, 0x1E, 0x1E, 0x1E, 0x52, 0x52, 0x1F, 0x1F}));
    // The last entry belongs to windows of all ones, which begin no code.
    EXPECT_EQ(LumaTableSet.AcDecodeLong[127], InvalidSymbol);
    EXPECT_EQ(ChromaTableSet.AcDecodeLong[127], InvalidSymbol);
}

// Every code followed by arbitrary bits comes back through the lookups as its own symbol, and
// nothing else does: a window that begins no code gives InvalidSymbol.
TEST(DecodeLookupsTest, DecodeEveryCodeToItsSymbolAndNothingElse) {
    for (const TableSet* set : {&LumaTableSet, &ChromaTableSet}) {
        // No code is longer than 16 bits, so trying all 65536 windows covers every code with every
        // possible continuation.
        for (uint32_t window = 0; window < 0x10000; ++window) {
            int dcMatch = InvalidSymbol, acMatch = InvalidSymbol, dcMatches = 0, acMatches = 0;
            for (int category = 0; category < DcCategoryCount; ++category) {
                const int length = set->DcCodeLengths[category];
                // The top `length` bits of the window are the candidate code. Luminance category 3
                // is 100, so the windows 0x8000 to 0x9FFF, shifted right by 13, all give 4 and
                // match.
                if ((window >> (16 - length)) == set->DcCodeWords[category]) {
                    dcMatch = category;
                    ++dcMatches;
                }
            }
            for (int symbol = 0; symbol < AcSymbolCount; ++symbol) {
                const int length = set->AcCodeLengths[symbol];
                // Without the length test, a symbol that has no code would match every window: the
                // shift by 16 leaves 0, and its word is 0.
                if (length != 0 && (window >> (16 - length)) == set->AcCodeWords[symbol]) {
                    acMatch = symbol;
                    ++acMatches;
                }
            }
            // This must hold before the comparison below means anything, as with two matches
            // dcMatch would merely be the last one found.
            ASSERT_LE(dcMatches, 1) << "the codes of a table are prefix-free";
            ASSERT_LE(acMatches, 1) << "the codes of a table are prefix-free";
            ASSERT_EQ(DcCategory(*set, window), dcMatch) << std::hex << window;
            ASSERT_EQ(AcSymbol(*set, window), acMatch) << std::hex << window;
        }
    }
}

TEST(ExtendTest, GivesSignedValuesOfTheExtraBits) {
    EXPECT_EQ(Extend(0b101, 3), 5);
    // A leading 0 bit means a negative value, found by subtracting 2^size - 1: 2 - 7 = -5. Size 3
    // thus covers -7 to -4 and 4 to 7, and smaller magnitudes belong to smaller sizes.
    EXPECT_EQ(Extend(0b010, 3), -5);
    EXPECT_EQ(Extend(1, 1), 1);
    EXPECT_EQ(Extend(0, 1), -1);
    EXPECT_EQ(Extend(0, 11), -2047);
    EXPECT_EQ(Extend(0x7FF, 11), 2047);
    // Size 0 has no leading bit to look at and must still give 0.
    EXPECT_EQ(Extend(0, 0), 0);
}

} // namespace
