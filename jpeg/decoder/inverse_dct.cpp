#include "jpeg/decoder/inverse_dct.h"

#include <cstdint>

#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"

#if KEL_HAVE_AVX2_PATHS
#include "jpeg/avx512_lanes.h"
#endif

namespace {

// The multipliers with 29 fraction bits.
constexpr int32_t M1 = 0x2D413CCC; // sqrt(2)
constexpr int32_t M2 = 0x3B20D79D; // 2 cos(pi/8)
constexpr int32_t M3 = 0x22A2F4F7; // 2 (cos(pi/8) - cos(3pi/8))
constexpr int32_t M4 = 0x539EBA43; // 2 (cos(pi/8) + cos(3pi/8))

// Values are carried as unsigned 32-bit numbers so that sums and differences wrap as the
// arithmetic asks, without signed overflow.
uint32_t Mul(uint32_t x, int32_t multiplier) {
    return static_cast<uint32_t>((static_cast<int64_t>(static_cast<int32_t>(x)) * multiplier) >>
                                 29);
}

// One 8-point transform of the entries x[0], x[stride], ..., x[7 * stride], in place.
void Transform8(uint32_t* x, int stride) {
    const uint32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride];
    const uint32_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
    // Even part.
    const uint32_t t10 = x0 + x4;
    const uint32_t t11 = x0 - x4;
    const uint32_t t13 = x2 + x6;
    const uint32_t t12 = Mul(x2 - x6, M1) - t13;
    const uint32_t t0 = t10 + t13;
    const uint32_t t3 = t10 - t13;
    const uint32_t t1 = t11 + t12;
    const uint32_t t2 = t11 - t12;
    // Odd part.
    const uint32_t z13 = x5 + x3;
    const uint32_t z10 = x5 - x3;
    const uint32_t z11 = x1 + x7;
    const uint32_t z12 = x1 - x7;
    const uint32_t t7 = z11 + z13;
    const uint32_t u11 = Mul(z11 - z13, M1);
    const uint32_t z5 = Mul(z10 + z12, M2);
    const uint32_t u10 = Mul(z12, M3) - z5;
    const uint32_t u12 = z5 - Mul(z10, M4);
    const uint32_t t6 = u12 - t7;
    const uint32_t t5 = u11 - t6;
    const uint32_t t4 = u10 + t5;
    x[0] = t0 + t7;
    x[7 * stride] = t0 - t7;
    x[stride] = t1 + t6;
    x[6 * stride] = t1 - t6;
    x[2 * stride] = t2 + t5;
    x[5 * stride] = t2 - t5;
    x[4 * stride] = t3 + t4;
    x[3 * stride] = t3 - t4;
}

// Columns first, then rows; the two passes together scale by 8.
void TransformBlock(uint32_t* block) {
    for (int column = 0; column < 8; ++column) {
        Transform8(block + column, 8);
    }
    for (int row = 0; row < 8; ++row) {
        Transform8(block + 8 * row, 1);
    }
}

void InverseDctPortable(int32_t* blocks, int count) {
    auto* values = reinterpret_cast<uint32_t*>(blocks);
    for (int block = 0; block < count; ++block) {
        TransformBlock(values + 64 * block);
    }
}

#if KEL_HAVE_AVX2_PATHS

// The same arithmetic on eight transforms at once, one per 32-bit lane.
#define AVX2 __attribute__((target("avx2")))

// mul(x, M) in every lane.
AVX2 inline __m256i MulLanes(__m256i x, __m256i multiplier) {
    return MulShiftLanes<29>(x, multiplier);
}

