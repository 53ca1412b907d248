#include "jpeg/encoder/huffman_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/encoder/bit_writer.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/quantise.h"
#include "jpeg/table_set.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

void ResetCoder() {
    EntropyState = {};
    for (int32_t& coefficient : BlockBuffer) {
        coefficient = 0;
    }
}

// Puts a coefficient into block `block` at zig-zag index k that quantises to `value`.
void SetQuantised(int block, int k, int value) {
    const TableSet& tables = block < 2 ? LumaTableSet : ChromaTableSet;
    const int n = ZigZag[k];
    const uint32_t m = tables.QuantMultipliers[n];
    const auto coefficient = static_cast<int32_t>((int64_t{value} << 47) / m);
    ASSERT_EQ(Quantise(coefficient, m), value) << "no exact coefficient for " << value;
    BlockBuffer[64 * block + n] = coefficient;
}

std::string Ac(const TableSet& tables, int symbol) {
    return CodeBits(tables.AcCodeWords[symbol], tables.AcCodeLengths[symbol]);
}
std::string Dc(const TableSet& tables, int category) {
    return CodeBits(tables.DcCodeWords[category], tables.DcCodeLengths[category]);
}

// The code words that the standard tables give and the coder's rules rely on.
TEST(HuffmanCodes, StandardCodeWords) {
    EXPECT_EQ(Dc(LumaTableSet, 0), "00");
    EXPECT_EQ(Dc(LumaTableSet, 1), "010");
    EXPECT_EQ(Dc(LumaTableSet, 5), "110");
    EXPECT_EQ(Dc(LumaTableSet, 6), "1110");
    EXPECT_EQ(Dc(LumaTableSet, 11), "111111110");
    EXPECT_EQ(Dc(ChromaTableSet, 2), "10");
    EXPECT_EQ(Dc(ChromaTableSet, 3), "110");
    EXPECT_EQ(Dc(ChromaTableSet, 11), "11111111110");
    EXPECT_EQ(Ac(LumaTableSet, EobSymbol), "1010");
    EXPECT_EQ(Ac(LumaTableSet, ZrlSymbol), "11111111001");
    EXPECT_EQ(Ac(LumaTableSet, 0x10), "00");
    EXPECT_EQ(Ac(LumaTableSet, 0x20), "01");
    EXPECT_EQ(Ac(ChromaTableSet, EobSymbol), "00");
    EXPECT_EQ(Ac(ChromaTableSet, ZrlSymbol), "1111111010");
    EXPECT_EQ(Ac(ChromaTableSet, 0x10), "01");
}

struct BlockCase {
    const char* name;
    std::vector<std::pair<int, int>> coefficients; // zig-zag index, quantised value, of Y0
    std::string expected;                          // the bits of Y0
};

std::string LumaAc(int symbol) {
    return Ac(LumaTableSet, symbol);
}

const std::string Eob = "1010";
const std::string Zrl = "11111111001";

std::vector<BlockCase> BlockCases() {
    const std::string dc0 = Dc(LumaTableSet, 0);
    return {
        {"DC -1",
         {{0, -1}},
         "010"
         "0" +
             Eob},
        {"DC +1",
         {{0, 1}},
         "010"
         "1" +
             Eob},
        {"DC -3",
         {{0, -3}},
         "011"
         "00" +
             Eob},
        {"16 zeros", {{17, 1}}, dc0 + Zrl + LumaAc(0x10) + "1" + Eob},
        {"17 zeros", {{18, -1}}, dc0 + Zrl + LumaAc(0x11) + "0" + Eob},
        {"32 zeros", {{33, 2}}, dc0 + Zrl + Zrl + LumaAc(0x20) + "10" + Eob},
        {"zeros to the end", {{1, 1}}, dc0 + LumaAc(0x10) + "1" + Eob},
        {"last coefficient non-zero",
         {{1, 1}, {63, -1}},
         dc0 + LumaAc(0x10) + "1" + Zrl + Zrl + Zrl + LumaAc(0x1D) + "0"},
    };
}

// Y1 repeats Y0's DC value (difference 0); Cb and Cr are empty: DC category 0 and EOB each.
std::string TrailingBlocks() {
    return Dc(LumaTableSet, 0) + Eob + Dc(ChromaTableSet, 0) + Ac(ChromaTableSet, EobSymbol) +
           Dc(ChromaTableSet, 0) + Ac(ChromaTableSet, EobSymbol);
}

TEST(EncodeMcu, DcDifferencesRunsAndEndOfBlock) {
    for (const BlockCase& test : BlockCases()) {
        ResetCoder();
        for (const auto& [k, value] : test.coefficients) {
            SetQuantised(0, k, value);
        }
        for (const auto& [k, value] : test.coefficients) {
            if (k == 0) {
                SetQuantised(1, 0, value);
            }
        }
        EncodeMcu();
        EXPECT_EQ(CodedBits(), test.expected + TrailingBlocks()) << test.name;
    }
}

TEST(EncodeMcu, PredictorsCarryFromMcuToMcu) {
    ResetCoder();
    SetQuantised(0, 0, 5);
    SetQuantised(1, 0, 5);
    SetQuantised(2, 0, -2);
    EncodeMcu();
    EXPECT_EQ(EntropyState.DcPredictor[0], 5);
    EXPECT_EQ(EntropyState.DcPredictor[1], -2);
    EXPECT_EQ(EntropyState.DcPredictor[2], 0);
    const std::string first = CodedBits();
    EncodeMcu(); // the same MCU again: every difference is 0 now
    EXPECT_EQ(CodedBits(), first + Dc(LumaTableSet, 0) + Eob + TrailingBlocks());
}

