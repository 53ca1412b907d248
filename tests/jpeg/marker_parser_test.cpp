// The marker parser on the headers the header reader took: what it takes from each segment,
// what it skips, and where it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/scan_copy.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/table_set.h"
#include "tests/jpeg/frame_builder.h"

namespace {

class MarkerParserTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDecoderState(); }

    // Parses a copy of the bytes in a buffer of exactly their size, so that AddressSanitizer
    // sees any read past the end.
    uint8_t Parse(const std::vector<uint8_t>& bytes) {
        const size_t size = bytes.size();
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        DecodeStatus = 1;
        ParseFrameMarkers(exact.get(), exact.get() + size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), exact.get()))
            << "frame left as received";
        return DecodeStatus;
    }

    static void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
        to->insert(to->end(), bytes.begin(), bytes.end());
    }

    static void ExpectDequantTable(const TableSet& set, const uint8_t (&natural)[64]) {
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(set.DequantTable[i], natural[i] * DequantScale[i]) << i;
        }
    }

    static FrameTables CountingTables() {
        FrameTables tables;
        for (int i = 0; i < 64; ++i) {
            tables.luma[i] = static_cast<uint8_t>(1 + i);
            tables.chroma[i] = static_cast<uint8_t>(255 - i);
        }
        return tables;
    }
};

TEST_F(MarkerParserTest, TakesSizeTablesAndScanOfACompleteFrame) {
    FrameLayout layout;
    layout.width = 640;
    layout.height = 480;
    layout.tables = CountingTables();
    ScanWriter scan;
    scan.RawByte(0x12);
    scan.RawByte(0x34);
    const std::vector<uint8_t> frame = MakeFrame(layout, scan);
    ASSERT_EQ(Parse(frame), 1);
    EXPECT_EQ(FrameWidth, 640u);
    EXPECT_EQ(FrameHeight, 480u);
    EXPECT_EQ(FramePixelCount, 307200u);
    EXPECT_EQ(RestartInterval, 0u);
    ExpectDequantTable(LumaTableSet, layout.tables.luma);
    ExpectDequantTable(ChromaTableSet, layout.tables.chroma);
    // The scan: everything after the 14-byte SOS segment, the closing FF D9 included.
    ASSERT_EQ(ScanDataLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(ScanBuffer, ScanBuffer + 4),
              (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xD9}));
    EXPECT_EQ(ScanBuffer[4], 0) << "zeros behind the scan";
}

TEST_F(MarkerParserTest, CopiesTheScanWithoutStuffedZeros) {
    std::vector<uint8_t> frame = {0xFF, 0xD8};
    Append(&frame, FrameHeaderSegment(16, 8));
    Append(&frame, ScanHeaderSegment());
    Append(&frame, {0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xD0, 0xFF, 0xD9});
    ASSERT_EQ(Parse(frame), 1);
    EXPECT_EQ(std::vector<uint8_t>(ScanBuffer, ScanBuffer + ScanDataLength),
              (std::vector<uint8_t>{0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xD0, 0xFF, 0xD9}));
}

TEST_F(MarkerParserTest, TakesTwoTableDqtSegmentsInEitherOrder) {
    const FrameTables tables = CountingTables();
    for (bool lumaFirst : {true, false}) {
        ResetDecoderState();
        std::vector<uint8_t> payload = QuantTablePayload(lumaFirst ? 0 : 1, tables.luma);
        Append(&payload, QuantTablePayload(lumaFirst ? 1 : 0, tables.chroma));
        std::vector<uint8_t> frame = Segment(0xDB, payload);
        Append(&frame, FrameHeaderSegment(16, 8));
        Append(&frame, ScanHeaderSegment());
        Append(&frame, {0xFF, 0xD9});
        ASSERT_EQ(Parse(frame), 1);
        ExpectDequantTable(lumaFirst ? LumaTableSet : ChromaTableSet, tables.luma);
        ExpectDequantTable(lumaFirst ? ChromaTableSet : LumaTableSet, tables.chroma);
    }
}

// Every table of a DQT segment goes to its own destination, 8-bit or 16-bit; tables 0 and 1
// serve the designed layout wherever they stand, tables 2 and 3 neither set.
TEST_F(MarkerParserTest, TakesTablesZeroAndOneWhereverTheyStand) {
    const FrameTables tables = CountingTables();
    struct Case {
        uint8_t first, second; // the first table holds tables.luma, the second tables.chroma
        const uint8_t* luma;   // what the table sets hold afterwards
        const uint8_t* chroma;
    };
    const Case cases[] = {
        {2, 0, tables.chroma, ChromaQuantTable}, // table 2 first: the second still counts
        {0x10, 1, tables.luma, tables.chroma},   // a 16-bit table 0
        {0, 3, tables.luma, ChromaQuantTable},   // table 3 serves neither set
    };
    for (const Case& c : cases) {
        ResetDecoderState();
        std::vector<uint8_t> payload = {c.first};
        for (int k = 0; k < 64; ++k) {
            if (c.first >> 4 == 1) {
                payload.push_back(0); // the high byte of a 16-bit value
            }
            payload.push_back(tables.luma[ZigZag[k]]);
        }
        Append(&payload, QuantTablePayload(c.second, tables.chroma));
        std::vector<uint8_t> frame = Segment(0xDB, payload);
        Append(&frame, Segment(0xDB, QuantTablePayload(2, tables.chroma)));
        Append(&frame, FrameHeaderSegment(16, 8));
        Append(&frame, ScanHeaderSegment());
        Append(&frame, {0xFF, 0xD9});
        ASSERT_EQ(Parse(frame), 1) << int(c.first);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(LumaTableSet.DequantTable[i], c.luma[i] * DequantScale[i]) << i;
            ASSERT_EQ(ChromaTableSet.DequantTable[i], c.chroma[i] * DequantScale[i]) << i;
        }
    }
}

