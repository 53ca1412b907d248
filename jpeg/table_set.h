// The Huffman and quantisation tables of one component class, shared by the decoder and the
// encoder. The coders handle one layout only: Y, Cb, Cr with 4:2:2 sampling and the example
// standard Huffman tables.
#pragma once
#include <cstdint>

// A SizeRunSymbol names an AC symbol: size (number of extra bits, 0 to 10) in the high four bits,
// run of zero coefficients before it (0 to 15) in the low four. The RS byte of a DHT segment with
// its halves swapped, so tables indexed by it need 176 entries, not 256. A DC symbol is its
// category 0-11.
inline constexpr uint8_t EobSymbol = 0x00;
inline constexpr uint8_t ZrlSymbol = 0x0F;
// Held by the decode lookups for bit patterns that begin no code; never a real symbol.
inline constexpr uint8_t InvalidSymbol = 0x0E;
inline constexpr int AcSymbolCount = 176;
inline constexpr int DcCategoryCount = 12;

struct TableSet {
    uint32_t QuantMultipliers[64];          // encoder: forward-quantisation multipliers
    uint8_t DcCodeLengths[DcCategoryCount]; // code length of each DC category
    uint16_t DcCodeWords[DcCategoryCount];  // encoder: DC code words, right-aligned
    uint8_t AcCodeLengths[AcSymbolCount];   // code length per SizeRunSymbol, 0 for no symbol
    uint16_t AcCodeWords[AcSymbolCount];    // encoder: AC code words, right-aligned
    uint32_t DequantTable[64];              // decoder: quantiser x DequantScale, natural order
    uint8_t DcDecodeShort[8];               // DC category for codes beginning with 0 or 1 ones
    uint8_t DcDecodeLong[14];               // DC category for codes beginning with 2-15 ones
    uint8_t AcDecodeShort[72];              // SizeRunSymbol for codes beginning with 0-8 ones
    uint8_t AcDecodeLong[128];              // SizeRunSymbol for codes beginning with 9 ones
};

// Serves the two luminance blocks of an MCU.
extern TableSet LumaTableSet;
// Serves the Cb and the Cr block.
extern TableSet ChromaTableSet;
