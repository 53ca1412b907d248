#include "jpeg/encoder/huffman_encoder.h"

#include <bit>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/encoder/bit_writer.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/quantise.h"
#include "jpeg/table_set.h"

#if defined(__x86_64__)
#include "jpeg/avx512_lanes.h"
#endif

namespace {

// How a DC difference or an AC coefficient goes out after its code: its size (the number of
// significant bits of its magnitude, the DC category or AC size) and that many low bits of the
// value, or of the value - 1 when it is negative (the ones' complement of the magnitude). With
// sign = value >> 31 (0 or -1), value + sign is those bits before the cut and
// (value + sign) ^ sign the magnitude.
struct Magnitude {
    uint32_t size;
    uint32_t bits;
};

[[gnu::always_inline]] inline Magnitude MagnitudeOf(int32_t value) {
    const int32_t sign = value >> 31;
    const auto bits = static_cast<uint32_t>(value + sign);
    const auto size = static_cast<uint32_t>(std::bit_width(bits ^ static_cast<uint32_t>(sign)));
    return {size, bits & ((1u << size) - 1)};
}

// The same for a value known not to be 0, which spares the bit-scan its test for 0
// (31 ^ clz is the index of the highest set bit, one bit-scan instruction).
[[gnu::always_inline]] inline Magnitude NonZeroMagnitudeOf(int32_t value) {
    const int32_t sign = value >> 31;
    const auto bits = static_cast<uint32_t>(value + sign);
    const auto size =
        static_cast<uint32_t>((31 ^ __builtin_clz(bits ^ static_cast<uint32_t>(sign))) + 1);
    return {size, bits & ((1u << size) - 1)};
}

// A code word with the value's bits behind it, or two such in a row: at most 2 x 27 bits, which
// PutBits appends in one step.
struct Codes {
    uint64_t bits;
    uint32_t length;
};

[[gnu::always_inline]] inline Codes CodeAndValue(uint32_t codeWord, uint32_t codeLength,
                                                 Magnitude magnitude) {
    return {(uint64_t{codeWord} << magnitude.size) | magnitude.bits, codeLength + magnitude.size};
}

[[gnu::always_inline]] inline Codes DcCodes(const TableSet& tables, int32_t difference) {
    const Magnitude magnitude = MagnitudeOf(difference);
    return CodeAndValue(tables.DcCodeWords[magnitude.size], tables.DcCodeLengths[magnitude.size],
                        magnitude);
}

[[gnu::always_inline]] inline Codes AcSymbol(const TableSet& tables, uint32_t symbol) {
    return {tables.AcCodeWords[symbol], tables.AcCodeLengths[symbol]};
}

[[gnu::always_inline]] inline Codes FollowedBy(Codes first, Codes second) {
    return {(first.bits << second.length) | second.bits, first.length + second.length};
}

// The code of an AC coefficient `value` (not 0) after `run` (0..15) zeros, with its bits behind.
[[gnu::always_inline]] inline Codes AcCodes(const TableSet& tables, uint32_t run, int32_t value) {
    const Magnitude magnitude = NonZeroMagnitudeOf(value);
    const uint32_t symbol = magnitude.size * 16 + run;
    return CodeAndValue(tables.AcCodeWords[symbol], tables.AcCodeLengths[symbol], magnitude);
}

// The fast loops take the codes of the small coefficients that make up most of a picture from a
// table: for each run 0..15 and each value -32..31 (its size 6 at most) the code with the value's
// bits behind it, found as AcCodes finds it, in one entry: the bits (at most 16 + 6) in the low
// 24 bits, their number in the high 8.
constexpr int32_t SmallValueLimit = 32;
struct SmallAcCodeTable {
    uint32_t entry[16][2 * SmallValueLimit]; // [run][value + 32]; value 0 has no code
};

SmallAcCodeTable BuildSmallAcCodeTable(const TableSet& tables) {
    SmallAcCodeTable table{};
    for (uint32_t run = 0; run < 16; ++run) {
        for (int32_t value = -SmallValueLimit; value < SmallValueLimit; ++value) {
            if (value != 0) {
                const Codes codes = AcCodes(tables, run, value);
                table.entry[run][value + SmallValueLimit] =
                    static_cast<uint32_t>(codes.bits) | (codes.length << 24);
            }
        }
    }
    return table;
}

const SmallAcCodeTable LumaSmallAcCodes = BuildSmallAcCodeTable(LumaTableSet);
const SmallAcCodeTable ChromaSmallAcCodes = BuildSmallAcCodeTable(ChromaTableSet);

// How a loop finds the code of an AC coefficient after fewer than 16 zeros: by the bit-scan
// alone (the plain loops), or from the small table where the value is in it.
struct BitScanAcCodes {
    const TableSet& tables;
    [[gnu::always_inline]] bool Holds(uint32_t /*run*/, int32_t /*value*/) const { return false; }
    [[gnu::always_inline]] Codes Of(uint32_t /*run*/, int32_t /*value*/) const { return {}; }
};
struct SmallTableAcCodes {
    const TableSet& tables;
    const SmallAcCodeTable& small;
    // Both the run and value + 32 below 64 / 4 = 16 exactly when their bitwise or is.
    [[gnu::always_inline]] bool Holds(uint32_t run, int32_t value) const {
        return ((static_cast<uint32_t>(value + SmallValueLimit) >> 2) | run) < 16;
    }
    [[gnu::always_inline]] Codes Of(uint32_t run, int32_t value) const {
        const uint32_t entry = small.entry[run][value + SmallValueLimit];
        return {entry & 0xFFFFFF, entry >> 24};
    }
};

// The walk over the non-zero coefficients of one block in zig-zag order, by its non-zero map.
struct AcWalk {
    uint64_t remaining; // the AC coefficients still to code
    uint32_t last;      // zig-zag index of the last one coded
};

// The codes of the next coefficient: ZRL for each full sixteen of the zeros before it, which go
// out at once behind the codes `held` back (then none are held), and the coefficient's own code.
template <bool InZigZagOrder, class AcCodeSource>
[[gnu::always_inline]] inline Codes NextAcCodes(AcWalk& walk, BitWriter& writer,
                                                const AcCodeSource& source,
                                                const int16_t* quantised, Codes& held) {
    // Clearing the lowest bit, not shifting the map, keeps the walk's own chain one step long.
    const auto position = static_cast<uint32_t>(std::countr_zero(walk.remaining));
    walk.remaining &= walk.remaining - 1;
    uint32_t run = position - walk.last - 1;
    walk.last = position;
    const int32_t value = quantised[InZigZagOrder ? position : ZigZag[position]];
    if (source.Holds(run, value)) [[likely]] {
        return source.Of(run, value);
    }
    const TableSet& tables = source.tables;
    if (run >= 16) [[unlikely]] {
        if (held.length != 0) {
            PutBits(writer, held.bits, held.length);
            held = {0, 0};
        }
        for (; run >= 16; run -= 16) {
            PutBits(writer, tables.AcCodeWords[ZrlSymbol], tables.AcCodeLengths[ZrlSymbol]);
        }
    }
    return AcCodes(tables, run, value);
}

// Codes the AC coefficients after the DC code `held`: the zeros between them become runs, the
// zeros after the last one an EOB. The codes go out two at a time, the DC code with the first
// coefficient's, then the second's with the third's, and so on; what is left over waits for the
// EOB.
template <bool InZigZagOrder, class AcCodeSource>
[[gnu::always_inline]] inline void EncodeBlockCodes(BitWriter& writer, const AcCodeSource& source,
                                                    const int16_t* quantised, uint64_t nonZero,
                                                    Codes held) {
    AcWalk walk = {nonZero & ~uint64_t{1}, 0};
    while (walk.remaining != 0) {
        // The next codes first: a ZRL before them puts out what is held and leaves nothing held.
        const Codes next = NextAcCodes<InZigZagOrder>(walk, writer, source, quantised, held);
        held = FollowedBy(held, next);
        PutBits(writer, held.bits, held.length);
        held = {0, 0};
        if (walk.remaining == 0) {
            break;
        }
        held = NextAcCodes<InZigZagOrder>(walk, writer, source, quantised, held);
    }
    if (walk.last != 63) {
        held = FollowedBy(held, AcSymbol(source.tables, EobSymbol));
    }
    if (held.length != 0) {
        PutBits(writer, held.bits, held.length);
    }
}

using QuantiseBlockFunction = uint64_t (*)(const int32_t* coefficients, const uint32_t* multipliers,
                                           int16_t* quantised);

// The writer is copied in and out, so that it stays in registers while the block is coded: the
// stores into ScanBuffer could otherwise alias it.
template <bool InZigZagOrder, class AcCodeSource>
[[gnu::always_inline]] inline void EncodeBlock(BitWriter& writer, const int16_t* quantised,
                                               uint64_t nonZero, const AcCodeSource& source,
                                               int32_t& predictor) {
    BitWriter local = writer;
    const Codes dc = DcCodes(source.tables, quantised[0] - predictor);
    predictor = quantised[0];
    EncodeBlockCodes<InZigZagOrder>(local, source, quantised, nonZero, dc);
    writer = local;
}

// The four blocks are quantised before the first is coded, so that the coder reads values whose
// stores have long been completed. Everything it calls is inlined, so that each of the two forms
// below compiles it for its own instruction set.
template <QuantiseBlockFunction QuantiseBlock, bool InZigZagOrder, class AcCodeSource>
[[gnu::always_inline]] inline void EncodeMcuWith(const AcCodeSource& luma,
                                                 const AcCodeSource& chroma) {
    alignas(32) int16_t quantised[4][64];
    const TableSet* const tables[4] = {&LumaTableSet, &LumaTableSet, &ChromaTableSet,
                                       &ChromaTableSet};
    uint64_t nonZero[4];
    for (int block = 0; block < 4; ++block) {
        nonZero[block] = QuantiseBlock(BlockBuffer + 64 * block, tables[block]->QuantMultipliers,
                                       quantised[block]);
    }
    BitWriter writer = LoadBitWriter();
    EncodeBlock<InZigZagOrder>(writer, quantised[0], nonZero[0], luma, EntropyState.DcPredictor[0]);
    EncodeBlock<InZigZagOrder>(writer, quantised[1], nonZero[1], luma, EntropyState.DcPredictor[0]);
    EncodeBlock<InZigZagOrder>(writer, quantised[2], nonZero[2], chroma,
                               EntropyState.DcPredictor[1]);
    EncodeBlock<InZigZagOrder>(writer, quantised[3], nonZero[3], chroma,
                               EntropyState.DcPredictor[2]);
    StoreBitWriter(writer);
}

} // namespace

void EncodeMcuPortable() {
    EncodeMcuWith<QuantiseBlockPortable, false>(BitScanAcCodes{LumaTableSet},
                                                BitScanAcCodes{ChromaTableSet});
}

#if defined(__x86_64__)
[[gnu::target("avx2,bmi,bmi2")]] void EncodeMcuAvx2() {
    EncodeMcuWith<QuantiseBlockAvx2, false>(SmallTableAcCodes{LumaTableSet, LumaSmallAcCodes},
                                            SmallTableAcCodes{ChromaTableSet, ChromaSmallAcCodes});
}

[[KEL_AVX512]] void EncodeMcuAvx512() {
    EncodeMcuWith<QuantiseBlockAvx512, true>(SmallTableAcCodes{LumaTableSet, LumaSmallAcCodes},
                                             SmallTableAcCodes{ChromaTableSet, ChromaSmallAcCodes});
}
#endif

void EncodeMcu() {
    SelectedKernels().encodeMcu();
}
