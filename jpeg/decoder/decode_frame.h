// The JPEG decoder's entry point: one received frame into a 24-bit bottom-up bitmap.
#pragma once
#include <cstdint>

// Decodes the frame [start, end) (baseline, Y Cb Cr 4:2:2, Annex K Huffman tables) into
// `bitmap`, which has room for DisplayBitmapSize bytes: rows of FrameWidth x 3 bytes, bottom row
// first, each pixel blue, green, red. Sets FrameWidth, FrameHeight and FramePixelCount from the
// frame header. The caller sets DecodeStatus to 1 first; it is still 1 afterwards only when the
// frame decoded without a fault, and only then does `bitmap` hold the whole picture. A frame
// outside the supported sizes writes no pixel. Never reads outside [start, end) nor writes
// outside the bitmap.
void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap);
