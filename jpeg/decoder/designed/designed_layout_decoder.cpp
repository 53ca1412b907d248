/*
 * Runs the designed path for one frame: header values and the scan copy first, then MCU by MCU
 * through entropy decoding, inverse DCT and colour conversion, with the state between them held in
 * globals.
 */
#include "jpeg/decoder/designed/designed_layout_decoder.h"

#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/designed/entropy_decoder.h"
#include "jpeg/decoder/designed/marker_parser.h"
#include "jpeg/decoder/inverse_dct.h"
#include "jpeg/frame_geometry.h"

namespace {

void ResetEntropyDecoder() {
    std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
    EntropyState.BytePosition = 0;
    // BitBuffer may keep old bits, since only its low BitCount bits count.
    EntropyState.BitCount = 0;
}

} // namespace

void DecodeDesignedLayout(const uint8_t* start, const uint8_t* end, uint8_t* bitmap) {
    ParseMarkers(start, end);
    if (DecodeStatus == 0) {
        return;
    }
    ResetEntropyDecoder();
    const ptrdiff_t rowStep = PixelRowStep();
    // MCU rows from the top of the picture down, in the frame's pixel layout.
    for (uint32_t mcuRow = 0; mcuRow < FrameHeight / 8; ++mcuRow) {
        // IsDesignedLayout admits only multiples of 16 and 8, so no partial MCU is lost: 640 x 480
        // gives 60 rows of 40.
        for (uint32_t mcu = 0; mcu < FrameWidth / 16; ++mcu) {
            DecodeMcu();
            if (DecodeStatus == 0) {
                return;
            }
            InverseDct();
            ConvertMcuColours(PixelAddress(bitmap, 16 * mcu, 8 * mcuRow), rowStep);
        }
    }
}
