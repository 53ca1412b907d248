#include "jpeg/decoder/entropy_decoder.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_lookups.h"
#include "jpeg/decoder/marker_parser.h"
#include "jpeg/table_set.h"

// How the decoder reads the scan.
//
// ScanBuffer holds the scan without stuffed zero bytes (the marker parser took them out), so
// every byte is data, restart markers included, and the scan is a plain bit string. Between
// MCUs, EntropyState says where the decoder stands in it the way a byte-wise reader would:
// BytePosition bytes taken, the last BitCount bits of them not yet used. That reader takes a
// byte whenever it holds fewer than 16 bits before a code or fewer than 11 before extra bits;
// the restart check depends on exactly which bytes it has taken.
//
// Within an MCU the decoder reads faster: a 64-bit register holds the next bits, the oldest
// the highest, and is topped up eight bytes at a time; a code and its extra bits are usually
// looked up together in one step. At the end of the MCU it works out which bytes the byte-wise
// reader would have taken by then: the last refill before a code asked for 16 bits, the one
// before the last extra bits for 11. The data runs out when those bytes pass the end of the
// scan; the reader may run on into the zero bytes behind the scan (ScanBufferSlack, more than
// one MCU can use) before that is checked.

namespace {

// Codes and extra bits of up to this many bits together are decoded by one lookup.
constexpr int FastBits = 10;

// One lookup result: the bits to consume, the zero run before the coefficient, its value and
// whether it ends the block. A ZRL is a run of 15 and a zero coefficient: storing that zero
// changes nothing, and its position check is the one a ZRL needs.
struct Step {
    uint8_t bitCount; // code and extra bits; 0 in the fast tables: look the code up in full
    uint8_t run;
    uint8_t codeLength;
    bool endOfBlock;
    int16_t value;
};

struct FastTables {
    Step dc[1 << FastBits];
    Step ac[1 << FastBits];
};

FastTables LumaFast, ChromaFast;

// The step for the bits that begin with `window` (16 bits, the oldest the highest) and go on
// with `following` (at least 16 more); bitCount 0 when the window begins no code.
Step DcStep(const TableSet& set, uint32_t window, uint32_t following) {
    const uint8_t category = DcCategory(set, window);
    if (category == InvalidSymbol) {
        return Step{};
    }
    const uint8_t length = set.DcCodeLengths[category];
    const uint64_t bits = static_cast<uint64_t>(window) << 16 | (following & 0xFFFF);
    const uint32_t extra = static_cast<uint32_t>((bits << (32 + length)) >> 32 >> (32 - category));
    return Step{static_cast<uint8_t>(length + category), 0, length, false,
                static_cast<int16_t>(Extend(category == 0 ? 0 : extra, category))};
}

Step AcStep(const TableSet& set, uint32_t window, uint32_t following) {
    const uint8_t symbol = AcSymbol(set, window);
    if (symbol == InvalidSymbol) {
        return Step{};
    }
    const uint8_t length = set.AcCodeLengths[symbol];
    if (symbol == EobSymbol) {
        return Step{length, 0, length, true, 0};
    }
    if (symbol == ZrlSymbol) {
        return Step{length, 15, length, false, 0};
    }
    const uint32_t size = symbol >> 4;
    const uint64_t bits = static_cast<uint64_t>(window) << 16 | (following & 0xFFFF);
    const uint32_t extra = static_cast<uint32_t>((bits << (32 + length)) >> 32 >> (32 - size));
    return Step{static_cast<uint8_t>(length + size), static_cast<uint8_t>(symbol & 0x0F), length,
                false, static_cast<int16_t>(Extend(extra, size))};
}

// Every FastBits-bit prefix whose code and extra bits fit into it gets its step; the others
// are left to the full lookup. The result does not depend on the bits that follow the prefix,
// since the decode lookups never examine more bits than the code they find.
void BuildFastTable(const TableSet& set, Step (&table)[1 << FastBits],
                    Step (*stepFor)(const TableSet&, uint32_t, uint32_t)) {
    for (uint32_t prefix = 0; prefix < (1u << FastBits); ++prefix) {
        const Step step = stepFor(set, prefix << (16 - FastBits), 0);
        table[prefix] = step.bitCount <= FastBits ? step : Step{};
    }
}

struct FastTablesBuilder {
    FastTablesBuilder() {
        BuildFastTable(LumaTableSet, LumaFast.dc, DcStep);
        BuildFastTable(LumaTableSet, LumaFast.ac, AcStep);
        BuildFastTable(ChromaTableSet, ChromaFast.dc, DcStep);
        BuildFastTable(ChromaTableSet, ChromaFast.ac, AcStep);
    }
} BuildFastTablesAtStartUp;

uint64_t LoadBigEndian64(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

// The 64-bit bit register: `bits` holds the next `count` bits of the scan from its top bit
// down, zeros below them; `next` is the first byte not yet wholly in it.
struct BitRegister {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;

    void StartAt(uint32_t position) {
        next = ScanBuffer + position / 8;
        bits = LoadBigEndian64(next) << (position % 8);
        count = 64 - position % 8;
        next += 8;
    }
    uint32_t Position() const { return static_cast<uint32_t>(8 * (next - ScanBuffer)) - count; }
    // Leaves at least 56 bits in the register, more than a code and its extra bits need.
    void Refill() {
        if (count < 32) {
            bits |= LoadBigEndian64(next) >> count;
            next += (63 - count) >> 3;
            count |= 56;
        }
    }
    void Consume(uint32_t bitCount) {
        bits <<= bitCount;
        count -= bitCount;
    }
    Step Decode(const Step (&fast)[1 << FastBits], const TableSet& set,
                Step (*stepFor)(const TableSet&, uint32_t, uint32_t)) {
        Refill();
        const Step step = fast[bits >> (64 - FastBits)];
        if (step.bitCount != 0) {
            return step;
        }
        return stepFor(set, static_cast<uint32_t>(bits >> 48), static_cast<uint32_t>(bits >> 32));
    }
};

// How far the byte-wise reader would have filled up, in bits from the scan's start, when the
// block ended with `last` begun at bit `start`: 16 bits for the code, 11 more for its extra
// bits when it had some.
uint32_t FillDemand(uint32_t start, const Step& last) {
    const bool hasExtraBits = last.bitCount > last.codeLength;
    return start + (hasExtraBits && last.codeLength + 11u > 16 ? last.codeLength + 11u : 16);
}

// F.2.2.1 and F.2.2.2: the DC difference, added to the component's predictor (wrapping), then
// the AC coefficients in zig-zag order. A run (or ZRL) that reaches past position 63 is a
// fault, so nothing is ever stored outside the block. Gives the fill demand, or 0 on a fault.
uint32_t DecodeBlock(BitRegister& reader, const FastTables& fast, const TableSet& set,
                     int32_t* predictor, int32_t* block) {
    const Step dc = reader.Decode(fast.dc, set, DcStep);
    if (dc.bitCount == 0) {
        return 0;
    }
    reader.Consume(dc.bitCount);
    *predictor =
        static_cast<int32_t>(static_cast<uint32_t>(*predictor) + static_cast<uint32_t>(dc.value));
    block[0] = Dequantise(*predictor, set.DequantTable[0]);
    for (uint32_t k = 1;; ++k) {
        const Step ac = reader.Decode(fast.ac, set, AcStep);
        if (ac.bitCount == 0) {
            return 0;
        }
        reader.Consume(ac.bitCount);
        if (ac.endOfBlock) {
            return FillDemand(reader.Position() - ac.bitCount, ac);
        }
        k += ac.run;
        if (k > 63) {
            return 0;
        }
        const int index = ZigZag[k];
        block[index] = Dequantise(ac.value, set.DequantTable[index]);
        if (k == 63) {
            return FillDemand(reader.Position() - ac.bitCount, ac);
        }
    }
}

// Bits and bytes as the byte-wise reader would hold them after `demand` bits.
void StoreReaderState(uint32_t position, uint32_t demand) {
    const uint32_t taken = (demand + 7) / 8;
    EntropyState.BytePosition = taken;
    EntropyState.BitCount = 8 * taken - position;
    // The last four bytes taken (fewer at the very start); only the low BitCount bits count.
    EntropyState.BitBuffer =
        taken >= 4 ? static_cast<uint32_t>(LoadBigEndian64(ScanBuffer + taken - 4) >> 32)
                   : static_cast<uint32_t>(LoadBigEndian64(ScanBuffer) >> (64 - 8 * taken));
}

bool LastTwoBytesAre(uint8_t first, uint8_t secondFrom, uint8_t secondTo) {
    const uint32_t last = EntropyState.BitBuffer & 0xFF;
    return ((EntropyState.BitBuffer >> 8) & 0xFF) == first && last >= secondFrom &&
           last <= secondTo;
}

// Takes one more byte the byte-wise way; false when the scan has none left.
bool TakeByte() {
    if (EntropyState.BytePosition >= ScanDataLength) {
        return false;
    }
    EntropyState.BitBuffer = EntropyState.BitBuffer << 8 | ScanBuffer[EntropyState.BytePosition];
    ++EntropyState.BytePosition;
    EntropyState.BitCount = (EntropyState.BitCount & 0xFF) + 8;
    return true;
}

// RSTm (T.81 F.1.2.3). The coder pads the last byte before the marker with at most seven one
// bits, so once at least 16 bits are held again the marker is the last two bytes taken; each FF
// fill byte in front of it shows as FF FF and is dropped. A marker resets the reader and the
// predictors whatever its number; a missing one changes nothing.
bool TakeRestartMarker() {
    for (;;) {
        if ((EntropyState.BitCount & 0xFF) < 16) {
            if (!TakeByte()) {
                return false;
            }
        } else if (LastTwoBytesAre(0xFF, 0xFF, 0xFF)) {
            EntropyState.BitCount = (EntropyState.BitCount & 0xFF) - 8;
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

// The four blocks; gives the fill demand after the last one, or 0 on a fault.
uint32_t DecodeBlocks(BitRegister& reader) {
    int32_t* predictor = EntropyState.DcPredictor;
    if (DecodeBlock(reader, LumaFast, LumaTableSet, &predictor[0], BlockBuffer) == 0 ||
        DecodeBlock(reader, LumaFast, LumaTableSet, &predictor[0], BlockBuffer + 64) == 0 ||
        DecodeBlock(reader, ChromaFast, ChromaTableSet, &predictor[1], BlockBuffer + 128) == 0) {
        return 0;
    }
    return DecodeBlock(reader, ChromaFast, ChromaTableSet, &predictor[2], BlockBuffer + 192);
}

} // namespace

void DecodeMcu() {
    std::memset(BlockBuffer, 0, sizeof BlockBuffer);
    BitRegister reader;
    reader.StartAt(8 * EntropyState.BytePosition - (EntropyState.BitCount & 0xFF));
    const uint32_t demand = DecodeBlocks(reader);
    if (demand == 0 || demand > 8 * ScanDataLength) {
        DecodeStatus = 0;
        return;
    }
    StoreReaderState(reader.Position(), demand);
    if (RestartDue() && !TakeRestartMarker()) {
        DecodeStatus = 0;
    }
}
