/*
 * Turns the four sample blocks of an MCU into frequency coefficients in place, in a scalar, an
 * AVX2 and an AVX-512 form. ForwardDct runs the form named by the selected kernel table on
 * BlockBuffer. All three apply the same eight-point butterfly to the columns and then to the rows.
 * Since the products are rounded, a change to the arithmetic of one form has to be made in the
 * other two as well, or their outputs stop matching bit for bit.
 */
#include "jpeg/encoder/forward_dct.h"

#include "jpeg/coder_state.h"
#include "jpeg/encoder/encoder_kernels.h"

#if defined(__x86_64__)
#include "jpeg/avx512_lanes.h"
#endif

namespace {

// Multipliers with 30 fraction bits.
constexpr int32_t C4 = 0x2D413CCC;        // cos(pi/4)
constexpr int32_t C6 = 0x187DE2A6;        // cos(3 pi/8)
constexpr int32_t C2MinusC6 = 0x22A2F4F7; // 0.541196100
// The largest multiplier sets the format: with 30 fraction bits int32_t reaches just under 2, so
// 1.3066 fits, while with 31 it would overflow.
constexpr int32_t C2PlusC6 = 0x539EBA43;  // 1.306562963

constexpr int BlockSize = 64;
constexpr int BlocksPerMcu = 4;

// The 64-bit product divided by 2^30, rounded down.
inline int32_t MulFixed(int32_t a, int32_t k) {
    // The product needs 64 bits before the shift. Rounding goes towards minus infinity, so signs
    // are not symmetrical: with C4, 3 gives 2 (from 2.12) but -3 gives -3.
    return static_cast<int32_t>((int64_t{a} * int64_t{k}) >> 30);
}

// One eight-point transform over values `step` apart, in place.
void Transform8(int32_t* x, int step) {
    // All eight inputs are read into sums and differences before the first store, which is what
    // lets the transform work in place.
    const int32_t t0 = x[0] + x[7 * step], t7 = x[0] - x[7 * step];
    const int32_t t1 = x[step] + x[6 * step], t6 = x[step] - x[6 * step];
    const int32_t t2 = x[2 * step] + x[5 * step], t5 = x[2 * step] - x[5 * step];
    const int32_t t3 = x[3 * step] + x[4 * step], t4 = x[3 * step] - x[4 * step];

    const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    // z5 is shared by two outputs, so this rotation takes three multiplications instead of four.
    // Apart from rounding, z2 is cos(pi/8) o10 - C6 o12 and z4 is C6 o10 + cos(pi/8) o12.
    const int32_t z5 = MulFixed(o10 - o12, C6);
    const int32_t z2 = MulFixed(o10, C2MinusC6) + z5;
    const int32_t z4 = MulFixed(o12, C2PlusC6) + z5;
    const int32_t z3 = MulFixed(o11, C4);
    const int32_t z11 = t7 + z3, z13 = t7 - z3;
    // The butterfly yields the odd outputs out of sequence; each is stored at its own frequency
    // index, so no reordering follows.
    x[5 * step] = z13 + z2;
    x[3 * step] = z13 - z2;
    x[step] = z11 + z4;
    x[7 * step] = z11 - z4;

    const int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    const int32_t z1 = MulFixed(e12 + e13, C4);
    x[2 * step] = e13 + z1;
    x[6 * step] = e13 - z1;
    // The plain sum of the eight inputs. Over both passes a flat block grows 64 times: luma -128
    // with 17 fraction bits is -2^24 and ends as -2^30, still inside int32_t.
    x[0] = e10 + e11;
    x[4 * step] = e10 - e11;
}

#if defined(__x86_64__)

// Eight lanes of MulFixed.
[[gnu::target("avx2")]] inline __m256i MulFixed8(__m256i a, __m256i k) {
    return MulShiftLanes<30>(a, k);
}

// Transform8 on eight vectors at once, lane by lane.
[[gnu::target("avx2")]] inline void Transform8x8(__m256i x[8]) {
    // Lane n of the eight vectors forms one independent transform. The steps mirror Transform8 one
    // for one, including which sums are formed before a multiplication, because regrouping them
    // would change the rounding.
    const __m256i t0 = _mm256_add_epi32(x[0], x[7]), t7 = _mm256_sub_epi32(x[0], x[7]);
    const __m256i t1 = _mm256_add_epi32(x[1], x[6]), t6 = _mm256_sub_epi32(x[1], x[6]);
    const __m256i t2 = _mm256_add_epi32(x[2], x[5]), t5 = _mm256_sub_epi32(x[2], x[5]);
    const __m256i t3 = _mm256_add_epi32(x[3], x[4]), t4 = _mm256_sub_epi32(x[3], x[4]);

    const __m256i o10 = _mm256_add_epi32(t4, t5);
    const __m256i o11 = _mm256_add_epi32(t5, t6);
    const __m256i o12 = _mm256_add_epi32(t6, t7);
    const __m256i z5 = MulFixed8(_mm256_sub_epi32(o10, o12), _mm256_set1_epi32(C6));
    const __m256i z2 = _mm256_add_epi32(MulFixed8(o10, _mm256_set1_epi32(C2MinusC6)), z5);
    const __m256i z4 = _mm256_add_epi32(MulFixed8(o12, _mm256_set1_epi32(C2PlusC6)), z5);
    const __m256i z3 = MulFixed8(o11, _mm256_set1_epi32(C4));
    const __m256i z11 = _mm256_add_epi32(t7, z3), z13 = _mm256_sub_epi32(t7, z3);
    x[5] = _mm256_add_epi32(z13, z2);
    x[3] = _mm256_sub_epi32(z13, z2);
    x[1] = _mm256_add_epi32(z11, z4);
    x[7] = _mm256_sub_epi32(z11, z4);

    const __m256i e10 = _mm256_add_epi32(t0, t3), e13 = _mm256_sub_epi32(t0, t3);
    const __m256i e11 = _mm256_add_epi32(t1, t2), e12 = _mm256_sub_epi32(t1, t2);
    const __m256i z1 = MulFixed8(_mm256_add_epi32(e12, e13), _mm256_set1_epi32(C4));
    x[2] = _mm256_add_epi32(e13, z1);
    x[6] = _mm256_sub_epi32(e13, z1);
    x[0] = _mm256_add_epi32(e10, e11);
    x[4] = _mm256_sub_epi32(e10, e11);
}

// Sixteen lanes of MulFixed.
[[KEL_AVX512]] inline __m512i MulFixed16(__m512i a, int32_t k) {
    return MulShiftLanes16<30>(a, _mm512_set1_epi32(k));
}

// Transform8 on sixteen lanes: two blocks at once.
[[KEL_AVX512]] inline void Transform8x16(__m512i x[8]) {
    // No step moves data between lanes, so the block in the low eight lanes and the one in the
    // high eight cannot mix.
    const __m512i t0 = _mm512_add_epi32(x[0], x[7]), t7 = _mm512_sub_epi32(x[0], x[7]);
    const __m512i t1 = _mm512_add_epi32(x[1], x[6]), t6 = _mm512_sub_epi32(x[1], x[6]);
    const __m512i t2 = _mm512_add_epi32(x[2], x[5]), t5 = _mm512_sub_epi32(x[2], x[5]);
    const __m512i t3 = _mm512_add_epi32(x[3], x[4]), t4 = _mm512_sub_epi32(x[3], x[4]);

    const __m512i o10 = _mm512_add_epi32(t4, t5);
    const __m512i o11 = _mm512_add_epi32(t5, t6);
    const __m512i o12 = _mm512_add_epi32(t6, t7);
    const __m512i z5 = MulFixed16(_mm512_sub_epi32(o10, o12), C6);
    const __m512i z2 = _mm512_add_epi32(MulFixed16(o10, C2MinusC6), z5);
    const __m512i z4 = _mm512_add_epi32(MulFixed16(o12, C2PlusC6), z5);
    const __m512i z3 = MulFixed16(o11, C4);
    const __m512i z11 = _mm512_add_epi32(t7, z3), z13 = _mm512_sub_epi32(t7, z3);
    x[5] = _mm512_add_epi32(z13, z2);
    x[3] = _mm512_sub_epi32(z13, z2);
    x[1] = _mm512_add_epi32(z11, z4);
    x[7] = _mm512_sub_epi32(z11, z4);

    const __m512i e10 = _mm512_add_epi32(t0, t3), e13 = _mm512_sub_epi32(t0, t3);
    const __m512i e11 = _mm512_add_epi32(t1, t2), e12 = _mm512_sub_epi32(t1, t2);
    const __m512i z1 = MulFixed16(_mm512_add_epi32(e12, e13), C4);
    x[2] = _mm512_add_epi32(e13, z1);
    x[6] = _mm512_sub_epi32(e13, z1);
    x[0] = _mm512_add_epi32(e10, e11);
    x[4] = _mm512_sub_epi32(e10, e11);
}

#endif

} // namespace

