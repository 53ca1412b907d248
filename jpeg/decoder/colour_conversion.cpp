#include "jpeg/decoder/colour_conversion.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/frame_geometry.h"

#if KEL_HAVE_AVX2_PATHS
#include "jpeg/avx512_lanes.h"
#endif

namespace {

PixelLayout Layout = PixelLayout::BottomUpTriples;

// The chrominance multipliers with 30 fraction bits.
constexpr int64_t CbToBlue = 0x716872B0;   // 1.772
constexpr int64_t CrToRed = 0x59BA5E35;    // 1.402
constexpr int64_t CbToGreen = 0x160663C7;  // 0.34414
constexpr int64_t CrToGreen = 0x2DB47842;  // 0.71414
constexpr uint32_t LevelShift = 0x2000000; // 128 x 2^18

// A sample with 18 fraction bits in pixel units: the level shift added (wrapping), the
// fraction dropped towards minus infinity.
int32_t Luminance(int32_t sample) {
    return static_cast<int32_t>(static_cast<uint32_t>(sample) + LevelShift) >> 18;
}

// The 64-bit product shifted by 30 + 18: in pixel units, rounded towards minus infinity.
int32_t ChromaTerm(int32_t sample, int64_t multiplier) {
    return static_cast<int32_t>((sample * multiplier) >> 48);
}

uint8_t Clamp(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// `Bytes` a pixel: the triples of the bitmap, or the words of the screen with their unused byte 0.
template <uint32_t Bytes>
void WritePixel(uint8_t* pixel, int32_t luminance, int32_t blue, int32_t green, int32_t red) {
    pixel[0] = Clamp(luminance + blue);
    pixel[1] = Clamp(luminance - green);
    pixel[2] = Clamp(luminance + red);
    if constexpr (Bytes == 4) {
        pixel[3] = 0;
    }
}

template <uint32_t Bytes> void ConvertPortable(uint8_t* topRow, ptrdiff_t rowStep) {
    for (int pair = 0; pair < 64; ++pair) {
        const int row = pair / 8;
        const int column = pair % 8;
        const int luma = 2 * LumaPairMap[pair];
        const int32_t cb = BlockBuffer[128 + pair];
        const int32_t cr = BlockBuffer[192 + pair];
        const int32_t blue = ChromaTerm(cb, CbToBlue);
        const int32_t green = ChromaTerm(cb, CbToGreen) + ChromaTerm(cr, CrToGreen);
        const int32_t red = ChromaTerm(cr, CrToRed);
        uint8_t* pixel = topRow + row * rowStep + 2 * Bytes * column;
        WritePixel<Bytes>(pixel, Luminance(BlockBuffer[luma]), blue, green, red);
        WritePixel<Bytes>(pixel + Bytes, Luminance(BlockBuffer[luma + 1]), blue, green, red);
    }
}

// One row of samples of a component across an MCU: `samples` points at the row's first sample
// in the component's leftmost block; the blocks of the row follow 64 samples apart.
struct SampleRow {
    const int32_t* samples;
    uint32_t shift;
};

SampleRow RowOf(const ComponentSamples& component, uint32_t y) {
    return {component.blocks + component.rowOffsets[y], component.shiftAcross};
}

// The sample of pixel x in a row of an MCU's blocks.
int32_t SampleAt(const SampleRow& row, uint32_t x) {
    const uint32_t column = x >> row.shift;
    return row.samples[column / 8 * 64 + column % 8];
}

template <uint32_t Bytes>
void ConvertRowPortable(const SampleRow (&rows)[3], uint32_t count, uint8_t* pixels) {
    for (uint32_t x = 0; x < count; ++x, pixels += Bytes) {
        const int32_t cb = SampleAt(rows[1], x);
        const int32_t cr = SampleAt(rows[2], x);
        WritePixel<Bytes>(pixels, Luminance(SampleAt(rows[0], x)), ChromaTerm(cb, CbToBlue),
                          ChromaTerm(cb, CbToGreen) + ChromaTerm(cr, CrToGreen),
                          ChromaTerm(cr, CrToRed));
    }
}

template <uint32_t Bytes>
void ConvertGreyRowPortable(const SampleRow& row, uint32_t count, uint8_t* pixels) {
    for (uint32_t x = 0; x < count; ++x, pixels += Bytes) {
        WritePixel<Bytes>(pixels, Luminance(SampleAt(row, x)), 0, 0, 0);
    }
}

#if KEL_HAVE_AVX2_PATHS

#define AVX2 __attribute__((target("avx2")))

// The chrominance term in every lane: the product's high half shifted right by 16 more gives
// the product shifted by 48.
AVX2 inline __m256i ChromaTermLanes(__m256i samples, __m256i multiplier) {
    return _mm256_srai_epi32(MulShiftLanes<32>(samples, multiplier), 16);
}

// Clamps 16 values to 0..255, pixels 0-3 and 8-11 in `first`, 4-7 and 12-15 in `second`:
// the result holds them in pixel order in its low 16 bytes.
AVX2 inline __m128i ClampToBytes(__m256i first, __m256i second) {
    const __m256i words = _mm256_packs_epi32(first, second); // 0-7 | 8-15
    const __m256i bytes = _mm256_packus_epi16(words, words); // 0-7 0-7 | 8-15 8-15
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

// Interleaves 16 blue, green and red bytes into 48 bytes of B, G, R triples.
AVX2 inline void StoreTriples(uint8_t* pixels, __m128i blue, __m128i green, __m128i red) {
    alignas(16) static constexpr int8_t Pick[3][3][16] = {
        {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
         {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
         {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
        {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
         {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
         {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
        {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
         {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
         {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
    };
    for (int part = 0; part < 3; ++part) {
        const auto* pick = reinterpret_cast<const __m128i*>(Pick[part]);
        const __m128i bytes =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(blue, _mm_load_si128(pick)),
                                      _mm_shuffle_epi8(green, _mm_load_si128(pick + 1))),
                         _mm_shuffle_epi8(red, _mm_load_si128(pick + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16 * part), bytes);
    }
}

// Interleaves 16 blue, green and red bytes into 64 bytes of B, G, R, 0 words.
AVX2 inline void StoreWords(uint8_t* pixels, __m128i blue, __m128i green, __m128i red) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueGreen[2] = {_mm_unpacklo_epi8(blue, green), _mm_unpackhi_epi8(blue, green)};
    const __m128i redZero[2] = {_mm_unpacklo_epi8(red, zero), _mm_unpackhi_epi8(red, zero)};
    auto* words = reinterpret_cast<__m128i*>(pixels);
    for (int half = 0; half < 2; ++half) {
        _mm_storeu_si128(words + 2 * half, _mm_unpacklo_epi16(blueGreen[half], redZero[half]));
        _mm_storeu_si128(words + 2 * half + 1, _mm_unpackhi_epi16(blueGreen[half], redZero[half]));
    }
}

// Eight pixels of blue, green and red values (clamped here) as 24 bytes B, G, R at `pixels`.
AVX2 inline void StoreTriples(uint8_t* pixels, __m256i blue, __m256i green, __m256i red) {
    // Per 128-bit lane: B0-3 G0-3 R0-3 and four zeros, then B G R triples in twelve bytes.
    const __m256i words = _mm256_packs_epi32(blue, green);
    const __m256i bytes = _mm256_packus_epi16(words, _mm256_packs_epi32(red, red));
    const __m256i triples = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, //
                                0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(triples, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 16), _mm256_extracti128_si256(packed, 1));
}

// Eight pixels as 32 bytes of B, G, R, 0 words: each 128-bit lane packs four pixels' blue,
// green, red and zero bytes, which the shuffle turns into the lane's four words.
AVX2 inline void StoreWords(uint8_t* pixels, __m256i blue, __m256i green, __m256i red) {
    const __m256i words = _mm256_packs_epi32(blue, green);
    const __m256i bytes =
        _mm256_packus_epi16(words, _mm256_packs_epi32(red, _mm256_setzero_si256()));
    const __m256i pels = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, //
                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), pels);
}

// The pixels of `blue`, `green` and `red` (sixteen bytes or eight clamped lanes) in the layout
// of `Bytes` a pixel.
template <uint32_t Bytes, typename Lanes>
AVX2 inline void StorePixels(uint8_t* pixels, Lanes blue, Lanes green, Lanes red) {
    if constexpr (Bytes == 4) {
        StoreWords(pixels, blue, green, red);
    } else {
        StoreTriples(pixels, blue, green, red);
    }
}

// The chrominance terms of a row of eight Cb and eight Cr samples, each repeated for the two
// pixels it serves across: for pixels 0-3 and 8-11 in `first`, 4-7 and 12-15 in `second`, the
// order in which the saturating packs put 16 pixels back in sequence.
struct PairTerms {
    __m256i blueFirst, blueSecond, greenFirst, greenSecond, redFirst, redSecond;
};

AVX2 inline PairTerms PairTermsOf(const int32_t* cbRow, const int32_t* crRow) {
    const __m256i cb = _mm256_load_si256(reinterpret_cast<const __m256i*>(cbRow));
    const __m256i cr = _mm256_load_si256(reinterpret_cast<const __m256i*>(crRow));
    const __m256i blue = ChromaTermLanes(cb, _mm256_set1_epi32(CbToBlue));
    const __m256i red = ChromaTermLanes(cr, _mm256_set1_epi32(CrToRed));
    const __m256i green = _mm256_add_epi32(ChromaTermLanes(cb, _mm256_set1_epi32(CbToGreen)),
                                           ChromaTermLanes(cr, _mm256_set1_epi32(CrToGreen)));
    return {_mm256_unpacklo_epi32(blue, blue),   _mm256_unpackhi_epi32(blue, blue),
            _mm256_unpacklo_epi32(green, green), _mm256_unpackhi_epi32(green, green),
            _mm256_unpacklo_epi32(red, red),     _mm256_unpackhi_epi32(red, red)};
}

// One row of 16 pixels, the luminance of pixels 0-7 from `leftRow` and 8-15 from `rightRow`.
template <uint32_t Bytes>
AVX2 inline void ConvertPairRowAvx2(const int32_t* leftRow, const int32_t* rightRow,
                                    const PairTerms& terms, uint8_t* pixels) {
    const __m256i levelShift = _mm256_set1_epi32(static_cast<int32_t>(LevelShift));
    const __m256i left = _mm256_load_si256(reinterpret_cast<const __m256i*>(leftRow));
    const __m256i right = _mm256_load_si256(reinterpret_cast<const __m256i*>(rightRow));
    const __m256i lumaFirst = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_permute2x128_si256(left, right, 0x20), levelShift), 18);
    const __m256i lumaSecond = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_permute2x128_si256(left, right, 0x31), levelShift), 18);
    StorePixels<Bytes>(pixels,
                       ClampToBytes(_mm256_add_epi32(lumaFirst, terms.blueFirst),
                                    _mm256_add_epi32(lumaSecond, terms.blueSecond)),
                       ClampToBytes(_mm256_sub_epi32(lumaFirst, terms.greenFirst),
                                    _mm256_sub_epi32(lumaSecond, terms.greenSecond)),
                       ClampToBytes(_mm256_add_epi32(lumaFirst, terms.redFirst),
                                    _mm256_add_epi32(lumaSecond, terms.redSecond)));
}

template <uint32_t Bytes> AVX2 void ConvertAvx2(uint8_t* topRow, ptrdiff_t rowStep) {
    for (int row = 0; row < 8; ++row) {
        const PairTerms terms =
            PairTermsOf(BlockBuffer + 128 + 8 * row, BlockBuffer + 192 + 8 * row);
        ConvertPairRowAvx2<Bytes>(BlockBuffer + 8 * row, BlockBuffer + 64 + 8 * row, terms,
                                  topRow + row * rowStep);
    }
}

// A whole 4:2:0 MCU: Y in 2 x 2 blocks, Cb and Cr one block each; the terms of each chrominance
// row serve two pixel rows.
template <uint32_t Bytes>
AVX2 void ConvertHalvedChromaAvx2(const ComponentSamples (&components)[3], uint8_t* topRow,
                                  ptrdiff_t rowStep) {
    for (int chromaRow = 0; chromaRow < 8; ++chromaRow) {
        const PairTerms terms =
            PairTermsOf(components[1].blocks + 8 * chromaRow, components[2].blocks + 8 * chromaRow);
        for (int y = 2 * chromaRow; y < 2 * chromaRow + 2; ++y) {
            const int32_t* left = components[0].blocks + 128 * (y / 8) + 8 * (y % 8);
            ConvertPairRowAvx2<Bytes>(left, left + 64, terms, topRow + y * rowStep);
        }
    }
}

// The samples of eight pixels from group `group` of a row: eight samples of one block, or
// four, each repeated for two pixels.
AVX2 inline __m256i LoadSamples(const SampleRow& row, uint32_t group) {
    if (row.shift == 0) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.samples + 64 * group));
    }
    const __m128i four = _mm_load_si128(
        reinterpret_cast<const __m128i*>(row.samples + 64 * (group / 2) + 4 * (group % 2)));
    return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four),
                                       _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

