#include "jpeg/decoder/decode_frame.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/any_layout_decoder.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/entropy_decoder.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/decoder/inverse_dct.h"
#include "jpeg/decoder/marker_parser.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/table_set.h"

namespace {

void ResetEntropyDecoder() {
    std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
    EntropyState.BytePosition = 0;
    EntropyState.BitCount = 0;
}

// The designed tables in use agree with the frame's: otherwise a DQT segment of a form that
// the marker parser does not take (16-bit values, three or four tables) or of an earlier frame
// of another layout has changed them.
bool DesignedTablesCurrent() {
    const TableSet* sets[2] = {&LumaTableSet, &ChromaTableSet};
    for (int table = 0; table < 2; ++table) {
        for (int i = 0; i < 64; ++i) {
            if (sets[table]->DequantTable[i] !=
                uint64_t{QuantTables[table].values[i]} * DequantScale[i]) {
                return false;
            }
        }
    }
    return true;
}

// The marker parser took the frame size that the header reader checked: the MCUs tile the
// picture and its pixels fit the bitmap.
bool DesignedGeometryTaken() {
    return FrameWidth == Headers.width && FrameHeight == Headers.height;
}

// The designed layout: the marker parser, then 16 x 8 MCUs of four blocks.
void DecodeDesignedLayout(uint8_t* bitmap) {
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

void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap) {
    DecodeFaultReason = DecodeFault::None;
    if (!ReadFrameHeaders(start, end)) {
        return;
    }
    if (IsDesignedLayout()) {
        ParseMarkers(start, end);
        if (DecodeStatus == 0) {
            return;
        }
        if (DesignedTablesCurrent() && DesignedGeometryTaken()) {
            DecodeDesignedLayout(bitmap);
            return;
        }
    }
    DecodeAnyLayout(start, end, bitmap);
}
