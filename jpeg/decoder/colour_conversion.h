// Y Cb Cr to blue, green, red: the 16 x 8 pixels of one MCU of the designed layout, or one
// pixel row of an MCU of any layout.
#pragma once
#include <cstdint>

// Converts the samples the inverse DCT left in BlockBuffer and writes the MCU's pixels:
// its top row at `topRow`, each further row `rowBytes` bytes lower in memory (the bitmap is
// stored bottom row first). Each chrominance sample serves two neighbouring pixels.
void ConvertMcuColours(uint8_t* topRow, uint32_t rowBytes);

// One row of samples of a component across an MCU: `samples` points at the row's first sample
// in the component's leftmost block; the blocks of the row follow 64 samples apart. Each sample
// serves `ratio` (1 or 2) neighbouring pixels.
struct SampleRow {
    const int32_t* samples;
    uint32_t ratio;
};

// Converts the first `count` pixels of a row of Y (rows[0]), Cb and Cr samples, written as
// B, G, R triples from `pixels` on; nothing is written past them. The arithmetic of the
// designed layout's conversion, pixel by pixel.
void ConvertColourRow(const SampleRow (&rows)[3], uint32_t count, uint8_t* pixels);

// The same for a greyscale row: blue, green and red all the luminance.
void ConvertGreyRow(const int32_t* samples, uint32_t count, uint8_t* pixels);