AVX2 inline __m256i LumaLanes(__m256i samples) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(samples, _mm256_set1_epi32(static_cast<int32_t>(LevelShift))), 18);
}

template <uint32_t Bytes>
AVX2 inline void ConvertGroupAvx2(const SampleRow (&rows)[3], uint32_t group, uint8_t* pixels) {
    const __m256i luma = LumaLanes(LoadSamples(rows[0], group));
    const __m256i cb = LoadSamples(rows[1], group);
    const __m256i cr = LoadSamples(rows[2], group);
    const __m256i blue = ChromaTermLanes(cb, _mm256_set1_epi32(CbToBlue));
    const __m256i red = ChromaTermLanes(cr, _mm256_set1_epi32(CrToRed));
    const __m256i green = _mm256_add_epi32(ChromaTermLanes(cb, _mm256_set1_epi32(CbToGreen)),
                                           ChromaTermLanes(cr, _mm256_set1_epi32(CrToGreen)));
    StorePixels<Bytes>(pixels, _mm256_add_epi32(luma, blue), _mm256_sub_epi32(luma, green),
                       _mm256_add_epi32(luma, red));
}

template <uint32_t Bytes>
AVX2 inline void ConvertGreyGroupAvx2(const int32_t* samples, uint32_t group, uint8_t* pixels) {
    const __m256i luma =
        LumaLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(samples + 64 * group)));
    StorePixels<Bytes>(pixels, luma, luma, luma);
}

