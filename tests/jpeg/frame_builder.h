// Test frames made by hand: entropy-coded data written with the standard Huffman codes of the table
// sets, and the marker segments around it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "jpeg/decoder/decode_frame.h"
#include "jpeg/standard_huffman_tables.h"
#include "jpeg/table_set.h"

// The bytes of the largest picture within the default decode limits, as a 24-bit bitmap.
inline constexpr size_t DefaultBitmapSize = 3 * size_t{DefaultDecodeLimits.maxPixelCount};

// Writes a scan as a baseline encoder does: codes and extra bits most significant first, a 00
// stuffed behind every FF byte, one bits padding a byte before a marker.
class ScanWriter {
public:
    void PutBits(uint32_t value, int count);
    // A DC difference: its category code and extra bits.
    void Dc(const TableSet& set, int32_t difference);
    // A coefficient after `run` zeros (value != 0, run 0 to 15).
    void Ac(const TableSet& set, int run, int32_t value);
    void Eob(const TableSet& set);
    void Zrl(const TableSet& set);
    // A whole block: DC difference, the (run, value) pairs, then EOB unless they reach position 63.
    void Block(const TableSet& set, int32_t difference,
               const std::vector<std::pair<int, int32_t>>& coefficients = {});
    // One MCU of four blocks with only DC differences.
    void DcOnlyMcu(int32_t lumaLeft, int32_t lumaRight, int32_t cb, int32_t cr);
    void PadWithOnes();
    // Pads, then writes FF and `code` unstuffed.
    void Marker(uint8_t code);
    void RawByte(uint8_t byte);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void EmitByte(uint8_t byte);

    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pendingCount_ = 0;
    int position_ = 0; // zig-zag position within the block being written
};

// The quantisation tables the frame carries, in natural order.
struct FrameTables {
    uint8_t luma[64];
    uint8_t chroma[64];
};

// All 1: every coefficient stored as value x DequantScale >> 7.
FrameTables UnitQuantTables();

struct FrameLayout {
    uint16_t width = 16;
    uint16_t height = 8;
    int restartInterval = -1; // a DRI segment when 0 or more
    bool withDqt = true;      // two one-table DQT segments
    bool withDht = true;      // four DHT segments with the standard tables
    FrameTables tables = UnitQuantTables();
};

// SOI, APP0, COM, DQT, SOF0, DRI, DHT and SOS as the layout asks, the scan (padded), EOI.
std::vector<uint8_t> MakeFrame(const FrameLayout& layout, ScanWriter scan);

// A segment: FF, the marker, the big-endian length (2 + payload) and the payload.
std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& payload);
// A one-table DQT payload: identifier, then the natural-order table in zig-zag order.
std::vector<uint8_t> QuantTablePayload(uint8_t identifier, const uint8_t (&natural)[64]);
// A DHT payload of one table: class and destination, then the table's counts and symbols.
std::vector<uint8_t> HuffmanTablePayload(uint8_t classAndDestination,
                                         const StandardHuffmanTable& table);
// A three-component SOF0 segment for 4:2:2.
std::vector<uint8_t> FrameHeaderSegment(uint16_t width, uint16_t height);
// The three-component SOS segment.
std::vector<uint8_t> ScanHeaderSegment();

// Reads the headers of the frame [start, end) and, when they are taken, runs the marker parser
// on it, as the decode driver does for the designed layout; DecodeStatus 0 after a fault.
void ParseFrameMarkers(const uint8_t* start, const uint8_t* end);

// Decodes `frame` as the frame receiver does (DecodeStatus set to 1 first) into `bitmap`,
// resized to DefaultBitmapSize; returns DecodeStatus.
uint8_t DecodeInto(const std::vector<uint8_t>& frame, std::vector<uint8_t>* bitmap);

// Puts back the state a fresh viewer starts with: initial tables, 640 x 480, no restarts.
void ResetDecoderState();
