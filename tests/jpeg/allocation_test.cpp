// Nothing is allocated while a frame is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/allocation_counter.h"
#include "tests/jpeg/frame_builder.h"
#include "tests/jpeg/random_scans.h"

namespace {

TEST(AllocationTest, DecodingAFrameAllocatesNothing) {
    std::mt19937 random(5);
    RandomScanOptions options;
    options.mcuCount = 8 * 4;
    options.restartInterval = 3;
    FrameLayout layout;
    layout.width = 128;
    layout.height = 32;
    layout.restartInterval = 3;
    const std::vector<uint8_t> frame = MakeFrame(layout, RandomScan(random, options));
    std::vector<uint8_t> bitmap(DefaultBitmapSize);
    const int before = AllocationCount();
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap.data());
    const int during = AllocationCount() - before;
    EXPECT_EQ(DecodeStatus, 1);
    EXPECT_EQ(during, 0);
    // The counter does count: a vector's buffer shows.
    std::vector<int>* probe = new std::vector<int>(10);
    EXPECT_GE(AllocationCount() - before, 2);
    delete probe;
}

// The general path too: a frame of the same scan as SOF1, which the designed path does not
// take, with DHT segments whose tables the decoder builds its lookups from.
TEST(AllocationTest, DecodingAFrameOnTheGeneralPathAllocatesNothing) {
    std::mt19937 random(6);
    RandomScanOptions options;
    options.mcuCount = 8 * 4;
    options.restartInterval = 2;
    FrameLayout layout;
    layout.width = 120;
    layout.height = 30;
    layout.restartInterval = 2;
    std::vector<uint8_t> frame = MakeFrame(layout, RandomScan(random, options));
    const uint8_t sof0[] = {0xFF, 0xC0};
    auto marker = std::search(frame.begin(), frame.end(), sof0, sof0 + 2);
    ASSERT_NE(marker, frame.end());
    marker[1] = 0xC1;
    std::vector<uint8_t> bitmap(DefaultBitmapSize);
    const int before = AllocationCount();
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap.data());
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(DecodeStatus, 1);
    EXPECT_EQ(FrameWidth, 120u);
}

} // namespace
