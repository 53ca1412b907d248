// The libjpeg-turbo fallback: the layouts the own decoder refuses, decoded into the display
// layout exactly as djpeg decodes them; what it refuses, refused before a pixel is written.
#include "jpeg/fallback/libjpeg_decoder.h"

#include "jpeg/frame_geometry.h"
#include "tests/jpeg/cjpeg_frames.h"
#include "tests/jpeg/pixel_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Width, height and pixel count, in that order, as the refusal cases below show.
constexpr PictureLimits BitmapLimits = {4096, 65535, MaxFramePixelCount};

// One buffer shared by all tests. The 0x5A filling shows which bytes a decode wrote, but only if a
// test refills it first, since earlier pictures stay in it.
std::vector<uint8_t> Bitmap(LargestBitmapSize, 0x5A);

// Decodes into the shared Bitmap in the default pixel layout, so each call overwrites the picture
// of the one before.
bool Decode(const std::vector<uint8_t>& frame, PictureLimits limits = BitmapLimits) {
    return DecodeWithLibjpeg(frame.data(), frame.data() + frame.size(), Bitmap.data(), limits);
}

// Checks the whole buffer, not just the picture's area, and means something only after a fresh
// fill with 0x5A.
bool BitmapUntouched() {
    return std::all_of(Bitmap.begin(), Bitmap.end(), [](uint8_t byte) { return byte == 0x5A; });
}

// A picture size and the cjpeg options that give the frame its coding and sampling.
struct Layout {
    const char* name;
    int width, height;
    const char* options;
};

TEST(LibjpegDecoder, DecodesWhatTheOwnDecoderRefusesAsDjpegDoes) {
    const Layout layouts[] = {
        {"progressive 4:2:0", 320, 240, "-progressive"},
        {"progressive 4:2:2 with restart markers", 96, 64,
         "-progressive -sample 2x1,1x1,1x1 -restart 1"},
        {"progressive greyscale", 64, 48, "-progressive -grayscale"},
        {"arithmetic-coded", 80, 64, "-arithmetic"},
        {"4:1:1 sampling", 128, 32, "-sample 4x1,1x1,1x1"},
        // Rows of 51 bytes, and no whole MCU either way.
        {"progressive 17 x 9", 17, 9, "-progressive -sample 2x2,1x1,1x1"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> frame = CjpegFrame(layout.width, layout.height, layout.options);
        ASSERT_FALSE(frame.empty());
        DjpegPicture expected = DjpegDecode(frame);
        ASSERT_TRUE(expected.decoded);
        // Without the refill, pixels of the previous layout could pass for decoded ones, and the
        // byte behind a smaller picture would no longer be 0x5A.
        std::fill(Bitmap.begin(), Bitmap.end(), 0x5A);
        ASSERT_TRUE(Decode(frame)) << LibjpegFaultText();
        EXPECT_EQ(FrameWidth, uint32_t(layout.width));
        EXPECT_EQ(FrameHeight, uint32_t(layout.height));
        EXPECT_EQ(FramePixelCount, uint32_t(layout.width * layout.height));
        const size_t bytes = expected.pixels.size();
        // Bitmap is far larger than the picture, so the comparison runs over the length of djpeg's
        // output.
        EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), Bitmap.begin()));
        EXPECT_EQ(Bitmap[bytes], 0x5A) << "a byte behind the picture";
    }
}

// The screen's words, top row first, hold the blue, green and red of the display layout.
TEST(LibjpegDecoder, GivesTheSamePixelsAsTheScreensWords) {
    // Each frame is decoded twice, first into Bitmap in the default layout and then into words,
    // and the two results are compared pixel by pixel.
    const Layout layouts[] = {
        {"progressive 4:2:0", 320, 240, "-progressive"},
        {"arithmetic-coded greyscale", 80, 64, "-arithmetic -grayscale"},
        {"progressive 17 x 9", 17, 9, "-progressive -sample 2x2,1x1,1x1"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<uint8_t> frame = CjpegFrame(layout.width, layout.height, layout.options);
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(Decode(frame)) << LibjpegFaultText();
        const size_t pixels = size_t(layout.width) * layout.height;
        // Four bytes a pixel and 16 guard bytes behind them: 17 x 9 makes 153 pixels, so 612 bytes
        // and then the guard.
        std::vector<uint8_t> words(pixels * 4 + 16, 0x5A);
        ASSERT_TRUE(DecodeWithLibjpeg(frame.data(), frame.data() + frame.size(), words.data(),
                                      BitmapLimits, PixelLayout::TopDownWords))
            << LibjpegFaultText();
        // Receives the index of a differing pixel, which the message splits into column and row:
        // at width 17, index 20 is column 3 of row 1.
        size_t differing = 0;
        ASSERT_TRUE(WordsMatchBitmap(words.data(), Bitmap.data(), layout.width, layout.height,
                                     false, &differing))
            << "pixel " << differing % layout.width << ", " << differing / layout.width;
        // All 16 guard bytes must still hold 0x5A, so a write just past the last word is noticed.
        EXPECT_EQ(std::count(words.begin() + long(pixels * 4), words.end(), 0x5A), 16);
    }
}

TEST(LibjpegDecoder, SeveralScansOfOneComponentEachDecodeAsDjpegDoes) {
    const std::string script = ScratchFile("scans.txt");
    // The script asks cjpeg for three scans, one for each component, instead of one interleaved
    // scan. The doubled backslashes leave \n for the shell's printf to turn into line ends, and
    // the file must exist before CjpegFrame runs.
    ASSERT_EQ(std::system(("printf '0;\\n1;\\n2;\\n' > " + script).c_str()), 0);
    std::vector<uint8_t> frame = CjpegFrame(64, 32, "-scans " + script);
    ASSERT_FALSE(frame.empty());
    ASSERT_TRUE(Decode(frame)) << LibjpegFaultText();
    DjpegPicture expected = DjpegDecode(frame);
    ASSERT_TRUE(expected.decoded);
    EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), Bitmap.begin()));
}