AVX2 inline void TransformLanes(__m256i* x) {
    const __m256i m1 = _mm256_set1_epi32(M1), m2 = _mm256_set1_epi32(M2);
    const __m256i m3 = _mm256_set1_epi32(M3), m4 = _mm256_set1_epi32(M4);
    // Even part.
    const __m256i t10 = _mm256_add_epi32(x[0], x[4]);
    const __m256i t11 = _mm256_sub_epi32(x[0], x[4]);
    const __m256i t13 = _mm256_add_epi32(x[2], x[6]);
    const __m256i t12 = _mm256_sub_epi32(MulLanes(_mm256_sub_epi32(x[2], x[6]), m1), t13);
    const __m256i t0 = _mm256_add_epi32(t10, t13);
    const __m256i t3 = _mm256_sub_epi32(t10, t13);
    const __m256i t1 = _mm256_add_epi32(t11, t12);
    const __m256i t2 = _mm256_sub_epi32(t11, t12);
    // Odd part.
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]);
    const __m256i z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]);
    const __m256i z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i t7 = _mm256_add_epi32(z11, z13);
    const __m256i u11 = MulLanes(_mm256_sub_epi32(z11, z13), m1);
    const __m256i z5 = MulLanes(_mm256_add_epi32(z10, z12), m2);
    const __m256i u10 = _mm256_sub_epi32(MulLanes(z12, m3), z5);
    const __m256i u12 = _mm256_sub_epi32(z5, MulLanes(z10, m4));
    const __m256i t6 = _mm256_sub_epi32(u12, t7);
    const __m256i t5 = _mm256_sub_epi32(u11, t6);
    const __m256i t4 = _mm256_add_epi32(u10, t5);
    x[0] = _mm256_add_epi32(t0, t7);
    x[7] = _mm256_sub_epi32(t0, t7);
    x[1] = _mm256_add_epi32(t1, t6);
    x[6] = _mm256_sub_epi32(t1, t6);
    x[2] = _mm256_add_epi32(t2, t5);
    x[5] = _mm256_sub_epi32(t2, t5);
    x[4] = _mm256_add_epi32(t3, t4);
    x[3] = _mm256_sub_epi32(t3, t4);
}

// A block whose AC coefficients are all 0 comes out as its DC value in every entry, exactly
// what the full transform gives; most chrominance blocks are such blocks.
AVX2 inline bool OnlyDc(const __m256i* rows) {
    __m256i any = _mm256_blend_epi32(rows[0], _mm256_setzero_si256(), 0x01);
    for (int row = 1; row < 8; ++row) {
        any = _mm256_or_si256(any, rows[row]);
    }
    return _mm256_testz_si256(any, any);
}

AVX2 void InverseDctAvx2(int32_t* samples, int count) {
    auto* blocks = reinterpret_cast<__m256i*>(samples);
    for (int block = 0; block < count; ++block) {
        __m256i rows[8];
        for (int row = 0; row < 8; ++row) {
            rows[row] = _mm256_load_si256(blocks + 8 * block + row);
        }
        if (OnlyDc(rows)) {
            const __m256i dc = _mm256_set1_epi32(samples[64 * block]);
            for (int row = 0; row < 8; ++row) {
                _mm256_store_si256(blocks + 8 * block + row, dc);
            }
            continue;
        }
        TransformLanes(rows); // columns
        Transpose8x8(rows);
        TransformLanes(rows); // rows
        Transpose8x8(rows);
        for (int row = 0; row < 8; ++row) {
            _mm256_store_si256(blocks + 8 * block + row, rows[row]);
        }
    }
}

// The same arithmetic on sixteen lanes: two blocks side by side, row r of the first in the low
// half of vector r, of the second in the high half.
#define AVX512 [[KEL_AVX512]]

AVX512 inline __m512i MulLanes16(__m512i x, int32_t multiplier) {
    return MulShiftLanes16<29>(x, _mm512_set1_epi32(multiplier));
}

