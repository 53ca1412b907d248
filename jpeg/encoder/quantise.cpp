#include "jpeg/encoder/quantise.h"

#include "jpeg/block_tables.h"

#if defined(__x86_64__)
#include "jpeg/avx512_lanes.h"
#endif

uint64_t QuantiseBlockPortable(const int32_t* coefficients, const uint32_t* multipliers,
                               int16_t* quantised) {
    uint64_t nonZero = 0;
    for (int k = 0; k < 64; ++k) {
        const int n = ZigZag[k];
        const int32_t q = Quantise(coefficients[n], multipliers[n]);
        quantised[n] = static_cast<int16_t>(q);
        nonZero |= uint64_t{q != 0} << k;
    }
    return nonZero;
}

#if defined(__x86_64__)

namespace {

// For each half of the zig-zag sequence (32 coefficients, one per byte) and each group of 16
// consecutive natural indices: the pshufb mask that moves the group's bytes to their zig-zag
// places and zeroes every other place.
struct ZigZagMasks {
    alignas(32) int8_t mask[2][4][32]; // [half][natural group][zig-zag byte]
};

constexpr ZigZagMasks MakeZigZagMasks() {
    ZigZagMasks masks{};
    for (int half = 0; half < 2; ++half) {
        for (int group = 0; group < 4; ++group) {
            for (int place = 0; place < 32; ++place) {
                const int natural = ZigZag[32 * half + place];
                masks.mask[half][group][place] =
                    static_cast<int8_t>(natural / 16 == group ? natural % 16 : -128);
            }
        }
    }
    return masks;
}

constexpr ZigZagMasks ZigZagShuffles = MakeZigZagMasks();

// Quantise on eight lanes, by the high halves of the products: with p = h 2^32 + l,
// floor((p + 2^46) / 2^47) = floor((h + 2^14) / 2^15), as l / 2^47 < 2^-15 cannot carry the
// integer part across the next multiple of 2^-15. `mOdd` holds the multipliers of lanes 1, 3, 5, 7
// in lanes 0, 2, 4, 6.
[[gnu::target("avx2")]] inline __m256i Quantise8(__m256i f, __m256i m, __m256i mOdd) {
    const __m256i high =
        ProductBits<32>(_mm256_mul_epi32(f, m), _mm256_mul_epi32(_mm256_srli_epi64(f, 32), mOdd));
    return _mm256_srai_epi32(_mm256_add_epi32(high, _mm256_set1_epi32(1 << 14)), 15);
}

// 32 zero flags of one zig-zag half, gathered from the four natural groups (each broadcast to
// both 128-bit lanes, as pshufb stays within a lane).
[[gnu::target("avx2")]] inline uint32_t ZeroFlags(const __m256i groups[4], int half) {
    const auto* masks = reinterpret_cast<const __m256i*>(ZigZagShuffles.mask[half]);
    __m256i flags = _mm256_setzero_si256();
    for (int group = 0; group < 4; ++group) {
        flags = _mm256_or_si256(flags, _mm256_shuffle_epi8(groups[group], masks[group]));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(flags));
}

} // namespace

[[gnu::target("avx2")]] uint64_t
QuantiseBlockAvx2(const int32_t* coefficients, const uint32_t* multipliers, int16_t* quantised) {
    const auto* f = reinterpret_cast<const __m256i*>(coefficients);
    const auto* m = reinterpret_cast<const __m256i*>(multipliers);
    __m256i rows[4]; // natural indices 16 j .. 16 j + 15 as 16-bit values
    for (int j = 0; j < 4; ++j) {
        const __m256i m0 = _mm256_loadu_si256(m + 2 * j), m1 = _mm256_loadu_si256(m + 2 * j + 1);
        const __m256i packed = _mm256_packs_epi32(
            Quantise8(_mm256_loadu_si256(f + 2 * j), m0, _mm256_srli_epi64(m0, 32)),
            Quantise8(_mm256_loadu_si256(f + 2 * j + 1), m1, _mm256_srli_epi64(m1, 32)));
        rows[j] = _mm256_permute4x64_epi64(packed, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quantised) + j, rows[j]);
    }
    // One byte per coefficient, 0xFF where it is zero, natural order.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_cmpeq_epi8(
        _mm256_permute4x64_epi64(_mm256_packs_epi16(rows[0], rows[1]), 0xD8), zero);
    const __m256i high = _mm256_cmpeq_epi8(
        _mm256_permute4x64_epi64(_mm256_packs_epi16(rows[2], rows[3]), 0xD8), zero);
    const __m256i groups[4] = {
        _mm256_permute2x128_si256(low, low, 0x00), _mm256_permute2x128_si256(low, low, 0x11),
        _mm256_permute2x128_si256(high, high, 0x00), _mm256_permute2x128_si256(high, high, 0x11)};
    const uint64_t zeros = ZeroFlags(groups, 0) | (uint64_t{ZeroFlags(groups, 1)} << 32);
    return ~zeros;
}

namespace {

// The zig-zag order as word indices: word k of the result is word ZigZag[k] of the two 32-word
// halves of the block.
struct ZigZagWords {
    alignas(64) int16_t index[64];
};
constexpr ZigZagWords MakeZigZagWords() {
    ZigZagWords words{};
    for (int k = 0; k < 64; ++k) {
        words.index[k] = ZigZag[k];
    }
    return words;
}
constexpr ZigZagWords ZigZagIndex = MakeZigZagWords();

} // namespace

// Sixteen coefficients at a time, as the AVX2 form does eight; two word permutations put the
// values into zig-zag order, where their non-zero flags are read off.
[[KEL_AVX512]] uint64_t QuantiseBlockAvx512(const int32_t* coefficients,
                                            const uint32_t* multipliers, int16_t* quantised) {
    __m256i natural[4]; // natural indices 16 j .. 16 j + 15 as 16-bit values
    for (int j = 0; j < 4; ++j) {
        const __m512i f = _mm512_loadu_si512(coefficients + 16 * j);
        const __m512i m = _mm512_loadu_si512(multipliers + 16 * j);
        const __m512i high =
            ProductBits16<32>(_mm512_mul_epi32(f, m),
                              _mm512_mul_epi32(_mm512_srli_epi64(f, 32), _mm512_srli_epi64(m, 32)));
        natural[j] = _mm512_cvtsepi32_epi16(
            _mm512_srai_epi32(_mm512_add_epi32(high, _mm512_set1_epi32(1 << 14)), 15));
    }
    const __m512i low = BothHalvesOf(natural[0], natural[1]);
    const __m512i high = BothHalvesOf(natural[2], natural[3]);
    const __m512i first =
        _mm512_permutex2var_epi16(low, _mm512_load_si512(ZigZagIndex.index), high);
    const __m512i second =
        _mm512_permutex2var_epi16(low, _mm512_load_si512(ZigZagIndex.index + 32), high);
    _mm512_storeu_si512(quantised, first);
    _mm512_storeu_si512(quantised + 32, second);
    return _mm512_test_epi16_mask(first, first) |
           (uint64_t{_mm512_test_epi16_mask(second, second)} << 32);
}

#endif
