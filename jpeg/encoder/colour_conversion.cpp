#include "jpeg/encoder/colour_conversion.h"

#include "jpeg/block_tables.h"

#if defined(__x86_64__)
#include "jpeg/avx512_lanes.h"
#endif

namespace {

// Y weights with 31 fraction bits; they add up to exactly 2^31.
constexpr uint32_t BlueWeight = 0x0EA747D8;  // 0.11448
constexpr uint32_t GreenWeight = 0x4B160957; // 0.58661
constexpr uint32_t RedWeight = 0x2642AED1;   // 0.29891
// Half the usual chroma factors, with 32 fraction bits: they multiply the sum of two pixels.
constexpr int64_t CbFactor = 0x48461F81; // 0.5 / (1 - 0.11448) / 2
constexpr int64_t CrFactor = 0x5B49532E; // 0.5 / (1 - 0.29891) / 2

constexpr int FractionBits = 17;
constexpr int32_t LevelShift = 128 << FractionBits;

// One component's share of the luminance, truncated on its own.
inline uint32_t LumaTerm(uint32_t component, uint32_t weight) {
    return static_cast<uint32_t>((uint64_t{component << 18} * weight) >> 32);
}

// Luminance with 17 fraction bits, before the level shift.
inline uint32_t LumaFixed(const BYTE* pixel) {
    return LumaTerm(pixel[0], BlueWeight) + LumaTerm(pixel[1], GreenWeight) +
           LumaTerm(pixel[2], RedWeight);
}

// The high 32 bits of the signed product: the floor of difference * factor / 2^32.
inline int32_t ChromaSample(int32_t difference, int64_t factor) {
    return static_cast<int32_t>((int64_t{difference} * factor) >> 32);
}

} // namespace

PairSamples ConvertPixelPair(const BYTE* left, const BYTE* right) {
    const uint32_t leftLuma = LumaFixed(left);
    const uint32_t rightLuma = LumaFixed(right);
    const int32_t lumaSum = static_cast<int32_t>(leftLuma + rightLuma);
    const int32_t blueSum = (left[0] + right[0]) << FractionBits;
    const int32_t redSum = (left[2] + right[2]) << FractionBits;
    return {static_cast<int32_t>(leftLuma) - LevelShift,
            static_cast<int32_t>(rightLuma) - LevelShift, ChromaSample(blueSum - lumaSum, CbFactor),
            ChromaSample(redSum - lumaSum, CrFactor)};
}

// Pixel pair p = 8 r + k is row r, columns 2k and 2k + 1; LumaPairMap places its luma samples.
void ConvertMcuPortable(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks) {
    for (int pair = 0; pair < 64; ++pair) {
        const BYTE* left = topLeft + (pair / 8) * rowStep + (pair % 8) * 6;
        const PairSamples samples = ConvertPixelPair(left, left + 3);
        blocks[2 * LumaPairMap[pair]] = samples.leftLuma;
        blocks[2 * LumaPairMap[pair] + 1] = samples.rightLuma;
        blocks[128 + pair] = samples.cb;
        blocks[192 + pair] = samples.cr;
    }
}

#if defined(__x86_64__)

