// A decoded picture into the display bitmap's layout, with libswscale.
#pragma once
#include "jpeg/pixel_layout.h"
#include "os2/os2types.h"

struct AVFrame;

// Converts `picture` into `bitmap`: rows of width x 3 bytes with nothing between them, the
// bottom row first, each pixel blue, green, red. The picture's own matrix (BT.601 when it names
// none) and range (limited unless it says full) turn its YCbCr into colour. `bitmap` holds
// `capacity` bytes; false, with nothing written, when the picture does not fit or its pixel
// format cannot be converted. The converter is made again only when the size or format changes.
// With PixelLayout::TopDownWords the same blue, green and red go into the screen's words.
bool ConvertPicture(const AVFrame& picture, BYTE* bitmap, ULONG capacity,
                    PixelLayout layout = PixelLayout::BottomUpTriples);
