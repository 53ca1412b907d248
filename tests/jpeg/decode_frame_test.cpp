// The decode driver: where the pixels land, which frames it refuses, and that it never writes
// outside the bitmap it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/frame_builder.h"

namespace {

constexpr uint8_t Untouched = 0xA5;

class DecodeFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDecoderState(); }
    void TearDown() override { SetDecodeLimits(DefaultDecodeLimits); }

    // Decodes into a bitmap of exactly the size of the largest picture within the default limits on
    // the heap (so that AddressSanitizer sees any write past it), first filled with Untouched.
    uint8_t Decode(const std::vector<uint8_t>& frame, size_t bitmapSize = DefaultBitmapSize) {
        bitmap_.reset(new uint8_t[bitmapSize]);
        std::fill(bitmap_.get(), bitmap_.get() + bitmapSize, Untouched);
        DecodeStatus = 1;
        DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap_.get());
        return DecodeStatus;
    }

    bool AllBytesAre(size_t from, size_t to, uint8_t value) const {
        return std::all_of(bitmap_.get() + from, bitmap_.get() + to,
                           [&](uint8_t byte) { return byte == value; });
    }

    std::unique_ptr<uint8_t[]> bitmap_;
};

// One MCU whose luminance falls from the top row to the bottom one (a vertical cosine).
TEST_F(DecodeFrameTest, WritesA16By8FrameBottomRowFirst) {
    ScanWriter scan;
    scan.Block(LumaTableSet, 0, {{1, 40}}); // k = 2: vertical frequency 1
    scan.Block(LumaTableSet, 0, {{1, 40}});
    scan.Block(ChromaTableSet, 0);
    scan.Block(ChromaTableSet, 0);
    ASSERT_EQ(Decode(MakeFrame(FrameLayout{}, scan)), 1);
    EXPECT_EQ(FrameWidth, 16u);
    EXPECT_EQ(FrameHeight, 8u);
    EXPECT_EQ(FramePixelCount, 128u);
    // Bytes 0-47 are picture row 7, bytes 336-383 picture row 0; nothing after them.
    for (int bitmapRow = 0; bitmapRow < 7; ++bitmapRow) {
        EXPECT_LT(bitmap_[48 * bitmapRow], bitmap_[48 * (bitmapRow + 1)]) << bitmapRow;
    }
    for (int row = 0; row < 8; ++row) {
        EXPECT_TRUE(AllBytesAre(48 * row, 48 * row + 48, bitmap_[48 * row])) << "row " << row;
    }
    EXPECT_GT(bitmap_[336], 128);
    EXPECT_LT(bitmap_[0], 128);
    EXPECT_TRUE(AllBytesAre(384, DefaultBitmapSize, Untouched));
}

// 640 x 480: the first MCU (bright) lands with its top row at 919,680, the last MCU row (dark)
// fills bitmap rows 7 to 0, everything else is grey.
TEST_F(DecodeFrameTest, PlacesTheMcusOfA640By480Frame) {
    ScanWriter scan;
    const int mcus = 40 * 60;
    for (int mcu = 0; mcu < mcus; ++mcu) {
        if (mcu == 0) {
            scan.DcOnlyMcu(50, 0, 0, 0);
        } else if (mcu == 1) {
            scan.DcOnlyMcu(-50, 0, 0, 0);
        } else if (mcu == mcus - 40) {
            scan.DcOnlyMcu(-50, 0, 0, 0);
        } else {
            scan.DcOnlyMcu(0, 0, 0, 0);
        }
    }
    FrameLayout layout;
    layout.width = 640;
    layout.height = 480;
    layout.tables.luma[0] = 8; // DC 50 x 8 / 8 = 50 above grey
    ASSERT_EQ(Decode(MakeFrame(layout, scan)), 1);
    const size_t row = 640 * 3;
    for (size_t bitmapRow = 472; bitmapRow < 480; ++bitmapRow) {
        EXPECT_TRUE(AllBytesAre(bitmapRow * row, bitmapRow * row + 48, 178)) << bitmapRow;
        EXPECT_TRUE(AllBytesAre(bitmapRow * row + 48, (bitmapRow + 1) * row, 128)) << bitmapRow;
    }
    EXPECT_EQ(bitmap_[919680], 178);
    EXPECT_TRUE(AllBytesAre(8 * row, 472 * row, 128));
    EXPECT_TRUE(AllBytesAre(0, 8 * row, 78)) << "last MCU row in bitmap rows 7 to 0";
    EXPECT_TRUE(AllBytesAre(480 * row, DefaultBitmapSize, Untouched));
}

