// Y Cb Cr to blue, green, red for the 16 x 8 pixels of one MCU.
#pragma once
#include <cstdint>

// Converts the samples the inverse DCT left in BlockBuffer and writes the MCU's pixels:
// its top row at `topRow`, each further row `rowBytes` bytes lower in memory (the bitmap is
// stored bottom row first). Each chrominance sample serves two neighbouring pixels.
void ConvertMcuColours(uint8_t* topRow, uint32_t rowBytes);
