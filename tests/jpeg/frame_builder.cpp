/*
 * Builds small baseline JPEG streams byte by byte and runs them through the decoder. ScanWriter
 * turns coefficients into Huffman codes, collects their bits in a pending byte and passes each
 * full byte through EmitByte, while the segment builders return complete headers. MakeFrame joins
 * the two into one stream, which DecodeInto or ParseFrameMarkers can then take. The decoder keeps
 * its tables, geometry and restart counters in globals, so what one frame leaves there lasts until
 * another frame or ResetDecoderState replaces it.
 */
#include "tests/jpeg/frame_builder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/designed/marker_parser.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/standard_huffman_tables.h"

namespace {

// The size category of a value is the bit length of its magnitude: 0 gives 0, -3 gives 2 and 5
// gives 3.
uint32_t MagnitudeBits(int32_t value) {
    return static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(std::abs(value))));
}

// The extra bits of a value of the given size: the value itself, or value - 1 in s bits.
uint32_t ExtraBits(int32_t value, uint32_t size) {
    // For -3 in 2 bits, -4 masked with 3 leaves 00, while +3 gives 11, so a leading 0 bit marks a
    // negative value. Size 0 makes the mask 0 and the result 0.
    return static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
}

} // namespace

// Takes the low `count` bits of `value`, highest first, and ignores those above; a count of 0
// writes nothing. Up to seven bits stay in pending_ between calls, so codes run on across byte
// borders.
void ScanWriter::PutBits(uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
        pending_ = pending_ << 1 | ((value >> bit) & 1);
        if (++pendingCount_ == 8) {
            EmitByte(static_cast<uint8_t>(pending_));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

// Entropy-coded bytes must pass through here: without the stuffed 00, a reader would take an FF in
// the data for the start of a marker.
void ScanWriter::EmitByte(uint8_t byte) {
    bytes_.push_back(byte);
    if (byte == 0xFF) {
        bytes_.push_back(0x00);
    }
}

// Starts a new block by setting position_ to 1, the first AC position. A difference of 0 has size
// 0 and so writes its code word alone.
void ScanWriter::Dc(const TableSet& set, int32_t difference) {
    const uint32_t size = MagnitudeBits(difference);
    PutBits(set.DcCodeWords[size], set.DcCodeLengths[size]);
    PutBits(ExtraBits(difference, size), static_cast<int>(size));
    position_ = 1;
}

void ScanWriter::Ac(const TableSet& set, int run, int32_t value) {
    const uint32_t size = MagnitudeBits(value);
    // The symbol holds the size in the high four bits and the run in the low four: run 2 and value
    // -3 give 0x22. A run above 15 would spill into the size, so longer runs need Zrl first.
    const uint32_t symbol = size << 4 | static_cast<uint32_t>(run);
    PutBits(set.AcCodeWords[symbol], set.AcCodeLengths[symbol]);
    PutBits(ExtraBits(value, size), static_cast<int>(size));
    // Counts the skipped zeros and the coefficient itself: from position 1, a run of 2 leads to
    // position 4.
    position_ += run + 1;
}

void ScanWriter::Eob(const TableSet& set) {
    PutBits(set.AcCodeWords[EobSymbol], set.AcCodeLengths[EobSymbol]);
    position_ = 64;
}

void ScanWriter::Zrl(const TableSet& set) {
    PutBits(set.AcCodeWords[ZrlSymbol], set.AcCodeLengths[ZrlSymbol]);
    position_ += 16;
}

void ScanWriter::Block(const TableSet& set, int32_t difference,
                       const std::vector<std::pair<int, int32_t>>& coefficients) {
    Dc(set, difference);
    for (const auto& [run, value] : coefficients) {
        Ac(set, run, value);
    }
    // Position 64 means that the last pair filled the block, and the decoder then expects the next
    // block's DC code, not an EOB.
    if (position_ <= 63) {
        Eob(set);
    }
}

// Blocks go out in the order of a 4:2:2 MCU: two luma, then Cb and Cr. The arguments are
// differences as coded; the writer keeps no predictor, so callers work them out themselves.
void ScanWriter::DcOnlyMcu(int32_t lumaLeft, int32_t lumaRight, int32_t cb, int32_t cr) {
    Block(LumaTableSet, lumaLeft);
    Block(LumaTableSet, lumaRight);
    Block(ChromaTableSet, cb);
    Block(ChromaTableSet, cr);
}

void ScanWriter::PadWithOnes() {
    if (pendingCount_ != 0) {
        // The padding goes through PutBits, so a last byte that fills up to FF still gets its
        // stuffed 00.
        PutBits(0xFF, 8 - pendingCount_);
    }
}

// Padding comes first so that the marker starts on a byte border, and both bytes bypass EmitByte
// because a stuffed 00 would turn the marker into data.
void ScanWriter::Marker(uint8_t code) {
    PadWithOnes();
    bytes_.push_back(0xFF);
    bytes_.push_back(code);
}

// Call this on a byte border: bits still pending would come out behind this byte. An FF written
// here gets no stuffing.
void ScanWriter::RawByte(uint8_t byte) {
    bytes_.push_back(byte);
}

FrameTables UnitQuantTables() {
    FrameTables tables;
    for (int i = 0; i < 64; ++i) {
        tables.luma[i] = 1;
        tables.chroma[i] = 1;
    }
    return tables;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& payload) {
    // The length counts its own two bytes but not the marker: a payload of 4 gives length 6 and a
    // segment of 8 bytes. The field has 16 bits, so a payload may hold at most 65533 bytes.
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> segment(2 + length);
    segment[0] = 0xFF;
    segment[1] = marker;
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), segment.begin() + 4);
    return segment;
}

