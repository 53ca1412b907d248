#include "jpeg/decoder/frame_headers.h"

#include <algorithm>

#include "jpeg/block_tables.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/markers.h"
#include "jpeg/standard_huffman_tables.h"

FrameHeaders LastFrameHeaders;
HuffmanDefinition DcTables[4];
HuffmanDefinition AcTables[4];

namespace {

QuantDefinition InitialQuantTable(const uint8_t (&natural)[64]) {
    QuantDefinition table{true, {}};
    std::copy(natural, natural + 64, table.values);
    return table;
}

} // namespace

QuantDefinition QuantTables[4] = {InitialQuantTable(LumaQuantTable),
                                  InitialQuantTable(ChromaQuantTable)};

namespace {

// A baseline decoder takes at most ten blocks in the MCU of an interleaved scan.
constexpr int MaxBlocksPerMcu = 10;

// The frame header's components in its own order, until the scan header puts them in its.
ComponentHeader FrameComponents[3];
bool FrameHeaderSeen;

bool Fail(DecodeFault reason) {
    RecordDecodeFault(reason);
    return false;
}

// The frames of other processes than sequential Huffman coding, by their SOF (or DHP) marker.
DecodeFault ProcessFault(uint8_t marker) {
    switch (marker) {
    case 0xC2:
        return DecodeFault::Progressive;
    case 0xC3:
        return DecodeFault::Lossless;
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case MarkerDhp:
        return DecodeFault::Hierarchical;
    case 0xC9:
    case 0xCA:
    case 0xCB:
        return DecodeFault::Arithmetic;
    default:
        return DecodeFault::None;
    }
}

void StartFrame() {
    for (int slot = 0; slot < 4; ++slot) {
        DcTables[slot].defined = AcTables[slot].defined = false;
    }
    auto standard = [](HuffmanDefinition& table, const StandardHuffmanTable& from) {
        table.defined = table.standard = true;
        std::copy(from.counts, from.counts + 16, table.counts);
        table.symbolCount = 0;
        for (uint8_t count : from.counts) {
            table.symbolCount = static_cast<uint16_t>(table.symbolCount + count);
        }
        std::copy(from.symbols, from.symbols + table.symbolCount, table.symbols);
    };
    standard(DcTables[0], StandardLumaDc);
    standard(DcTables[1], StandardChromaDc);
    standard(AcTables[0], StandardLumaAc);
    standard(AcTables[1], StandardChromaAc);
    LastFrameHeaders.restartInterval = 0;
    LastFrameHeaders.restartDefined = false;
    FrameHeaderSeen = false;
}

// Whether every component's factors divide the largest into ratios of 1 or 2, and an
// interleaved MCU has at most ten blocks.
bool SamplingSupported(const ComponentHeader* components, int count, int maxH, int maxV) {
    int blocks = 0;
    for (int i = 0; i < count; ++i) {
        const int h = components[i].horizontal, v = components[i].vertical;
        if (h < 1 || h > 4 || v < 1 || v > 4) {
            return false;
        }
        if (count > 1 && (maxH % h != 0 || maxH / h > 2 || maxV % v != 0 || maxV / v > 2)) {
            return false;
        }
        blocks += h * v;
    }
    return count == 1 || blocks <= MaxBlocksPerMcu;
}

bool SizeSupported(uint32_t width, uint32_t height) {
    const DecodeLimits& limits = CurrentDecodeLimits();
    return width >= 1 && width <= limits.maxWidth && height >= 1 && height <= limits.maxHeight &&
           width * height <= limits.maxPixelCount;
}

// The SOF segment: precision, height, width, and each component's identifier, sampling
// factors and quantisation table.
bool TakeFrameHeader(uint8_t marker, const uint8_t* payload, uint32_t length) {
    if (length < 6) {
        return Fail(DecodeFault::MalformedHeader);
    }
    const uint32_t count = payload[5];
    if (payload[0] != 8) {
        return Fail(DecodeFault::SamplePrecision);
    }
    if (count != 1 && count != 3) {
        return Fail(DecodeFault::ComponentCount);
    }
    if (length != 6 + 3 * count) {
        return Fail(DecodeFault::MalformedHeader);
    }
    int maxH = 0, maxV = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* component = payload + 6 + 3 * i;
        FrameComponents[i] = {component[0],
                              static_cast<uint8_t>(component[1] >> 4),
                              static_cast<uint8_t>(component[1] & 0x0F),
                              component[2],
                              0,
                              0};
        if (component[2] > 3) {
            return Fail(DecodeFault::MalformedHeader);
        }
        maxH = std::max(maxH, component[1] >> 4);
        maxV = std::max(maxV, component[1] & 0x0F);
    }
    if (!SamplingSupported(FrameComponents, static_cast<int>(count), maxH, maxV)) {
        return Fail(DecodeFault::SamplingFactors);
    }
    LastFrameHeaders.frameMarker = marker;
    LastFrameHeaders.componentCount = static_cast<uint8_t>(count);
    LastFrameHeaders.height = static_cast<uint16_t>(BigEndian16(payload + 1));
    LastFrameHeaders.width = static_cast<uint16_t>(BigEndian16(payload + 3));
    // A single component is coded one block to the MCU, whatever its factors.
    LastFrameHeaders.maxHorizontal = static_cast<uint8_t>(count == 1 ? 1 : maxH);
    LastFrameHeaders.maxVertical = static_cast<uint8_t>(count == 1 ? 1 : maxV);
    if (count == 1) {
        FrameComponents[0].horizontal = FrameComponents[0].vertical = 1;
    }
    FrameHeaderSeen = true;
    return true;
}

