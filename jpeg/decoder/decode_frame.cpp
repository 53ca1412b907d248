/*
 * Holds the decode limits and leads each frame through its headers to one of two decoders. The
 * limits outlast a frame; the fault reason and pixel layout are set anew for each.
 */
#include "jpeg/decoder/decode_frame.h"

#include <algorithm>

#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/designed/designed_layout_decoder.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/decoder/general/any_layout_decoder.h"

namespace {

DecodeLimits Limits = DefaultDecodeLimits;

} // namespace

void SetDecodeLimits(const DecodeLimits& limits) {
    // A request for 8000 pixels across becomes 4096, while a height of 65535 stays as given.
    Limits = {std::min(limits.maxWidth, LargestDecodeLimits.maxWidth),
              limits.maxHeight, // the pixel count bounds the buffers
              std::min(limits.maxPixelCount, LargestDecodeLimits.maxPixelCount),
              std::min(limits.maxScanBytes, LargestDecodeLimits.maxScanBytes)};
}

const DecodeLimits& CurrentDecodeLimits() {
    return Limits;
}

void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap, PixelLayout layout) {
    // Must come first: RecordDecodeFault keeps an existing reason, so a stale one would hide this
    // frame's.
    DecodeFaultReason = DecodeFault::None;
    SetPixelLayout(layout);
    if (!ReadFrameHeaders(start, end)) {
        return;
    }
    if (IsDesignedLayout()) {
        DecodeDesignedLayout(start, end, bitmap);
    } else {
        DecodeAnyLayout(start, end, bitmap);
    }
}