// Whole groups of eight pixels straight into the row, the last few through a scratch group.
template <uint32_t Bytes, typename ConvertGroup>
AVX2 inline void ConvertGroups(uint32_t count, uint8_t* pixels, ConvertGroup convert) {
    uint32_t group = 0;
    for (; 8 * group + 8 <= count; ++group) {
        convert(group, pixels + 8 * Bytes * group);
    }
    if (8 * group < count) {
        uint8_t scratch[8 * Bytes];
        convert(group, scratch);
        std::memcpy(pixels + 8 * Bytes * group, scratch, Bytes * (count - 8 * group));
    }
}

// A whole 4:4:4 MCU, 8 x 8 pixels of one block per component: each row's samples lie 8 further
// on in every block, so the row needs no lookups.
template <uint32_t Bytes>
AVX2 void ConvertFullResolutionAvx2(const ComponentSamples (&components)[3], uint8_t* topRow,
                                    ptrdiff_t rowStep) {
    for (uint32_t y = 0; y < 8; ++y, topRow += rowStep) {
        const SampleRow rows[3] = {{components[0].blocks + 8 * y, 0},
                                   {components[1].blocks + 8 * y, 0},
                                   {components[2].blocks + 8 * y, 0}};
        ConvertGroupAvx2<Bytes>(rows, 0, topRow);
    }
}

