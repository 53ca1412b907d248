// The screen's layout of a picture (blue, green, red and an unused byte per pixel, top row
// first) against the bitmap's (blue, green, red triples, bottom row first), for the tests that
// decode or convert one picture into both.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether every word holds its bitmap pixel's blue, green and red, and, where unusedByteIsZero,
// 0 in its fourth byte; libjpeg-turbo fills that byte itself, so its words leave it out. On a
// difference, *differing (when given) is the first pixel that differs, counted in the words'
// order: pixel x, y is y * width + x.
inline bool WordsMatchBitmap(const uint8_t* words, const uint8_t* bitmap, size_t width,
                             size_t height, bool unusedByteIsZero, size_t* differing = nullptr) {
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* word = words + y * width * 4;
        const uint8_t* triple = bitmap + (height - 1 - y) * width * 3;
        for (size_t x = 0; x < width; ++x, word += 4, triple += 3) {
            if (word[0] != triple[0] || word[1] != triple[1] || word[2] != triple[2] ||
                (unusedByteIsZero && word[3] != 0)) {
                if (differing != nullptr) {
                    *differing = y * width + x;
                }
                return false;
            }
        }
    }
    return true;
}
