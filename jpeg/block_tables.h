// Constant tables of the 8 x 8 block layout that the decoder and the encoder share.
#pragma once
#include <cstdint>

// ZigZag[k] is the natural (row-major) index of the k-th coefficient in zig-zag order.
inline constexpr uint8_t ZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Prescale of the Arai-Agui-Nakajima inverse DCT, round(2^22 * a(r) * a(c)) at index 8r + c, with
// a(0) = 1 and a(k) = sqrt(2) * cos(k * pi / 16). Folded into every dequantisation multiplier.
inline constexpr uint32_t DequantScale[64] = {
    0x400000, 0x58C543, 0x539EBA, 0x4B418C, 0x400000, 0x3248D4, 0x22A2F5, 0x11A856,
    0x58C543, 0x7B20D8, 0x73FBFC, 0x686214, 0x58C543, 0x45BF1F, 0x300AD3, 0x187DE3,
    0x539EBA, 0x73FBFC, 0x6D413D, 0x6253A6, 0x539EBA, 0x41B328, 0x2D413D, 0x17121A,
    0x4B418C, 0x686214, 0x6253A6, 0x587DE3, 0x4B418C, 0x3B20D8, 0x28BA70, 0x14C35A,
    0x400000, 0x58C543, 0x539EBA, 0x4B418C, 0x400000, 0x3248D4, 0x22A2F5, 0x11A856,
    0x3248D4, 0x45BF1F, 0x41B328, 0x3B20D8, 0x3248D4, 0x27821D, 0x1B36B9, 0x0DDF9B,
    0x22A2F5, 0x300AD3, 0x2D413D, 0x28BA70, 0x22A2F5, 0x1B36B9, 0x12BEC3, 0x098E63,
    0x11A856, 0x187DE3, 0x17121A, 0x14C35A, 0x11A856, 0x0DDF9B, 0x098E63, 0x04DF28,
};

// For pixel pair p = 8r + k of a 16 x 8 MCU (row r, columns 2k and 2k + 1): the pair's two
// luminance samples are BlockBuffer[2 * LumaPairMap[p]] and [2 * LumaPairMap[p] + 1]; its
// chrominance samples are BlockBuffer[128 + p] (Cb) and [192 + p] (Cr). The entry is
// (p mod 4) + 4 (p div 8) + 32 ((p div 4) mod 2): pairs 0-3 of a row lie in the left luminance
// block, pairs 4-7 in the right one.
inline constexpr uint8_t LumaPairMap[64] = {
    0,  1,  2,  3,  32, 33, 34, 35, 4,  5,  6,  7,  36, 37, 38, 39, 8,  9,  10, 11, 40, 41,
    42, 43, 12, 13, 14, 15, 44, 45, 46, 47, 16, 17, 18, 19, 48, 49, 50, 51, 20, 21, 22, 23,
    52, 53, 54, 55, 24, 25, 26, 27, 56, 57, 58, 59, 28, 29, 30, 31, 60, 61, 62, 63,
};

// The quantisation tables that the JFIF writer puts into its DQT segments, in natural order;
// the decoder starts with them until a frame brings its own.
inline constexpr uint8_t LumaQuantTable[64] = {
    8,  10, 10, 10, 11, 13, 15, 18, //
    10, 14, 14, 14, 14, 14, 14, 15, //
    10, 14, 14, 15, 17, 19, 22, 26, //
    10, 14, 15, 16, 18, 21, 24, 28, //
    11, 14, 17, 18, 20, 22, 26, 30, //
    13, 14, 19, 21, 22, 26, 29, 34, //
    15, 14, 22, 24, 26, 29, 33, 38, //
    18, 15, 26, 28, 30, 34, 38, 42, //
};
inline constexpr uint8_t ChromaQuantTable[64] = {
    12, 20, 30, 40, 84, 84, 84, 84, //
    20, 32, 42, 54, 84, 84, 84, 84, //
    30, 42, 56, 66, 84, 84, 84, 84, //
    40, 54, 66, 84, 84, 84, 84, 84, //
    84, 84, 84, 84, 84, 84, 84, 84, //
    84, 84, 84, 84, 84, 84, 84, 84, //
    84, 84, 84, 84, 84, 84, 84, 84, //
    84, 84, 84, 84, 84, 84, 84, 84, //
};
