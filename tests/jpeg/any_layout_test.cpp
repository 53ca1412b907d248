// The general path: the same bits as the designed path where both can decode a frame, the
// same bits with and without AVX2 in every layout, nothing written outside the picture, and
// the quantisation tables carried from a frame of one layout to a frame of another.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/frame_builder.h"
#include "tests/jpeg/random_scans.h"
#include "tests/jpeg/turbo_frames.h"

namespace {

constexpr uint8_t Untouched = 0xA5;

// Decodes into a bitmap of the size of the largest picture within the default limits first filled
// with Untouched.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& frame, uint8_t* status) {
    std::vector<uint8_t> bitmap(DefaultBitmapSize, Untouched);
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap.data());
    *status = DecodeStatus;
    return bitmap;
}

// The frame with its SOF0 marker turned into SOF1: the same frame for a sequential decoder,
// but no longer the designed layout, so the general path decodes it.
std::vector<uint8_t> AsSof1(std::vector<uint8_t> frame) {
    const uint8_t sof0[] = {0xFF, 0xC0};
    auto marker = std::search(frame.begin(), frame.end(), sof0, sof0 + 2);
    EXPECT_NE(marker, frame.end());
    marker[1] = 0xC1;
    return frame;
}

void ExpectSameBitsOnBothPaths(const std::vector<uint8_t>& frame, const std::string& what) {
    ResetDecoderState();
    uint8_t designedStatus = 0, generalStatus = 0;
    const std::vector<uint8_t> designed = Decoded(frame, &designedStatus);
    ResetDecoderState();
    const std::vector<uint8_t> general = Decoded(AsSof1(frame), &generalStatus);
    ASSERT_EQ(designedStatus, 1) << what;
    ASSERT_EQ(generalStatus, 1) << what << ": " << DecodeFaultText(DecodeFaultReason);
    ASSERT_TRUE(designed == general) << what;
}

TEST(AnyLayoutTest, GivesTheDesignedPathsBitsOnItsFrames) {
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        RandomScanOptions options;
        options.mcuCount = 24;
        options.restartInterval = round % 4;
        options.oddMarkers = round % 2 == 1;
        FrameLayout layout;
        layout.width = 96;
        layout.height = 32;
        layout.restartInterval = options.restartInterval;
        layout.withDht = round % 3 != 0;
        layout.tables = RandomTables(random);
        ExpectSameBitsOnBothPaths(MakeFrame(layout, RandomScan(random, options)),
                                  "random coefficients, round " + std::to_string(round));
    }
    for (int quality : {30, 90, 100}) {
        ExpectSameBitsOnBothPaths(CompressedFrame(640, 480, quality, 3),
                                  "libjpeg-turbo frame, quality " + std::to_string(quality));
    }
}

struct LayoutCase {
    int subsampling;
    int width, height;
};

TEST(AnyLayoutTest, Avx2GivesThePortableBitsAndNothingOutsideThePicture) {
    const bool processorHasAvx2 = UseAvx2;
    const LayoutCase cases[] = {{TJSAMP_420, 17, 9},      {TJSAMP_420, 643, 481},
                                {TJSAMP_420, 1920, 1080}, {TJSAMP_444, 9, 23},
                                {TJSAMP_444, 642, 482},   {TJSAMP_440, 641, 483},
                                {TJSAMP_GRAY, 1, 1},      {TJSAMP_GRAY, 643, 7},
                                {TJSAMP_422, 30, 10},     {TJSAMP_420, 4096, 506}};
    for (const LayoutCase& c : cases) {
        const std::string what = "subsampling " + std::to_string(c.subsampling) + " at " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::vector<uint8_t> frame = CompressedFrame(c.width, c.height, 85, 5, c.subsampling);
        uint8_t status = 0;
        UseAvx2 = false;
        const std::vector<uint8_t> portable = Decoded(frame, &status);
        ASSERT_EQ(status, 1) << what << ": " << DecodeFaultText(DecodeFaultReason);
        EXPECT_EQ(FrameWidth, static_cast<uint32_t>(c.width)) << what;
        EXPECT_EQ(FrameHeight, static_cast<uint32_t>(c.height)) << what;
        const size_t pictureBytes = 3u * c.width * c.height;
        EXPECT_TRUE(std::all_of(portable.begin() + static_cast<ptrdiff_t>(pictureBytes),
                                portable.end(), [](uint8_t byte) { return byte == Untouched; }))
            << what;
        if (processorHasAvx2) {
            UseAvx2 = true;
            UseAvx512 = false;
            ASSERT_TRUE(Decoded(frame, &status) == portable) << what;
        }
        if (ProcessorHasAvx512()) {
            UseAvx512 = true;
            ASSERT_TRUE(Decoded(frame, &status) == portable) << what << " with AVX-512";
        }
    }
    UseAvx2 = processorHasAvx2;
    UseAvx512 = ProcessorHasAvx512();
}