void ForwardDctPortable(int32_t* blocks) {
    for (int b = 0; b < BlocksPerMcu; ++b) {
        int32_t* block = blocks + b * BlockSize;
        for (int column = 0; column < 8; ++column) {
            // A step of 8 walks down a column: column 3 uses elements 3, 11, 19 and so on to 59.
            // Running the rows first would round differently and alter low bits.
            Transform8(block + column, 8);
        }
        for (int row = 0; row < 8; ++row) {
            Transform8(block + 8 * row, 1);
        }
    }
}

#if defined(__x86_64__)
// Rows are vectors, so the column pass works lane by lane; a transpose turns columns into vectors
// for the row pass, and a second one restores natural order.
[[gnu::target("avx2")]] void ForwardDctAvx2(int32_t* blocks) {
    for (int b = 0; b < BlocksPerMcu; ++b) {
        __m256i* block = reinterpret_cast<__m256i*>(blocks + b * BlockSize);
        __m256i x[8];
        for (int i = 0; i < 8; ++i) {
            // One vector is one row of eight values. The unaligned load leaves the caller free to
            // pass blocks at any address.
            x[i] = _mm256_loadu_si256(block + i);
        }
        Transform8x8(x);
        Transpose8x8(x);
        Transform8x8(x);
        Transpose8x8(x);
        for (int i = 0; i < 8; ++i) {
            _mm256_storeu_si256(block + i, x[i]);
        }
    }
}