bool IsStandardTable(const HuffmanDefinition& table, const StandardHuffmanTable& standard) {
    return std::equal(table.counts, table.counts + 16, standard.counts) &&
           std::equal(table.symbols, table.symbols + table.symbolCount, standard.symbols);
}

// Canonical codes, assigned in order of length, fit their lengths only if no length runs out of
// code words.
bool IsPrefixCode(const uint8_t (&counts)[16]) {
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code += counts[length - 1];
        if (code > (1u << length)) {
            return false;
        }
        code <<= 1;
    }
    return true;
}

// A DHT segment: any number of Huffman tables, each a class and number, 16 code counts and
// its symbols.
bool TakeHuffmanTables(const uint8_t* payload, uint32_t length) {
    uint32_t position = 0;
    while (position < length) {
        if (length - position < 17) {
            return Fail(DecodeFault::MalformedHeader);
        }
        const uint8_t tableClass = payload[position] >> 4, destination = payload[position] & 0x0F;
        if (tableClass > 1 || destination > 3) {
            return Fail(DecodeFault::MalformedHeader);
        }
        HuffmanDefinition& table = (tableClass == 0 ? DcTables : AcTables)[destination];
        uint32_t symbolCount = 0;
        for (int i = 0; i < 16; ++i) {
            table.counts[i] = payload[position + 1 + i];
            symbolCount += table.counts[i];
        }
        position += 17;
        if (symbolCount > 256 || length - position < symbolCount) {
            return Fail(DecodeFault::MalformedHeader);
        }
        if (!IsPrefixCode(table.counts)) {
            return Fail(DecodeFault::InvalidHuffmanTable);
        }
        table.symbolCount = static_cast<uint16_t>(symbolCount);
        std::copy(payload + position, payload + position + symbolCount, table.symbols);
        position += symbolCount;
        const StandardHuffmanTable* designed[2][2] = {{&StandardLumaDc, &StandardChromaDc},
                                                      {&StandardLumaAc, &StandardChromaAc}};
        table.defined = true;
        table.standard =
            destination < 2 && IsStandardTable(table, *designed[tableClass][destination]);
    }
    return true;
}

// A DQT segment: any number of quantisation tables, each of 8-bit or 16-bit entries.
bool TakeQuantTables(const uint8_t* payload, uint32_t length) {
    uint32_t position = 0;
    while (position < length) {
        const uint32_t precision = payload[position] >> 4, destination = payload[position] & 0x0F;
        const uint32_t valueBytes = precision + 1;
        if (precision > 1 || destination > 3 || length - position < 1 + 64 * valueBytes) {
            return Fail(DecodeFault::MalformedHeader);
        }
        const uint8_t* values = payload + position + 1;
        QuantDefinition& table = QuantTables[destination];
        for (int k = 0; k < 64; ++k) {
            table.values[ZigZag[k]] =
                static_cast<uint16_t>(precision == 0 ? values[k] : BigEndian16(values + 2 * k));
        }
        table.defined = true;
        position += 1 + 64 * valueBytes;
    }
    return true;
}

// A DRI segment: the number of MCUs in each restart interval.
bool TakeRestartInterval(const uint8_t* payload, uint32_t length) {
    if (length != 2) {
        return Fail(DecodeFault::MalformedHeader);
    }
    LastFrameHeaders.restartInterval = BigEndian16(payload);
    LastFrameHeaders.restartDefined = true;
    return true;
}

bool TablesDefined(const ComponentHeader& component) {
    return DcTables[component.dcTable].defined && AcTables[component.acTable].defined;
}

