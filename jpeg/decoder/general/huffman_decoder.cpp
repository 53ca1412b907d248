/*
 * Turns a Huffman table's code counts and symbols into a decoder, and finds the steps that its
 * fast table can't give whole. BuildHuffmanDecoder numbers the codes in order, fills the fast
 * table from the short ones and records the limits and offsets by which SlowStep finds the others.
 * Both get a symbol's step from StepFor, so the two routes agree on which symbols have meaning.
 */
#include "jpeg/decoder/general/huffman_decoder.h"

#include <algorithm>
#include <iterator>

#include "jpeg/decoder/coefficients.h"

namespace {

constexpr uint8_t DcCategoryLimit = 11; // 8-bit samples
constexpr uint8_t AcSizeLimit = 10;

// The step for `symbol`, whose code of `length` bits begins `bits`, with its extra bits.
Step StepFor(bool dc, uint8_t symbol, uint32_t length, uint32_t bits) {
    if (dc) {
        if (symbol > DcCategoryLimit) {
            return NoStep;
        }
        return MakeStep(length, symbol, 0, 0, Extend(BitsAfter(bits, length, symbol), symbol));
    }
    const uint32_t run = symbol >> 4, size = symbol & 0x0F;
    if (size == 0) {
        if (run == 0) {
            return MakeStep(length, 0, 0, EndOfBlock, 0);
        }
        // Run 15 with size 0 stands for sixteen zeros: fifteen skipped and a coefficient of value
        // 0.
        return run == 15 ? MakeStep(length, 0, 15, 0, 0) : NoStep;
    }
    if (size > AcSizeLimit) {
        return NoStep;
    }
    return MakeStep(length, size, run, 0, Extend(BitsAfter(bits, length, size), size));
}

} // namespace

void BuildHuffmanDecoder(const HuffmanDefinition& table, bool dc, HuffmanDecoder* decoder) {
    decoder->dc = dc;
    Step steps[1 << FastBits];
    for (Step& step : steps) {
        step = LongCode;
    }
    uint32_t code = 0;
    int symbol = 0;
    decoder->maxCode[0] = -1;
    for (uint32_t length = 1; length <= 16; ++length) {
        const int count = table.counts[length - 1];
        // With two codes of length 2 and none of length 1, length 3 starts at code 4 with symbol
        // 2: the offset is -2, and code 4 finds symbols[2].
        decoder->symbolOffset[length] = symbol - static_cast<int32_t>(code);
        for (int i = 0; i < count; ++i, ++code, ++symbol) {
            decoder->symbols[symbol] = table.symbols[symbol];
            if (length > FastBits) {
                continue;
            }
            // Every FastBits-bit prefix that begins with the code.
            const uint32_t first = code << (FastBits - length);
            for (uint32_t prefix = first; prefix < first + (1u << (FastBits - length)); ++prefix) {
                steps[prefix] = FastEntry(
                    StepFor(dc, table.symbols[symbol], length, prefix << (32 - FastBits)));
            }
        }
        decoder->maxCode[length] = count == 0 ? -1 : static_cast<int32_t>(code - 1);
        code <<= 1;
    }
    if (dc) {
        std::copy(std::begin(steps), std::end(steps), std::begin(decoder->fast));
    } else {
        MakeAcEntries(steps, decoder->fast);
    }
}

Step SlowStep(const HuffmanDecoder& decoder, Step fast, uint32_t bits) {
    if (IsPartialStep(fast)) {
        return CompleteStep(fast, bits);
    }
    // A longer code's prefix is greater than maxCode at each shorter length, so the first length
    // that fits is the code's own.
    for (uint32_t length = 1; length <= 16; ++length) {
        const auto code = static_cast<int32_t>(bits >> (32 - length));
        if (code <= decoder.maxCode[length]) {
            const uint8_t symbol = decoder.symbols[code + decoder.symbolOffset[length]];
            return StepFor(decoder.dc, symbol, length, bits);
        }
    }
    return NoStep;
}
