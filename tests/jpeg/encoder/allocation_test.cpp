// Nothing is allocated while a picture is encoded and its file written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg/encoder/encode_snapshot.h"
#include "tests/jpeg/allocation_counter.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

TEST(EncoderAllocation, EncodingAndWritingAllocateNothing) {
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    const TestPicture scene = ScenePicture(640, 480);
    const TestPicture noise = NoisePicture(1920, 1080, 3);
    const int before = AllocationCount();
    const EncodeResult written = EncodeJpegFile(scene.pixels.data(), 640, 480, path.c_str());
    EncodeSnapshot(noise.pixels.data(), 1920, 1080, path.c_str());
    const int during = AllocationCount() - before;
    EXPECT_EQ(written, EncodeResult::Written);
    EXPECT_EQ(during, 0);
    // The counter does count: a string's buffer shows.
    const std::string probe(100, 'x');
    EXPECT_GE(AllocationCount() - before, 1);
}

// MCUs cut by the edges are completed in a buffer set aside once.
TEST(EncoderAllocation, PicturesEndingInsideAnMcuAllocateNothing) {
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    const TestPicture scene = ScenePicture(642, 482);
    const int before = AllocationCount();
    const EncodeResult written = EncodeJpegFile(scene.pixels.data(), 642, 482, path.c_str());
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(written, EncodeResult::Written);
}

} // namespace
