/*
 * Steps over fill bytes in the unstuffed scan to find the restart marker, and reports where
 * decoding resumes.
 */
#include "jpeg/decoder/restart_marker.h"

#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/markers.h"
#include "jpeg/decoder/scan_copy.h"

RestartCheck TakeRestartMarker(uint32_t position) {
    // Rounds up to whole bytes: positions 9 and 16 both give 2.
    uint32_t pair = (position + 7) / 8;
    for (;;) {
        if (pair + 2 > ScanDataLength) {
            return {RestartMarker::DataEnded, position, 0};
        }
        if (ScanBuffer[pair] != 0xFF || ScanBuffer[pair + 1] != 0xFF) {
            break;
        }
        ++pair;
        position += 8;
    }
    if (ScanBuffer[pair] == 0xFF && (ScanBuffer[pair + 1] & 0xF8) == MarkerRst0) {
        std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
        return {RestartMarker::Taken, 8 * (pair + 2), pair + 2};
    }
    // The fill bytes skipped above stay dropped from `position`.
    return {RestartMarker::Missing, position, pair + 2};
}
