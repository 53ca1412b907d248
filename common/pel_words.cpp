#include "common/pel_words.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

uint32_t WordOf(const uint8_t* triple) {
    return uint32_t{triple[2]} << 16 | uint32_t{triple[1]} << 8 | triple[0];
}

void SpreadPels(const uint8_t* triples, uint32_t* words, long from, long width) {
    for (long x = from; x < width; ++x) {
        words[x] = WordOf(triples + 3 * x);
    }
}

void SpreadPelsPlain(const uint8_t* triples, uint32_t* words, long width) {
    SpreadPels(triples, words, 0, width);
}

#if defined(__x86_64__)
// Four pels a step, each 16-byte read spread into four words; a read at pel x ends in pel
// x + 5, so the last pels of the line go the plain way. The words bypass the cache (streaming
// stores). The first pels go the plain way until the target is on a 16-byte boundary.
__attribute__((target("ssse3"))) void SpreadPelsSsse3(const uint8_t* triples, uint32_t* words,
                                                      long width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    long x = 0;
    for (; x < width && reinterpret_cast<uintptr_t>(words + x) % 16 != 0; ++x) {
        words[x] = WordOf(triples + 3 * x);
    }
    for (; x + 6 <= width; x += 4) {
        __m128i pels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(triples + 3 * x));
        _mm_stream_si128(reinterpret_cast<__m128i*>(words + x), _mm_shuffle_epi8(pels, spread));
    }
    SpreadPels(triples, words, x, width);
}
#endif

} // namespace

// SSSE3 where the processor has it (nearly every x86-64 one); chosen among the static
// constructors, so the processor's features are read first.
#if defined(__x86_64__)
void (*const SpreadPelsIntoWords)(const uint8_t*, uint32_t*, long) = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? SpreadPelsSsse3 : SpreadPelsPlain;
}();

// Streaming stores are ordered with the ones after them only behind a fence.
void FinishPelWords() {
    _mm_sfence();
}
#else
void (*const SpreadPelsIntoWords)(const uint8_t*, uint32_t*, long) = SpreadPelsPlain;

void FinishPelWords() {}
#endif
