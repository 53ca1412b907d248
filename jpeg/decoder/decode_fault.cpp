/*
 * Keeps one reason for each failed frame and turns reasons into text. A fault passes through
 * RecordDecodeFault, which stores the first reason and clears DecodeStatus; DecodeFrame sets the
 * reason back to None before the next frame. The texts are string literals except the one for a
 * size fault, which is put together on request from the last frame headers and the current limits.
 */
#include "jpeg/decoder/decode_fault.h"

#include <cstdio>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/frame_headers.h"

DecodeFault DecodeFaultReason = DecodeFault::None;

namespace {

// The size the frame header gave and the limits it passes.
const char* SizeFaultText() {
    // Static so that the pointer stays valid after the return; the next size fault text overwrites
    // it, so a caller that keeps the text must copy it.
    static char text[128];
    const DecodeLimits& limits = CurrentDecodeLimits();
    char height[32];
    // A JPEG frame header holds the height in 16 bits, so a limit of 65535 or more shuts out no
    // height and only the lower bound is printed: "height from 1", but "height 1 to 4096" for a
    // limit of 4096.
    if (limits.maxHeight >= 65535) {
        std::snprintf(height, sizeof height, "from 1");
    } else {
        std::snprintf(height, sizeof height, "1 to %u", static_cast<unsigned>(limits.maxHeight));
    }
    std::snprintf(text, sizeof text,
                  "frame size out of range: %u x %u (width 1 to %u, height %s, at most %u pixels)",
                  unsigned{LastFrameHeaders.width}, unsigned{LastFrameHeaders.height},
                  static_cast<unsigned>(limits.maxWidth), height,
                  static_cast<unsigned>(limits.maxPixelCount));
    return text;
}

} // namespace

void RecordDecodeFault(DecodeFault reason) {
    // Later faults may only follow from the first: InvalidCode and then DataEnded leaves
    // InvalidCode.
    if (DecodeFaultReason == DecodeFault::None) {
        DecodeFaultReason = reason;
    }
    // Cleared on each call, even when an earlier reason is kept.
    DecodeStatus = 0;
}

const char* DecodeFaultText(DecodeFault reason) {
    switch (reason) {
    case DecodeFault::None:
        return "no fault";
    case DecodeFault::NoScan:
        return "no scan header before the end of the frame";
    case DecodeFault::HeaderPastEnd:
        return "a header segment runs past the end of the frame";
    case DecodeFault::MalformedHeader:
        return "a malformed header segment";
    case DecodeFault::NoFrameHeader:
        return "a scan without a frame header";
    case DecodeFault::Progressive:
        return "unsupported layout: progressive frame";
    case DecodeFault::Lossless:
        return "unsupported layout: lossless frame";
    case DecodeFault::Hierarchical:
        return "unsupported layout: hierarchical frame";
    case DecodeFault::Arithmetic:
        return "unsupported layout: arithmetic-coded frame";
    case DecodeFault::SamplePrecision:
        return "unsupported layout: samples of other than 8 bits";
    case DecodeFault::ComponentCount:
        return "unsupported layout: neither 1 nor 3 components";
    case DecodeFault::SamplingFactors:
        return "unsupported layout: sampling factors other than ratios of 1 and 2";
    case DecodeFault::SeparateScans:
        return "unsupported layout: components in separate scans";
    // Ask for this text before other headers are read or the limits change, as it shows the values
    // of the moment.
    case DecodeFault::SizeOutOfRange:
        return SizeFaultText();
    case DecodeFault::InvalidHuffmanTable:
        return "a Huffman table that is not a prefix code";
    case DecodeFault::UndefinedHuffmanTable:
        return "the scan names an undefined Huffman table";
    case DecodeFault::UndefinedQuantTable:
        return "a component names an undefined quantisation table";
    case DecodeFault::ScanTooLarge:
        return "more scan data than the scan buffer holds";
    case DecodeFault::InvalidCode:
        return "scan bits that are no Huffman code";
    case DecodeFault::RunPastBlock:
        return "a run of zeros past the end of a block";
    case DecodeFault::DataEnded:
        return "the scan data ended before the last MCU";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // of an enumerator the switch lacks.
    return "unknown fault";
}
