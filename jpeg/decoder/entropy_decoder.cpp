#include "jpeg/decoder/entropy_decoder.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/decode_fault.h"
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

struct FastTables {
    Step dc[1 << FastBits];
    Step ac[1 << FastBits];
};

FastTables LumaFast, ChromaFast;

// The step for the scan bits that begin with `bits` (32 bits, the oldest the highest):
// the code found through the decode lookups, then its extra bits.
Step DcStep(const TableSet& set, uint32_t bits) {
    const uint8_t category = DcCategory(set, bits >> 16);
    if (category == InvalidSymbol) {
        return NoStep;
    }
    const uint32_t length = set.DcCodeLengths[category];
    return MakeStep(length, category, 0, 0, Extend(BitsAfter(bits, length, category), category));
}

Step AcStep(const TableSet& set, uint32_t bits) {
    const uint8_t symbol = AcSymbol(set, bits >> 16);
    if (symbol == InvalidSymbol) {
        return NoStep;
    }
    const uint32_t length = set.AcCodeLengths[symbol];
    if (symbol == EobSymbol) {
        return MakeStep(length, 0, 0, EndOfBlock, 0);
    }
    if (symbol == ZrlSymbol) {
        return MakeStep(length, 0, 15, 0, 0);
    }
    const uint32_t size = symbol >> 4;
    return MakeStep(length, size, symbol & 0x0F, 0, Extend(BitsAfter(bits, length, size), size));
}

// Every FastBits-bit prefix whose code and extra bits fit into it gets its step; the others
// are left to the full lookup. The step does not depend on the bits after the prefix, since
// the decode lookups never examine more bits than the code they find.
void BuildFastTable(const TableSet& set, Step (&table)[1 << FastBits],
                    Step (*stepFor)(const TableSet&, uint32_t)) {
    for (uint32_t prefix = 0; prefix < (1u << FastBits); ++prefix) {
        const Step step = stepFor(set, prefix << (32 - FastBits));
        table[prefix] = BitsTaken(step) <= FastBits ? step : NoStep;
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

// How far the byte-wise reader would have filled up, in bits from the scan's start, when the
// block ended with the step `last` begun at bit `start`: 16 bits from the code's start, or 11
// from its end when extra bits followed and that reaches further.
uint32_t FillDemand(uint32_t start, Step last) {
    const uint32_t length = CodeLength(last);
    const bool hasExtraBits = BitsTaken(last) > length;
    return start + (hasExtraBits && length + 11 > 16 ? length + 11 : 16);
}

// The step of the next code: from the fast table, or looked up in full.
Step Decode(BitRegister& reader, const Step (&fast)[1 << FastBits], const TableSet& set,
            Step (*stepFor)(const TableSet&, uint32_t)) {
    reader.Refill();
    const Step step = fast[reader.bits >> (64 - FastBits)];
    return step != NoStep ? step : stepFor(set, static_cast<uint32_t>(reader.bits >> 32));
}

// How one block of the MCU is coded.
struct BlockCoding {
    const FastTables* fast;
    const TableSet* set;
    int predictor;
};

const BlockCoding McuLayout[4] = {
    {&LumaFast, &LumaTableSet, 0},
    {&LumaFast, &LumaTableSet, 0},
    {&ChromaFast, &ChromaTableSet, 1},
    {&ChromaFast, &ChromaTableSet, 2},
};

// F.2.2.1 and F.2.2.2: the DC difference, added to the component's predictor (wrapping), then
// the AC coefficients in zig-zag order. A run (or ZRL) that reaches past position 63 is a
// fault, so nothing is ever stored outside the block. Gives the fill demand, or 0 on a fault.
inline uint32_t DecodeBlock(BitRegister& reader, const BlockCoding& coding, int32_t* block) {
    const TableSet& set = *coding.set;
    const Step dc = Decode(reader, coding.fast->dc, set, DcStep);
    if (dc == NoStep) {
        RecordDecodeFault(DecodeFault::InvalidCode);
        return 0;
    }
    reader.Consume(BitsTaken(dc));
    int32_t& predictor = EntropyState.DcPredictor[coding.predictor];
    predictor =
        static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(Value(dc)));
    block[0] = Dequantise(predictor, set.DequantTable[0]);
    for (uint32_t k = 1;; ++k) {
        const Step ac = Decode(reader, coding.fast->ac, set, AcStep);
        if (ac == NoStep) {
            RecordDecodeFault(DecodeFault::InvalidCode);
            return 0;
        }
        reader.Consume(BitsTaken(ac));
        if (ac & EndOfBlock) {
            return FillDemand(reader.Position() - BitsTaken(ac), ac);
        }
        k += RunBefore(ac);
        if (k > 63) {
            RecordDecodeFault(DecodeFault::RunPastBlock);
            return 0;
        }
        const int index = ZigZag[k];
        block[index] = Dequantise(Value(ac), set.DequantTable[index]);
        if (k == 63) {
            return FillDemand(reader.Position() - BitsTaken(ac), ac);
        }
    }
}

// The four blocks; gives the fill demand after the last one, or 0 on a fault.
uint32_t DecodeBlocks(BitRegister& reader) {
    uint32_t demand = 0;
    for (int block = 0; block < 4; ++block) {
        demand = DecodeBlock(reader, McuLayout[block], BlockBuffer + 64 * block);
        if (demand == 0) {
            return 0;
        }
    }
    return demand;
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

} // namespace

void DecodeMcu() {
    std::memset(BlockBuffer, 0, sizeof BlockBuffer);
    BitRegister reader(8 * EntropyState.BytePosition - (EntropyState.BitCount & 0xFF));
    const uint32_t demand = DecodeBlocks(reader);
    if (demand == 0) {
        return;
    }
    if (demand > 8 * ScanDataLength) {
        RecordDecodeFault(DecodeFault::DataEnded);
        return;
    }
    StoreReaderState(reader.Position(), demand);
    if (RestartDue() && !TakeRestartMarker()) {
        RecordDecodeFault(DecodeFault::DataEnded);
    }
}
