// The JPEG decoder's entry point: one received frame into a 24-bit bottom-up bitmap.
#pragma once
#include <cstdint>

// Decodes the frame [start, end) into `bitmap`, which has room for DisplayBitmapSize bytes:
// rows of FrameWidth x 3 bytes with nothing between them, bottom row first, each pixel blue,
// green, red. Takes sequential Huffman-coded frames of 8-bit samples: greyscale, or Y Cb Cr in
// one scan with sampling ratios of 1 or 2, the frame's own tables, any size the bitmap holds.
// The designed layout (4:2:2 with the Annex K tables, sizes of whole 16 x 8 MCUs) takes its own
// path, every other one the general path; the choice is made once, from the headers. Sets
// FrameWidth, FrameHeight and FramePixelCount from the frame header. The caller sets
// DecodeStatus to 1 first; it is still 1 afterwards only when the frame decoded without a fault,
// and only then does `bitmap` hold the whole picture; otherwise DecodeFaultReason says why. A
// frame refused by its headers writes no pixel. Never reads outside [start, end) nor writes
// outside the picture's FramePixelCount x 3 bytes of the bitmap. Allocates nothing.
void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap);