std::vector<uint8_t> QuantTablePayload(uint8_t identifier, const uint8_t (&natural)[64]) {
    std::vector<uint8_t> payload = {identifier};
    for (int k = 0; k < 64; ++k) {
        payload.push_back(natural[ZigZag[k]]);
    }
    return payload;
}

std::vector<uint8_t> HuffmanTablePayload(uint8_t classAndDestination,
                                         const StandardHuffmanTable& table) {
    std::vector<uint8_t> payload(1, classAndDestination);
    int symbolCount = 0;
    for (uint8_t count : table.counts) {
        payload.push_back(count);
        symbolCount += count;
    }
    // The number of symbols isn't stored separately; it is the sum of the counts for the code
    // lengths.
    for (int i = 0; i < symbolCount; ++i) {
        payload.push_back(table.symbols[i]);
    }
    return payload;
}

std::vector<uint8_t> FrameHeaderSegment(uint16_t width, uint16_t height) {
    // Height comes before width. Component 1 has sampling 0x21, two blocks across and one down,
    // with quantisation table 0; components 2 and 3 have one block each and share table 1.
    return Segment(0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                          static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3, 1, 0x21,
                          0, 2, 0x11, 1, 3, 0x11, 1});
}

std::vector<uint8_t> ScanHeaderSegment() {
    // Component 1 uses DC and AC tables 0, the other two use tables 1, matching the destinations
    // that MakeFrame gives its DHT segments. The closing 0, 63, 0 covers the whole block in one
    // pass, as baseline requires.
    return Segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

// Takes the scan by value, so the padding below leaves the caller's writer as it was.
std::vector<uint8_t> MakeFrame(const FrameLayout& layout, ScanWriter scan) {
    std::vector<uint8_t> frame = {0xFF, 0xD8};
    Append(&frame, Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    Append(&frame, Segment(0xFE, {'t', 'e', 's', 't'}));
    if (layout.withDqt) {
        Append(&frame, Segment(0xDB, QuantTablePayload(0, layout.tables.luma)));
        Append(&frame, Segment(0xDB, QuantTablePayload(1, layout.tables.chroma)));
    }
    Append(&frame, FrameHeaderSegment(layout.width, layout.height));
    if (layout.restartInterval >= 0) {
        Append(&frame, Segment(0xDD, {static_cast<uint8_t>(layout.restartInterval >> 8),
                                      static_cast<uint8_t>(layout.restartInterval)}));
    }
    if (layout.withDht) {
        // The high four bits give the class, 0 for DC and 1 for AC, and the low four the
        // destination.
        const std::pair<uint8_t, const StandardHuffmanTable*> tables[] = {
            {0x00, &StandardLumaDc},
            {0x10, &StandardLumaAc},
            {0x01, &StandardChromaDc},
            {0x11, &StandardChromaAc}};
        for (const auto& [destination, table] : tables) {
            Append(&frame, Segment(0xC4, HuffmanTablePayload(destination, *table)));
        }
    }
    Append(&frame, ScanHeaderSegment());
    scan.PadWithOnes();
    Append(&frame, scan.Bytes());
    frame.push_back(0xFF);
    frame.push_back(0xD9);
    return frame;
}

void ParseFrameMarkers(const uint8_t* start, const uint8_t* end) {
    // Clears the reason left by an earlier frame. DecodeStatus is not set here, so callers that
    // check it set it to 1 first.
    DecodeFaultReason = DecodeFault::None;
    if (ReadFrameHeaders(start, end)) {
        ParseMarkers(start, end);
    }
}

uint8_t DecodeInto(const std::vector<uint8_t>& frame, std::vector<uint8_t>* bitmap) {
    // A bitmap that already has this size keeps its old contents, as resize fills only the bytes
    // it adds.
    bitmap->resize(DefaultBitmapSize);
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap->data());
    return DecodeStatus;
}

void ResetDecoderState() {
    for (int i = 0; i < 64; ++i) {
        // The table sets hold products with DequantScale while QuantTables hold the plain values;
        // both are restored together so that they describe the same tables.
        LumaTableSet.DequantTable[i] = LumaQuantTable[i] * DequantScale[i];
        ChromaTableSet.DequantTable[i] = ChromaQuantTable[i] * DequantScale[i];
        QuantTables[0].values[i] = LumaQuantTable[i];
        QuantTables[1].values[i] = ChromaQuantTable[i];
    }
    QuantTables[0].defined = QuantTables[1].defined = true;
    QuantTables[2].defined = QuantTables[3].defined = false;
    FrameWidth = 640;
    FrameHeight = 480;
    FramePixelCount = 640 * 480;
    RestartInterval = 0;
    RestartCountdown = 0;
}