// The same in sixteen lanes where the processor has AVX-512: rows y and y + 1 of a block lie
// side by side, so one vector takes two rows of each component.
#define AVX512 [[KEL_AVX512]]

AVX512 inline __m512i ChromaTermLanes16(__m512i samples, int32_t multiplier) {
    return _mm512_srai_epi32(MulShiftLanes16<32>(samples, _mm512_set1_epi32(multiplier)), 16);
}

template <uint32_t Bytes>
AVX512 void ConvertFullResolutionAvx512(const ComponentSamples (&components)[3], uint8_t* topRow,
                                        ptrdiff_t rowStep) {
    for (uint32_t y = 0; y < 8; y += 2, topRow += 2 * rowStep) {
        const __m512i luma =
            _mm512_srai_epi32(_mm512_add_epi32(_mm512_loadu_si512(components[0].blocks + 8 * y),
                                               _mm512_set1_epi32(static_cast<int32_t>(LevelShift))),
                              18);
        const __m512i cb = _mm512_loadu_si512(components[1].blocks + 8 * y);
        const __m512i cr = _mm512_loadu_si512(components[2].blocks + 8 * y);
        const __m512i green =
            _mm512_add_epi32(ChromaTermLanes16(cb, CbToGreen), ChromaTermLanes16(cr, CrToGreen));
        const __m512i pixels[3] = {_mm512_add_epi32(luma, ChromaTermLanes16(cb, CbToBlue)),
                                   _mm512_sub_epi32(luma, green),
                                   _mm512_add_epi32(luma, ChromaTermLanes16(cr, CrToRed))};
        StorePixels<Bytes>(topRow, _mm512_castsi512_si256(pixels[0]),
                           _mm512_castsi512_si256(pixels[1]), _mm512_castsi512_si256(pixels[2]));
        StorePixels<Bytes>(topRow + rowStep, _mm512_extracti64x4_epi64(pixels[0], 1),
                           _mm512_extracti64x4_epi64(pixels[1], 1),
                           _mm512_extracti64x4_epi64(pixels[2], 1));
    }
}

