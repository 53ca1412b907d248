/*
 * Checks the encoder from the size test through the coded scan to the finished file. EncodeScan
 * leaves its result in the shared ScanBuffer and EntropyState, so a test copies what it wants to
 * compare before it encodes again. SelectKernels sets which loops later calls use; the tests that
 * change it select FastestKernels again at their end. File tests work in a temporary folder of
 * their own and compare whole files or header bytes.
 */
#include "jpeg/encoder/encode_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

struct Geometry {
    ULONG width;
    ULONG height;
    bool encodable;
};

// The pixel limit counts the picture's own pixels, not those of its completed MCUs. 4096 x 2160 =
// 8,847,360 pixels pass and 3841 x 2304 = 8,849,664 do not, yet 3841 x 2303 = 8,845,823 pass
// although their MCUs cover 3856 x 2304.
TEST(EncodeSnapshot, WritesNoFileForAGeometryOutsideTheLimits) {
    const Geometry cases[] = {
        {16, 8, true},      {1920, 1080, true}, {4096, 2160, true},  {0, 8, false},
        {16, 0, false},     {8, 8, true},       {24, 8, true},       {16, 12, true},
        {4112, 8, false},   {3840, 2304, true}, {3856, 2304, false}, {4096, 2168, false},
        {1, 1, true},       {4097, 1, false},   {16, 65528, true},   {31, 65535, true},
        {16, 65536, false}, {1, 129600, false}, {3841, 2303, true},  {3841, 2304, false},
    };
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    std::vector<BYTE> picture(3 * 4096 * 2168);
    for (const Geometry& test : cases) {
        EXPECT_EQ(IsEncodableGeometry(test.width, test.height), test.encodable)
            << test.width << " x " << test.height;
        // Accepted sizes are not encoded here, so a file at this path can only come from a refused
        // one.
        if (!test.encodable) {
            EncodeSnapshot(picture.data(), test.width, test.height, path.c_str());
            EXPECT_FALSE(FileExists(path)) << test.width << " x " << test.height;
        }
    }
}

TEST(EncodeSnapshot, TwoSnapshotsOfOnePictureAreIdentical) {
    TemporaryFolder folder;
    TestPicture picture = ScenePicture(320, 240);
    EncodeSnapshot(picture.pixels.data(), 320, 240, folder.Path("first.jpg").c_str());
    EncodeSnapshot(picture.pixels.data(), 320, 240, folder.Path("second.jpg").c_str());
    const std::vector<BYTE> first = ReadWholeFile(folder.Path("first.jpg"));
    // ReadWholeFile gives an empty vector for a missing file, and two of those would compare
    // equal. The 2 stands for the end marker, so some coded data must be there too.
    ASSERT_GT(first.size(), JpegHeaderSize + 2);
    EXPECT_EQ(first, ReadWholeFile(folder.Path("second.jpg")));
}

TEST(EncodeSnapshot, NamesWhyASizeIsRefused) {
    EXPECT_EQ(CheckEncodableGeometry(0, 8), GeometryFault::Empty);
    EXPECT_EQ(CheckEncodableGeometry(16, 0), GeometryFault::Empty);
    EXPECT_EQ(CheckEncodableGeometry(4097, 8), GeometryFault::TooWide);
    // 16 x 65536 is only 1,048,576 pixels, so the height alone is the reason here.
    EXPECT_EQ(CheckEncodableGeometry(16, 65536), GeometryFault::TooHigh);
    EXPECT_EQ(CheckEncodableGeometry(4096, 2161), GeometryFault::TooManyPixels);
    EXPECT_EQ(CheckEncodableGeometry(642, 482), GeometryFault::None);
}

// The picture completed to whole MCUs by repeating its last column and row.
TestPicture CompletedToWholeMcus(const TestPicture& picture) {
    // Rounds up to MCUs of 16 x 8: 17 x 9 becomes 32 x 16, and a size that is already whole stays
    // as it is.
    TestPicture whole{(picture.width + 15) / 16 * 16, (picture.height + 7) / 8 * 8, {}};
    whole.pixels.resize(size_t{whole.width} * whole.height * 3);
    // At() is not a const method, so reading through it takes a copy.
    TestPicture source = picture;
    for (uint32_t y = 0; y < whole.height; ++y) {
        for (uint32_t x = 0; x < whole.width; ++x) {
            // At() counts y from the top, so the row repeated is the lowest one seen, which is the
            // first in memory.
            const BYTE* from =
                source.At(std::min(x, picture.width - 1), std::min(y, picture.height - 1));
            std::copy(from, from + 3, whole.At(x, y));
        }
    }
    return whole;
}

std::vector<BYTE> CodedScan(const TestPicture& picture) {
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one.
    EXPECT_TRUE(EncodeScan(picture.pixels.data(), picture.width, picture.height, ScanBufferSize));
    std::vector<BYTE> scan(ScanBuffer, ScanBuffer + EntropyState.BytePosition);
    // Bits that do not yet fill a byte are not in ScanBuffer but in the low byte of BitCount;
    // appended here, they are compared as well.
    scan.push_back(static_cast<BYTE>(EntropyState.BitCount));
    return scan;
}

