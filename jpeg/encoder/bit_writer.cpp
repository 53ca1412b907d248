/*
 * Carries the encoder's pending bits between EntropyState and a BitWriter, and stores completed
 * bytes with their stuffing. FlushBits reads EntropyState directly, so a loaded writer must go
 * back through StoreBitWriter first.
 */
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
    return {state & PendingMask, (state >> CountShift) & PendingMask,
            ScanBuffer + EntropyState.BytePosition};
}

void StoreBitWriter(const BitWriter& writer) {
    // Without the mask, stale bits above the pending ones would run into the count from bit 8 up.
    const uint32_t bits = static_cast<uint32_t>(writer.pending) & ((1u << writer.count) - 1);
    EntropyState.BitCount = (writer.count << CountShift) | bits;
    EntropyState.BytePosition = static_cast<ULONG>(writer.next - ScanBuffer);
}

BYTE* StoreStuffedBytes(BYTE* next, uint64_t word, uint32_t byteCount) {
    for (uint32_t i = 0; i < byteCount; ++i) {
        StoreByte(next, static_cast<uint32_t>(word >> (56 - 8 * i)) & 0xFF);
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
    // Pending bits 101 become 10111111: shifted up by 5, with 0xFF >> 3 filling the rest.
    StoreByte(next, (((state & PendingMask) << (8 - count)) | (0xFFu >> count)) & 0xFF);
    EntropyState.BitCount = 0;
    EntropyState.BytePosition = static_cast<ULONG>(next - ScanBuffer);
}
