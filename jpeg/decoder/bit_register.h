// The pieces of Huffman decoding that both entropy decoders share: a 64-bit bit register over
// ScanBuffer and the decoding step that one lookup gives for a code and its extra bits.
#pragma once
#include <cstdint>
#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/coefficients.h"

// Codes and extra bits of up to this many bits together are decoded by one lookup.
inline constexpr int FastBits = 10;

// One decoding step, packed into 32 bits:
//   bits 0-7    the bits it takes: the code and its extra bits
//   bits 8-11   the zero run before the coefficient
//   bit 12      end of block
//   bits 15-19  the code's length
//   bits 20-31  the coefficient or the DC difference, signed
// A ZRL is a run of 15 and a zero coefficient: storing that zero changes nothing, and its
// position check is the one a ZRL needs.
using Step = uint32_t;
inline constexpr Step EndOfBlock = 1u << 12;
inline constexpr Step NoStep = 0;
// A fast-table entry for a code longer than the table's bits: look the code up in full.
inline constexpr Step LongCode = 0xFF;

inline constexpr Step MakeStep(uint32_t codeLength, uint32_t extraBits, uint32_t run,
                               Step endOfBlock, int32_t value) {
    return (codeLength + extraBits) | run << 8 | endOfBlock | codeLength << 15 |
           static_cast<uint32_t>(value) << 20;
}
inline uint32_t BitsTaken(Step step) {
    return step & 0xFF;
}
inline uint32_t RunBefore(Step step) {
    return (step >> 8) & 0x0F;
}
inline uint32_t CodeLength(Step step) {
    return (step >> 15) & 0x1F;
}
inline int32_t Value(Step step) {
    return static_cast<int32_t>(step) >> 20;
}

// The `size` bits of `bits` (32 bits, the oldest the highest) that follow the first `skip`.
inline uint32_t BitsAfter(uint32_t bits, uint32_t skip, uint32_t size) {
    return size == 0 ? 0 : (bits << skip) >> (32 - size);
}

// A fast-table entry holds a whole step when the code and its extra bits fit into its bits.
// When the code and the first of its extra bits do, it holds the step that the prefix gives with
// zeros in place of the extra bits that follow it (a partial step, BitsTaken above FastBits):
// since the prefix holds the extra bits' top bit, which decides their sign, the coefficient is
// that step's value plus those remaining bits. LongCode otherwise.
inline bool IsWholeStep(Step entry) {
    return BitsTaken(entry) <= FastBits;
}
inline bool IsPartialStep(Step entry) {
    return entry != LongCode;
}

// The partial step completed with its value, from the 32 bits `bits` that begin with its code.
inline Step CompleteStep(Step partial, uint32_t bits) {
    const uint32_t length = CodeLength(partial), size = BitsTaken(partial) - length;
    return (partial & 0xFFFFF) | static_cast<uint32_t>(Extend(BitsAfter(bits, length, size), size))
                                     << 20;
}

// The fast-table entry of a FastBits-bit prefix whose step, with zeros after the prefix, is
// `step`; LongCode where that is NoStep, since other bits after the prefix may begin a code, and
// where the prefix holds the code but none of its extra bits.
inline Step FastEntry(Step step) {
    if (step == NoStep || (CodeLength(step) >= FastBits && !IsWholeStep(step))) {
        return LongCode;
    }
    return step;
}

// An AC entry: the one or two steps of a block that one lookup gives, packed into 64 bits.
//   the first (bits 0-31): a step as above, except that bits 0-7 hold the bits that both steps
//       take;
//   the last (bits 32-63), the entry's final step, for the position after the first and the end
//       of the block:
//         bits 0-4    FastBits less the extra bits that follow the fast-table index, which
//                     are still to be added to its value (LastValue)
//         bits 5-9    the bits it takes
//         bits 10-14  how far past the first coefficient its own lies (0 when the entry holds
//                     one step: the last is then the first again)
//         bit 15      end of block
//         bits 16-20  its code's length
//         bits 21-31  its coefficient, or for a partial step the value that the unseen extra
//                     bits are added to
// An EOB as the first step stores a zero where the next coefficient would go, which changes
// nothing, and ends the block through the last; so every entry takes the same two stores, and
// the last's value is always completed the same way. Entries for LongCode hold it alone.
using AcEntry = uint64_t;
inline constexpr uint32_t LastEndsBlock = 1u << 15;
// Bits that begin no code: an entry that takes no bits and whose runs reach past any block, so
// that it leaves the loop where a block's end is settled.
inline constexpr AcEntry NoEntry = static_cast<AcEntry>(31u << 10) << 32 | 15u << 8;