TEST_F(DecodeFrameTest, KeepsTablesFromTheLastFrameThatHadThem) {
    FrameLayout withTables;
    withTables.tables.luma[0] = 8;
    ScanWriter grey;
    grey.DcOnlyMcu(0, 0, 0, 0);
    ASSERT_EQ(Decode(MakeFrame(withTables, grey)), 1);
    FrameLayout withoutTables;
    withoutTables.withDqt = false;
    ScanWriter plusFive;
    plusFive.DcOnlyMcu(5, 0, 0, 0);
    ASSERT_EQ(Decode(MakeFrame(withoutTables, plusFive)), 1);
    EXPECT_EQ(bitmap_[0], 133) << "DC +5 with quantiser 8";
    EXPECT_EQ(bitmap_[24], 133) << "right block predicted from the left one";
}

struct SizeCase {
    uint16_t width, height;
};

class UnsupportedSizeTest : public DecodeFrameTest,
                            public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UnsupportedSizeTest, IsRefusedWithoutWritingAPixel) {
    ScanWriter scan;
    for (int mcu = 0; mcu < 4; ++mcu) {
        scan.DcOnlyMcu(0, 0, 0, 0);
    }
    FrameLayout layout;
    layout.width = GetParam().width;
    layout.height = GetParam().height;
    EXPECT_EQ(Decode(MakeFrame(layout, scan)), 0);
    EXPECT_TRUE(AllBytesAre(0, DefaultBitmapSize, Untouched));
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnsupportedSizeTest,
                         ::testing::Values(SizeCase{0, 8}, SizeCase{16, 0}, SizeCase{4112, 8},
                                           SizeCase{1920, 1088}, SizeCase{65520, 65528}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// Sizes that are no multiple of the MCU: the partial MCUs at the right and the bottom are cut
// off, and the rows of FrameWidth x 3 bytes follow each other with nothing between them.
TEST_F(DecodeFrameTest, CutsOffPartialMcusOfOtherSizes) {
    for (const SizeCase size : {SizeCase{8, 8}, SizeCase{24, 8}, SizeCase{16, 4}, SizeCase{16, 9},
                                SizeCase{1, 1}, SizeCase{4095, 506}}) {
        ScanWriter scan;
        const uint32_t mcus = (size.width + 15u) / 16u * ((size.height + 7u) / 8u);
        for (uint32_t mcu = 0; mcu < mcus; ++mcu) {
            scan.DcOnlyMcu(mcu == mcus - 1 ? 50 : 0, 0, 0, 0);
        }
        FrameLayout layout;
        layout.width = size.width;
        layout.height = size.height;
        layout.tables.luma[0] = 8;
        ASSERT_EQ(Decode(MakeFrame(layout, scan)), 1) << size.width << "x" << size.height;
        EXPECT_EQ(FramePixelCount, uint32_t{size.width} * size.height);
        const size_t bytes = 3u * size.width * size.height;
        // The last MCU is bright: its visible pixels end the bitmap's first (bottom) row.
        EXPECT_EQ(bitmap_[3u * size.width - 1], 178) << size.width;
        EXPECT_TRUE(AllBytesAre(bytes, DefaultBitmapSize, Untouched)) << size.width;
    }
}

TEST_F(DecodeFrameTest, FillsTheLargestFramesWithinTheBitmap) {
    for (const SizeCase size : {SizeCase{1920, 1080}, SizeCase{4096, 504}, SizeCase{16, 8}}) {
        ScanWriter scan;
        for (uint32_t mcu = 0; mcu < size.width / 16u * (size.height / 8u); ++mcu) {
            scan.DcOnlyMcu(0, 0, 0, 0);
        }
        FrameLayout layout;
        layout.width = size.width;
        layout.height = size.height;
        ASSERT_EQ(Decode(MakeFrame(layout, scan)), 1) << size.width;
        const size_t bytes = 3u * size.width * size.height;
        EXPECT_TRUE(AllBytesAre(0, bytes, 128));
        EXPECT_TRUE(AllBytesAre(bytes, DefaultBitmapSize, Untouched));
    }
}

TEST_F(DecodeFrameTest, WritesNothingWhenTheHeadersFail) {
    ScanWriter scan;
    scan.DcOnlyMcu(0, 0, 0, 0);
    std::vector<uint8_t> frame = MakeFrame(FrameLayout{}, scan);
    const std::vector<uint8_t> sos = ScanHeaderSegment();
    auto header = std::search(frame.begin(), frame.end(), sos.begin(), sos.begin() + 4);
    ASSERT_NE(header, frame.end());
    header[3] = 0x0A; // a scan header of another length: no scan the decoder takes
    EXPECT_EQ(Decode(frame), 0);
    EXPECT_TRUE(AllBytesAre(0, DefaultBitmapSize, Untouched));
}

// A fault in the scan stops the frame: DecodeStatus 0, and the bitmap has at most the MCUs
// decoded before it.
TEST_F(DecodeFrameTest, StopsAtTheFirstFaultInTheScan) {
    ScanWriter scan;
    scan.DcOnlyMcu(0, 0, 0, 0);
    scan.PutBits(0xFFFF, 16);
    FrameLayout layout;
    layout.width = 32;
    EXPECT_EQ(Decode(MakeFrame(layout, scan)), 0);
    EXPECT_TRUE(AllBytesAre(3 * 32 * 8, DefaultBitmapSize, Untouched));
}

// A frame of whole 16 x 8 MCUs of grey, its scan `extraScanBytes` longer than it needs.
std::vector<uint8_t> GreyFrame(uint16_t width, uint16_t height, size_t extraScanBytes = 0) {
    ScanWriter scan;
    for (uint32_t mcu = 0; mcu < (width + 15u) / 16u * ((height + 7u) / 8u); ++mcu) {
        scan.DcOnlyMcu(0, 0, 0, 0);
    }
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    std::vector<uint8_t> frame = MakeFrame(layout, scan);
    frame.insert(frame.end() - 2, extraScanBytes, 0x00);
    return frame;
}

// The largest limits, as a camera URL's source sets them: 4096 x 2160 and a scan beyond the
// designed frame buffer are taken, a picture wider or higher than 4096 pixels or of more than
// 8,847,360 (2442 x 3623 is the smallest such one) is refused for its size, and so is
// 4096 x 2160 under the default limits.
TEST_F(DecodeFrameTest, TakesTheLargestPicturesOnlyWhenAllowed) {
    SetDecodeLimits(LargestDecodeLimits);
    ASSERT_EQ(Decode(GreyFrame(4096, 2160), LargestBitmapSize), 1);
    EXPECT_TRUE(AllBytesAre(0, LargestBitmapSize, 128));
    ASSERT_EQ(Decode(GreyFrame(16, 8, DefaultDecodeLimits.maxScanBytes), LargestBitmapSize), 1);
    EXPECT_TRUE(AllBytesAre(384, LargestBitmapSize, Untouched));
    struct Refusal {
        SizeCase size;
        size_t extraScanBytes;
        DecodeFault reason;
    };
    const Refusal refusals[] = {
        {{4112, 8}, 0, DecodeFault::SizeOutOfRange},
        {{2442, 3623}, 0, DecodeFault::SizeOutOfRange},
        {{16, 4104}, 0, DecodeFault::SizeOutOfRange},
        {{16, 8}, LargestDecodeLimits.maxScanBytes, DecodeFault::ScanTooLarge}};
    for (const Refusal& refusal : refusals) {
        const SizeCase size = refusal.size;
        EXPECT_EQ(
            Decode(GreyFrame(size.width, size.height, refusal.extraScanBytes), LargestBitmapSize),
            0)
            << size.width << "x" << size.height;
        EXPECT_EQ(DecodeFaultReason, refusal.reason) << size.width << "x" << size.height;
        EXPECT_TRUE(AllBytesAre(0, LargestBitmapSize, Untouched));
    }
    SetDecodeLimits(DefaultDecodeLimits);
    EXPECT_EQ(Decode(GreyFrame(4096, 2160), LargestBitmapSize), 0);
    EXPECT_EQ(DecodeFaultReason, DecodeFault::SizeOutOfRange);
    EXPECT_STREQ(DecodeFaultText(DecodeFaultReason),
                 "frame size out of range: 4096 x 2160 (width 1 to 4096, height from 1, at most "
                 "2073600 pixels)");
    EXPECT_EQ(Decode(GreyFrame(16, 8, DefaultDecodeLimits.maxScanBytes)), 0);
    EXPECT_EQ(DecodeFaultReason, DecodeFault::ScanTooLarge);
}

} // namespace
