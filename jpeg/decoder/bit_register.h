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

// A fast-table entry holds a whole step when the code and its extra bits fit into its bits;
// when only the code does, it holds the step without its value (a partial step, BitsTaken above
// FastBits); LongCode otherwise.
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
// `step`; LongCode where that is NoStep, since other bits after the prefix may begin a code.
inline Step FastEntry(Step step) {
    if (step == NoStep || CodeLength(step) > FastBits) {
        return LongCode;
    }
    return IsWholeStep(step) ? step : step & 0xFFFFF;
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
