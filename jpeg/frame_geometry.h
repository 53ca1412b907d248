// The size of the picture the decoder last read from a frame header (640 x 480 before the first).
#pragma once
#include <cstdint>

#include "common/camera_protocol.h"

// The largest picture the display bitmap holds: 1920 x 1080 pixels of three bytes.
inline constexpr uint32_t MaxFramePixelCount = MaxFrameSize;
inline constexpr uint32_t DisplayBitmapSize = 3 * MaxFramePixelCount;

extern uint32_t FrameWidth;
extern uint32_t FrameHeight;
extern uint32_t FramePixelCount; // FrameWidth x FrameHeight