TEST_F(MarkerParserTest, TakesTheRestartInterval) {
    for (int interval : {0, 5}) {
        RestartCountdown = 77;
        std::vector<uint8_t> frame = {0xFF, 0xD8};
        Append(&frame, Segment(0xDD, {0, static_cast<uint8_t>(interval)}));
        Append(&frame, FrameHeaderSegment(16, 8));
        Append(&frame, ScanHeaderSegment());
        Append(&frame, {0xFF, 0xD9});
        ASSERT_EQ(Parse(frame), 1);
        EXPECT_EQ(RestartInterval, static_cast<uint32_t>(interval));
        EXPECT_EQ(RestartCountdown, static_cast<uint32_t>(interval));
    }
    // A frame without DRI turns restarts off again and leaves the countdown alone.
    RestartInterval = 9;
    std::vector<uint8_t> frame = FrameHeaderSegment(16, 8);
    Append(&frame, ScanHeaderSegment());
    Append(&frame, {0xFF, 0xD9});
    ASSERT_EQ(Parse(frame), 1);
    EXPECT_EQ(RestartInterval, 0u);
    EXPECT_EQ(RestartCountdown, 5u);
}

TEST_F(MarkerParserTest, WalksAFrameWithoutSoiFromItsFirstByte) {
    std::vector<uint8_t> frame = FrameHeaderSegment(32, 16);
    Append(&frame, ScanHeaderSegment());
    Append(&frame, {0xAB, 0xFF, 0xD9});
    ASSERT_EQ(Parse(frame), 1);
    EXPECT_EQ(FrameWidth, 32u);
    EXPECT_EQ(FrameHeight, 16u);
    EXPECT_EQ(ScanBuffer[0], 0xAB);
}

TEST_F(MarkerParserTest, SkipsOtherLayoutsByTheirLength) {
    std::vector<uint8_t> frame = {0xFF, 0xD8};
    // SOF0 of one component, SOF2, SOS of one component: all skipped.
    Append(&frame, Segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
    Append(&frame, Segment(0xC2, {8, 0, 64, 0, 64, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
    Append(&frame, Segment(0xDA, {1, 1, 0x00, 0, 63, 0}));
    Append(&frame, {0xFF, 0xD9});
    EXPECT_EQ(Parse(frame), 0) << "no three-component scan";
    EXPECT_EQ(FrameWidth, 640u) << "geometry of the previous frame kept";
    EXPECT_EQ(FrameHeight, 480u);
}

TEST_F(MarkerParserTest, FaultsWhenASegmentLengthReachesTheEnd) {
    std::vector<uint8_t> frame = {0xFF, 0xD8};
    Append(&frame, Segment(0xFE, {1, 2, 3}));
    EXPECT_EQ(Parse(frame), 0) << "p lands exactly on the end";
    // A length below 2 still moves the walk on.
    EXPECT_EQ(Parse({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}), 0);
}

// Every cut of a frame inside its headers is a fault, and no byte past the cut is read
// (the parser gets a buffer of exactly the cut's size).
TEST_F(MarkerParserTest, FaultsOnAFrameThatEndsInsideAHeader) {
    FrameLayout layout;
    layout.restartInterval = 4;
    std::vector<uint8_t> payload = QuantTablePayload(0, layout.tables.luma);
    Append(&payload, QuantTablePayload(1, layout.tables.chroma));
    std::vector<uint8_t> frame = {0xFF, 0xD8};
    Append(&frame, Segment(0xDB, payload));
    Append(&frame, FrameHeaderSegment(16, 8));
    Append(&frame, Segment(0xDD, {0, 4}));
    Append(&frame, ScanHeaderSegment());
    const size_t headerEnd = frame.size();
    for (size_t cut = 0; cut < headerEnd; ++cut) {
        EXPECT_EQ(Parse(std::vector<uint8_t>(frame.begin(), frame.begin() + cut)), 0) << cut;
    }
    EXPECT_EQ(Parse(frame), 1) << "an empty scan right after the SOS header";
    EXPECT_EQ(ScanDataLength, 0u);
}

TEST_F(MarkerParserTest, FaultsOnAScanLargerThanTheScanBuffer) {
    std::vector<uint8_t> frame = FrameHeaderSegment(16, 8);
    Append(&frame, ScanHeaderSegment());
    frame.resize(frame.size() + DefaultDecodeLimits.maxScanBytes + 1, 0x55);
    EXPECT_EQ(Parse(frame), 0);
    EXPECT_EQ(DecodeFaultReason, DecodeFault::ScanTooLarge);
}

} // namespace
