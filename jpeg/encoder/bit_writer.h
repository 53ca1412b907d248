// The encoder's bit writer: appends Huffman codes to ScanBuffer, most significant bit first,
// with a 0x00 byte stuffed after every 0xFF byte.
//
// Between MCUs the pending bits (fewer than eight) live in EntropyState.BitCount: bits 0..7 hold
// them right-aligned, bits 8..15 their number. Within an MCU a BitWriter holds them instead, in a
// 64-bit accumulator that is stored eight bytes at a time:
//   - `pending` holds 64 - `freeBits` meaningful bits in its low end, the oldest the highest;
//     anything above them is stale and is shifted out before it could be stored;
//   - `freeBits` is 1..64, so a value of up to 32 bits always fits in one or two steps;
//   - `next` is the ScanBuffer byte the next completed byte goes to.
#pragma once
#include <cstdint>
#include <cstring>

#include "os2/os2types.h"

struct BitWriter {
    uint64_t pending;
    int freeBits;
    BYTE* next;
};

// Takes over the pending bits and the position of EntropyState.
BitWriter LoadBitWriter();
// Stores every completed byte and hands the rest back to EntropyState.
void StoreBitWriter(const BitWriter& writer);

// Stores eight completed bytes at `next`, each 0xFF followed by 0x00; returns the next place.
// Takes and gives the position by value, so that the writer's fields can stay in registers.
BYTE* StoreStuffedWord(BYTE* next, uint64_t word);

[[gnu::always_inline]] inline void StoreWord(BitWriter& writer, uint64_t word) {
    // A byte of `word` is 0xFF exactly when the same byte of ~word is zero.
    const uint64_t inverse = ~word;
    const bool hasFF = ((inverse - 0x0101010101010101) & ~inverse & 0x8080808080808080) != 0;
    if (hasFF) {
        writer.next = StoreStuffedWord(writer.next, word);
        return;
    }
    const uint64_t bigEndian = __builtin_bswap64(word);
    std::memcpy(writer.next, &bigEndian, sizeof bigEndian);
    writer.next += sizeof bigEndian;
}

// Appends the low `count` (1..32) bits of `value`; the bits above them must be zero.
[[gnu::always_inline]] inline void PutBits(BitWriter& writer, uint32_t value, int count) {
    if (count < writer.freeBits) {
        writer.pending = (writer.pending << count) | value;
        writer.freeBits -= count;
        return;
    }
    const int spill = count - writer.freeBits;
    StoreWord(writer, (writer.pending << writer.freeBits) | (uint64_t{value} >> spill));
    writer.pending = value;
    writer.freeBits = 64 - spill;
}

// Completes the last byte with 1 bits (stuffing it when it becomes 0xFF); nothing when no bits
// are pending. Works on EntropyState after the last MCU.
void FlushBits();
