// The JPEG decoder's entry point: one received frame into a 24-bit bottom-up bitmap.
#pragma once
#include <cstdint>

#include "jpeg/coder_state.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/pixel_layout.h"

// The largest frames the decoder takes. A frame beyond them is refused by its headers
// (DecodeFault::SizeOutOfRange for its size, ScanTooLarge for its data) and writes no pixel.
struct DecodeLimits {
    uint32_t maxWidth;      // pixels
    uint32_t maxHeight;     // pixels
    uint32_t maxPixelCount; // width x height
    uint32_t maxScanBytes;  // the frame's bytes behind its scan header
};

// What every decoder starts with: pictures of at most 1920 x 1080 pixels (any shape up to 4096
// wide) and a scan of at most 2,073,600 bytes, the frame buffer of the designed sources.
inline constexpr DecodeLimits DefaultDecodeLimits = {4096, 65535, MaxFramePixelCount, 2073600};
// The most the decoder's buffers hold: 4096 pixels wide and high, 8,847,360 pixels
// (4096 x 2160) and 16 MiB of scan, for cameras that send today's picture sizes.
inline constexpr DecodeLimits LargestDecodeLimits = {4096, 4096, LargestFramePixelCount,
                                                     ScanBufferSize};

// The limits for every frame decoded from now on, the width, the pixel count and the scan cut to
// LargestDecodeLimits' (what the buffers hold). Chosen once per source by its caller, on the
// thread that decodes.
void SetDecodeLimits(const DecodeLimits& limits);
const DecodeLimits& CurrentDecodeLimits();

// Decodes the frame [start, end) into `bitmap`, which has room for the picture's FramePixelCount
// x 3 bytes (LargestBitmapSize holds any picture within LargestDecodeLimits): rows of FrameWidth
// x 3 bytes with nothing between them, bottom row first, each pixel blue, green, red. Takes
// sequential Huffman-coded frames of 8-bit samples: greyscale, or Y Cb Cr in one scan with
// sampling ratios of 1 or 2, the frame's own tables, any size within the decode limits. The
// designed layout (4:2:2 with the standard Huffman tables, sizes of whole 16 x 8 MCUs) takes its
// own path, every other one the general path; the choice is made once, from the headers. Sets
// FrameWidth, FrameHeight and FramePixelCount from the frame header. The caller sets
// DecodeStatus to 1 first; it is still 1 afterwards only when the frame decoded without a fault,
// and only then does `bitmap` hold the whole picture; otherwise DecodeFaultReason says why. A
// frame refused by its headers writes no pixel. Never reads outside [start, end) nor writes
// outside the picture's FramePixelCount x 3 bytes of the bitmap. Allocates nothing.
// With PixelLayout::TopDownWords the pixels go into `bitmap` in that layout instead (room for
// FramePixelCount x 4 bytes), each the blue, green and red of the bitmap's layout.
void DecodeFrame(const uint8_t* start, const uint8_t* end, uint8_t* bitmap,
                 PixelLayout layout = PixelLayout::BottomUpTriples);
