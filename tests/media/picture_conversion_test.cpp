// ConvertPicture against the colour equations: odd and even sizes, 4:2:0, 4:2:2 and 4:4:4,
// limited and full range, both matrices. The luma differs from pixel to pixel, so that a row
// out of place, a stride off by a byte or a picture upside down shows; the chroma is split into
// four quarters of clearly different colour, so that chroma read at the wrong place or with the
// wrong subsampling shows too.
#include "media/picture_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "tests/jpeg/pixel_words.h"

namespace {

struct ConversionCase {
    int width, height;
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace matrix;
};

const ConversionCase Cases[] = {
    {33, 17, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
    {32, 16, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
    {17, 9, AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
    {40, 30, AV_PIX_FMT_YUV422P, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M},
    // The "J" formats are full range even when the picture does not say so.
    {21, 13, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
    {15, 7, AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
    {1, 1, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
    {1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
    {35, 19, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
};

bool IsFull(const ConversionCase& c) {
    return c.range == AVCOL_RANGE_JPEG || c.format == AV_PIX_FMT_YUVJ420P;
}

// Samples of a picture of the case, written into the frame's planes and read back by the model.
struct Samples {
    int chromaWidth, chromaHeight, shiftX, shiftY;
    int Luma(int x, int y, bool full) const {
        int span = full ? 256 : 220;
        return (full ? 0 : 16) + (x * 37 + y * 91 + x * y) % span;
    }
    // Four quarters: blue-ish left, red-ish right; the bottom half changes red-difference.
    int Blue(int cx) const { return cx < (chromaWidth + 1) / 2 ? 200 : 70; }
    int Red(int cy) const { return cy < (chromaHeight + 1) / 2 ? 60 : 190; }
    // Whether the pixel's chroma and its neighbours' lie in one quarter, so that any
    // interpolation between chroma samples gives that quarter's value.
    bool InsideQuarter(int x, int y) const {
        int cx = x >> shiftX, cy = y >> shiftY;
        int splitX = (chromaWidth + 1) / 2, splitY = (chromaHeight + 1) / 2;
        return std::abs(cx - splitX) >= 2 && std::abs(cx + 1 - splitX) >= 2 &&
               std::abs(cy - splitY) >= 2 && std::abs(cy + 1 - splitY) >= 2;
    }
};

Samples FillPicture(AVFrame* frame, const ConversionCase& c) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(c.format);
    Samples samples{AV_CEIL_RSHIFT(c.width, layout->log2_chroma_w),
                    AV_CEIL_RSHIFT(c.height, layout->log2_chroma_h), layout->log2_chroma_w,
                    layout->log2_chroma_h};
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>(samples.Luma(x, y, IsFull(c)));
        }
    }
    for (int cy = 0; cy < samples.chromaHeight; ++cy) {
        for (int cx = 0; cx < samples.chromaWidth; ++cx) {
            auto blue = static_cast<uint8_t>(samples.Blue(cx));
            auto red = static_cast<uint8_t>(samples.Red(cy));
            if (c.format == AV_PIX_FMT_NV12) {
                frame->data[1][cy * frame->linesize[1] + 2 * cx] = blue;
                frame->data[1][cy * frame->linesize[1] + 2 * cx + 1] = red;
            } else {
                frame->data[1][cy * frame->linesize[1] + cx] = blue;
                frame->data[2][cy * frame->linesize[2] + cx] = red;
            }
        }
    }
    return samples;
}

// Blue, green, red by the YCbCr equations of the case's matrix and range.
void ExpectedColour(int luma, int blue, int red, const ConversionCase& c, double bgr[3]) {
    bool bt709 = c.matrix == AVCOL_SPC_BT709;
    double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    double y = IsFull(c) ? luma : (luma - 16) * 255.0 / 219;
    double cb = (blue - 128) * (IsFull(c) ? 1.0 : 255.0 / 224);
    double cr = (red - 128) * (IsFull(c) ? 1.0 : 255.0 / 224);
    double rgb[3] = {y + 2 * (1 - kr) * cr,
                     y - (2 * kb * (1 - kb) * cb + 2 * kr * (1 - kr) * cr) / kg,
                     y + 2 * (1 - kb) * cb};
    for (int index = 0; index < 3; ++index) {
        bgr[2 - index] = std::fmin(255, std::fmax(0, rgb[index]));
    }
}

// A picture of the case's size, format, range and matrix with room for its samples; null when
// FFmpeg gave no room.
AVFrame* PictureOf(const ConversionCase& c) {
    AVFrame* frame = av_frame_alloc();
    frame->width = c.width;
    frame->height = c.height;
    frame->format = c.format;
    frame->color_range = c.range;
    frame->colorspace = c.matrix;
    if (av_frame_get_buffer(frame, 0) != 0) {
        av_frame_free(&frame);
    }
    return frame;
}

TEST(PictureConversion, GivesTheColoursOfTheEquationsBottomRowFirst) {
    for (const ConversionCase& c : Cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " " << av_get_pix_fmt_name(c.format)
                     << " range " << c.range << " matrix " << c.matrix);
        AVFrame* frame = PictureOf(c);
        ASSERT_NE(frame, nullptr);
        Samples samples = FillPicture(frame, c);
        // Bytes behind the picture must stay as they are.
        const size_t pictureBytes = size_t(c.width) * c.height * 3;
        std::vector<BYTE> bitmap(pictureBytes + 64, 0xA5);
        ASSERT_TRUE(ConvertPicture(*frame, bitmap.data(), static_cast<ULONG>(pictureBytes)));
        for (size_t index = pictureBytes; index < bitmap.size(); ++index) {
            ASSERT_EQ(bitmap[index], 0xA5) << "written behind the picture at " << index;
        }
        double worst = 0, total = 0;
        long compared = 0;
        for (int y = 0; y < c.height; ++y) {
            const BYTE* row = bitmap.data() + size_t(c.height - 1 - y) * c.width * 3;
            for (int x = 0; x < c.width; ++x) {
                if (c.width > 8 && !samples.InsideQuarter(x, y)) {
                    continue;
                }
                double bgr[3];
                ExpectedColour(samples.Luma(x, y, IsFull(c)), samples.Blue(x >> samples.shiftX),
                               samples.Red(y >> samples.shiftY), c, bgr);
                for (int channel = 0; channel < 3; ++channel) {
                    double difference = std::fabs(row[3 * x + channel] - bgr[channel]);
                    worst = std::fmax(worst, difference);
                    total += difference;
                    ++compared;
                }
            }
        }
        ASSERT_GT(compared, 0);
        EXPECT_LE(worst, 3.5);
        EXPECT_LT(total / compared, 1.0);
        av_frame_free(&frame);
    }
}

// The screen's words hold the bitmap's blue, green and red, top row first, their unused byte 0,
// and nothing behind the picture's words; a picture whose words do not fit is refused.
TEST(PictureConversion, GivesTheBitmapsColoursAsTheScreensWords) {
    for (const ConversionCase& c : Cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " " << av_get_pix_fmt_name(c.format));
        AVFrame* frame = PictureOf(c);
        ASSERT_NE(frame, nullptr);
        FillPicture(frame, c);
        const size_t pixels = size_t(c.width) * c.height;
        std::vector<BYTE> bitmap(pixels * 3);
        ASSERT_TRUE(ConvertPicture(*frame, bitmap.data(), static_cast<ULONG>(bitmap.size())));
        std::vector<BYTE> words(pixels * 4 + 64, 0xA5);
        EXPECT_FALSE(ConvertPicture(*frame, words.data(), static_cast<ULONG>(pixels * 4 - 1),
                                    PixelLayout::TopDownWords));
        ASSERT_TRUE(ConvertPicture(*frame, words.data(), static_cast<ULONG>(pixels * 4),
                                   PixelLayout::TopDownWords));
        size_t differing = 0;
        ASSERT_TRUE(
            WordsMatchBitmap(words.data(), bitmap.data(), c.width, c.height, true, &differing))
            << "pixel " << differing % c.width << ", " << differing / c.width;
        EXPECT_EQ(std::count(words.begin() + long(pixels * 4), words.end(), 0xA5), 64);
        av_frame_free(&frame);
    }
}

TEST(PictureConversion, RefusesAPictureLargerThanTheBitmapAndWritesNothing) {
    AVFrame* frame = av_frame_alloc();
    frame->width = 64;
    frame->height = 48;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    std::vector<BYTE> bitmap(64 * 48 * 3, 0x5A);
    EXPECT_FALSE(ConvertPicture(*frame, bitmap.data(), 64 * 48 * 3 - 1));
    EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0x5A), long(bitmap.size()));
    av_frame_free(&frame);
}

} // namespace
