// One block of a baseline scan, for both entropy decoders: the DC difference added to its
// component's predictor, then the AC coefficients in zig-zag order, each dequantised.
#pragma once
#include <cstdint>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/decode_fault.h"

// `Coding` finds the codes and dequantises, with the tables of the block's component:
//   Step Dc(const BitRegister&) const, Step Ac(const BitRegister&) const: the step of the code
//       at the front of the register; NoStep for bits that begin no code;
//   Multiplier(int k) const: the dequantisation multiplier of zig-zag position k.
// `BlockEnd` settles what the end of the block means for the end of the data:
//   bool operator()(const BitRegister&, Step last): false after recording a fault.
// A step takes at most 27 bits (a 16-bit code and 11 extra bits) and a refill leaves at least
// 56, so the register is refilled before every second step only. The predictor adds with
// wrapping. A run (or ZRL) that reaches past position 63 is a fault, so nothing is ever stored
// outside the block. Returns false after a fault, recorded.
template <typename Coding, typename BlockEnd>
inline bool DecodeBlock(BitRegister& reader, const Coding& coding, int32_t& predictor,
                        int32_t* block, BlockEnd& blockEnd) {
    reader.Refill();
    const Step dc = coding.Dc(reader);
    if (dc == NoStep) {
        RecordDecodeFault(DecodeFault::InvalidCode);
        return false;
    }
    reader.Consume(BitsTaken(dc));
    predictor =
        static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(Value(dc)));
    block[0] = Dequantise(predictor, coding.Multiplier(0));
    bool refilled = true;
    for (uint32_t k = 1;; ++k) {
        if (!refilled) {
            reader.Refill();
        }
        refilled = !refilled;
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
        block[ZigZag[k]] = Dequantise(Value(ac), coding.Multiplier(static_cast<int>(k)));
        if (k == 63) {
            return blockEnd(reader, ac);
        }
    }
}
