// AVX2 helpers that the decoder and the encoder share: the fixed-point multiply of eight 32-bit
// lanes and the 8 x 8 transpose between the DCTs' row and column passes.
#pragma once
#include <immintrin.h>

// Bits Shift to Shift + 31 of 64-bit products in each 32-bit lane: `even` holds the products of
// lanes 0, 2, 4, 6 and `odd` those of lanes 1, 3, 5, 7, each in its 64-bit half (as
// _mm256_mul_epi32 leaves them). For Shift 32 that is the product's high half.
template <int Shift> [[gnu::target("avx2")]] inline __m256i ProductBits(__m256i even, __m256i odd) {
    static_assert(Shift > 0 && Shift <= 32);
    if constexpr (Shift == 32) {
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    } else {
        return _mm256_blend_epi32(_mm256_srli_epi64(even, Shift),
                                  _mm256_slli_epi64(odd, 32 - Shift), 0xAA);
    }
}

// In every lane, bits Shift to Shift + 31 of the signed 64-bit product of the lane and
// `multiplier`, which holds one value in all eight lanes: a multiply with Shift fraction bits,
// rounding towards minus infinity, the low 32 bits kept.
template <int Shift>
[[gnu::target("avx2")]] inline __m256i MulShiftLanes(__m256i lanes, __m256i multiplier) {
    return ProductBits<Shift>(_mm256_mul_epi32(lanes, multiplier),
                              _mm256_mul_epi32(_mm256_srli_epi64(lanes, 32), multiplier));
}

// Rows r[0..7] of eight 32-bit values become the columns.
[[gnu::target("avx2")]] inline void Transpose8x8(__m256i r[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}
