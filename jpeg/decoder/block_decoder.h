// One block of a baseline scan, for both entropy decoders: the DC difference added to its
// component's predictor, then the AC coefficients in zig-zag order, each dequantised.
#pragma once
#include <cstdint>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/decode_fault.h"

// `Coding` finds the codes and dequantises, with the tables of the block's component:
//   Step Dc(uint32_t index, const BitRegister&) const, Step Ac(...) const: the step of the code
//       at the front of the register, whose fast-table index is `index`; NoStep for bits that
//       begin no code;
//   Multiplier(int k) const: the dequantisation multiplier of zig-zag position k.
// `BlockEnd` settles what the end of the block means for the end of the data:
//   bool operator()(const BitRegister&, Step last): false after recording a fault.
//
// The register is refilled before every step, and each step's fast-table index is taken as soon
// as the step before it is consumed, before that refill, so that the chain from one lookup to
// the next is the lookup and two shifts, with the refill beside it; `index` carries it from
// block to block. A step takes at most 27 bits (a 16-bit code and 11 extra bits) and a refill
// leaves at least 56, so the FastBits bits of the next index are always in the register before
// the refill that follows. The predictor adds with wrapping. A run (or ZRL) that reaches past
// position 63 is a fault, so nothing is ever stored outside the block. Returns false after a
// fault, recorded.
template <typename Coding, typename BlockEnd>
inline bool DecodeBlock(BitRegister& reader, uint32_t& index, const Coding& coding,
                        int32_t& predictor, int32_t* block, BlockEnd& blockEnd) {
    reader.Refill();
    const Step dc = coding.Dc(index, reader);
    if (dc == NoStep) [[unlikely]] {
        RecordDecodeFault(DecodeFault::InvalidCode);
        return false;
    }
    reader.Consume(BitsTaken(dc));
    index = reader.Index();
    predictor =
        static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(Value(dc)));
    block[0] = Dequantise(predictor, coding.Multiplier(0));
    for (uint32_t k = 1;; ++k) {
        reader.Refill();
        const Step ac = coding.Ac(index, reader);
        if (ac == NoStep) [[unlikely]] {
            RecordDecodeFault(DecodeFault::InvalidCode);
            return false;
        }
        reader.Consume(BitsTaken(ac));
        index = reader.Index();
        if (ac & EndOfBlock) {
            return blockEnd(reader, ac);
        }
        k += RunBefore(ac);
        if (k > 63) [[unlikely]] {
            RecordDecodeFault(DecodeFault::RunPastBlock);
            return false;
        }
        block[ZigZag[k]] = Dequantise(Value(ac), coding.Multiplier(static_cast<int>(k)));
        if (k == 63) [[unlikely]] {
            return blockEnd(reader, ac);
        }
    }
}
