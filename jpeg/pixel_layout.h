// How a decoded picture's pixels lie in memory.
#pragma once
#include <cstdint>

enum class PixelLayout : uint8_t {
    // The bitmap of the snapshot files: blue, green, red triples, rows of width x 3 bytes with
    // nothing between them, the bottom row first.
    BottomUpTriples,
    // The pixels a screen shows as they are: blue, green, red and an unused byte in each 4-byte
    // word, rows of width x 4 bytes, the top row first.
    TopDownWords,
};

inline constexpr uint32_t PixelBytes(PixelLayout layout) {
    return layout == PixelLayout::TopDownWords ? 4 : 3;
}
