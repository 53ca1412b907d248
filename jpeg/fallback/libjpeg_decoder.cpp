#include "jpeg/fallback/libjpeg_decoder.h"

#include "jpeg/frame_geometry.h"

#include <turbojpeg.h>

#include <cstdio>

namespace {

// libjpeg-turbo refuses a progressive frame of more scans than any encoder writes, so that a
// hostile frame cannot hold the receiver for long.
constexpr int DecodeFlags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

tjhandle Decompressor;
char FaultText[256];

bool Refuse(const char* text) {
    std::snprintf(FaultText, sizeof FaultText, "%s", text);
    return false;
}

bool RefuseLibjpeg() {
    return Refuse(tjGetErrorStr2(Decompressor));
}

// libjpeg-turbo 2.1 leaves its decompressor inside the header that tjDecompressHeader3 failed
// on, so that every later frame fails as a second start of image; a tjDecompress2 that fails
// ends the frame in the library. It fails on the same header before it writes a pixel.
bool RefuseHeader(const uint8_t* start, unsigned long size, uint8_t* bitmap) {
    Refuse(tjGetErrorStr2(Decompressor));
    tjDecompress2(Decompressor, start, size, bitmap, 1, 3, 1, TJPF_BGR,
                  DecodeFlags | TJFLAG_BOTTOMUP);
    return false;
}

bool WithinLimits(int width, int height, PictureLimits limits) {
    return width >= 1 && height >= 1 && static_cast<uint32_t>(width) <= limits.widest &&
           static_cast<uint32_t>(height) <= limits.tallest &&
           uint64_t(width) * uint64_t(height) <= limits.mostPixels;
}

} // namespace

bool DecodeWithLibjpeg(const uint8_t* start, const uint8_t* end, uint8_t* bitmap,
                       PictureLimits limits, PixelLayout layout) {
    if (Decompressor == nullptr && (Decompressor = tjInitDecompress()) == nullptr) {
        return Refuse("libjpeg-turbo could not be started");
    }
    const auto size = static_cast<unsigned long>(end - start);
    int width, height, subsampling, colours;
    if (tjDecompressHeader3(Decompressor, start, size, &width, &height, &subsampling, &colours) !=
        0) {
        return RefuseHeader(start, size, bitmap);
    }
    if (!WithinLimits(width, height, limits)) {
        std::snprintf(FaultText, sizeof FaultText, "size out of range (%d x %d)", width, height);
        return false;
    }
    if (colours == TJCS_CMYK || colours == TJCS_YCCK) {
        return Refuse("unsupported layout: CMYK colours");
    }
    // The words' unused byte is libjpeg-turbo's to fill; blue, green and red are the triples'.
    const bool words = layout == PixelLayout::TopDownWords;
    if (tjDecompress2(Decompressor, start, size, bitmap, width,
                      static_cast<int>(PixelBytes(layout)) * width, height,
                      words ? TJPF_BGRX : TJPF_BGR,
                      words ? DecodeFlags : DecodeFlags | TJFLAG_BOTTOMUP) != 0) {
        return RefuseLibjpeg();
    }
    FrameWidth = static_cast<uint32_t>(width);
    FrameHeight = static_cast<uint32_t>(height);
    FramePixelCount = FrameWidth * FrameHeight;
    return true;
}

const char* LibjpegFaultText() {
    return FaultText;
}
