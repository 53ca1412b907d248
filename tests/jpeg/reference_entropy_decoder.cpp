#include "tests/jpeg/reference_entropy_decoder.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/coefficients.h"
#include "jpeg/decoder/designed/decode_lookups.h"
#include "jpeg/decoder/scan_copy.h"
#include "jpeg/table_set.h"

namespace {

// The reader exactly as the design describes it, a byte at a time. ScanBuffer holds the scan
// without stuffed zero bytes (CopyScan took them out), so every byte taken is data. The
// unread bits are the low BitCount bits of BitBuffer, the oldest the most significant. A refill
// takes whole bytes until at least the asked number of bits is there: 16 before a code, 11 before
// extra bits, so BitBuffer never holds more than 23. Taking a byte past the end of the data is a
// fault.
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

// The DC difference, added to the component's predictor (wrapping).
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

// The AC coefficients in zig-zag order. A run or a ZRL that reaches past position 63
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

// The restart check as the design words it: top up to 16 bits a byte at a time, dropping a
// byte while the last two taken are FF FF; FF D0 to FF D7 then resets the reader.
bool ReferenceRestart() {
    for (;;) {
        const uint32_t count = EntropyState.BitCount & 0xFF;
        if (count < 16) {
            if (!Refill(count + 1)) {
                return false;
            }
        } else if ((EntropyState.BitBuffer & 0xFFFF) == 0xFFFF) {
            Consume(8);
        } else {
            break;
        }
    }
    if ((EntropyState.BitBuffer & 0xFFF8) == 0xFFD0) {
        EntropyState = EntropyCoderState{0, EntropyState.BytePosition, 0, {0, 0, 0}};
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

void ReferenceDecodeMcu() {
    std::memset(BlockBuffer, 0, sizeof BlockBuffer);
    if (!DecodeBlocks() || (RestartDue() && !ReferenceRestart())) {
        DecodeStatus = 0;
    }
}
