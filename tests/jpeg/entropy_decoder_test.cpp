// The entropy decoder on hand-made scans: coefficients, predictors, stuffing, restart markers
// and the faults of a corrupt scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/designed/entropy_decoder.h"
#include "tests/jpeg/frame_builder.h"

namespace {

// With the unit tables every DC value v is stored as v x 2^22 >> 7.
constexpr int32_t UnitDc = 1 << 15;

class EntropyDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDecoderState(); }

    // Parses the frame and resets the reader as the decode driver does.
    void StartScan(const FrameLayout& layout, const ScanWriter& scan) {
        frame_ = MakeFrame(layout, scan);
        DecodeStatus = 1;
        ParseFrameMarkers(frame_.data(), frame_.data() + frame_.size());
        ASSERT_EQ(DecodeStatus, 1);
        EntropyState = EntropyCoderState{};
    }

    static std::vector<int32_t> DcValues() {
        return {BlockBuffer[0], BlockBuffer[64], BlockBuffer[128], BlockBuffer[192]};
    }

    static bool OnlyDcEntries() {
        for (int i = 0; i < 256; ++i) {
            if (i % 64 != 0 && BlockBuffer[i] != 0) {
                return false;
            }
        }
        return true;
    }

    std::vector<uint8_t> frame_;
};

TEST_F(EntropyDecoderTest, DcOnlyMcusCarryThePredictors) {
    ScanWriter scan;
    scan.DcOnlyMcu(5, 3, 2, -1);
    scan.DcOnlyMcu(0, 0, 0, 0);
    scan.DcOnlyMcu(-20, 1, 1000, 1);
    StartScan(FrameLayout{}, scan);
    const std::vector<std::vector<int32_t>> expected = {
        {5, 8, 2, -1}, {8, 8, 2, -1}, {-12, -11, 1002, 0}};
    for (const std::vector<int32_t>& predictors : expected) {
        DecodeMcu();
        ASSERT_EQ(DecodeStatus, 1);
        std::vector<int32_t> dc;
        for (int32_t predictor : predictors) {
            dc.push_back(predictor * UnitDc);
        }
        EXPECT_EQ(DcValues(), dc);
        EXPECT_TRUE(OnlyDcEntries());
        EXPECT_EQ(std::vector<int32_t>(EntropyState.DcPredictor, EntropyState.DcPredictor + 3),
                  (std::vector<int32_t>{predictors[1], predictors[2], predictors[3]}));
    }
}

TEST_F(EntropyDecoderTest, DequantisesWithTheFrameTable) {
    FrameLayout layout;
    layout.tables.luma[0] = 8;
    ScanWriter scan;
    scan.DcOnlyMcu(5, 0, 0, 0);
    StartScan(layout, scan);
    DecodeMcu();
    ASSERT_EQ(DecodeStatus, 1);
    EXPECT_EQ(BlockBuffer[0], 1310720); // 5 x 8 x 2^22 >> 7
}

TEST_F(EntropyDecoderTest, PlacesAcCoefficientsInZigZagOrderAfterRunsAndZrl) {
    ScanWriter scan;
    scan.Dc(LumaTableSet, 0);
    scan.Ac(LumaTableSet, 0, 4);   // k = 1
    scan.Zrl(LumaTableSet);        // k = 2 to 17 zero
    scan.Ac(LumaTableSet, 0, -7);  // k = 18
    scan.Ac(LumaTableSet, 3, 300); // k = 22
    scan.Eob(LumaTableSet);
    scan.Block(LumaTableSet, 0);
    scan.Dc(ChromaTableSet, 0);
    for (int i = 0; i < 3; ++i) {
        scan.Zrl(ChromaTableSet); // k = 1, 17, 33 to 48
    }
    scan.Ac(ChromaTableSet, 14, 1); // k = 63: the block ends without EOB
    scan.Block(ChromaTableSet, 0, {{0, -1023}});
    StartScan(FrameLayout{}, scan);
    DecodeMcu();
    ASSERT_EQ(DecodeStatus, 1);
    std::vector<int32_t> expected(256, 0);
    auto at = [&](int block, int k, int32_t value) {
        expected[64 * block + ZigZag[k]] =
            static_cast<int32_t>((static_cast<int64_t>(value) * DequantScale[ZigZag[k]]) >> 7);
    };
    at(0, 1, 4);
    at(0, 18, -7);
    at(0, 22, 300);
    at(2, 63, 1);
    at(3, 1, -1023);
    EXPECT_EQ(std::vector<int32_t>(BlockBuffer, BlockBuffer + 256), expected);
}

