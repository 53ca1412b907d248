// The working state that the decoder and the encoder share. Only the frame thread touches it,
// and the two coders never run at the same time.
#pragma once
#include <cstdint>

// Room for the entropy-coded data of the largest frame the decoder takes (16 MiB). A static
// array: its pages are mapped only when first touched, so a small frame keeps it small.
inline constexpr uint32_t ScanBufferSize = 16 * 1024 * 1024;
// Zero bytes behind the data, so that the decoder's bit reader may load whole words and run on
// for one MCU past the end of the data before it checks where it stands.
inline constexpr uint32_t ScanBufferSlack = 1024;

// The four blocks of one MCU, each row-major: [0..63] left luminance, [64..127] right
// luminance, [128..191] Cb, [192..255] Cr. The decoder leaves dequantised coefficients here,
// which the inverse DCT replaces by samples.
alignas(64) extern int32_t BlockBuffer[256];

// Bit-level state of the entropy coders, carried from one MCU to the next within a frame.
struct EntropyCoderState {
    uint32_t BitBuffer;     // decoder: the low BitCount bits are unread scan bits, oldest highest
    uint32_t BytePosition;  // index in ScanBuffer of the next byte to read (or to write)
    uint32_t BitCount;      // decoder: low byte = number of unread bits (0 to 23); encoder: its own
    int32_t DcPredictor[3]; // last DC value of Y, Cb, Cr in quantised units
};
extern EntropyCoderState EntropyState;

// Ri of the frame's DRI segment (0: no restart markers) and the MCUs left before the next one.
extern uint32_t RestartInterval;
extern uint32_t RestartCountdown;

// 1 while the current frame is good: set by the frame's caller, cleared by the decoder on a fault.
extern uint8_t DecodeStatus;

// The decoder's copy of a frame's entropy-coded data, or the encoder's coded output.
alignas(64) extern uint8_t ScanBuffer[ScanBufferSize + ScanBufferSlack];