// The designed path decodes a frame without DQT segments with the tables of the last frame
// that had them, even when that frame took the general path.
TEST(AnyLayoutTest, CarriesTheTablesOverFromAFrameOfAnotherLayout) {
    const std::vector<uint8_t> designed = CompressedFrame(320, 240, 40, 9);
    uint8_t status = 0;
    ResetDecoderState();
    const std::vector<uint8_t> expected = Decoded(designed, &status);
    ASSERT_EQ(status, 1);
    ResetDecoderState();
    Decoded(CompressedFrame(64, 48, 40, 9, TJSAMP_420), &status);
    ASSERT_EQ(status, 1);
    EXPECT_TRUE(Decoded(WithoutSegments(designed, 0xDB), &status) == expected);
    EXPECT_EQ(status, 1);
}

// The header segments a frame's DQT segments are given in do not matter: three tables in one
// segment, the third in destination 2 for Cr, give the bits of the usual two segments.
TEST(AnyLayoutTest, TakesEveryTableOfADqtSegment) {
    const std::vector<uint8_t> frame = CompressedFrame(97, 61, 60, 4, TJSAMP_420);
    uint8_t status = 0;
    ResetDecoderState();
    const std::vector<uint8_t> expected = Decoded(frame, &status);
    ASSERT_EQ(status, 1);
    // libjpeg-turbo writes each table in a segment of its own: 00 43, then 0 or 1 and 64 values.
    std::vector<uint8_t> tables;
    for (size_t at = 0; at + 4 < frame.size(); ++at) {
        if (frame[at] == 0xFF && frame[at + 1] == 0xDB) {
            tables.insert(tables.end(), frame.begin() + static_cast<ptrdiff_t>(at + 4),
                          frame.begin() + static_cast<ptrdiff_t>(at + 69));
        }
    }
    ASSERT_EQ(tables.size(), 130u);
    tables.insert(tables.end(), tables.begin() + 65, tables.end());
    tables[130] = 2;
    std::vector<uint8_t> changed = WithoutSegments(frame, 0xDB);
    const std::vector<uint8_t> dqt = Segment(0xDB, tables);
    changed.insert(changed.begin() + 2, dqt.begin(), dqt.end());
    const uint8_t crOfSof[] = {0x03, 0x11, 0x01}; // Cr: identifier 3, 1 x 1, table 1
    auto cr = std::search(changed.begin(), changed.end(), crOfSof, crOfSof + 3);
    ASSERT_NE(cr, changed.end());
    cr[2] = 2;
    ResetDecoderState();
    EXPECT_TRUE(Decoded(changed, &status) == expected);
    EXPECT_EQ(status, 1) << DecodeFaultText(DecodeFaultReason);
    // Without the segment, on a fresh decoder, Cr names a table no DQT defined.
    ResetDecoderState();
    Decoded(WithoutSegments(changed, 0xDB), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DecodeFaultReason, DecodeFault::UndefinedQuantTable);
}

} // namespace
