#include "jpeg/decoder/designed/entropy_decoder.h"

#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/block_decoder.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/designed/decode_lookups.h"
#include "jpeg/decoder/restart_marker.h"
#include "jpeg/decoder/scan_copy.h"
#include "jpeg/table_set.h"

// How the decoder reads the scan.
//
// ScanBuffer holds the scan without stuffed zero bytes (CopyScan took them out), so
// every byte is data, restart markers included, and the scan is a plain bit string. Between
// MCUs, EntropyState says where the decoder stands in it the way a byte-wise reader would:
// BytePosition bytes taken, the last BitCount bits of them not yet used. That reader takes a
// byte whenever it holds fewer than 16 bits before a code or fewer than 11 before extra bits;
// the restart check depends on exactly which bytes it has taken.
//
// Within an MCU the decoder reads faster: a 64-bit register holds the next bits, the oldest
// the highest, and is topped up eight bytes at a time; a code and its extra bits are usually
// looked up together in one step, and often two such AC steps in one lookup. At the end of the
// MCU it works out which bytes the byte-wise reader would have taken by then: the last refill
// before a code asked for 16 bits, the one before the last extra bits for 11. The data runs out
// when those bytes pass the end of the scan; the reader may run on into the zero bytes behind
// the scan (ScanBufferSlack, more than one MCU can use) before that is checked.

namespace {

struct FastTables {
    Step dc[1 << FastBits];
    AcEntry ac[1 << FastBits];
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

// Every FastBits-bit prefix gets the entry of its step (FastEntry). The code does not depend on
// the bits after the prefix, since the decode lookups never examine more bits than the code
// they find.
void BuildFastTable(const TableSet& set, Step (&table)[1 << FastBits],
                    Step (*stepFor)(const TableSet&, uint32_t)) {
    for (uint32_t prefix = 0; prefix < (1u << FastBits); ++prefix) {
        const Step step = stepFor(set, prefix << (32 - FastBits));
        table[prefix] = FastEntry(step);
    }
}

void BuildFastTables(const TableSet& set, FastTables* tables) {
    BuildFastTable(set, tables->dc, DcStep);
    Step acSteps[1 << FastBits];
    BuildFastTable(set, acSteps, AcStep);
    MakeAcEntries(acSteps, tables->ac);
}

struct FastTablesBuilder {
    FastTablesBuilder() {
        BuildFastTables(LumaTableSet, &LumaFast);
        BuildFastTables(ChromaTableSet, &ChromaFast);
    }
} BuildFastTablesAtStartUp;

// The DC step of the code at the front of the register whose fast-table entry is no whole
// step: the entry completed with its extra bits, or the code looked up in full.
inline Step SlowDcStep(Step entry, const BitRegister& reader, const TableSet& set) {
    const auto bits = static_cast<uint32_t>(reader.bits >> 32);
    return IsPartialStep(entry) ? CompleteStep(entry, bits) : DcStep(set, bits);
}

// How one block of the MCU is coded: the designed tables of its component class.
struct BlockCoding {
    const FastTables* fast;
    const TableSet* set;
    int predictor;

    const uint32_t* zigZagMultipliers;

    Step Dc(uint32_t index, const BitRegister& reader) const {
        const Step step = fast->dc[index];
        if (IsWholeStep(step)) [[likely]] {
            return step;
        }
        return SlowDcStep(step, reader, *set);
    }
    AcEntry Ac(uint32_t index, const BitRegister& reader) const {
        const AcEntry entry = fast->ac[index];
        if (FirstOf(entry) != LongCode) [[likely]] {
            return entry;
        }
        return SingleEntry(AcStep(*set, static_cast<uint32_t>(reader.bits >> 32)));
    }
    uint32_t Multiplier(int k) const { return zigZagMultipliers[k]; }
};

// The DequantTables of the two sets in zig-zag order, as the coefficients come.
uint32_t ZigZagMultipliers[2][64];

const BlockCoding McuLayout[4] = {
    {&LumaFast, &LumaTableSet, 0, ZigZagMultipliers[0]},
    {&LumaFast, &LumaTableSet, 0, ZigZagMultipliers[0]},
    {&ChromaFast, &ChromaTableSet, 1, ZigZagMultipliers[1]},
    {&ChromaFast, &ChromaTableSet, 2, ZigZagMultipliers[1]},
};

// The end of a block leaves the fill demand: how far the byte-wise reader would have filled up,
// in bits from the scan's start, when the block ended with the step `last`: 16 bits from the
// code's start, or 11 from its end when extra bits followed and that reaches further.
struct FillDemand {
    uint32_t bits = 0;

    bool operator()(const BitRegister& reader, uint32_t last) {
        const uint32_t start = reader.Position() - LastBitsTaken(last);
        const uint32_t length = LastCodeLength(last);
        const bool hasExtraBits = LastBitsTaken(last) > length;
        bits = start + (hasExtraBits && length + 11 > 16 ? length + 11 : 16);
        return true;
    }
};

// The four blocks; gives the fill demand after the last one, or 0 on a fault.
uint32_t DecodeBlocks(BitRegister& reader) {
    FillDemand demand;
    uint32_t index = reader.Index();
    for (int block = 0; block < 4; ++block) {
        const BlockCoding& coding = McuLayout[block];
        if (!DecodeBlock(reader, index, coding, EntropyState.DcPredictor[coding.predictor],
                         BlockBuffer + 64 * block, demand)) {
            return 0;
        }
    }
    return demand.bits;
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

// The restart marker due after this MCU, the byte-wise reader's state set as it leaves it: empty
// after a marker, holding its bits when the marker is missing. Running out of data to look at
// is a fault, as the byte-wise reader's refill is.
void TakeDueRestartMarker(uint32_t position) {
    const RestartCheck check = TakeRestartMarker(position);
    switch (check.outcome) {
    case RestartMarker::Taken:
        EntropyState.BytePosition = check.bytesTaken;
        EntropyState.BitBuffer = 0;
        EntropyState.BitCount = 0;
        break;
    case RestartMarker::Missing:
        StoreReaderState(check.position, 8 * check.bytesTaken);
        break;
    case RestartMarker::DataEnded:
        RecordDecodeFault(DecodeFault::DataEnded);
        break;
    }
}

} // namespace

void TakeDequantTables() {
    const TableSet* sets[2] = {&LumaTableSet, &ChromaTableSet};
    for (int set = 0; set < 2; ++set) {
        for (int k = 0; k < 64; ++k) {
            ZigZagMultipliers[set][k] = sets[set]->DequantTable[ZigZag[k]];
        }
    }
}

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
    if (RestartDue()) {
        TakeDueRestartMarker(reader.Position());
    }
}
