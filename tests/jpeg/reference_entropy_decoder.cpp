#include "jpeg/decoder/entropy_decoder.h"

#include <bit>
#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/marker_parser.h"
#include "jpeg/table_set.h"

namespace {

// The bit reader. ScanBuffer holds the scan without stuffed zero bytes (the marker parser took
// them out), so every byte taken is data. The unread bits are the low BitCount bits of
// BitBuffer, the oldest the most significant. A refill takes whole bytes until at least the
// asked number of bits is there: 16 before a code, 11 before extra bits, so BitBuffer never
// holds more than 23. Taking a byte past the end of the data is a fault.
bool Refill(uint32_t wanted) {
    while ((EntropyState.BitCount & 0xFF) < wanted) {
        if (EntropyState.BytePosition >= ScanDataLength) {
            return false;
        }
        EntropyState.BitBuffer =
            EntropyState.BitBuffer << 8 | ScanBuffer[EntropyState.BytePosition];
        ++EntropyState.BytePosition;
        EntropyState.BitCount = (EntropyState.BitCount & 0xFF) + 8;
    }
    return true;
}

// The next 16 bits, the oldest the most significant.
uint32_t Window() {
    return (EntropyState.BitBuffer >> ((EntropyState.BitCount & 0xFF) - 16)) & 0xFFFF;
}

void Consume(uint32_t bitCount) {
    EntropyState.BitCount = (EntropyState.BitCount & 0xFF) - bitCount;
}

int LeadingOnes(uint32_t window) {
    return std::countl_one(static_cast<uint16_t>(window));
}

// F.2.2.1 EXTEND: an s-bit value v (s = 1 to 11) is v when its top bit is 1, else v - 2^s + 1.
int32_t Extend(uint32_t value, uint32_t size) {
    const uint32_t isNegative = ((value >> (size - 1)) & 1) ^ 1;
    return static_cast<int32_t>(value - (isNegative * ((1u << size) - 1)));
}

// Reads `size` extra bits as a signed value; size 0 reads nothing and gives 0.
bool ReadExtraBits(uint32_t size, int32_t* value) {
    *value = 0;
    if (size == 0) {
        return true;
    }
    if (!Refill(11)) {
        return false;
    }
    const uint32_t count = EntropyState.BitCount & 0xFF;
    const uint32_t bits = (EntropyState.BitBuffer >> (count - size)) & ((1u << size) - 1);
    Consume(size);
    *value = Extend(bits, size);
    return true;
}

// One count of leading ones over the 16-bit window and one lookup.
uint8_t DcCategory(const TableSet& set, uint32_t window) {
    const int ones = LeadingOnes(window);
    if (ones <= 1) {
        return set.DcDecodeShort[4 * ones + ((window >> (13 - ones)) & 3)];
    }
    if (ones <= 15) {
        return set.DcDecodeLong[ones - 2];
    }
    return InvalidSymbol;
}

uint8_t AcSymbol(const TableSet& set, uint32_t window) {
    const int ones = LeadingOnes(window);
    if (ones <= 8) {
        return set.AcDecodeShort[8 * ones + ((window >> (12 - ones)) & 7)];
    }
    return set.AcDecodeLong[window & 0x7F];
}

// The coefficient prescaled for the inverse DCT: (value x multiplier) >> 7 over the full
// 64-bit product, rounding towards minus infinity, the low 32 bits kept.
int32_t Dequantise(int32_t value, uint32_t multiplier) {
    return static_cast<int32_t>((static_cast<int64_t>(value) * multiplier) >> 7);
}

// F.2.2.1: the DC difference, added to the component's predictor (wrapping).
bool DecodeDc(const TableSet& set, int32_t* predictor, int32_t* block) {
    if (!Refill(16)) {
        return false;
    }
    const uint8_t category = DcCategory(set, Window());
    if (category == InvalidSymbol) {
        return false;
    }
    Consume(set.DcCodeLengths[category]);
    int32_t difference = 0;
    if (!ReadExtraBits(category, &difference)) {
        return false;
    }
    *predictor =
        static_cast<int32_t>(static_cast<uint32_t>(*predictor) + static_cast<uint32_t>(difference));
    block[0] = Dequantise(*predictor, set.DequantTable[0]);
    return true;
}

// F.2.2.2: the AC coefficients in zig-zag order. A run or a ZRL that reaches past position 63
// is a fault, so nothing is ever stored outside the block.
bool DecodeAc(const TableSet& set, int32_t* block) {
    for (uint32_t k = 1; k <= 63;) {
        if (!Refill(16)) {
            return false;
        }
        const uint8_t symbol = AcSymbol(set, Window());
        if (symbol == InvalidSymbol) {
            return false;
        }
        Consume(set.AcCodeLengths[symbol]);
        if (symbol == EobSymbol) {
            return true;
        }
        if (symbol == ZrlSymbol) {
            if (k + 15 > 63) {
                return false;
            }
            k += 16;
            continue;
        }
        k += symbol & 0x0F;
        if (k > 63) {
            return false;
        }
        int32_t value = 0;
        if (!ReadExtraBits(symbol >> 4, &value)) {
            return false;
        }
        block[ZigZag[k]] = Dequantise(value, set.DequantTable[ZigZag[k]]);
        ++k;
    }
    return true;
}

bool DecodeBlock(const TableSet& set, int32_t* predictor, int32_t* block) {
    return DecodeDc(set, predictor, block) && DecodeAc(set, block);
}

bool LastTwoBytesAre(uint8_t first, uint8_t secondFrom, uint8_t secondTo) {
    const uint32_t last = EntropyState.BitBuffer & 0xFF;
    return ((EntropyState.BitBuffer >> 8) & 0xFF) == first && last >= secondFrom &&
           last <= secondTo;
}

// RSTm (T.81 F.1.2.3). The coder pads the last byte before the marker with at most seven one
// bits, so once at least 16 bits are held again the marker is the last two bytes taken; each FF
// fill byte in front of it shows as FF FF and is dropped. A marker resets the reader and the
// predictors whatever its number; a missing one changes nothing.
bool TakeRestartMarker() {
    for (;;) {
        if ((EntropyState.BitCount & 0xFF) < 16) {
            if (!Refill((EntropyState.BitCount & 0xFF) + 1)) {
                return false;
            }
        } else if (LastTwoBytesAre(0xFF, 0xFF, 0xFF)) {
            Consume(8);
        } else {
            break;
        }
    }
    if (LastTwoBytesAre(0xFF, 0xD0, 0xD7)) {
        EntropyState.BitBuffer = 0;
        EntropyState.BitCount = 0;
        std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
    }
    return true;
}

bool DecodeBlocks() {
    int32_t* predictor = EntropyState.DcPredictor;
    return DecodeBlock(LumaTableSet, &predictor[0], BlockBuffer) &&
           DecodeBlock(LumaTableSet, &predictor[0], BlockBuffer + 64) &&
           DecodeBlock(ChromaTableSet, &predictor[1], BlockBuffer + 128) &&
           DecodeBlock(ChromaTableSet, &predictor[2], BlockBuffer + 192);
}

bool RestartDue() {
    if (RestartInterval == 0) {
        return false;
    }
    if (--RestartCountdown != 0) {
        return false;
    }
    RestartCountdown = RestartInterval;
    return true;
}

} // namespace

void DecodeMcu() {
    std::memset(BlockBuffer, 0, sizeof BlockBuffer);
    if (!DecodeBlocks() || (RestartDue() && !TakeRestartMarker())) {
        DecodeStatus = 0;
    }
}
