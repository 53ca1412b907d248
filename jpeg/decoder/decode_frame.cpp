#include "jpeg/decoder/decode_frame.h"

#include <algorithm>
#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/any_layout_decoder.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/entropy_decoder.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/decoder/inverse_dct.h"
#include "jpeg/decoder/marker_parser.h"
#include "jpeg/frame_geometry.h"

namespace {

DecodeLimits Limits = DefaultDecodeLimits;

void ResetEntropyDecoder() {
    std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
    EntropyState.BytePosition = 0;
    EntropyState.BitCount = 0;
}

// The designed layout: the marker parser takes over what the header reader read, then 16 x 8
// MCUs of four blocks.
void DecodeDesignedLayout(const uint8_t* start, const uint8_t* end, uint8_t* bitmap) {
    ParseMarkers(start, end);
    if (DecodeStatus == 0) {
        return;
    }
    ResetEntropyDecoder();
    const uint32_t rowBytes = 3 * FrameWidth;
    // MCU rows from the top of the picture down; the bitmap holds the bottom row first.
    for (uint32_t mcuRow = 0; mcuRow < FrameHeight / 8; ++mcuRow) {
        uint8_t* topRow = bitmap + (FrameHeight - 1 - 8 * mcuRow) * rowBytes;
        for (uint32_t mcu = 0; mcu < FrameWidth / 16; ++mcu, topRow += 48) {
            DecodeMcu();
            if (DecodeStatus == 0) {
                return;
            }
            InverseDct();
            ConvertMcuColours(topRow, rowBytes);
        }
    }
}

} // namespace

void SetDecodeLimits(const DecodeLimits& limits) {
    Limits = {std::min(limits.maxWidth, LargestDecodeLimits.maxWidth),
              std::min(limits.maxHeight, LargestDecodeLimits.maxHeight),
              std::min(limits.maxPixelCount, LargestDecodeLimits.maxPixelCount),
              std::min(limits.maxScanBytes, LargestDecodeLimits.maxScanBytes)};
}

const DecodeLimits& CurrentDecodeLimits() {
    return Limits;
}

void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap) {
    DecodeFaultReason = DecodeFault::None;
    if (!ReadFrameHeaders(start, end)) {
        return;
    }
    if (IsDesignedLayout()) {
        DecodeDesignedLayout(start, end, bitmap);
    } else {
        DecodeAnyLayout(start, end, bitmap);
    }
}