// Clamps sixteen values to 0..255, in lane order.
AVX512 inline __m128i ClampToBytes16(__m512i values) {
    return _mm512_cvtusepi32_epi8(_mm512_max_epi32(values, _mm512_setzero_si512()));
}

#define AVX512_VBMI [[KEL_AVX512_VBMI]]

// Where each byte of sixteen pixels in the layout of `Bytes` a pixel comes from, in a vector of
// their blue bytes (0-15), green bytes (16-31) and red bytes (32-47); a word's fourth byte is 0
// and takes byte 0 here.
template <uint32_t Bytes> struct alignas(64) PixelByteSources {
    uint8_t sources[64] = {};
    constexpr PixelByteSources() {
        for (uint32_t i = 0; i < 16 * Bytes; ++i) {
            sources[i] = i % Bytes < 3 ? static_cast<uint8_t>(16 * (i % Bytes) + i / Bytes) : 0;
        }
    }
};

// Sixteen pixels of blue, green and red bytes in the layout of `Bytes` a pixel: one byte permute.
template <uint32_t Bytes>
AVX512_VBMI inline void StoreSixteenPixels(uint8_t* pixels, __m128i blue, __m128i green,
                                           __m128i red) {
    static constexpr PixelByteSources<Bytes> Sources;
    const __m512i colours =
        _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(blue), green, 1), red, 2);
    const __m512i sources = _mm512_load_si512(Sources.sources);
    if constexpr (Bytes == 4) {
        _mm512_storeu_si512(pixels,
                            _mm512_maskz_permutexvar_epi8(0x7777777777777777, sources, colours));
    } else {
        _mm512_mask_storeu_epi8(pixels, (uint64_t{1} << 48) - 1,
                                _mm512_permutexvar_epi8(sources, colours));
    }
}