// DC 31 (category 5, "110" "11111") ends on a byte boundary, and the ZRL that follows begins
// with eight 1 bits: a completed 0xFF, stuffed.
TEST(EncodeMcu, StuffsAZeroAfterEveryFF) {
    ResetCoder();
    SetQuantised(0, 0, 31);
    SetQuantised(0, 17, 1);
    SetQuantised(1, 0, 31);
    EncodeMcu();
    ASSERT_GE(EntropyState.BytePosition, 3u);
    EXPECT_EQ(ScanBuffer[0], 0xDF);
    EXPECT_EQ(ScanBuffer[1], 0xFF);
    EXPECT_EQ(ScanBuffer[2], 0x00);
}

struct FlushCase {
    uint32_t pendingBits;
    uint32_t pendingCount;
    std::vector<BYTE> stored;
};

TEST(FlushBits, PadsWithOnesAndStuffsTheLastByte) {
    const FlushCase cases[] = {
        {0b010, 3, {0x5F}},
        {0b1111, 4, {0xFF, 0x00}},
        {0b1111111, 7, {0xFF, 0x00}},
        {0, 0, {}},
    };
    for (const FlushCase& test : cases) {
        EntropyState = {};
        EntropyState.BytePosition = 10;
        EntropyState.BitCount = (test.pendingCount << 8) | test.pendingBits;
        ScanBuffer[10] = ScanBuffer[11] = 0xAA;
        FlushBits();
        EXPECT_EQ(EntropyState.BytePosition, 10 + test.stored.size()) << test.pendingCount;
        for (size_t i = 0; i < test.stored.size(); ++i) {
            EXPECT_EQ(ScanBuffer[10 + i], test.stored[i]) << test.pendingCount;
        }
        EXPECT_EQ(EntropyState.BitCount & 0xFF00, 0u);
    }
}

// The AVX2 and AVX-512 coders against the plain one, MCU after MCU from one state: values of every
// size that the tables take, small ones most often, after runs of every length, in blocks from
// sparse to full.
TEST(EncodeMcu, VectorCoderGivesThePortableBitsForEveryRunAndValue) {
    if (!VectorKernelsAvailable()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(23);
    std::vector<std::vector<int32_t>> mcus;
    for (int mcu = 0; mcu < 600; ++mcu) {
        ResetCoder();
        const uint32_t density = random() % 65; // chance in 64 that a coefficient is not zero
        for (int block = 0; block < 4; ++block) {
            for (int k = 0; k < 64; ++k) {
                if (random() % 64 >= density) {
                    continue;
                }
                // Within what the tables code and what a coefficient of 32 bits can reach.
                const uint32_t m =
                    (block < 2 ? LumaTableSet : ChromaTableSet).QuantMultipliers[ZigZag[k]];
                const int reach = static_cast<int>((int64_t{INT32_MAX} * m) >> 47);
                const int limit = std::min(random() % 4 == 0 ? (k == 0 ? 2047 : 1023) : 40, reach);
                const int value = static_cast<int>(random() % (2 * limit + 1)) - limit;
                SetQuantised(block, k, value);
            }
        }
        mcus.emplace_back(BlockBuffer, BlockBuffer + 256);
    }
    auto codedWith = [&](const EncoderKernels& kernels) {
        EntropyState = {};
        SelectKernels(kernels);
        for (const std::vector<int32_t>& mcu : mcus) {
            std::copy(mcu.begin(), mcu.end(), BlockBuffer);
            EncodeMcu();
        }
        FlushBits();
        return std::vector<BYTE>(ScanBuffer, ScanBuffer + EntropyState.BytePosition);
    };
    const std::vector<BYTE> portable = codedWith(PortableKernels);
    ASSERT_GT(portable.size(), 10000u);
    for (const EncoderKernels* kernels : VectorKernelSets()) {
        EXPECT_EQ(codedWith(*kernels), portable);
    }
    SelectKernels(FastestKernels);
}

// Appends bit by bit and stuffs byte by byte: the writer's rules in their plainest form.
class ReferenceWriter {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            pending_ = (pending_ << 1) | ((value >> i) & 1);
            if (++count_ == 8) {
                Store(pending_);
                pending_ = count_ = 0;
            }
        }
    }
    void Flush() {
        if (count_ > 0) {
            Store(((pending_ << (8 - count_)) | (0xFFu >> count_)) & 0xFF);
        }
    }
    std::vector<BYTE> bytes;

private:
    void Store(uint32_t byte) {
        bytes.push_back(static_cast<BYTE>(byte));
        if (byte == 0xFF) {
            bytes.push_back(0);
        }
    }
    uint32_t pending_ = 0;
    int count_ = 0;
};

// Long runs of 1 bits make 0xFF bytes at every position of the eight-byte stores, and the state
// is handed back to EntropyState at random points, as between MCUs.
TEST(BitWriter, MatchesTheBitByBitRules) {
    std::mt19937 random(17);
    EntropyState = {};
    ReferenceWriter reference;
    BitWriter writer = LoadBitWriter();
    for (int step = 0; step < 20000; ++step) {
        const int count = 1 + static_cast<int>(random() % 32);
        const uint32_t mask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
        const uint32_t value =
            (random() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random())) & mask;
        PutBits(writer, value, count);
        reference.Put(value, count);
        if (random() % 50 == 0) {
            StoreBitWriter(writer);
            writer = LoadBitWriter();
        }
    }
    StoreBitWriter(writer);
    FlushBits();
    reference.Flush();
    ASSERT_EQ(EntropyState.BytePosition, reference.bytes.size());
    EXPECT_EQ(0, std::memcmp(ScanBuffer, reference.bytes.data(), reference.bytes.size()));
}

} // namespace
