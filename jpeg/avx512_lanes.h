// AVX-512 helpers that the decoder and the encoder share: the fixed-point multiply of sixteen
// 32-bit lanes, and the transpose of two 8 x 8 blocks side by side (each 512-bit row holds a row of
// one block in its low half and the same row of the other block in its high half). Includes the
// AVX2 helpers, so that a file needs only this header for both.
#pragma once

// GCC 12 takes the deliberately undefined inputs inside its own AVX-512 intrinsics for
// uninitialised values; the header must come before any other that includes the intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "jpeg/avx2_lanes.h"

#define KEL_AVX512_FEATURES "avx2,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl"
#define KEL_AVX512 gnu::target(KEL_AVX512_FEATURES)
// With the byte permutes too.
#define KEL_AVX512_VBMI gnu::target(KEL_AVX512_FEATURES ",avx512vbmi")

// Bits Shift to Shift + 31 of 64-bit products in each 32-bit lane, as ProductBits does for AVX2.
template <int Shift> [[KEL_AVX512]] inline __m512i ProductBits16(__m512i even, __m512i odd) {
    static_assert(Shift > 0 && Shift <= 32);
    if constexpr (Shift == 32) {
        return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
    } else {
        return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, Shift),
                                       _mm512_slli_epi64(odd, 32 - Shift));
    }
}

// In every lane, bits Shift to Shift + 31 of the signed product of the lane and `multiplier`,
// which holds one value in all lanes.
template <int Shift>
[[KEL_AVX512]] inline __m512i MulShiftLanes16(__m512i lanes, __m512i multiplier) {
    return ProductBits16<Shift>(_mm512_mul_epi32(lanes, multiplier),
                                _mm512_mul_epi32(_mm512_srli_epi64(lanes, 32), multiplier));
}

// `low` in the low 256 bits, `high` in the high ones.
[[KEL_AVX512]] inline __m512i BothHalvesOf(__m256i low, __m256i high) {
    return _mm512_mask_broadcast_i64x4(_mm512_zextsi256_si512(low), 0xF0, high);
}

// In each half, rows r[0..7] of eight 32-bit values become the columns.
[[KEL_AVX512]] inline void TransposeTwo8x8(__m512i r[8]) {
    __m512i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // The low 128 bits of each half of u[i] and u[i + 4] make row i, the high ones row i + 4.
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm512_permutex2var_epi64(u[i], low, u[i + 4]);
        r[i + 4] = _mm512_permutex2var_epi64(u[i], high, u[i + 4]);
    }
}
