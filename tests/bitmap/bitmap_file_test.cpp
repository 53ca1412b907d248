/*
 * Writes numbered pictures with WriteBitmapFile, reads the files back and compares them byte by
 * byte with what the format requires. The checks cover the 26-byte header, with its file size,
 * picture offset, width and height, and then the place of each row and the zero bytes that fill it
 * up. Small, aligned and very large pictures take the same path through the fixture, which gives
 * each test a temporary folder of its own.
 */
#include "bitmap/bitmap_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class BitmapFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/bitmap_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Copied only now, because mkdtemp replaces the X's in `pattern` with the name it chose.
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Returns the whole file as it lies on disk. A failed write is reported with EXPECT_TRUE,
    // since the ASSERT macros cannot be used in a function that returns a value.
    std::vector<BYTE> Written(const std::vector<BYTE>& picture, ULONG width, ULONG height) {
        const std::string path = folder_ + "/kelvano.bmp";
        EXPECT_TRUE(WriteBitmapFile(path.c_str(), picture.data(), width, height));
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::string folder_;
};

// Reads `count` bytes, lowest first, by starting at the last: 0x80 0x02 gives 0x02, then 0x0280,
// which is 640.
ULONG Little(const std::vector<BYTE>& bytes, size_t offset, int count) {
    ULONG value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

// Values run from 1 to 251 and start again, never 0, so picture bytes cannot pass for fill bytes.
// As 251 is no divisor of the row lengths used, neighbouring rows differ and a misplaced row
// shows.
std::vector<BYTE> Numbered(size_t count) {
    std::vector<BYTE> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<BYTE>(1 + i % 251);
    }
    return bytes;
}

// Each row of 3 x width bytes, then zero bytes up to a multiple of 4; the sizes in the header. The
// widest comes first, so that a narrower row's fill bytes would show what it left behind.
TEST_F(BitmapFile, RowsAreFilledToAMultipleOfFourBytes) {
    struct Case {
        ULONG width, height, fillBytes;
    };
    const Case cases[] = {{4095, 2, 3}, {642, 3, 2}, {1, 3, 1}, {2, 2, 2},
                          {3, 2, 3},    {4, 2, 0},   {5, 1, 1}, {16, 8, 0}};
    for (const Case& test : cases) {
        const std::vector<BYTE> picture = Numbered(3 * test.width * test.height);
        const std::vector<BYTE> file = Written(picture, test.width, test.height);
        // Width 642 has 1926 picture bytes and 2 fill bytes, so 1928 in a row and 26 + 3 x 1928 =
        // 5810 in the file.
        const ULONG fileRow = 3 * test.width + test.fillBytes;
        // Must stop the test on a mismatch, as the row checks below read by pointer up to this
        // size.
        ASSERT_EQ(file.size(), 26 + fileRow * test.height) << test.width;
        EXPECT_EQ(BitmapFileRowBytes(test.width), fileRow);
        EXPECT_EQ(Little(file, 2, 4), file.size());
        EXPECT_EQ(Little(file, 10, 4), 26u);
        EXPECT_EQ(Little(file, 18, 2), test.width);
        EXPECT_EQ(Little(file, 20, 2), test.height);
        for (ULONG row = 0; row < test.height; ++row) {
            const BYTE* fileRowStart = file.data() + 26 + row * fileRow;
            ASSERT_TRUE(std::equal(fileRowStart, fileRowStart + 3 * test.width,
                                   picture.data() + row * 3 * test.width))
                << test.width << " x " << test.height << ", row " << row;
            for (ULONG fill = 0; fill < test.fillBytes; ++fill) {
                ASSERT_EQ(fileRowStart[3 * test.width + fill], 0) << test.width;
            }
        }
    }
}

// The designed sizes: 26 + 3 x width x height bytes, the picture unchanged behind the header.
TEST_F(BitmapFile, AlignedRowsAreThePictureAsItLies) {
    const std::vector<BYTE> picture = Numbered(3 * 640 * 480);
    const std::vector<BYTE> file = Written(picture, 640, 480);
    // 3 x 640 = 1920 is already a multiple of 4, so there is no fill: 26 + 921600.
    ASSERT_EQ(file.size(), 921626u);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + 26));
}

// The largest pictures a camera shows: 4096 x 2160, and a width that needs fill bytes; every row
// lands in its place.
TEST_F(BitmapFile, LargestPicturesAreWrittenWhole) {
    struct Case {
        ULONG width, height;
    };
    for (const Case& test : {Case{4096, 2160}, Case{3838, 2304}}) {
        const std::vector<BYTE> picture = Numbered(3 * test.width * test.height);
        const std::vector<BYTE> file = Written(picture, test.width, test.height);
        // Taken from the function itself, which the first test checks against fill counts written
        // out by hand. Width 3838 has 11514 picture bytes and a file row of 11516.
        const ULONG fileRow = BitmapFileRowBytes(test.width);
        ASSERT_EQ(file.size(), 26 + fileRow * test.height) << test.width;
        EXPECT_EQ(Little(file, 2, 4), file.size());
        EXPECT_EQ(Little(file, 18, 2), test.width);
        EXPECT_EQ(Little(file, 20, 2), test.height);
        for (ULONG row = 0; row < test.height; ++row) {
            ASSERT_TRUE(std::equal(picture.begin() + row * 3 * test.width,
                                   picture.begin() + (row + 1) * 3 * test.width,
                                   file.begin() + 26 + row * fileRow))
                << test.width << " x " << test.height << ", row " << row;
        }
    }
}

} // namespace
