// The decoding of one Huffman code through the decode lookups of a TableSet, and the two
// value rules that follow it: how extra bits give a signed value and how a value is
// dequantised.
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

// T.81 F.2.2.1 EXTEND: the s extra bits v (s = 0 to 11) as a signed value: v when its top bit
// is 1, else v - 2^s + 1; no bits give 0.
inline int32_t Extend(uint32_t value, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t isNegative = ((value >> (size - 1)) & 1) ^ 1;
    return static_cast<int32_t>(value - (isNegative * ((1u << size) - 1)));
}

// The coefficient prescaled for the inverse DCT: (value x multiplier) >> 7 over the full
// 64-bit product, rounding towards minus infinity, the low 32 bits kept.
inline int32_t Dequantise(int32_t value, uint32_t multiplier) {
    return static_cast<int32_t>((static_cast<int64_t>(value) * multiplier) >> 7);
}
