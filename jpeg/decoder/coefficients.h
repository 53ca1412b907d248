// The two value rules of both entropy decoders: how extra bits give a signed value and how a
// value is dequantised.
#pragma once
#include <cstdint>

// The s extra bits v (s = 0 to 11) as a signed value: v when its top bit is 1, else
// v - 2^s + 1; no bits give 0.
inline int32_t Extend(uint32_t value, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t isNegative = ((value >> (size - 1)) & 1) ^ 1;
    return static_cast<int32_t>(value - (isNegative * ((1u << size) - 1)));
}

// The coefficient prescaled for the inverse DCT: (value x multiplier) >> 7 over the full 64-bit
// product, rounding towards minus infinity, the low 32 bits kept. The product is formed unsigned,
// which gives the same low bits as the signed one without signed overflow, so multipliers of the
// 16-bit tables (up to 39 bits) take the same rule.
inline int32_t Dequantise(int32_t value, uint64_t multiplier) {
    return static_cast<int32_t>(static_cast<uint32_t>(
        (static_cast<uint64_t>(static_cast<int64_t>(value)) * multiplier) >> 7));
}
