// The inverse DCT: the scaled Arai-Agui-Nakajima factorisation in 32-bit fixed point.
#pragma once
#include <cstdint>

// Replaces the four blocks of BlockBuffer (dequantised coefficients holding F x a(r) x a(c)
// x 2^15) in place by their samples x 2^18: luminance less 128, chrominance centred. Nothing
// is rounded or clipped; the colour conversion removes the fraction bits.
void InverseDct();

// The same for `count` blocks of 64 values anywhere, 32-byte aligned.
void InverseDctBlocks(int32_t* blocks, int count);