// The AVX2 form on two blocks at once: row i of the first block in the low half of x[i], row i
// of the second in the high half.
[[KEL_AVX512]] void ForwardDctAvx512(int32_t* blocks) {
    // Blocks are taken in pairs, 0 with 1 and 2 with 3, so BlocksPerMcu must stay even.
    for (int b = 0; b < BlocksPerMcu; b += 2) {
        int32_t* first = blocks + b * BlockSize;
        int32_t* second = first + BlockSize;
        __m512i x[8];
        for (int i = 0; i < 8; ++i) {
            // The mask has one bit per 64-bit lane, that is per two values. 0xF0 fills lanes 4 to
            // 7 from the second block and keeps the first block in lanes 0 to 3.
            x[i] = _mm512_mask_broadcast_i64x4(
                _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<__m256i*>(first) + i)),
                0xF0, _mm256_loadu_si256(reinterpret_cast<__m256i*>(second) + i));
        }
        Transform8x16(x);
        // Each block is transposed within its own half, so the halves still belong to the same
        // blocks when they are stored.
        TransposeTwo8x8(x);
        Transform8x16(x);
        TransposeTwo8x8(x);
        for (int i = 0; i < 8; ++i) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(first) + i,
                                _mm512_castsi512_si256(x[i]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(second) + i,
                                _mm512_extracti64x4_epi64(x[i], 1));
        }
    }
}
#endif

// Overwrites the samples with coefficients, so it must run exactly once per MCU, after the colour
// conversion has filled BlockBuffer and before EncodeMcu quantises it.
void ForwardDct() {
    SelectedKernels().forwardDct(BlockBuffer);
}
