// Nothing is allocated while a frame is decoded.
#include <gtest/gtest.h>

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
    std::vector<uint8_t> bitmap(DisplayBitmapSize);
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

} // namespace
