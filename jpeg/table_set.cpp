#include "jpeg/table_set.h"

#include "jpeg/block_tables.h"

namespace {

// A Huffman table as T.81 Annex K lists it: the number of codes of each length 1 to 16, then
// the symbols in code order (AC symbols as T.81 writes them, run in the high four bits).
struct AnnexKTable {
    uint8_t counts[16];
    uint8_t symbols[162];
};

// Table K.3.
constexpr AnnexKTable LumaDc = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

// Table K.4.
constexpr AnnexKTable ChromaDc = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

// Table K.5.
constexpr AnnexKTable LumaAc = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
     0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
     0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
     0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
     0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA},
};

// Table K.6.
constexpr AnnexKTable ChromaAc = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
     0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18,
     0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
     0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
     0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
     0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA},
};

// The encoder's forward-quantisation multipliers; filled in with the encoder.
constexpr uint32_t LumaQuantMultipliers[64] = {};
constexpr uint32_t ChromaQuantMultipliers[64] = {};

constexpr uint8_t SizeRunOf(uint8_t runSize) {
    return static_cast<uint8_t>((runSize << 4) | (runSize >> 4));
}

// Gives every symbol its canonical code: codes of each length in increasing order, shortest
// lengths first (T.81 Annex C).
template <int N>
constexpr void AssignCodes(const AnnexKTable& table, bool acTable, uint8_t (&lengths)[N],
                           uint16_t (&words)[N]) {
    uint32_t code = 0;
    int symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i, ++symbol, ++code) {
            const uint8_t value = table.symbols[symbol];
            const int index = acTable ? SizeRunOf(value) : value;
            lengths[index] = static_cast<uint8_t>(length);
            words[index] = static_cast<uint16_t>(code);
        }
        code <<= 1;
    }
}

// The symbol whose code is a prefix of the `prefixLength`-bit pattern `prefix` (its first bit
// the most significant), or InvalidSymbol.
template <int N>
constexpr uint8_t SymbolForPrefix(const uint8_t (&lengths)[N], const uint16_t (&words)[N],
                                  uint32_t prefix, int prefixLength) {
    for (int symbol = 0; symbol < N; ++symbol) {
        const int length = lengths[symbol];
        if (length != 0 && length <= prefixLength &&
            (prefix >> (prefixLength - length)) == words[symbol]) {
            return static_cast<uint8_t>(symbol);
        }
    }
    return InvalidSymbol;
}

// n one bits followed by a zero bit and `tailLength` more bits.
constexpr uint32_t OnesZeroTail(int n, uint32_t tail, int tailLength) {
    return (((1u << n) - 1) << (tailLength + 1)) | tail;
}

constexpr void BuildDecodeLookups(TableSet& set) {
    for (int n = 0; n <= 1; ++n) {
        for (uint32_t tail = 0; tail < 4; ++tail) {
            set.DcDecodeShort[4 * n + tail] = SymbolForPrefix(set.DcCodeLengths, set.DcCodeWords,
                                                              OnesZeroTail(n, tail, 2), n + 3);
        }
    }
    for (int n = 2; n <= 15; ++n) {
        set.DcDecodeLong[n - 2] =
            SymbolForPrefix(set.DcCodeLengths, set.DcCodeWords, OnesZeroTail(n, 0, 0), n + 1);
    }
    for (int n = 0; n <= 8; ++n) {
        for (uint32_t tail = 0; tail < 8; ++tail) {
            set.AcDecodeShort[8 * n + tail] = SymbolForPrefix(set.AcCodeLengths, set.AcCodeWords,
                                                              OnesZeroTail(n, tail, 3), n + 4);
        }
    }
    for (uint32_t tail = 0; tail < 128; ++tail) {
        set.AcDecodeLong[tail] =
            SymbolForPrefix(set.AcCodeLengths, set.AcCodeWords, (0x1FFu << 7) | tail, 16);
    }
}

constexpr TableSet BuildTableSet(const AnnexKTable& dc, const AnnexKTable& ac,
                                 const uint8_t (&quantTable)[64],
                                 const uint32_t (&quantMultipliers)[64]) {
    TableSet set{};
    AssignCodes(dc, false, set.DcCodeLengths, set.DcCodeWords);
    AssignCodes(ac, true, set.AcCodeLengths, set.AcCodeWords);
    for (int i = 0; i < 64; ++i) {
        set.QuantMultipliers[i] = quantMultipliers[i];
        set.DequantTable[i] = quantTable[i] * DequantScale[i];
    }
    BuildDecodeLookups(set);
    return set;
}

} // namespace

constinit TableSet LumaTableSet =
    BuildTableSet(LumaDc, LumaAc, LumaQuantTable, LumaQuantMultipliers);
constinit TableSet ChromaTableSet =
    BuildTableSet(ChromaDc, ChromaAc, ChromaQuantTable, ChromaQuantMultipliers);