namespace {

// A row of 16 pixels is 48 bytes. Two loads put bytes 0-15 and 24-39 (`first`) and bytes 8-23
// and 32-47 (`second`) into the two 128-bit lanes, so that each lane holds all the bytes of its
// eight pixels (0-7 and 8-15, from byte 0 and byte 24 of the row). Pixel j of a lane has its
// colour c at lane byte b = 3 j + c: in `first` when b < 16, else in `second` at b - 8. For each
// colour, one mask per load picks those bytes into the low byte of 16-bit word j, zero above.
struct DeinterleaveMasks {
    alignas(32) int8_t mask[3][2][32]; // [colour][first or second load][result byte]
};

constexpr DeinterleaveMasks MakeDeinterleaveMasks() {
    DeinterleaveMasks masks{};
    for (int colour = 0; colour < 3; ++colour) {
        for (int lane = 0; lane < 2; ++lane) {
            for (int pixel = 0; pixel < 8; ++pixel) {
                const int source = 3 * pixel + colour;
                int8_t* words = &masks.mask[colour][0][16 * lane + 2 * pixel];
                int8_t* secondWords = &masks.mask[colour][1][16 * lane + 2 * pixel];
                words[0] = static_cast<int8_t>(source < 16 ? source : -128);
                secondWords[0] = static_cast<int8_t>(source < 16 ? -128 : source - 8);
                words[1] = secondWords[1] = -128;
            }
        }
    }
    return masks;
}

constexpr DeinterleaveMasks Deinterleave = MakeDeinterleaveMasks();

struct RowLoads {
    __m256i first;
    __m256i second;
};

[[gnu::target("avx2")]] inline __m256i LoadTwoHalves(const BYTE* low, const BYTE* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

[[gnu::target("avx2")]] inline __m256i PickColour(const RowLoads& loads, int colour) {
    const auto* masks = reinterpret_cast<const __m256i*>(Deinterleave.mask[colour]);
    return _mm256_or_si256(_mm256_shuffle_epi8(loads.first, masks[0]),
                           _mm256_shuffle_epi8(loads.second, masks[1]));
}

// LumaTerm as 4 c Wh + floor(4 c Wl / 2^16) with W = Wh 2^16 + Wl: the high parts are exact
// products, so they may be summed before anything is truncated, by pmaddwd; only the low parts
// need their own truncation, by pmulhuw.
constexpr int16_t High(uint32_t weight) {
    return static_cast<int16_t>(weight >> 16);
}
constexpr int16_t Low(uint32_t weight) {
    return static_cast<int16_t>(weight & 0xFFFF);
}

// The high 32 bits of the signed products of eight differences with one factor.
[[gnu::target("avx2")]] inline __m256i ChromaSamples8(__m256i difference, int32_t factor) {
    return MulShiftLanes<32>(difference, _mm256_set1_epi32(factor));
}

[[gnu::target("avx2")]] inline void ConvertRow(const BYTE* row, int32_t* y0, int32_t* y1,
                                               int32_t* cb, int32_t* cr) {
    const RowLoads loads = {LoadTwoHalves(row, row + 24), LoadTwoHalves(row + 8, row + 32)};
    const __m256i blue = PickColour(loads, 0);
    const __m256i green = PickColour(loads, 1);
    const __m256i red = PickColour(loads, 2);

    const __m256i blue4 = _mm256_slli_epi16(blue, 2);
    const __m256i green4 = _mm256_slli_epi16(green, 2);
    const __m256i red4 = _mm256_slli_epi16(red, 2);
    const __m256i lowParts = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mulhi_epu16(blue4, _mm256_set1_epi16(Low(BlueWeight))),
                         _mm256_mulhi_epu16(green4, _mm256_set1_epi16(Low(GreenWeight)))),
        _mm256_mulhi_epu16(red4, _mm256_set1_epi16(Low(RedWeight))));

    // Pixels 0-3 and 8-11 in `first`, 4-7 and 12-15 in `second` (unpack works per 128-bit lane).
    const __m256i blueGreenWeights =
        _mm256_set1_epi32((uint16_t)High(BlueWeight) | (int32_t{High(GreenWeight)} << 16));
    const __m256i redWeights = _mm256_set1_epi32((uint16_t)High(RedWeight) | (1 << 16));
    const __m256i first =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(blue4, green4), blueGreenWeights),
                         _mm256_madd_epi16(_mm256_unpacklo_epi16(red4, lowParts), redWeights));
    const __m256i second =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(blue4, green4), blueGreenWeights),
                         _mm256_madd_epi16(_mm256_unpackhi_epi16(red4, lowParts), redWeights));

    const __m256i levelShift = _mm256_set1_epi32(LevelShift);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(y0),
        _mm256_sub_epi32(_mm256_permute2x128_si256(first, second, 0x20), levelShift));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(y1),
        _mm256_sub_epi32(_mm256_permute2x128_si256(first, second, 0x31), levelShift));

    // Pair sums: hadd of the two halves gives pairs 0..7 in order.
    const __m256i lumaSums = _mm256_hadd_epi32(first, second);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i blueSums = _mm256_slli_epi32(_mm256_madd_epi16(blue, ones), FractionBits);
    const __m256i redSums = _mm256_slli_epi32(_mm256_madd_epi16(red, ones), FractionBits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb),
                        ChromaSamples8(_mm256_sub_epi32(blueSums, lumaSums), CbFactor));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr),
                        ChromaSamples8(_mm256_sub_epi32(redSums, lumaSums), CrFactor));
}

} // namespace

[[gnu::target("avx2")]] void ConvertMcuAvx2(const BYTE* topLeft, ptrdiff_t rowStep,
                                            int32_t* blocks) {
    for (int row = 0; row < 8; ++row) {
        ConvertRow(topLeft + row * rowStep, blocks + 8 * row, blocks + 64 + 8 * row,
                   blocks + 128 + 8 * row, blocks + 192 + 8 * row);
    }
}