// A whole MCU of the designed layout, two rows at a time: the Cb and Cr samples of both rows
// lie side by side in one vector, their terms each spread over the two pixels they serve, and
// a row's sixteen luminance samples come from the two Y blocks.
template <uint32_t Bytes> AVX512_VBMI void ConvertAvx512(uint8_t* topRow, ptrdiff_t rowStep) {
    const __m512i levelShift = _mm512_set1_epi32(static_cast<int32_t>(LevelShift));
    const __m512i spread[2] = {
        _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7),
        _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15)};
    for (int row = 0; row < 8; row += 2) {
        const __m512i cb = _mm512_loadu_si512(BlockBuffer + 128 + 8 * row);
        const __m512i cr = _mm512_loadu_si512(BlockBuffer + 192 + 8 * row);
        const __m512i blue = ChromaTermLanes16(cb, CbToBlue);
        const __m512i red = ChromaTermLanes16(cr, CrToRed);
        const __m512i green =
            _mm512_add_epi32(ChromaTermLanes16(cb, CbToGreen), ChromaTermLanes16(cr, CrToGreen));
        for (int half = 0; half < 2; ++half) {
            const int y = row + half;
            const __m512i samples = _mm512_inserti64x4(
                _mm512_castsi256_si512(
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(BlockBuffer + 8 * y))),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(BlockBuffer + 64 + 8 * y)), 1);
            const __m512i luma = _mm512_srai_epi32(_mm512_add_epi32(samples, levelShift), 18);
            StoreSixteenPixels<Bytes>(topRow + y * rowStep,
                                      ClampToBytes16(_mm512_add_epi32(
                                          luma, _mm512_permutexvar_epi32(spread[half], blue))),
                                      ClampToBytes16(_mm512_sub_epi32(
                                          luma, _mm512_permutexvar_epi32(spread[half], green))),
                                      ClampToBytes16(_mm512_add_epi32(
                                          luma, _mm512_permutexvar_epi32(spread[half], red))));
        }
    }
}

template <uint32_t Bytes>
AVX2 void ConvertMcuAvx2(const ComponentSamples (&components)[3], int componentCount,
                         uint32_t width, uint32_t height, uint8_t* topRow, ptrdiff_t rowStep) {
    for (uint32_t y = 0; y < height; ++y, topRow += rowStep) {
        if (componentCount == 1) {
            const int32_t* samples = RowOf(components[0], y).samples;
            ConvertGroups<Bytes>(width, topRow, [&](uint32_t group, uint8_t* to) AVX2 {
                ConvertGreyGroupAvx2<Bytes>(samples, group, to);
            });
        } else {
            const SampleRow rows[3] = {RowOf(components[0], y), RowOf(components[1], y),
                                       RowOf(components[2], y)};
            ConvertGroups<Bytes>(width, topRow, [&](uint32_t group, uint8_t* to) AVX2 {
                ConvertGroupAvx2<Bytes>(rows, group, to);
            });
        }
    }
}

#endif

} // namespace

ComponentSamples SamplesOf(const int32_t* blocks, uint32_t blocksAcross, uint32_t shiftAcross,
                           uint32_t shiftDown, uint32_t mcuHeight) {
    ComponentSamples samples{blocks, shiftAcross, {}};
    for (uint32_t y = 0; y < mcuHeight; ++y) {
        const uint32_t row = y >> shiftDown;
        samples.rowOffsets[y] =
            static_cast<uint16_t>(64 * (row / 8 * blocksAcross) + 8 * (row % 8));
    }
    return samples;
}

