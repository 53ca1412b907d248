// The moving test picture: colour bars, a scrolling grey ramp and the frame number in large
// digits, so that a screenshot shows which frame is on screen and that the picture moves.
#pragma once
#include <cstdint>

#include "tools/camserver/options.h"

// Fills `rgb` (size.width x size.height pixels, 3 bytes each, top row first) with the picture
// of frame `frameNumber`.
void DrawTestPattern(FrameSize size, uint32_t frameNumber, uint8_t* rgb);
