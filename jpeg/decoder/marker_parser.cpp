#include "jpeg/decoder/marker_parser.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/markers.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/table_set.h"

uint32_t ScanDataLength;

namespace {

// The exact lengths of the layouts the decoder takes.
constexpr uint32_t LengthDri = 4;
constexpr uint32_t LengthOneTableDqt = 67;
constexpr uint32_t LengthTwoTableDqt = 132;
constexpr uint32_t LengthThreeComponentSos = 12;
constexpr uint32_t LengthThreeComponentSof0 = 17;
// Bytes of one 8-bit DQT table: the precision-and-identifier byte and 64 values.
constexpr uint32_t QuantTableBytes = 65;
constexpr uint32_t SosSegmentBytes = 2 + LengthThreeComponentSos;

// The marker and its length field: how the parser tells the layouts it takes.
bool SegmentIs(const uint8_t* segment, uint8_t marker, uint32_t length) {
    return segment[0] == 0xFF && segment[1] == marker && BigEndian16(segment + 2) == length;
}

// B.2.4.1: one table of 8-bit values in zig-zag order behind its identifier byte. Identifier 0
// is the luminance table, 1 the chrominance one; anything else (16-bit tables, the identifiers
// 2 and 3) is not taken.
TableSet* QuantTableSet(uint8_t identifier) {
    return identifier == 0 ? &LumaTableSet : identifier == 1 ? &ChromaTableSet : nullptr;
}

void TakeQuantTable(TableSet* set, const uint8_t* values) {
    for (int k = 0; k < 64; ++k) {
        const int index = ZigZag[k];
        set->DequantTable[index] = values[k] * DequantScale[index];
    }
}

// A DQT segment of one or two tables. The second table counts only when the first was taken,
// as if it were a one-table segment of its own.
void TakeQuantTables(const uint8_t* segment, int tableCount) {
    const uint8_t* table = segment + 4;
    for (int i = 0; i < tableCount; ++i, table += QuantTableBytes) {
        TableSet* set = QuantTableSet(table[0]);
        if (set == nullptr) {
            return;
        }
        TakeQuantTable(set, table + 1);
    }
}

// Copies the scan into ScanBuffer without the zero byte that follows each FF data byte, the
// way the bit reader takes it byte by byte: an FF followed by 00 is one data byte FF; an FF
// followed by anything else (a marker) is kept with its second byte.
uint32_t CopyScanData(const uint8_t* from, const uint8_t* end) {
    uint8_t* to = ScanBuffer;
    while (from < end) {
        const auto* marker =
            static_cast<const uint8_t*>(std::memchr(from, 0xFF, static_cast<size_t>(end - from)));
        const uint8_t* runEnd = marker == nullptr ? end : marker + 1;
        std::memcpy(to, from, static_cast<size_t>(runEnd - from));
        to += runEnd - from;
        from = runEnd;
        if (marker != nullptr && from < end && *from == 0x00) {
            ++from;
        }
    }
    return static_cast<uint32_t>(to - ScanBuffer);
}

// The SOS segment is taken without a look at its selectors; the scan runs to the end of
// the frame, markers included.
void TakeScan(const uint8_t* segment, const uint8_t* end) {
    CopyScan(segment + SosSegmentBytes, end);
}

// Of the SOF segment only the frame size is taken; precision, identifiers, sampling factors and
// table selectors are those of the one supported layout.
void TakeFrameHeader(const uint8_t* segment) {
    FrameHeight = BigEndian16(segment + 5);
    FrameWidth = BigEndian16(segment + 7);
    FramePixelCount = FrameWidth * FrameHeight;
}

// B.2.4.4.
void TakeRestartInterval(const uint8_t* segment) {
    RestartInterval = BigEndian16(segment + 4);
    RestartCountdown = RestartInterval;
}

enum class Segment { RestartInterval, OneTableDqt, TwoTableDqt, Scan, FrameHeader, Other };

Segment Classify(const uint8_t* segment) {
    if (SegmentIs(segment, MarkerDri, LengthDri)) {
        return Segment::RestartInterval;
    }
    if (SegmentIs(segment, MarkerDqt, LengthOneTableDqt)) {
        return Segment::OneTableDqt;
    }
    if (SegmentIs(segment, MarkerDqt, LengthTwoTableDqt)) {
        return Segment::TwoTableDqt;
    }
    if (SegmentIs(segment, MarkerSos, LengthThreeComponentSos)) {
        return Segment::Scan;
    }
    if (SegmentIs(segment, MarkerSof0, LengthThreeComponentSof0)) {
        return Segment::FrameHeader;
    }
    return Segment::Other;
}

// How many bytes from the marker on taking the segment reads (`left` of them are there).
size_t BytesRead(Segment kind, const uint8_t* segment, size_t left) {
    switch (kind) {
    case Segment::RestartInterval:
        return 6;
    case Segment::OneTableDqt:
        return 4 + QuantTableBytes;
    case Segment::TwoTableDqt:
        if (left > 4 && QuantTableSet(segment[4]) != nullptr) {
            return 4 + 2 * QuantTableBytes;
        }
        return 4 + QuantTableBytes;
    case Segment::Scan:
        return SosSegmentBytes;
    case Segment::FrameHeader:
        return 9;
    case Segment::Other:
        break;
    }
    return 4;
}

void TakeSegment(Segment kind, const uint8_t* segment) {
    switch (kind) {
    case Segment::RestartInterval:
        TakeRestartInterval(segment);
        break;
    case Segment::OneTableDqt:
        TakeQuantTables(segment, 1);
        break;
    case Segment::TwoTableDqt:
        TakeQuantTables(segment, 2);
        break;
    case Segment::FrameHeader:
        TakeFrameHeader(segment);
        break;
    case Segment::Scan:
    case Segment::Other:
        break;
    }
}

} // namespace

void CopyScan(const uint8_t* data, const uint8_t* end) {
    if (static_cast<size_t>(end - data) > ScanBufferSize) {
        RecordDecodeFault(DecodeFault::ScanTooLarge);
        return;
    }
    ScanDataLength = CopyScanData(data, end);
    std::memset(ScanBuffer + ScanDataLength, 0, ScanBufferSlack);
}

void ParseMarkers(const uint8_t* start, const uint8_t* end) {
    RestartInterval = 0;
    const size_t size = static_cast<size_t>(end - start);
    size_t position = 0;
    if (size >= 2 && start[0] == 0xFF && start[1] == MarkerSoi) {
        position = 2;
    }
    // Every pass reads the marker and the length at least; a segment that would be read past
    // the end of the frame is a fault.
    while (size - position >= 4) {
        const uint8_t* segment = start + position;
        const Segment kind = Classify(segment);
        if (BytesRead(kind, segment, size - position) > size - position) {
            break;
        }
        if (kind == Segment::Scan) {
            TakeScan(segment, end);
            return;
        }
        TakeSegment(kind, segment);
        position += 2 + BigEndian16(segment + 2);
        if (position >= size) {
            break;
        }
    }
    RecordDecodeFault(DecodeFault::NoScan);
}
