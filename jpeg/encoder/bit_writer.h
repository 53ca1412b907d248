// The encoder's bit writer: appends Huffman codes to ScanBuffer, most significant bit first,
// with a 0x00 byte stuffed after every 0xFF byte.
//
// Between MCUs the pending bits (fewer than eight) live in EntropyState.BitCount: bits 0..7 hold
// them right-aligned, bits 8..15 their number. Within an MCU a BitWriter holds them instead:
//   - `pending` holds `count` meaningful bits in its low end, the oldest the highest; anything
//     above them is stale and is shifted out before it could be stored;
//   - `count` is 0..7 between two PutBits: every byte a call completes is stored before it ends,
//     so a call may append up to 57 bits, two code words with their value bits;
//   - `next` is the ScanBuffer byte the next completed byte goes to.
// A call stores eight bytes whatever it completed and moves `next` past the completed ones only,
// so it has no branch but the rare one for a 0xFF byte; the bytes stored past `next` are
// overwritten by later calls, and ScanBuffer must have seven spare bytes behind the coded data.
#pragma once
#include <cstdint>
#include <cstring>

#include "os2/os2types.h"

struct BitWriter {
    uint64_t pending;
    uint32_t count;
    BYTE* next;
};

// Takes over the pending bits and the position of EntropyState.
BitWriter LoadBitWriter();
// Hands the pending bits and the position back to EntropyState.
void StoreBitWriter(const BitWriter& writer);

// Stores the `byteCount` top bytes of `word` at `next`, each 0xFF followed by 0x00; returns the
// next place. Takes and gives the position by value, so that the writer's fields can stay in
// registers.
BYTE* StoreStuffedBytes(BYTE* next, uint64_t word, uint32_t byteCount);

// Appends the low `count` (1..57) bits of `value`; the bits above them must be zero.
[[gnu::always_inline]] inline void PutBits(BitWriter& writer, uint64_t value, uint32_t count) {
    writer.pending = (writer.pending << count) | value;
    const uint32_t total = writer.count + count; // 1..64
    // The pending bits at the top, the completed bytes first; below them only zero bits, so a
    // 0xFF byte in `word` is a completed one.
    const uint64_t word = writer.pending << (64 - total);
    const uint32_t completed = total >> 3;
    writer.count = total & 7;
    // A byte of `word` is 0xFF exactly when the same byte of ~word is zero.
    const uint64_t inverse = ~word;
    if (((inverse - 0x0101010101010101) & word & 0x8080808080808080) != 0) [[unlikely]] {
        writer.next = StoreStuffedBytes(writer.next, word, completed);
        return;
    }
    const uint64_t bigEndian = __builtin_bswap64(word);
    std::memcpy(writer.next, &bigEndian, sizeof bigEndian);
    writer.next += completed;
}

// Completes the last byte with 1 bits (stuffing it when it becomes 0xFF); nothing when no bits
// are pending. Works on EntropyState after the last MCU.
void FlushBits();
