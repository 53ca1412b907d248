// Colour conversion of the encoder: blue-green-red pixels to the Y, Cb and Cr samples of one
// 16 x 8 MCU, as fixed-point numbers with 17 fraction bits (luma level-shifted by 128, chroma
// centred on zero, each chroma sample the average of a horizontal pixel pair).
#pragma once
#include <cstddef>
#include <cstdint>

#include "os2/os2types.h"

// The samples of one pixel pair: the luma of the left and the right pixel, and the pair's chroma.
struct PairSamples {
    int32_t leftLuma;
    int32_t rightLuma;
    int32_t cb;
    int32_t cr;
};

PairSamples ConvertPixelPair(const BYTE* left, const BYTE* right);

// Fills the four blocks (Y0, Y1, Cb, Cr; 256 samples) from the MCU whose top-left pixel is at
// `topLeft`; each lower pixel row lies `rowStep` bytes further (negative for a bottom-up picture).
void ConvertMcuPortable(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks);
void ConvertMcuAvx2(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks);
void ConvertMcuAvx512(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks);
