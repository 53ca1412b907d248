// libjpeg-turbo as the decoder of the frames whose layout the viewer's own decoder does not
// take: progressive, arithmetic-coded, in several scans, with other sampling factors or
// component counts. It writes the picture the own decoder would have written.
#pragma once
#include <cstdint>

#include "jpeg/pixel_layout.h"

// The largest picture the caller's bitmap takes.
struct PictureLimits {
    uint32_t widest;
    uint32_t tallest;
    uint32_t mostPixels;
};

// Decodes the frame [start, end) into `bitmap` in the layout of the display bitmap (rows of
// width x 3 bytes with nothing between them, bottom row first, each pixel blue, green, red) or
// in the screen's words of `layout`, the same blue, green and red;
// with the accurate inverse DCT and smooth upsampling, as djpeg decodes by default. A picture
// outside `limits` is refused by its header, before a pixel is written. Returns true and sets
// FrameWidth, FrameHeight and FramePixelCount when the frame decoded without an error or a
// warning (a frame with damaged data is not taken); otherwise LibjpegFaultText says why, and the
// geometry stays. The decompressor is made at the first call; nothing else is allocated here
// (libjpeg's working memory for the frame is its own).
bool DecodeWithLibjpeg(const uint8_t* start, const uint8_t* end, uint8_t* bitmap,
                       PictureLimits limits, PixelLayout layout = PixelLayout::BottomUpTriples);

// Why the last frame was refused: its size, its colours, or libjpeg-turbo's own message.
const char* LibjpegFaultText();
