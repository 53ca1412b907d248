// One block of a baseline scan, for both entropy decoders: the DC difference added to its
// component's predictor, then the AC coefficients in zig-zag order, each dequantised.
#pragma once
#include <cstdint>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/decode_fault.h"

// `Coding` finds the codes and dequantises, with the tables of the block's component:
//   Step Dc(BitRegister&) const, Step Ac(BitRegister&) const: the next step, the register
//       refilled first; NoStep for bits that begin no code;
//   int32_t Dequantise(int32_t value, int index) const: the value at natural index `index`.
// `BlockEnd` settles what the end of the block means for the end of the data:
//   bool operator()(const BitRegister&, Step last): false after recording a fault.
// The predictor adds with wrapping. A run (or ZRL) that reaches past position 63 is a fault, so
// nothing is ever stored outside the block. Returns false after a fault, recorded.
template <typename Coding, typename BlockEnd>
inline bool DecodeBlock(BitRegister& reader, const Coding& coding, int32_t& predictor,
                        int32_t* block, BlockEnd& blockEnd) {
    const Step dc = coding.Dc(reader);
    if (dc == NoStep) {
        RecordDecodeFault(DecodeFault::InvalidCode);
        return false;
    }
    reader.Consume(BitsTaken(dc));
    predictor =
        static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(Value(dc)));
    block[0] = coding.Dequantise(predictor, 0);
    for (uint32_t k = 1;; ++k) {
        const Step ac = coding.Ac(reader);
        if (ac == NoStep) {
            RecordDecodeFault(DecodeFault::InvalidCode);
            return false;
        }
        reader.Consume(BitsTaken(ac));
        if (ac & EndOfBlock) {
            return blockEnd(reader, ac);
        }
        k += RunBefore(ac);
        if (k > 63) {
            RecordDecodeFault(DecodeFault::RunPastBlock);
            return false;
        }
        const int index = ZigZag[k];
        block[index] = coding.Dequantise(Value(ac), index);
        if (k == 63) {
            return blockEnd(reader, ac);
        }
    }
}