namespace {

// Two pixel rows side by side: the AVX2 row's registers for the upper row in the low halves, for
// the lower row in the high halves, so that the samples of both rows come out as one 512-bit
// value, two block rows that follow one another in BlockBuffer.

[[KEL_AVX512]] inline __m512i PickColour16(__m512i first, __m512i second, int colour) {
    const auto* masks = reinterpret_cast<const __m256i*>(Deinterleave.mask[colour]);
    return _mm512_or_si512(
        _mm512_shuffle_epi8(first, _mm512_broadcast_i64x4(_mm256_load_si256(masks))),
        _mm512_shuffle_epi8(second, _mm512_broadcast_i64x4(_mm256_load_si256(masks + 1))));
}

// _mm256_hadd_epi32 in each 128-bit lane: the sums of neighbouring lanes, of a then of b.
[[KEL_AVX512]] inline __m512i PairSums(__m512i a, __m512i b) {
    const __m512 left = _mm512_castsi512_ps(a), right = _mm512_castsi512_ps(b);
    return _mm512_add_epi32(
        _mm512_castps_si512(_mm512_shuffle_ps(left, right, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm512_castps_si512(_mm512_shuffle_ps(left, right, _MM_SHUFFLE(3, 1, 3, 1))));
}

[[KEL_AVX512]] inline void ConvertTwoRows(const BYTE* upper, const BYTE* lower, int32_t* y0,
                                          int32_t* y1, int32_t* cb, int32_t* cr) {
    const __m512i first =
        BothHalvesOf(LoadTwoHalves(upper, upper + 24), LoadTwoHalves(lower, lower + 24));
    const __m512i second =
        BothHalvesOf(LoadTwoHalves(upper + 8, upper + 32), LoadTwoHalves(lower + 8, lower + 32));
    const __m512i blue = PickColour16(first, second, 0);
    const __m512i green = PickColour16(first, second, 1);
    const __m512i red = PickColour16(first, second, 2);

    const __m512i blue4 = _mm512_slli_epi16(blue, 2);
    const __m512i green4 = _mm512_slli_epi16(green, 2);
    const __m512i red4 = _mm512_slli_epi16(red, 2);
    const __m512i lowParts = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_mulhi_epu16(blue4, _mm512_set1_epi16(Low(BlueWeight))),
                         _mm512_mulhi_epu16(green4, _mm512_set1_epi16(Low(GreenWeight)))),
        _mm512_mulhi_epu16(red4, _mm512_set1_epi16(Low(RedWeight))));

    const __m512i blueGreenWeights =
        _mm512_set1_epi32((uint16_t)High(BlueWeight) | (int32_t{High(GreenWeight)} << 16));
    const __m512i redWeights = _mm512_set1_epi32((uint16_t)High(RedWeight) | (1 << 16));
    const __m512i low =
        _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(blue4, green4), blueGreenWeights),
                         _mm512_madd_epi16(_mm512_unpacklo_epi16(red4, lowParts), redWeights));
    const __m512i high =
        _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(blue4, green4), blueGreenWeights),
                         _mm512_madd_epi16(_mm512_unpackhi_epi16(red4, lowParts), redWeights));

    // As in the AVX2 row, per half: the first 128 bits of `low` and `high` are Y0's row, the
    // second ones Y1's.
    const __m512i levelShift = _mm512_set1_epi32(LevelShift);
    const __m512i leftLanes = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i rightLanes = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    _mm512_storeu_si512(
        y0, _mm512_sub_epi32(_mm512_permutex2var_epi64(low, leftLanes, high), levelShift));
    _mm512_storeu_si512(
        y1, _mm512_sub_epi32(_mm512_permutex2var_epi64(low, rightLanes, high), levelShift));

    const __m512i lumaSums = PairSums(low, high);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i blueSums = _mm512_slli_epi32(_mm512_madd_epi16(blue, ones), FractionBits);
    const __m512i redSums = _mm512_slli_epi32(_mm512_madd_epi16(red, ones), FractionBits);
    _mm512_storeu_si512(
        cb, MulShiftLanes16<32>(_mm512_sub_epi32(blueSums, lumaSums), _mm512_set1_epi32(CbFactor)));
    _mm512_storeu_si512(
        cr, MulShiftLanes16<32>(_mm512_sub_epi32(redSums, lumaSums), _mm512_set1_epi32(CrFactor)));
}

} // namespace

[[KEL_AVX512]] void ConvertMcuAvx512(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks) {
    for (int row = 0; row < 8; row += 2) {
        ConvertTwoRows(topLeft + row * rowStep, topLeft + (row + 1) * rowStep, blocks + 8 * row,
                       blocks + 64 + 8 * row, blocks + 128 + 8 * row, blocks + 192 + 8 * row);
    }
}

#endif
