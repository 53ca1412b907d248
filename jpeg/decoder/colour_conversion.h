// Y Cb Cr to blue, green, red: the 16 x 8 pixels of one MCU of the designed layout, or one
// pixel row of an MCU of any layout.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jpeg/pixel_layout.h"

// The layout the conversions write the frame in: chosen by the decoder's caller for each
// frame, the bitmap's bottom-up triples unless it asks for another.
void SetPixelLayout(PixelLayout layout);
// Where pixel (x, y) of a picture of FrameWidth x FrameHeight pixels at `picture` lies in that
// layout, y counted from the top; and the step in bytes from a pixel row to the one below it
// (negative for a picture stored bottom row first).
uint8_t* PixelAddress(uint8_t* picture, uint32_t x, uint32_t y);
ptrdiff_t PixelRowStep();

// Converts the samples the inverse DCT left in BlockBuffer and writes the MCU's pixels in the
// frame's layout: its top row at `topRow`, each further row `rowStep` bytes on. Each
// chrominance sample serves two neighbouring pixels.
void ConvertMcuColours(uint8_t* topRow, ptrdiff_t rowStep);

// Where the samples of one component lie in an MCU's blocks: the samples that serve pixel row
// y of the MCU begin at blocks + rowOffsets[y] in the component's leftmost block, the blocks
// of the row following 64 samples apart; each sample serves 1 << shiftAcross pixels across.
struct ComponentSamples {
    const int32_t* blocks;
    uint32_t shiftAcross;
    uint16_t rowOffsets[32];
};

// The samples of a component whose blocks lie in raster order from `blocks` on, `blocksAcross`
// to a row, each sample serving 1 << shiftAcross pixels across and 1 << shiftDown down (1 or 2
// each), in an MCU of `mcuHeight` pixel rows (at most 32).
ComponentSamples SamplesOf(const int32_t* blocks, uint32_t blocksAcross, uint32_t shiftAcross,
                           uint32_t shiftDown, uint32_t mcuHeight);

// The layouts whose whole MCUs have conversions of their own: three components sampled 1 x 1
// (4:4:4), or Y 2 x 2 and Cb and Cr 1 x 1 (4:2:0), their blocks as SamplesOf describes them.
enum class McuShape { Other, OneBlockEach, ChromaHalvedBothWays };

// Converts the top-left `width` x `height` pixels of an MCU of Y (components[0]), Cb and Cr
// samples, or of Y alone when `componentCount` is 1 (blue, green and red all the luminance):
// its top row at `topRow` in the frame's layout, each further row `rowStep` bytes on.
// Nothing is written beside those pixels. The arithmetic of the designed layout's conversion,
// pixel by pixel, each sample repeated over the pixels it covers.
void ConvertMcuPixels(const ComponentSamples (&components)[3], int componentCount, McuShape shape,
                      uint32_t width, uint32_t height, uint8_t* topRow, ptrdiff_t rowStep);