inline Step FirstOf(AcEntry entry) {
    return static_cast<Step>(entry);
}
inline uint32_t LastOf(AcEntry entry) {
    return static_cast<uint32_t>(entry >> 32);
}
inline uint32_t LastBitsTaken(uint32_t last) {
    return (last >> 5) & 0x1F;
}
inline uint32_t LastDistance(uint32_t last) {
    return (last >> 10) & 0x1F;
}
inline uint32_t LastCodeLength(uint32_t last) {
    return (last >> 16) & 0x1F;
}

// The last's coefficient, from the register `bits` as it stood before the entry was consumed:
// its value plus the extra bits that follow the fast-table index (none for a whole step, which
// shifts the FastBits bits there out).
inline int32_t LastValue(uint32_t last, uint64_t bits) {
    const auto afterIndex =
        static_cast<uint32_t>(bits >> (64 - 2 * FastBits)) & ((1u << FastBits) - 1);
    return (static_cast<int32_t>(last) >> 21) + static_cast<int32_t>(afterIndex >> (last & 0x1F));
}

// The last of an entry for `step` as its final step, `distance` past the first coefficient,
// with `unseen` extra bits after the fast-table index still to be added to its value. Values
// of AC coefficients take 11 bits.
inline uint32_t LastFor(Step step, uint32_t distance, uint32_t unseen = 0) {
    return (FastBits - unseen) | BitsTaken(step) << 5 | distance << 10 | (step & EndOfBlock) << 3 |
           CodeLength(step) << 16 | ((step << 1) & 0xFFE00000u);
}

// The entry of the one whole step `step`; NoEntry for NoStep.
inline AcEntry SingleEntry(Step step) {
    if (step == NoStep) {
        return NoEntry;
    }
    return static_cast<AcEntry>(LastFor(step, 0)) << 32 | step;
}

// The entry of a fast table's partial step.
inline AcEntry PartialEntry(Step step) {
    return static_cast<AcEntry>(LastFor(step, 0, BitsTaken(step) - FastBits)) << 32 | step;
}

// The entry of the whole steps `first`, no EOB, and `second` after it.
inline AcEntry PairEntry(Step first, Step second) {
    const Step both = (first & ~0xFFu) | (BitsTaken(first) + BitsTaken(second));
    return static_cast<AcEntry>(LastFor(second, RunBefore(second) + 1)) << 32 | both;
}

// The first step of a two-step entry on its own as the last, for a block that it fills.
inline uint32_t FirstStepAlone(AcEntry entry) {
    const Step first = FirstOf(entry);
    return LastFor((first & ~0xFFu) | (BitsTaken(first) - LastBitsTaken(LastOf(entry))), 0);
}

// The AC entries of a fast table of steps: a whole step is paired with the step that follows
// it when both fit into the FastBits bits; an EOB ends the block, so nothing follows it.
inline void MakeAcEntries(const Step (&steps)[1 << FastBits], AcEntry (&entries)[1 << FastBits]) {
    for (uint32_t prefix = 0; prefix < (1u << FastBits); ++prefix) {
        const Step first = steps[prefix];
        entries[prefix] = first == LongCode    ? first
                          : IsWholeStep(first) ? SingleEntry(first)
                                               : PartialEntry(first);
        if (!IsWholeStep(first) || (first & EndOfBlock) != 0) {
            continue;
        }
        const uint32_t rest = (prefix << BitsTaken(first)) & ((1u << FastBits) - 1);
        const Step second = steps[rest];
        if (BitsTaken(first) + BitsTaken(second) <= FastBits) {
            entries[prefix] = PairEntry(first, second);
        }
    }
}

inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

// The 64-bit bit register: `bits` holds the next `count` bits of the scan (fewer than 64) from
// its top bit down; `next` is the first byte not yet counted. Below the counted bits there are
// zeros or the bits that follow them in the scan.
struct BitRegister {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;

    // Counts seven of the eight bytes loaded, so that `count` stays below 64.
    explicit BitRegister(uint32_t position)
        : bits(LoadBigEndian64(ScanBuffer + position / 8) << (position % 8)),
          count(56 - position % 8), next(ScanBuffer + position / 8 + 7) {}

    uint32_t Position() const { return static_cast<uint32_t>(8 * (next - ScanBuffer)) - count; }

    // The first FastBits bits: the fast-table index of the code at the front.
    uint32_t Index() const { return static_cast<uint32_t>(bits >> (64 - FastBits)); }

    // Leaves at least 56 bits in the register, more than two codes and their extra bits need.
    // The bytes that do not wholly fit are merged in below the counted bits too, where the
    // next refill puts the same bits again; so it needs no branch: with 56 or more bits
    // counted already it adds nothing new.
    void Refill() {
        bits |= LoadBigEndian64(next) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }

    void Consume(uint32_t bitCount) {
        bits <<= bitCount;
        count -= bitCount;
    }
};
