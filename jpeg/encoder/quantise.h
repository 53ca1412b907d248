// Quantisation of the encoder: the multiplier step that turns a forward-DCT output straight into
// the value the scan carries. The quantisers themselves are LumaQuantTable and ChromaQuantTable.
#pragma once
#include <cstdint>

// Rounds f * M / 2^47 to the nearest integer, exact halves upwards. f is a forward-DCT output
// (the AAN scale and the 2^17 sample scale still in it), M the coefficient's QuantMultipliers
// entry, which folds both scales and the division by the quantiser into one number.
inline int32_t Quantise(int32_t f, uint32_t m) {
    const int64_t product = int64_t{f} * int64_t{m};
    return static_cast<int32_t>((product + (int64_t{1} << 46)) >> 47);
}

// Quantises one block of 64 coefficients (natural order) with its class's multipliers into
// `quantised` (natural order) and returns the block's non-zero map in zig-zag order: bit k is
// set when the k-th coefficient in zig-zag order quantises to something other than 0.
uint64_t QuantiseBlockPortable(const int32_t* coefficients, const uint32_t* multipliers,
                               int16_t* quantised);
uint64_t QuantiseBlockAvx2(const int32_t* coefficients, const uint32_t* multipliers,
                           int16_t* quantised);
// The same with AVX-512, but `quantised` in zig-zag order, as the coder reads it.
uint64_t QuantiseBlockAvx512(const int32_t* coefficients, const uint32_t* multipliers,
                             int16_t* quantised);
