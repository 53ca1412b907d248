/*
 * Moves the headers already read into the globals the designed decoder works from, then copies the
 * scan behind them.
 */
#include "jpeg/decoder/designed/marker_parser.h"

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/designed/entropy_decoder.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/decoder/scan_copy.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/table_set.h"

namespace {

// Quantiser x DequantScale in natural order; the designed layout's values are 8-bit, so the
// products stay below 2^31.
void TakeQuantTable(const QuantDefinition& table, TableSet* set) {
    for (int i = 0; i < 64; ++i) {
        // The values are already in natural order, as TakeQuantTables undid the zig-zag when
        // storing them.
        set->DequantTable[i] = table.values[i] * DequantScale[i];
    }
}

} // namespace

void ParseMarkers(const uint8_t* start, const uint8_t* end) {
    FrameWidth = LastFrameHeaders.width;
    FrameHeight = LastFrameHeaders.height;
    FramePixelCount = FrameWidth * FrameHeight;
    TakeQuantTable(QuantTables[0], &LumaTableSet);
    TakeQuantTable(QuantTables[1], &ChromaTableSet);
    // Must follow both TakeQuantTable calls, or the zig-zag copy would miss this frame's
    // multipliers.
    TakeDequantTables();
    RestartInterval = LastFrameHeaders.restartInterval;
    // Without a DRI segment the interval is 0, and RestartDue returns before it touches the
    // countdown.
    if (LastFrameHeaders.restartDefined) {
        RestartCountdown = RestartInterval;
    }
    CopyScan(start + LastFrameHeaders.scanStart, end);
}
