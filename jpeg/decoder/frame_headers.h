// Every header segment in front of a frame's scan, read once, as any baseline decoder reads
// them. The decoder chooses its path from what they say, and both paths take their geometry,
// tables and restart interval from here.
#pragma once
#include <cstdint>

// A Huffman table as a DHT segment defines it: the number of codes of each length 1
// to 16, then the symbols in code order.
struct HuffmanDefinition {
    bool defined;
    bool standard; // the standard table that the designed layout uses in this place
    uint16_t symbolCount;
    uint8_t counts[16];
    uint8_t symbols[256];
};

// A quantisation table of a DQT segment in natural order; 16-bit values only from 16-bit tables.
struct QuantDefinition {
    bool defined;
    uint16_t values[64];
};

// One component as the frame header and the scan header name it.
struct ComponentHeader {
    uint8_t identifier;
    uint8_t horizontal; // sampling factors, 1 to 4
    uint8_t vertical;
    uint8_t quantTable;
    uint8_t dcTable; // Huffman table selectors of the scan
    uint8_t acTable;
};

struct FrameHeaders {
    uint8_t frameMarker;    // C0 or C1
    uint8_t componentCount; // 1 or 3
    uint16_t width, height;
    uint8_t maxHorizontal, maxVertical;
    ComponentHeader components[3]; // Y, Cb, Cr: the frame header's order, which the scan keeps
    uint32_t restartInterval;
    bool restartDefined; // the frame has a DRI segment
    uint32_t scanStart;  // offset of the entropy-coded data from the frame's first byte
};

extern FrameHeaders LastFrameHeaders;

// Huffman tables by class and destination: a frame starts with the standard tables in 0 and 1
// (luminance, chrominance) and none in 2 and 3; its DHT segments replace them.
extern HuffmanDefinition DcTables[4];
extern HuffmanDefinition AcTables[4];

// Quantisation tables by destination, kept from frame to frame: 0 and 1 start with the tables
// of the JFIF writer, 2 and 3 undefined.
extern QuantDefinition QuantTables[4];

// Walks the header segments of the frame [start, end) up to its first scan header and checks
// that the decoder takes the frame: sequential Huffman-coded 8-bit samples, one or three
// components in one scan, sampling ratios of 1 or 2, a size within the decode limits, every
// table defined. Records the fault and returns false otherwise. Reads nothing outside the frame
// and never writes to it.
bool ReadFrameHeaders(const uint8_t* start, const uint8_t* end);

// The layout of the design: three components, Y 2 x 1 with quantisation table 0, Cb and Cr
// 1 x 1 with table 1, in one scan with the standard Huffman tables, width a multiple of 16 and
// height of 8, quantisation tables 0 and 1 of values up to 255.
bool IsDesignedLayout();