// Values of every size, at both ends of each size and of both signs: the decoder looks a short
// code and its extra bits up at once, completes a short code whose extra bits run on past the
// lookup, and looks a long code up in full; all three give the same values.
TEST_F(EntropyDecoderTest, DecodesValuesOfEverySizeWhateverTheLengthOfCodeAndExtraBits) {
    ScanWriter scan;
    std::vector<int32_t> expected(256, 0);
    const TableSet* sets[4] = {&LumaTableSet, &LumaTableSet, &ChromaTableSet, &ChromaTableSet};
    int32_t predictors[3] = {0, 0, 0};
    for (int block = 0; block < 4; ++block) {
        const int32_t sign = block % 2 == 0 ? 1 : -1;
        const int32_t difference = sign * (block < 2 ? 2047 : 1024); // category 11
        int32_t& predictor = predictors[block < 2 ? 0 : block - 1];
        predictor += difference;
        scan.Dc(*sets[block], difference);
        expected[64 * block] =
            static_cast<int32_t>((static_cast<int64_t>(predictor) * DequantScale[0]) >> 7);
        for (int k = 1; k <= 20; ++k) {
            const int size = (k + 1) / 2; // 1 to 10
            const int32_t magnitude = k % 2 == 1 ? (1 << size) - 1 : 1 << (size - 1);
            const int32_t value = (k % 4 < 2 ? sign : -sign) * magnitude;
            scan.Ac(*sets[block], 0, value);
            expected[64 * block + ZigZag[k]] =
                static_cast<int32_t>((static_cast<int64_t>(value) * DequantScale[ZigZag[k]]) >> 7);
        }
        scan.Eob(*sets[block]);
    }
    StartScan(FrameLayout{}, scan);
    DecodeMcu();
    ASSERT_EQ(DecodeStatus, 1);
    EXPECT_EQ(std::vector<int32_t>(BlockBuffer, BlockBuffer + 256), expected);
}

TEST_F(EntropyDecoderTest, TakesAStuffedFfAsOneDataByte) {
    ScanWriter scan;
    // Run 15 size 10 is a 16-bit code of fifteen ones; with 1023 the extra bits are ones too.
    scan.Block(LumaTableSet, 0, {{15, 1023}});
    scan.Block(LumaTableSet, 0);
    scan.Block(ChromaTableSet, 0);
    scan.Block(ChromaTableSet, 0);
    StartScan(FrameLayout{}, scan);
    const uint8_t stuffed[] = {0xFF, 0x00};
    ASSERT_NE(std::search(frame_.begin(), frame_.end(), stuffed, stuffed + 2), frame_.end());
    DecodeMcu();
    ASSERT_EQ(DecodeStatus, 1);
    EXPECT_EQ(BlockBuffer[ZigZag[16]],
              (1023 * static_cast<int64_t>(DequantScale[ZigZag[16]])) >> 7);
}

struct RestartCase {
    const char* name;
    std::vector<uint8_t> afterSecond; // bytes after MCU 2 (padded before them), empty: none
    std::vector<uint8_t> afterFourth;
};

class RestartTest : public EntropyDecoderTest, public ::testing::WithParamInterface<RestartCase> {};

