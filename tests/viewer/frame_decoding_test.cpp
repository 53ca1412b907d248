// The receiver's decoding: the own decoder for every frame it takes, libjpeg-turbo for the
// layouts it refuses, and one line on standard error for each change of the reason a frame is
// not shown, naming the source.
#include "viewer/frame_decoding.h"

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/cjpeg_frames.h"
#include "viewer/viewer_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bitmap(LargestBitmapSize);

bool Decoded(const std::vector<uint8_t>& frame) {
    DecodeStatus = 1;
    DecodeReceivedFrame(frame.data(), frame.data() + frame.size(), Bitmap.data());
    return DecodeStatus == 1;
}

bool BitmapHolds(const std::vector<uint8_t>& pixels) {
    return std::equal(pixels.begin(), pixels.end(), Bitmap.begin());
}

// A baseline frame whose scan ends after 200 bytes.
std::vector<uint8_t> CutScan(std::vector<uint8_t> frame) {
    const uint8_t sos[] = {0xFF, 0xDA};
    auto scan = std::search(frame.begin(), frame.end(), sos, sos + 2);
    frame.erase(scan + 200, frame.end());
    frame.insert(frame.end(), {0xFF, 0xD9});
    return frame;
}

TEST(FrameDecoding, OwnDecoderForTheFramesItTakesLibjpegForTheLayoutsItRefuses) {
    std::vector<uint8_t> designed = CjpegFrame(64, 32, "-sample 2x1,1x1,1x1");
    std::vector<uint8_t> progressive = CjpegFrame(48, 40, "-progressive");
    ASSERT_FALSE(designed.empty());
    ASSERT_FALSE(progressive.empty());

    std::vector<uint8_t> own(LargestBitmapSize);
    DecodeStatus = 1;
    DecodeFrame(designed.data(), designed.data() + designed.size(), own.data());
    ASSERT_EQ(DecodeStatus, 1);
    own.resize(64 * 32 * 3);
    ASSERT_TRUE(Decoded(designed));
    EXPECT_TRUE(BitmapHolds(own));
    // djpeg's smooth upsampling gives other pixels: libjpeg-turbo did not decode it.
    EXPECT_FALSE(BitmapHolds(DjpegDecode(designed).pixels));

    ASSERT_TRUE(Decoded(progressive));
    EXPECT_EQ(FrameWidth, 48u);
    EXPECT_EQ(FrameHeight, 40u);
    EXPECT_TRUE(BitmapHolds(DjpegDecode(progressive).pixels));
}

struct Source {
    const char* commandLine; // what ScanCommandLine reads
    const char* name;        // as the lines name it
};

TEST(FrameDecoding, AFrameNotShownIsToldOnceForEachChangeOfReasonNamingTheSource) {
    std::vector<uint8_t> progressive = CjpegFrame(48, 40, "-progressive");
    std::vector<uint8_t> baseline = CjpegFrame(48, 40, "");
    ASSERT_FALSE(progressive.empty());
    ASSERT_FALSE(baseline.empty());
    struct Reason {
        std::vector<uint8_t> frame;
        std::string text;
    };
    // 6000 x 4000 in the frame header of a small frame.
    std::vector<uint8_t> large = WithFrameHeaderByte(
        WithFrameHeaderByte(WithFrameHeaderByte(WithFrameHeaderByte(baseline, 5, 0x0F), 6, 0xA0), 7,
                            0x17),
        8, 0x70);
    const Reason twelveBit{WithFrameHeaderByte(progressive, 4, 12),
                           "Unsupported JPEG data precision 12"};
    const Reason cut{CutScan(baseline), "the scan data ended before the last MCU"};
    const Reason size{large, "size out of range (6000 x 4000)"};
    const Source sources[] = {
        {"", "\\PIPE\\Tepora\\Video"},
        {"/s", "standard input"},
        {"/h/a10.1.2.3/p8080", "http://10.1.2.3:8080/"},
        {"http://me:secret@cam.local/video.cgi?user=me", "http://cam.local/video.cgi"},
    };
    // The reason told last carries over from one source to the next, as from frame to frame:
    // each source begins with another reason than the one before ended with.
    const Reason* pairs[][2] = {
        {&twelveBit, &cut}, {&cut, &size}, {&size, &twelveBit}, {&twelveBit, &size}};
    for (size_t index = 0; index < std::size(sources); ++index) {
        const Source& source = sources[index];
        SCOPED_TRACE(source.name);
        char program[] = "kelvano";
        std::string line = source.commandLine;
        char* arguments[] = {program, line.data(), nullptr};
        ScanCommandLine(line.empty() ? 1 : 2, arguments);
        const Reason& first = *pairs[index][0];
        const Reason& second = *pairs[index][1];

        FrameWidth = 320, FrameHeight = 240;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Decoded(first.frame));
        EXPECT_FALSE(Decoded(first.frame));
        EXPECT_FALSE(Decoded(second.frame));
        EXPECT_FALSE(Decoded(first.frame));
        EXPECT_TRUE(Decoded(progressive));
        EXPECT_FALSE(Decoded(first.frame));
        const std::string prefix = "kelvano: " + std::string(source.name) + ": frame not shown: ";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), prefix + first.text + "\n" + prefix +
                                                              second.text + "\n" + prefix +
                                                              first.text + "\n");
        // The picture of the frame shown last stays the frame's geometry.
        EXPECT_EQ(FrameWidth, 48u);
        EXPECT_EQ(FrameHeight, 40u);
    }
}

TEST(FrameDecoding, LibjpegTurboKeepsTheSizeLimitsOfTheSource) {
    // A progressive frame whose header says 2592 x 1944, more than the designed sources take
    // and within a camera URL's sizes; its scan is that of a small picture.
    std::vector<uint8_t> progressive = CjpegFrame(48, 40, "-progressive");
    std::vector<uint8_t> large = WithFrameHeaderByte(
        WithFrameHeaderByte(WithFrameHeaderByte(WithFrameHeaderByte(progressive, 5, 0x07), 6, 0x98),
                            7, 0x0A),
        8, 0x20);
    testing::internal::CaptureStderr();
    SetDecodeLimits(DefaultDecodeLimits);
    EXPECT_FALSE(Decoded(large));
    SetDecodeLimits(LargestDecodeLimits);
    EXPECT_FALSE(Decoded(large));
    SetDecodeLimits(DefaultDecodeLimits);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("frame not shown: size out of range (2592 x 1944)\n"), std::string::npos)
        << told;
    EXPECT_NE(told.find("frame not shown: Corrupt JPEG data"), std::string::npos) << told;
}

} // namespace
