#include "jpeg/table_set.h"

#include "jpeg/block_tables.h"
#include "jpeg/standard_huffman_tables.h"

namespace {

// The encoder's forward-quantisation multipliers, natural order: M(v, u) =
// floor(2^27 / (Q(v, u) s(v) s(u))) with s(0) = 1 and s(k) = sqrt(2) cos(k pi / 16), which folds
// the scale the AAN forward DCT leaves in each coefficient, the 2^17 scale of the samples and the
// division by the quantiser into one multiplier (a coefficient times M over 2^47 is the quantised
// value). Luminance (1, 2) and (2, 1) hold 5,290,084, one more than the rule gives: the encoder's
// exact output is defined with that value.
// clang-format off
constexpr uint32_t LumaQuantMultipliers[64] = {
    0x01000000, 0x0093A70E, 0x009CBF44, 0x00AE2B07, 0x00BA2E8B, 0x00C88228, 0x00FC47DC, 0x019C637F,
    0x0093A70E, 0x004C096E, 0x0050B864, 0x0059B10A, 0x00697753, 0x00863BA0, 0x00C2E040, 0x0164C75F,
    0x009CBF44, 0x0050B864, 0x0055B133, 0x0058DE4A, 0x005C3446, 0x0069002B, 0x0083A682, 0x00DA831A,
    0x00AE2B07, 0x0059B10A, 0x0058DE4A, 0x005C92D8, 0x0060C292, 0x00698F1B, 0x00861789, 0x00E17479,
    0x00BA2E8B, 0x00697753, 0x005C3446, 0x0060C292, 0x00666666, 0x00767B74, 0x00918BEB, 0x00F76EE6,
    0x00C88228, 0x00863BA0, 0x0069002B, 0x00698F1B, 0x00767B74, 0x007F9973, 0x00A61511, 0x0115DF7C,
    0x00FC47DC, 0x00C2E040, 0x0083A682, 0x00861789, 0x00918BEB, 0x00A61511, 0x00D3E35E, 0x0168F1E8,
    0x019C637F, 0x0164C75F, 0x00DA831A, 0x00E17479, 0x00F76EE6, 0x0115DF7C, 0x0168F1E8, 0x028096AF,
};
constexpr uint32_t ChromaQuantMultipliers[64] = {
    0x00AAAAAA, 0x0049D387, 0x00343FC1, 0x002B8AC1, 0x00186186, 0x001F07F3, 0x002D0CD5, 0x00585E76,
    0x0049D387, 0x00214420, 0x001AE821, 0x001740DC, 0x001193E3, 0x00165F45, 0x00207AB5, 0x003FB5E3,
    0x00343FC1, 0x001AE821, 0x00156C4C, 0x00143285, 0x0012A90E, 0x0017C009, 0x00227AD8, 0x0043A27C,
    0x002B8AC1, 0x001740DC, 0x00143285, 0x0011A210, 0x0014BBFA, 0x001A63C6, 0x00264FDE, 0x004B26D3,
    0x00186186, 0x001193E3, 0x0012A90E, 0x0014BBFA, 0x00186186, 0x001F07F3, 0x002D0CD5, 0x00585E76,
    0x001F07F3, 0x00165F45, 0x0017C009, 0x001A63C6, 0x001F07F3, 0x00277EBB, 0x00395682, 0x007078EF,
    0x002D0CD5, 0x00207AB5, 0x00227AD8, 0x00264FDE, 0x002D0CD5, 0x00395682, 0x00533DE5, 0x00A348DC,
    0x00585E76, 0x003FB5E3, 0x0043A27C, 0x004B26D3, 0x00585E76, 0x007078EF, 0x00A348DC, 0x01404B57,
};
// clang-format on

constexpr uint8_t SizeRunOf(uint8_t runSize) {
    return static_cast<uint8_t>((runSize << 4) | (runSize >> 4));
}

// Gives every symbol its canonical code: codes of each length in increasing order, shortest
// lengths first.
template <int N>
constexpr void AssignCodes(const StandardHuffmanTable& table, bool acTable, uint8_t (&lengths)[N],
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

constexpr TableSet BuildTableSet(const StandardHuffmanTable& dc, const StandardHuffmanTable& ac,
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
    BuildTableSet(StandardLumaDc, StandardLumaAc, LumaQuantTable, LumaQuantMultipliers);
constinit TableSet ChromaTableSet =
    BuildTableSet(StandardChromaDc, StandardChromaAc, ChromaQuantTable, ChromaQuantMultipliers);
