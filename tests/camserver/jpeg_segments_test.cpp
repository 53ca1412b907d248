#include <gtest/gtest.h>

#include <vector>

#include "tools/camserver/jpeg_segments.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small image laid out as a baseline JPEG: tables, a frame header, a scan whose data holds
// a stuffed FF 00 and a restart marker, and the end marker.
Bytes Image(uint8_t tag) {
    return {0xFF, 0xD8,                                    // SOI
            0xFF, 0xDB, 0x00, 0x04, 0x00, tag,             // DQT (shortened)
            0xFF, 0xC4, 0x00, 0x05, 0x00, 0x01, 0x02,      // DHT
            0xFF, 0xC0, 0x00, 0x04, 0x08, 0x00,            // SOF0 (shortened)
            0xFF, 0xC4, 0x00, 0x04, 0x10, 0x03,            // a second DHT
            0xFF, 0xDA, 0x00, 0x03, 0x01,                  // SOS (shortened)
            0x12, 0xFF, 0x00, 0x34, 0x56, 0xFF, 0xD0,      // entropy data, stuffing, RST0
            0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, tag, // more entropy data
            0xFF, 0xD9};                                   // EOI
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

TEST(CamserverJpegSegments, SplitsConcatenatedFramesAndSkipsWhatLiesBetween) {
    Bytes first = Image(1);
    Bytes second = Image(2);
    Bytes cut(first.begin(), first.begin() + 35); // ends inside the scan
    Bytes file = Join({{0x00, 0x41}, first, {0x0D, 0x0A}, cut, second, {0xFF}});
    std::vector<FrameSpan> frames = SplitConcatenatedJpeg(file.data(), file.size());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].offset, 2u);
    EXPECT_EQ(frames[0].length, first.size());
    EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(frames[1].offset),
                    file.begin() + static_cast<ptrdiff_t>(frames[1].offset + frames[1].length)),
              second);
}

TEST(CamserverJpegSegments, FindsNothingInAFileWithoutAWholeImage) {
    Bytes image = Image(1);
    image.pop_back(); // no EOI
    EXPECT_TRUE(SplitConcatenatedJpeg(image.data(), image.size()).empty());
}

TEST(CamserverJpegSegments, StripsEveryHuffmanTableAndNothingElse) {
    Bytes image = Image(7);
    StripHuffmanTables(&image);
    Bytes expected = Image(7);
    expected.erase(expected.begin() + 21, expected.begin() + 27); // the second DHT first
    expected.erase(expected.begin() + 8, expected.begin() + 15);
    EXPECT_EQ(image, expected);
}

TEST(CamserverJpegSegments, LeavesABrokenImageAlone) {
    Bytes image = Image(7);
    image.resize(30);
    Bytes before = image;
    StripHuffmanTables(&image);
    EXPECT_EQ(image, before);
}

TEST(CamserverJpegSegments, DamageKeepsLengthMarkersAndStuffing) {
    Bytes image = Image(3);
    Bytes damaged = image;
    DamageEntropyData(&damaged);
    ASSERT_EQ(damaged.size(), image.size());
    EXPECT_NE(damaged, image);
    size_t scanStart = 32;
    for (size_t i = 0; i < image.size(); ++i) {
        bool marker = image[i] == 0xFF || (i > 0 && image[i - 1] == 0xFF);
        if (i < scanStart || marker) {
            EXPECT_EQ(damaged[i], image[i]) << "byte " << i;
        }
        EXPECT_EQ(damaged[i] == 0xFF, image[i] == 0xFF) << "byte " << i;
    }
}

} // namespace
