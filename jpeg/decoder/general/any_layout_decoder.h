// The decoder's general path: every layout that ReadFrameHeaders takes, with the frame's own
// tables, at any size; the inverse DCT and colour arithmetic of the designed layout.
#pragma once
#include <cstdint>

// Decodes the scan that ReadFrameHeaders found in [start, end) into `bitmap` (rows of
// FrameWidth x 3 bytes, bottom row first, B G R) and sets the frame geometry. Partial MCUs at
// the right and the bottom are cut off: nothing is written outside the picture. Stops at the
// first fault, with DecodeStatus 0 and the reason recorded.
void DecodeAnyLayout(const uint8_t* start, const uint8_t* end, uint8_t* bitmap);
