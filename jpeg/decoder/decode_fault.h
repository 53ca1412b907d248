// Why the decoder dropped a frame: recorded beside DecodeStatus, which keeps its meaning.
#pragma once
#include <cstdint>

enum class DecodeFault : uint8_t {
    None,
    NoScan,                // no scan header before the frame's end
    HeaderPastEnd,         // a header segment runs past the frame's end
    MalformedHeader,       // a frame, scan, table or restart segment of the wrong length or content
    NoFrameHeader,         // a scan without a frame header in front of it
    Progressive,           // SOF2
    Lossless,              // SOF3
    Hierarchical,          // SOF5-7, SOF13-15 or DHP
    Arithmetic,            // SOF9-11
    SamplePrecision,       // samples other than 8 bits (12-bit frames)
    ComponentCount,        // neither 1 nor 3 components
    SamplingFactors,       // ratios other than 1 or 2, or more than 10 blocks in an MCU
    SeparateScans,         // the components in scans of their own
    SizeOutOfRange,        // width or height 0 or beyond the decode limits, or more pixels
    InvalidHuffmanTable,   // a DHT table whose code lengths are no prefix code
    UndefinedHuffmanTable, // the scan names a Huffman table that no DHT defined
    UndefinedQuantTable,   // a component names a quantisation table that no DQT defined
    ScanTooLarge,          // more entropy-coded data than the scan buffer holds
    InvalidCode,           // scan bits that begin no code of the table
    RunPastBlock,          // a run of zeros that carries past the block's last coefficient
    DataEnded,             // the entropy-coded data ended before the frame's last MCU
};

// The first fault of the frame DecodeFrame decoded last; None after a good frame.
extern DecodeFault DecodeFaultReason;

// Clears DecodeStatus and records the reason, unless the frame already has one.
void RecordDecodeFault(DecodeFault reason);

// One line of text for a reason, as `keljpeg decode` prints it; for a size, the frame header's
// size and the decode limits it passes.
const char* DecodeFaultText(DecodeFault reason);
