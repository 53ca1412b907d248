// The encoder's forward DCT: the Arai-Agui-Nakajima butterflies in 32-bit fixed point, columns
// first, every multiplication truncating. The scale that AAN leaves out of each coefficient is
// folded into the quantisation multipliers, so the outputs are 8 s(v) s(u) 2^17 F(v, u).
#pragma once
#include <cstdint>

// The four blocks of the MCU in BlockBuffer (Y0, Y1, Cb, Cr), samples in, coefficients out.
void ForwardDct();

// The same transform on four consecutive 8 x 8 blocks anywhere, in plain C++, with AVX2 and with
// AVX-512 (two blocks at a time).
void ForwardDctPortable(int32_t* blocks);
void ForwardDctAvx2(int32_t* blocks);
void ForwardDctAvx512(int32_t* blocks);
