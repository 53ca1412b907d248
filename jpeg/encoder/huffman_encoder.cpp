#include "jpeg/encoder/huffman_encoder.h"

#include <bit>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/encoder/bit_writer.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/quantise.h"
#include "jpeg/table_set.h"

namespace {

// The number of significant bits of |value|: the DC category or AC size.
[[gnu::always_inline]] inline int MagnitudeBits(int32_t value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return std::bit_width(magnitude);
}

// The same for a value known not to be 0, which spares the bit-scan its test for 0.
[[gnu::always_inline]] inline int NonZeroMagnitudeBits(int32_t value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return 32 - __builtin_clz(magnitude);
}

// A code word followed by the low `size` bits of the value (ones' complement when negative).
[[gnu::always_inline]] inline void PutCodeAndValue(BitWriter& writer, uint32_t codeWord,
                                                   int codeLength, int32_t value, int size) {
    const uint32_t valueBits = static_cast<uint32_t>(value + (value >> 31)) & ((1u << size) - 1);
    PutBits(writer, (codeWord << size) | valueBits, codeLength + size);
}

[[gnu::always_inline]] inline void EncodeDc(BitWriter& writer, const TableSet& tables,
                                            int32_t difference) {
    const int category = MagnitudeBits(difference);
    PutCodeAndValue(writer, tables.DcCodeWords[category], tables.DcCodeLengths[category],
                    difference, category);
}

[[gnu::always_inline]] inline void PutAcSymbol(BitWriter& writer, const TableSet& tables,
                                               int symbol) {
    PutBits(writer, tables.AcCodeWords[symbol], tables.AcCodeLengths[symbol]);
}

// Walks the non-zero coefficients in zig-zag order by the block's non-zero map; the zeros
// between them become runs (ZRL for each full sixteen), the zeros after the last one an EOB.
[[gnu::always_inline]] inline void EncodeAc(BitWriter& writer, const TableSet& tables,
                                            const int16_t* quantised, uint64_t nonZero) {
    uint64_t remaining = nonZero >> 1; // bit i: coefficient i + 1 in zig-zag order
    int position = 0;                  // zig-zag index of the last coefficient coded
    while (remaining != 0) {
        int run = std::countr_zero(remaining);
        position += run + 1;
        remaining = (remaining >> run) >> 1;
        if (run >= 16) [[unlikely]] {
            for (; run >= 16; run -= 16) {
                PutAcSymbol(writer, tables, ZrlSymbol);
            }
        }
        const int32_t value = quantised[ZigZag[position]];
        const int size = NonZeroMagnitudeBits(value);
        const int symbol = size * 16 + run;
        PutCodeAndValue(writer, tables.AcCodeWords[symbol], tables.AcCodeLengths[symbol], value,
                        size);
    }
    if (position != 63) {
        PutAcSymbol(writer, tables, EobSymbol);
    }
}

using QuantiseBlockFunction = uint64_t (*)(const int32_t* coefficients, const uint32_t* multipliers,
                                           int16_t* quantised);

// The writer is copied in and out, so that it stays in registers while the block is coded: the
// stores into ScanBuffer could otherwise alias it.
template <QuantiseBlockFunction QuantiseBlock>
[[gnu::always_inline]] inline void EncodeBlock(BitWriter& writer, const int32_t* coefficients,
                                               const TableSet& tables, int32_t& predictor) {
    int16_t quantised[64];
    const uint64_t nonZero = QuantiseBlock(coefficients, tables.QuantMultipliers, quantised);
    BitWriter local = writer;
    EncodeDc(local, tables, quantised[0] - predictor);
    predictor = quantised[0];
    EncodeAc(local, tables, quantised, nonZero);
    writer = local;
}

// Everything it calls is inlined, so that each of the two forms below compiles it for its own
// instruction set.
template <QuantiseBlockFunction QuantiseBlock> [[gnu::always_inline]] inline void EncodeMcuWith() {
    BitWriter writer = LoadBitWriter();
    EncodeBlock<QuantiseBlock>(writer, BlockBuffer, LumaTableSet, EntropyState.DcPredictor[0]);
    EncodeBlock<QuantiseBlock>(writer, BlockBuffer + 64, LumaTableSet, EntropyState.DcPredictor[0]);
    EncodeBlock<QuantiseBlock>(writer, BlockBuffer + 128, ChromaTableSet,
                               EntropyState.DcPredictor[1]);
    EncodeBlock<QuantiseBlock>(writer, BlockBuffer + 192, ChromaTableSet,
                               EntropyState.DcPredictor[2]);
    StoreBitWriter(writer);
}

} // namespace

void EncodeMcuPortable() {
    EncodeMcuWith<QuantiseBlockPortable>();
}

#if defined(__x86_64__)
[[gnu::target("avx2,bmi,bmi2")]] void EncodeMcuAvx2() {
    EncodeMcuWith<QuantiseBlockAvx2>();
}
#endif

void EncodeMcu() {
    SelectedKernels().encodeMcu();
}
