// The decoding of one Huffman code of the designed layout through the decode lookups of a
// TableSet.
#pragma once
#include <bit>
#include <cstdint>

#include "jpeg/table_set.h"

// The DC category for a 16-bit window (the oldest bit the highest): one count of leading ones,
// one lookup. InvalidSymbol when the window begins no code.
inline uint8_t DcCategory(const TableSet& set, uint32_t window) {
    const int ones = std::countl_one(static_cast<uint16_t>(window));
    if (ones <= 1) {
        return set.DcDecodeShort[4 * ones + ((window >> (13 - ones)) & 3)];
    }
    if (ones <= 15) {
        return set.DcDecodeLong[ones - 2];
    }
    return InvalidSymbol;
}

// The SizeRunSymbol for a 16-bit window, or InvalidSymbol.
inline uint8_t AcSymbol(const TableSet& set, uint32_t window) {
    const int ones = std::countl_one(static_cast<uint16_t>(window));
    if (ones <= 8) {
        return set.AcDecodeShort[8 * ones + ((window >> (12 - ones)) & 7)];
    }
    return set.AcDecodeLong[window & 0x7F];
}