// A picture cut inside its last MCUs codes as the same picture completed to whole MCUs, with
// the plain loops and with the vector ones.
TEST(EncodeScan, PartialMcusRepeatTheLastColumnAndRow) {
    const Geometry sizes[] = {{1, 1, true},  {17, 9, true},  {642, 482, true},
                              {31, 8, true}, {16, 15, true}, {4095, 3, true}};
    std::vector<const EncoderKernels*> kernelSets = VectorKernelSets();
    // The vector list is empty on a processor without AVX2; the plain loops make the test run
    // there too.
    kernelSets.push_back(&PortableKernels);
    for (const EncoderKernels* kernels : kernelSets) {
        SelectKernels(*kernels);
        for (const Geometry& size : sizes) {
            const TestPicture picture = NoisePicture(size.width, size.height, size.width);
            EXPECT_EQ(CodedScan(picture), CodedScan(CompletedToWholeMcus(picture)))
                << size.width << " x " << size.height;
        }
    }
    SelectKernels(FastestKernels);
}

// The file says the picture's own size, not that of its MCUs.
TEST(EncodeJpegFile, FrameHeaderHoldsTheTrueSize) {
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    TestPicture picture = ScenePicture(642, 482);
    ASSERT_EQ(EncodeJpegFile(picture.pixels.data(), 642, 482, path.c_str()), EncodeResult::Written);
    const std::vector<BYTE> file = ReadWholeFile(path);
    ASSERT_GT(file.size(), JpegHeaderSize);
    // Height comes before width, high byte first: 0x01E2 = 482 and 0x0282 = 642.
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 179, file.begin() + 183),
              (std::vector<BYTE>{0x01, 0xE2, 0x02, 0x82}));
}

// Random noise is about the most a picture can code to; the largest ones still fit, that of the
// designed sources and that of a camera URL.
TEST(EncodeScan, LargestNoisePictureFitsTheScanBuffer) {
    for (const Geometry& size : {Geometry{1920, 1080, true}, Geometry{4096, 2160, true}}) {
        TestPicture picture = NoisePicture(size.width, size.height, 1);
        ASSERT_TRUE(EncodeScan(picture.pixels.data(), size.width, size.height, ScanBufferSize));
        std::printf("%u x %u noise: %u bytes of coded data\n", size.width, size.height,
                    EntropyState.BytePosition);
        // At least half a byte a pixel, 1,036,800 bytes for 1920 x 1080, shows that the noise
        // really was hard to code; otherwise its fitting would say little.
        EXPECT_GT(EntropyState.BytePosition, size.width * size.height / 2);
    }
}

TEST(EncodeScan, StopsBeforeTheEndOfASmallBuffer) {
    TestPicture picture = NoisePicture(256, 128, 2);
    constexpr ULONG Capacity = 20000;
    // Marks the 4096 bytes behind the stated capacity. ScanBuffer itself goes on there, so a write
    // past the limit would do no visible harm without the pattern.
    std::memset(ScanBuffer + Capacity, 0xA5, 4096);
    EXPECT_FALSE(EncodeScan(picture.pixels.data(), 256, 128, Capacity));
    for (ULONG i = Capacity; i < Capacity + 4096; ++i) {
        ASSERT_EQ(ScanBuffer[i], 0xA5) << "written at " << i;
    }
}

TEST(EncodeJpegFile, PictureTooLargeForTheBufferLeavesThePreviousFile) {
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    const std::vector<BYTE> previous(3000, 0x42);
    WriteWholeFile(path, previous);
    TestPicture picture = NoisePicture(256, 128, 2);
    // An encoder that opened the file before it knew that the scan fits would already have
    // truncated it, and the comparison below would fail.
    EXPECT_EQ(EncodeJpegFile(picture.pixels.data(), 256, 128, path.c_str(), 20000),
              EncodeResult::CodedDataTooLarge);
    EXPECT_EQ(ReadWholeFile(path), previous);
    // The same picture at the default capacity is written, so the refusal came from the 20000
    // bytes alone.
    EXPECT_EQ(EncodeJpegFile(picture.pixels.data(), 256, 128, path.c_str()), EncodeResult::Written);
    EXPECT_NE(ReadWholeFile(path), previous);
}

// The whole coder with the AVX2 loops, and with the AVX-512 ones, against the plain ones, on a
// scene and on noise.
TEST(EncodeScan, VectorLoopsGiveThePortableBits) {
    if (!VectorKernelsAvailable()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    for (TestPicture picture : {ScenePicture(640, 480), NoisePicture(320, 240, 4)}) {
        SelectKernels(PortableKernels);
        ASSERT_TRUE(
            EncodeScan(picture.pixels.data(), picture.width, picture.height, ScanBufferSize));
        // Copied out because the next EncodeScan overwrites ScanBuffer.
        const std::vector<BYTE> portable(ScanBuffer, ScanBuffer + EntropyState.BytePosition);
        const uint32_t portableBits = EntropyState.BitCount;
        for (const EncoderKernels* kernels : VectorKernelSets()) {
            SelectKernels(*kernels);
            ASSERT_TRUE(
                EncodeScan(picture.pixels.data(), picture.width, picture.height, ScanBufferSize));
            EXPECT_EQ(EntropyState.BitCount, portableBits);
            // Must stop the test on a mismatch: the memcmp below reads portable.size() bytes and
            // means something only for equal lengths.
            ASSERT_EQ(EntropyState.BytePosition, portable.size());
            EXPECT_EQ(0, std::memcmp(ScanBuffer, portable.data(), portable.size()));
        }
    }
    SelectKernels(FastestKernels);
}

} // namespace
