// Decoding with the Huffman tables that a frame's DHT segments define: a lookup of the first
// bits for the short codes, the largest code of each length for the others.
#pragma once
#include <cstdint>

#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/frame_headers.h"

struct HuffmanDecoder {
    // By the next FastBits bits: the entry (FastEntry) of the step for the code that begins
    // them; LongCode for longer codes, codes of FastBits bits with extra bits, bits that begin
    // no code and symbols without meaning.
    // An AC table's entries pair steps (MakeAcEntries); a DC table's hold one step alone.
    AcEntry fast[1 << FastBits];
    int32_t maxCode[17];      // the largest code of each length, -1 where there is none
    int32_t symbolOffset[17]; // the symbol of code c of length l is symbols[c + symbolOffset[l]]
    uint8_t symbols[256];
    bool dc;
};

// Builds the decoder of a defined table, DC (categories) or AC (run and size) symbols.
void BuildHuffmanDecoder(const HuffmanDefinition& table, bool dc, HuffmanDecoder* decoder);

// The step of the code that begins `bits` (32 bits, the oldest the highest) whose fast-table
// entry `fast` is no whole step; NoStep when the bits begin no code or the code's symbol has
// no meaning in a baseline scan (a DC category above 11, an AC size above 10, a size 0 other
// than EOB and ZRL).
Step SlowStep(const HuffmanDecoder& decoder, Step fast, uint32_t bits);

// The DC step of the code at the front of `reader`, whose fast-table index is `index`; NoStep
// for bits that are no code.
inline Step NextDcStep(uint32_t index, const BitRegister& reader, const HuffmanDecoder& decoder) {
    const Step step = FirstOf(decoder.fast[index]);
    if (IsWholeStep(step)) [[likely]] {
        return step;
    }
    return SlowStep(decoder, step, static_cast<uint32_t>(reader.bits >> 32));
}

// Likewise the entry of the AC steps there; NoEntry for bits that are no code.
inline AcEntry NextAcEntry(uint32_t index, const BitRegister& reader,
                           const HuffmanDecoder& decoder) {
    const AcEntry entry = decoder.fast[index];
    if (FirstOf(entry) != LongCode) [[likely]] {
        return entry;
    }
    return SingleEntry(SlowStep(decoder, FirstOf(entry), static_cast<uint32_t>(reader.bits >> 32)));
}