// One frame that must be refused, the limits it is decoded under and the exact fault text
// expected.
struct Refusal {
    const char* name;
    std::vector<uint8_t> frame;
    PictureLimits limits;
    const char* reason;
    bool untouched; // refused by the header; a damaged scan is decoded up to the damage
};

TEST(LibjpegDecoder, RefusesWithItsReasonAndLeavesBitmapAndGeometry) {
    std::vector<uint8_t> progressive = CjpegFrame(320, 240, "-progressive");
    // Keeps the first 2000 bytes and closes them with an EOI, so the data runs out at a proper
    // marker. libjpeg itself only warns about this and fills in the rest; the expected result here
    // is a refusal.
    std::vector<uint8_t> damaged(progressive.begin(), progressive.begin() + 2000);
    damaged.insert(damaged.end(), {0xFF, 0xD9});
    // Each size case breaks one limit alone: 320 exceeds 256 in width, 240 exceeds 200 in height,
    // and 76800 pixels exceed 76799. The 12-bit case changes the precision byte, which stands at
    // offset 4 of the frame header behind the marker and the length.
    const Refusal refusals[] = {
        // clang-format off
        {"a picture wider than the limit", progressive, {256, 4096, 320 * 240},
         "size out of range (320 x 240)", true},
        {"a picture taller than the limit", progressive, {4096, 200, 320 * 240},
         "size out of range (320 x 240)", true},
        {"more pixels than the limit", progressive, {4096, 4096, 320 * 240 - 1},
         "size out of range (320 x 240)", true},
        // clang-format on
        {"12-bit samples", WithFrameHeaderByte(progressive, 4, 12), BitmapLimits,
         "Unsupported JPEG data precision 12", true},
        {"data cut short", damaged, BitmapLimits,
         "Corrupt JPEG data: premature end of data segment", false},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // These values differ from the frame's 320 x 240, so a refusal that stored the new
        // geometry would show up below.
        FrameWidth = 640, FrameHeight = 480, FramePixelCount = 640 * 480;
        std::fill(Bitmap.begin(), Bitmap.end(), 0x5A);
        EXPECT_FALSE(Decode(refusal.frame, refusal.limits));
        EXPECT_STREQ(LibjpegFaultText(), refusal.reason);
        EXPECT_EQ(FrameWidth, 640u);
        EXPECT_EQ(FrameHeight, 480u);
        EXPECT_EQ(FramePixelCount, 640u * 480u);
        // The damaged frame is exempt because rows decoded before the damage may already be in the
        // bitmap; its geometry must still be the old one.
        if (refusal.untouched) {
            EXPECT_TRUE(BitmapUntouched());
        }
        // The next good frame decodes, whatever state the refusal left the library in.
        ASSERT_TRUE(Decode(progressive)) << LibjpegFaultText();
        // Shows that the good decode did store its geometry, so the unchanged values above come
        // from the refusal.
        EXPECT_EQ(FrameWidth, 320u);
    }
}

// The picture is only 32 x 16, well within BitmapLimits, so its four-colour layout is what gets it
// refused.
TEST(LibjpegDecoder, RefusesCmykPictures) {
    std::vector<uint8_t> frame =
        CommandOutput("convert -size 32x16 gradient:red-blue -colorspace CMYK jpg:-");
    // An empty result means that the convert command gave no picture; stopping here keeps that
    // apart from a decoder fault.
    ASSERT_FALSE(frame.empty());
    std::fill(Bitmap.begin(), Bitmap.end(), 0x5A);
    EXPECT_FALSE(Decode(frame));
    EXPECT_STREQ(LibjpegFaultText(), "unsupported layout: CMYK colours");
    EXPECT_TRUE(BitmapUntouched());
}

} // namespace
