// ConvertPicture. libswscale's fast converters write whole groups of pixels, past the end of a
// row whose width is not a multiple of the group: into the row after it, or past the picture.
// So they write top-down into rows with room behind each (which is also their fastest layout),
// and the rows are then copied into the bitmap bottom row first, or spread into the screen's words
// top row first.
#include "media/picture_conversion.h"

#include <cstring>

#include "common/pel_words.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Room behind each row of the converter's output, more than its widest group of pixels.
constexpr size_t RowSlack = 128;
constexpr size_t RowAlignment = 64;
// The size, format and colour details the converter was made for.
SwsContext* Converter;
int ConverterFormat = AV_PIX_FMT_NONE;
int ConverterWidth, ConverterHeight;
int ConverterMatrix = -1;
int ConverterFullRange = -1;

// The "J" formats are full range by their name, whatever the picture says.
bool IsFullRange(const AVFrame& picture) {
    switch (picture.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return picture.color_range == AVCOL_RANGE_JPEG;
    }
}

// The converter for the picture's size and format; false when libswscale cannot make one.
bool MatchConverter(const AVFrame& picture) {
    if (Converter == nullptr || picture.format != ConverterFormat ||
        picture.width != ConverterWidth || picture.height != ConverterHeight) {
        Converter = sws_getCachedContext(Converter, picture.width, picture.height,
                                         static_cast<AVPixelFormat>(picture.format), picture.width,
                                         picture.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        ConverterFormat = Converter != nullptr ? picture.format : AV_PIX_FMT_NONE;
        ConverterWidth = picture.width;
        ConverterHeight = picture.height;
        ConverterMatrix = -1;
    }
    return Converter != nullptr;
}

// The matrix and range, set again only when they change.
void MatchColourDetails(const AVFrame& picture) {
    int matrix = picture.colorspace;
    int fullRange = IsFullRange(picture) ? 1 : 0;
    if (matrix == ConverterMatrix && fullRange == ConverterFullRange) {
        return;
    }
    const int* coefficients = sws_getCoefficients(matrix);
    // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point; the output is full range.
    sws_setColorspaceDetails(Converter, coefficients, fullRange, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    ConverterMatrix = matrix;
    ConverterFullRange = fullRange;
}

// The converter's rows: grown when a larger picture comes, never made smaller, and never
// released: the process may end while the receiver thread converts into them.
uint8_t* Rows;
size_t RowsSize;

uint8_t* RowsFor(size_t stride, int height) {
    size_t needed = stride * static_cast<size_t>(height);
    if (needed > RowsSize) {
        delete[] Rows;
        Rows = new uint8_t[needed];
        RowsSize = needed;
    }
    return Rows;
}

void CopyRows(const uint8_t* rows, size_t stride, int width, int height, BYTE* bitmap,
              PixelLayout layout) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (layout == PixelLayout::TopDownWords) {
        auto* words = reinterpret_cast<uint32_t*>(bitmap);
        for (int y = 0; y < height; ++y) {
            SpreadPelsIntoWords(rows + static_cast<size_t>(y) * stride,
                                words + static_cast<size_t>(y) * static_cast<size_t>(width), width);
        }
        FinishPelWords();
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(bitmap + static_cast<size_t>(height - 1 - y) * rowBytes,
                    rows + static_cast<size_t>(y) * stride, rowBytes);
    }
}

} // namespace

bool ConvertPicture(const AVFrame& picture, BYTE* bitmap, ULONG capacity, PixelLayout layout) {
    if (picture.width <= 0 || picture.height <= 0 ||
        uint64_t{static_cast<uint32_t>(picture.width)} * static_cast<uint32_t>(picture.height) *
                PixelBytes(layout) >
            capacity ||
        !MatchConverter(picture)) {
        return false;
    }
    MatchColourDetails(picture);
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    const size_t stride = (rowBytes + RowSlack + RowAlignment - 1) / RowAlignment * RowAlignment;
    uint8_t* rows = RowsFor(stride, picture.height);
    uint8_t* target[4] = {rows, nullptr, nullptr, nullptr};
    int targetStride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(Converter, picture.data, picture.linesize, 0, picture.height, target,
                  targetStride) != picture.height) {
        return false;
    }
    CopyRows(rows, stride, picture.width, picture.height, bitmap, layout);
    return true;
}
