#include "jpeg/encoder/bit_writer.h"

#include "jpeg/coder_state.h"

namespace {

constexpr uint32_t PendingMask = 0xFF;
constexpr int CountShift = 8;

void StoreByte(BYTE*& next, uint32_t byte) {
    *next++ = static_cast<BYTE>(byte);
    if (byte == 0xFF) {
        *next++ = 0x00;
    }
}

} // namespace

BitWriter LoadBitWriter() {
    const uint32_t state = EntropyState.BitCount;
    const int count = static_cast<int>((state >> CountShift) & PendingMask);
    return {state & PendingMask, 64 - count, ScanBuffer + EntropyState.BytePosition};
}

void StoreBitWriter(const BitWriter& writer) {
    BYTE* next = writer.next;
    int count = 64 - writer.freeBits;
    for (; count >= 8; count -= 8) {
        StoreByte(next, static_cast<uint32_t>(writer.pending >> (count - 8)) & 0xFF);
    }
    const uint32_t bits = static_cast<uint32_t>(writer.pending) & ((1u << count) - 1);
    EntropyState.BitCount = (static_cast<uint32_t>(count) << CountShift) | bits;
    EntropyState.BytePosition = static_cast<ULONG>(next - ScanBuffer);
}

BYTE* StoreStuffedWord(BYTE* next, uint64_t word) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        StoreByte(next, static_cast<uint32_t>(word >> shift) & 0xFF);
    }
    return next;
}

void FlushBits() {
    const uint32_t state = EntropyState.BitCount;
    const uint32_t count = (state >> CountShift) & PendingMask;
    if (count == 0) {
        return;
    }
    BYTE* next = ScanBuffer + EntropyState.BytePosition;
    StoreByte(next, (((state & PendingMask) << (8 - count)) | (0xFFu >> count)) & 0xFF);
    EntropyState.BitCount = 0;
    EntropyState.BytePosition = static_cast<ULONG>(next - ScanBuffer);
}