AVX512 inline void TransformLanes16(__m512i* x) {
    // Even part.
    const __m512i t10 = _mm512_add_epi32(x[0], x[4]);
    const __m512i t11 = _mm512_sub_epi32(x[0], x[4]);
    const __m512i t13 = _mm512_add_epi32(x[2], x[6]);
    const __m512i t12 = _mm512_sub_epi32(MulLanes16(_mm512_sub_epi32(x[2], x[6]), M1), t13);
    const __m512i t0 = _mm512_add_epi32(t10, t13);
    const __m512i t3 = _mm512_sub_epi32(t10, t13);
    const __m512i t1 = _mm512_add_epi32(t11, t12);
    const __m512i t2 = _mm512_sub_epi32(t11, t12);
    // Odd part.
    const __m512i z13 = _mm512_add_epi32(x[5], x[3]);
    const __m512i z10 = _mm512_sub_epi32(x[5], x[3]);
    const __m512i z11 = _mm512_add_epi32(x[1], x[7]);
    const __m512i z12 = _mm512_sub_epi32(x[1], x[7]);
    const __m512i t7 = _mm512_add_epi32(z11, z13);
    const __m512i u11 = MulLanes16(_mm512_sub_epi32(z11, z13), M1);
    const __m512i z5 = MulLanes16(_mm512_add_epi32(z10, z12), M2);
    const __m512i u10 = _mm512_sub_epi32(MulLanes16(z12, M3), z5);
    const __m512i u12 = _mm512_sub_epi32(z5, MulLanes16(z10, M4));
    const __m512i t6 = _mm512_sub_epi32(u12, t7);
    const __m512i t5 = _mm512_sub_epi32(u11, t6);
    const __m512i t4 = _mm512_add_epi32(u10, t5);
    x[0] = _mm512_add_epi32(t0, t7);
    x[7] = _mm512_sub_epi32(t0, t7);
    x[1] = _mm512_add_epi32(t1, t6);
    x[6] = _mm512_sub_epi32(t1, t6);
    x[2] = _mm512_add_epi32(t2, t5);
    x[5] = _mm512_sub_epi32(t2, t5);
    x[4] = _mm512_add_epi32(t3, t4);
    x[3] = _mm512_sub_epi32(t3, t4);
}

AVX512 inline void TransformTwoBlocks(__m256i* first, __m256i* second) {
    __m512i rows[8];
    for (int row = 0; row < 8; ++row) {
        rows[row] = BothHalvesOf(_mm256_load_si256(first + row), _mm256_load_si256(second + row));
    }
    TransformLanes16(rows); // columns
    TransposeTwo8x8(rows);
    TransformLanes16(rows); // rows
    TransposeTwo8x8(rows);
    for (int row = 0; row < 8; ++row) {
        _mm256_store_si256(first + row, _mm512_castsi512_si256(rows[row]));
        _mm256_store_si256(second + row, _mm512_extracti64x4_epi64(rows[row], 1));
    }
}

// Whether every AC coefficient of the block is 0.
AVX512 inline bool OnlyDc16(const int32_t* block) {
    const auto* quarters = reinterpret_cast<const __m512i*>(block);
    const __m512i any = _mm512_or_si512(
        _mm512_or_si512(_mm512_maskz_loadu_epi32(0xFFFE, block), _mm512_loadu_si512(quarters + 1)),
        _mm512_or_si512(_mm512_loadu_si512(quarters + 2), _mm512_loadu_si512(quarters + 3)));
    return _mm512_test_epi32_mask(any, any) == 0;
}

AVX512 inline void FillWithDc(int32_t* block) {
    const __m512i dc = _mm512_set1_epi32(block[0]);
    for (int quarter = 0; quarter < 4; ++quarter) {
        _mm512_storeu_si512(block + 16 * quarter, dc);
    }
}

// Neighbouring blocks two at a time; a block without AC coefficients comes out of the full
// transform as its DC value too, so only a pair of such blocks is spared the transform.
AVX512 void InverseDctAvx512(int32_t* samples, int count) {
    int block = 0;
    for (; block + 2 <= count; block += 2) {
        int32_t* first = samples + 64 * block;
        int32_t* second = first + 64;
        if (OnlyDc16(first) && OnlyDc16(second)) {
            FillWithDc(first);
            FillWithDc(second);
        } else {
            TransformTwoBlocks(reinterpret_cast<__m256i*>(first),
                               reinterpret_cast<__m256i*>(second));
        }
    }
    if (block < count) {
        InverseDctAvx2(samples + 64 * block, 1);
    }
}

#endif

} // namespace

void InverseDctBlocks(int32_t* blocks, int count) {
#if KEL_HAVE_AVX2_PATHS
    if (UseAvx2 && UseAvx512) {
        InverseDctAvx512(blocks, count);
        return;
    }
    if (UseAvx2) {
        InverseDctAvx2(blocks, count);
        return;
    }
#endif
    InverseDctPortable(blocks, count);
}

void InverseDct() {
    InverseDctBlocks(BlockBuffer, 4);
}