namespace {

template <uint32_t Bytes>
void ConvertMcuPixelsAs(const ComponentSamples (&components)[3], int componentCount, McuShape shape,
                        uint32_t width, uint32_t height, uint8_t* topRow, ptrdiff_t rowStep) {
#if KEL_HAVE_AVX2_PATHS
    if (UseAvx2 && shape == McuShape::OneBlockEach && width == 8 && height == 8) {
        if (UseAvx512) {
            ConvertFullResolutionAvx512<Bytes>(components, topRow, rowStep);
        } else {
            ConvertFullResolutionAvx2<Bytes>(components, topRow, rowStep);
        }
        return;
    }
    if (UseAvx2 && shape == McuShape::ChromaHalvedBothWays && width == 16 && height == 16) {
        ConvertHalvedChromaAvx2<Bytes>(components, topRow, rowStep);
        return;
    }
    if (UseAvx2) {
        ConvertMcuAvx2<Bytes>(components, componentCount, width, height, topRow, rowStep);
        return;
    }
#endif
    for (uint32_t y = 0; y < height; ++y, topRow += rowStep) {
        if (componentCount == 1) {
            ConvertGreyRowPortable<Bytes>(RowOf(components[0], y), width, topRow);
        } else {
            const SampleRow rows[3] = {RowOf(components[0], y), RowOf(components[1], y),
                                       RowOf(components[2], y)};
            ConvertRowPortable<Bytes>(rows, width, topRow);
        }
    }
}

#if KEL_HAVE_AVX2_PATHS
const bool HasAvx512Vbmi = ProcessorHasAvx512Vbmi();
#endif

template <uint32_t Bytes> void ConvertMcuColoursAs(uint8_t* topRow, ptrdiff_t rowStep) {
#if KEL_HAVE_AVX2_PATHS
    if (UseAvx2 && UseAvx512 && HasAvx512Vbmi) {
        ConvertAvx512<Bytes>(topRow, rowStep);
        return;
    }
    if (UseAvx2) {
        ConvertAvx2<Bytes>(topRow, rowStep);
        return;
    }
#endif
    ConvertPortable<Bytes>(topRow, rowStep);
}

} // namespace

void SetPixelLayout(PixelLayout layout) {
    Layout = layout;
}

uint8_t* PixelAddress(uint8_t* picture, uint32_t x, uint32_t y) {
    const uint32_t row = Layout == PixelLayout::TopDownWords ? y : FrameHeight - 1 - y;
    return picture + (size_t{row} * FrameWidth + x) * PixelBytes(Layout);
}

ptrdiff_t PixelRowStep() {
    const ptrdiff_t rowBytes = ptrdiff_t{FrameWidth} * PixelBytes(Layout);
    return Layout == PixelLayout::TopDownWords ? rowBytes : -rowBytes;
}

void ConvertMcuPixels(const ComponentSamples (&components)[3], int componentCount, McuShape shape,
                      uint32_t width, uint32_t height, uint8_t* topRow, ptrdiff_t rowStep) {
    if (Layout == PixelLayout::TopDownWords) {
        ConvertMcuPixelsAs<4>(components, componentCount, shape, width, height, topRow, rowStep);
    } else {
        ConvertMcuPixelsAs<3>(components, componentCount, shape, width, height, topRow, rowStep);
    }
}

void ConvertMcuColours(uint8_t* topRow, ptrdiff_t rowStep) {
    if (Layout == PixelLayout::TopDownWords) {
        ConvertMcuColoursAs<4>(topRow, rowStep);
    } else {
        ConvertMcuColoursAs<3>(topRow, rowStep);
    }
}