// Six MCUs of DC differences 1, 1, 1, 1 with a restart interval of 2: a marker resets the
// predictors, a missing one leaves them running.
TEST_P(RestartTest, ResetsAtEachMarkerFound) {
    const RestartCase& c = GetParam();
    ScanWriter scan;
    for (int mcu = 1; mcu <= 6; ++mcu) {
        scan.DcOnlyMcu(1, 1, 1, 1);
        const std::vector<uint8_t>& marker = mcu == 2   ? c.afterSecond
                                             : mcu == 4 ? c.afterFourth
                                                        : std::vector<uint8_t>{};
        if (!marker.empty()) {
            scan.PadWithOnes();
            for (uint8_t byte : marker) {
                scan.RawByte(byte);
            }
        }
    }
    FrameLayout layout;
    layout.width = 96;
    layout.restartInterval = 2;
    StartScan(layout, scan);
    int32_t luma = 0, chroma = 0;
    for (int mcu = 1; mcu <= 6; ++mcu) {
        DecodeMcu();
        ASSERT_EQ(DecodeStatus, 1) << mcu;
        luma += 2;
        chroma += 1;
        EXPECT_EQ(DcValues(), (std::vector<int32_t>{(luma - 1) * UnitDc, luma * UnitDc,
                                                    chroma * UnitDc, chroma * UnitDc}))
            << "MCU " << mcu;
        const bool reset =
            (mcu == 2 && !c.afterSecond.empty()) || (mcu == 4 && !c.afterFourth.empty());
        if (reset) {
            luma = chroma = 0;
            EXPECT_EQ(EntropyState.BitCount, 0u);
        }
    }
    EXPECT_EQ(RestartCountdown, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, RestartTest,
    ::testing::Values(RestartCase{"InSequence", {0xFF, 0xD0}, {0xFF, 0xD1}},
                      RestartCase{"NumbersNotChecked", {0xFF, 0xD5}, {0xFF, 0xD5}},
                      RestartCase{"FillBytes", {0xFF, 0xFF, 0xD0}, {0xFF, 0xFF, 0xFF, 0xD1}},
                      RestartCase{"MissingMarker", {0xFF, 0xD0}, {}}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// Each corrupt block is the first of an MCU; the fault stops the MCU at once and nothing is
// stored outside the block.
struct FaultCase {
    const char* name;
    void (*write)(ScanWriter&);
};

class EntropyFaultTest : public EntropyDecoderTest,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EntropyFaultTest, SetsDecodeStatusToZero) {
    ScanWriter scan;
    GetParam().write(scan);
    for (int i = 0; i < 8; ++i) {
        scan.DcOnlyMcu(1, 1, 1, 1);
    }
    StartScan(FrameLayout{}, scan);
    DecodeMcu();
    EXPECT_EQ(DecodeStatus, 0);
    EXPECT_TRUE(std::all_of(BlockBuffer + 64, BlockBuffer + 256, [](int32_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    CorruptScans, EntropyFaultTest,
    ::testing::Values(FaultCase{"NineOnesAtALuminanceDc",
                                [](ScanWriter& s) { s.PutBits(0x1FF, 9); }},
                      FaultCase{"SixteenOnesAtAnAcCode",
                                [](ScanWriter& s) {
                                    s.Dc(LumaTableSet, 0);
                                    s.PutBits(0xFFFF, 16);
                                }},
                      FaultCase{"RunPastPosition63",
                                [](ScanWriter& s) {
                                    s.Dc(LumaTableSet, 0);
                                    for (int i = 0; i < 4; ++i) {
                                        s.Ac(LumaTableSet, 15, 1); // k = 16, 32, 48, then 64
                                    }
                                }},
                      FaultCase{"ZrlPastPosition63",
                                [](ScanWriter& s) {
                                    s.Dc(LumaTableSet, 0);
                                    for (int i = 0; i < 3; ++i) {
                                        s.Ac(LumaTableSet, 15, 1); // k = 16, 32, 48
                                    }
                                    s.Zrl(LumaTableSet); // positions 49 to 64
                                }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EntropyDecoderTest, AcceptsAZrlThatEndsAtPosition63) {
    ScanWriter scan;
    scan.Dc(LumaTableSet, 2);
    scan.Ac(LumaTableSet, 15, 1); // k = 16
    scan.Ac(LumaTableSet, 15, 1); // k = 32
    scan.Ac(LumaTableSet, 14, 1); // k = 47
    scan.Zrl(LumaTableSet);       // 48 to 63: the block is full
    scan.Block(LumaTableSet, 0);
    scan.Block(ChromaTableSet, 3);
    scan.Block(ChromaTableSet, 4);
    StartScan(FrameLayout{}, scan);
    DecodeMcu();
    ASSERT_EQ(DecodeStatus, 1);
    EXPECT_EQ(DcValues(), (std::vector<int32_t>{2 * UnitDc, 2 * UnitDc, 3 * UnitDc, 4 * UnitDc}));
}

TEST_F(EntropyDecoderTest, FaultsWhenTheScanRunsOut) {
    ScanWriter scan;
    scan.DcOnlyMcu(1, 2, 3, 4);
    FrameLayout layout;
    layout.width = 32; // two MCUs called for, one there
    StartScan(layout, scan);
    DecodeMcu();
    EXPECT_EQ(DecodeStatus, 1);
    DecodeMcu();
    EXPECT_EQ(DecodeStatus, 0);
}

} // namespace
