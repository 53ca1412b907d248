/*
 * Holds the shared frame size, whose three values must change together.
 */
#include "jpeg/frame_geometry.h"

uint32_t FrameWidth = 640;
uint32_t FrameHeight = 480;
uint32_t FramePixelCount = 640 * 480;
