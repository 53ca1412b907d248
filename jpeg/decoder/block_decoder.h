// One block of a baseline scan, for both entropy decoders: the DC difference added to its
// component's predictor, then the AC coefficients in zig-zag order, each dequantised.
#pragma once
#include <cstdint>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/decode_fault.h"

// Stores `value` as the coefficient at zig-zag position k.
template <typename Coding>
inline void StoreCoefficient(int32_t* block, const Coding& coding, uint32_t k, int32_t value) {
    block[ZigZag[k]] = Dequantise(value, coding.Multiplier(static_cast<int>(k)));
}

// The entry whose first coefficient falls at position k, when that or its last reaches the end
// of the block or past it: a block filled by the first of two ends there, and the second, which
// belongs to the next block, goes back to the register; a run past the block is a fault, and so
// is NoEntry. `lastValue` is the last's coefficient.
template <typename Coding, typename BlockEnd>
inline bool DecodeBlockEnd(BitRegister& reader, uint32_t& index, AcEntry entry, uint32_t k,
                           int32_t lastValue, const Coding& coding, int32_t* block,
                           BlockEnd& blockEnd) {
    if (entry == NoEntry) {
        RecordDecodeFault(DecodeFault::InvalidCode);
        return false;
    }
    const uint32_t last = LastOf(entry);
    const uint32_t next = k + LastDistance(last);
    if (k > 63 || (k < 63 && next > 63)) {
        RecordDecodeFault(DecodeFault::RunPastBlock);
        return false;
    }
    StoreCoefficient(block, coding, k, Value(FirstOf(entry)));
    if (k < 63 || LastDistance(last) == 0) {
        StoreCoefficient(block, coding, next, lastValue);
        return blockEnd(reader, last);
    }
    reader = BitRegister(reader.Position() - LastBitsTaken(last));
    index = reader.Index();
    return blockEnd(reader, FirstStepAlone(entry));
}

// Takes the AC entry at the front of the register for the coefficients from position k on,
// stores them and moves k past them. Returns true when that ends the block, with `decoded` false
// after a fault, recorded.
template <typename Coding, typename BlockEnd>
inline bool TakeAcEntry(BitRegister& reader, uint32_t& index, uint32_t& k, const Coding& coding,
                        int32_t* block, BlockEnd& blockEnd, bool& decoded) {
    const AcEntry entry = coding.Ac(index, reader);
    const Step first = FirstOf(entry);
    const uint32_t last = LastOf(entry);
    const int32_t lastValue = LastValue(last, reader.bits);
    reader.Consume(BitsTaken(first));
    index = reader.Index();
    k += RunBefore(first);
    const uint32_t next = k + LastDistance(last);
    if (next >= 63) [[unlikely]] {
        decoded = DecodeBlockEnd(reader, index, entry, k, lastValue, coding, block, blockEnd);
        return true;
    }
    StoreCoefficient(block, coding, k, Value(first));
    StoreCoefficient(block, coding, next, lastValue);
    k = next + 1;
    if ((last & LastEndsBlock) != 0) {
        decoded = blockEnd(reader, last);
        return true;
    }
    return false;
}

// `Coding` finds the codes and dequantises, with the tables of the block's component:
//   Step Dc(uint32_t index, const BitRegister&) const: the step of the code at the front of the
//       register, whose fast-table index is `index`; NoStep for bits that begin no code;
//   AcEntry Ac(uint32_t index, const BitRegister&) const: likewise the entry of the one or two
//       AC steps there; NoEntry for bits that begin no code;
//   Multiplier(int k) const: the dequantisation multiplier of zig-zag position k.
// `BlockEnd` settles what the end of the block means for the end of the data:
//   bool operator()(const BitRegister&, uint32_t last): false after recording a fault; `last` is
//       the block's final step in the form of an entry's last.
//
// Each lookup's fast-table index is taken as soon as the entry before it is consumed, before
// any refill, so that the chain from one lookup to the next is the lookup and two shifts, with
// the refill beside it; `index` carries it from block to block. A refill fills the register with
// scan bits, counting the whole bytes among them (at least 56 bits), and every bit consumed after
// it leaves a zero at the bottom; so after n bits consumed the first 64 - n bits are the scan's.
// An AC entry takes at most 26 bits (a 16-bit code and 10 extra bits), and its lookup reads at
// most that many: a refill serves two AC entries, and the FastBits bits of the index after them
// are still the scan's. The predictor adds with wrapping. A run (or ZRL) that reaches past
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
    bool decoded = false;
    for (uint32_t k = 1;;) {
        reader.Refill();
        if (TakeAcEntry(reader, index, k, coding, block, blockEnd, decoded) ||
            TakeAcEntry(reader, index, k, coding, block, blockEnd, decoded)) {
            return decoded;
        }
    }
}
