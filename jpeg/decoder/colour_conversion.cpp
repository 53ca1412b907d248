#include "jpeg/decoder/colour_conversion.h"

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"

namespace {

// The chrominance multipliers with 30 fraction bits.
constexpr int64_t CbToBlue = 0x716872B0;   // 1.772
constexpr int64_t CrToRed = 0x59BA5E35;    // 1.402
constexpr int64_t CbToGreen = 0x160663C7;  // 0.34414
constexpr int64_t CrToGreen = 0x2DB47842;  // 0.71414
constexpr uint32_t LevelShift = 0x2000000; // 128 x 2^18

// A sample with 18 fraction bits in pixel units: the level shift added (wrapping), the
// fraction dropped towards minus infinity.
int32_t Luminance(int32_t sample) {
    return static_cast<int32_t>(static_cast<uint32_t>(sample) + LevelShift) >> 18;
}

// The 64-bit product shifted by 30 + 18: in pixel units, rounded towards minus infinity.
int32_t ChromaTerm(int32_t sample, int64_t multiplier) {
    return static_cast<int32_t>((sample * multiplier) >> 48);
}

uint8_t Clamp(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

void WritePixel(uint8_t* pixel, int32_t luminance, int32_t blue, int32_t green, int32_t red) {
    pixel[0] = Clamp(luminance + blue);
    pixel[1] = Clamp(luminance - green);
    pixel[2] = Clamp(luminance + red);
}

} // namespace

void ConvertMcuColours(uint8_t* topRow, uint32_t rowBytes) {
    for (int pair = 0; pair < 64; ++pair) {
        const int row = pair / 8;
        const int column = pair % 8;
        const int luma = 2 * LumaPairMap[pair];
        const int32_t cb = BlockBuffer[128 + pair];
        const int32_t cr = BlockBuffer[192 + pair];
        const int32_t blue = ChromaTerm(cb, CbToBlue);
        const int32_t green = ChromaTerm(cb, CbToGreen) + ChromaTerm(cr, CrToGreen);
        const int32_t red = ChromaTerm(cr, CrToRed);
        uint8_t* pixel = topRow - row * static_cast<intptr_t>(rowBytes) + 6 * column;
        WritePixel(pixel, Luminance(BlockBuffer[luma]), blue, green, red);
        WritePixel(pixel + 3, Luminance(BlockBuffer[luma + 1]), blue, green, red);
    }
}