// The SOS segment. The scan must hold every component of the frame, in the frame
// header's order (which says which is Y, Cb and Cr); spectral selection and successive
// approximation are not looked at, as a sequential decoder ignores them.
bool TakeScanHeader(const uint8_t* payload, uint32_t length) {
    if (!FrameHeaderSeen) {
        return Fail(DecodeFault::NoFrameHeader);
    }
    if (length < 1 || length != 4 + 2u * payload[0]) {
        return Fail(DecodeFault::MalformedHeader);
    }
    const uint32_t count = payload[0];
    if (count < LastFrameHeaders.componentCount) {
        return Fail(DecodeFault::SeparateScans);
    }
    if (count > LastFrameHeaders.componentCount) {
        return Fail(DecodeFault::MalformedHeader);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* selector = payload + 1 + 2 * i;
        const ComponentHeader* component = &FrameComponents[i];
        if (selector[0] != component->identifier || (selector[1] >> 4) > 3 ||
            (selector[1] & 0x0F) > 3) {
            return Fail(DecodeFault::MalformedHeader);
        }
        LastFrameHeaders.components[i] = *component;
        LastFrameHeaders.components[i].dcTable = selector[1] >> 4;
        LastFrameHeaders.components[i].acTable = selector[1] & 0x0F;
        if (!TablesDefined(LastFrameHeaders.components[i])) {
            return Fail(DecodeFault::UndefinedHuffmanTable);
        }
        if (!QuantTables[component->quantTable].defined) {
            return Fail(DecodeFault::UndefinedQuantTable);
        }
    }
    if (!SizeSupported(LastFrameHeaders.width, LastFrameHeaders.height)) {
        return Fail(DecodeFault::SizeOutOfRange);
    }
    return true;
}

// Takes one segment the decoder reads; false after a fault.
bool TakeSegment(uint8_t marker, const uint8_t* payload, uint32_t length) {
    switch (marker) {
    case MarkerSof0:
    case MarkerSof1:
        return TakeFrameHeader(marker, payload, length);
    case MarkerDht:
        return TakeHuffmanTables(payload, length);
    case MarkerDqt:
        return TakeQuantTables(payload, length);
    case MarkerDri:
        return TakeRestartInterval(payload, length);
    case MarkerSos:
        return TakeScanHeader(payload, length);
    default:
        return true;
    }
}

bool IsReadSegment(uint8_t marker) {
    return marker == MarkerSof0 || marker == MarkerSof1 || marker == MarkerDht ||
           marker == MarkerDqt || marker == MarkerDri || marker == MarkerSos;
}

} // namespace

bool ReadFrameHeaders(const uint8_t* start, const uint8_t* end) {
    StartFrame();
    const size_t size = static_cast<size_t>(end - start);
    size_t position = size >= 2 && start[0] == 0xFF && start[1] == MarkerSoi ? 2 : 0;
    // Each segment is a marker and a length, skipped by it, the walk the designed frames were
    // made for: a frame without SOI is walked from its first byte.
    while (size - position >= 4) {
        const uint8_t* segment = start + position;
        const uint8_t marker = segment[1];
        const uint32_t length = BigEndian16(segment + 2);
        if (segment[0] == 0xFF && ProcessFault(marker) != DecodeFault::None) {
            return Fail(ProcessFault(marker));
        }
        // Only a segment that begins with FF is taken; any other is skipped by its length.
        if (segment[0] == 0xFF && IsReadSegment(marker)) {
            if (length < 2) {
                return Fail(DecodeFault::MalformedHeader);
            }
            if (length > size - position - 2) {
                return Fail(DecodeFault::HeaderPastEnd);
            }
            if (!TakeSegment(marker, segment + 4, length - 2)) {
                return false;
            }
            if (marker == MarkerSos) {
                LastFrameHeaders.scanStart = static_cast<uint32_t>(position + 2 + length);
                return true;
            }
        }
        position += 2 + length;
        if (position >= size) {
            break;
        }
    }
    return Fail(DecodeFault::NoScan);
}

namespace {

// The designed path keeps its dequantisation multipliers in 32 bits: room for every 8-bit value.
bool HoldsEightBitValues(const QuantDefinition& table) {
    return std::all_of(table.values, table.values + 64,
                       [](uint16_t value) { return value <= 255; });
}

} // namespace

bool IsDesignedLayout() {
    const ComponentHeader* c = LastFrameHeaders.components;
    auto is = [](const ComponentHeader& component, int h, int v, int table) {
        return component.horizontal == h && component.vertical == v &&
               component.quantTable == table && component.dcTable == table &&
               component.acTable == table;
    };
    return LastFrameHeaders.frameMarker == MarkerSof0 && LastFrameHeaders.componentCount == 3 &&
           is(c[0], 2, 1, 0) && is(c[1], 1, 1, 1) && is(c[2], 1, 1, 1) && DcTables[0].standard &&
           AcTables[0].standard && DcTables[1].standard && AcTables[1].standard &&
           LastFrameHeaders.width % 16 == 0 && LastFrameHeaders.height % 8 == 0 &&
           HoldsEightBitValues(QuantTables[0]) && HoldsEightBitValues(QuantTables[1]);
}
