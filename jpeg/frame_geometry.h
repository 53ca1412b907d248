// The size of the picture the decoder last read from a frame header (640 x 480 before the
// first), and the largest pictures the coders take.
#pragma once
#include <cstdint>

// The most pixels a picture of the designed sources has: 1920 x 1080.
inline constexpr uint32_t MaxFramePixelCount = 1920 * 1080;
// The most pixels any picture has: 4096 x 2160.
inline constexpr uint32_t LargestFramePixelCount = 4096 * 2160;
// The bytes of the largest picture as a 24-bit bitmap, three bytes a pixel.
inline constexpr uint32_t LargestBitmapSize = 3 * LargestFramePixelCount;

extern uint32_t FrameWidth;
extern uint32_t FrameHeight;
extern uint32_t FramePixelCount; // FrameWidth x FrameHeight
