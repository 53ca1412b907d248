#include "jpeg/decoder/general/any_layout_decoder.h"

#include <algorithm>
#include <cstring>

#include "jpeg/block_tables.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/bit_register.h"
#include "jpeg/decoder/block_decoder.h"
#include "jpeg/decoder/colour_conversion.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/frame_headers.h"
#include "jpeg/decoder/general/huffman_decoder.h"
#include "jpeg/decoder/inverse_dct.h"
#include "jpeg/decoder/markers.h"
#include "jpeg/decoder/restart_marker.h"
#include "jpeg/decoder/scan_copy.h"
#include "jpeg/frame_geometry.h"

// How the general path reads the scan: ScanBuffer holds it without stuffed zero bytes, so
// the 64-bit bit register reads it as a plain bit string. The data ends before the frame's
// closing FF D9; after every block the reader's position is checked against that end, and
// a block reads less than ScanBufferSlack bytes, so no read leaves the buffer. At the end of
// each restart interval the reader moves to the byte after the RSTm marker (any m, FF fill
// bytes before it skipped) and the predictors start again at 0; without a marker it reads on.

namespace {

constexpr int MaxBlocksPerMcu = 10;
// MCUs of few blocks are decoded a few at a time before the inverse DCT takes all their blocks
// at once, so that its AVX-512 form finds them in pairs: up to this many blocks together, a
// number that MCUs of 1, 2, 3, 4 and 6 blocks fill exactly, with no block left without a pair.
constexpr int BlocksPerBatch = 12;
static_assert(BlocksPerBatch >= MaxBlocksPerMcu);

// The blocks of the MCUs decoded together, MCU after MCU; each MCU's blocks are each component's
// in raster order, components in scan order.
alignas(64) int32_t McuStore[BlocksPerBatch * 64];

HuffmanDecoder DcDecoders[4];
HuffmanDecoder AcDecoders[4];

// Dequantisation multipliers of each scan component in zig-zag order, as the coefficients come:
// quantiser x DequantScale, up to 39 bits for 16-bit tables.
uint64_t DequantMultipliers[3][64];

// How one block of the MCU is coded: the tables its component names.
struct BlockPlan {
    const HuffmanDecoder* dc;
    const HuffmanDecoder* ac;
    const uint64_t* dequant;
    int component;

    Step Dc(uint32_t index, const BitRegister& reader) const {
        return NextDcStep(index, reader, *dc);
    }
    AcEntry Ac(uint32_t index, const BitRegister& reader) const {
        return NextAcEntry(index, reader, *ac);
    }
    uint64_t Multiplier(int k) const { return dequant[k]; }
};

struct ScanPlan {
    BlockPlan blocks[MaxBlocksPerMcu];
    ComponentSamples samples[3]; // of the batch's first MCU
    int blockCount;
    uint32_t mcusPerBatch;
    uint32_t mcuWidth, mcuHeight; // in pixels
    uint32_t mcusAcross, mcusDown;
    uint32_t dataEndBits; // where the entropy-coded data ends
    McuShape shape;
};

ScanPlan AnyLayoutPlan;

// The decoders of the tables the scan names, each built once.
void BuildDecoders() {
    bool built[2][4] = {};
    for (int c = 0; c < LastFrameHeaders.componentCount; ++c) {
        const ComponentHeader& header = LastFrameHeaders.components[c];
        if (!built[0][header.dcTable]) {
            BuildHuffmanDecoder(DcTables[header.dcTable], true, &DcDecoders[header.dcTable]);
            built[0][header.dcTable] = true;
        }
        if (!built[1][header.acTable]) {
            BuildHuffmanDecoder(AcTables[header.acTable], false, &AcDecoders[header.acTable]);
            built[1][header.acTable] = true;
        }
    }
}

bool SampledAs(const ComponentHeader& header, int horizontal, int vertical) {
    return header.horizontal == horizontal && header.vertical == vertical;
}

McuShape ShapeOfMcus() {
    if (LastFrameHeaders.componentCount != 3 || !SampledAs(LastFrameHeaders.components[1], 1, 1) ||
        !SampledAs(LastFrameHeaders.components[2], 1, 1)) {
        return McuShape::Other;
    }
    if (SampledAs(LastFrameHeaders.components[0], 1, 1)) {
        return McuShape::OneBlockEach;
    }
    return SampledAs(LastFrameHeaders.components[0], 2, 2) ? McuShape::ChromaHalvedBothWays
                                                           : McuShape::Other;
}

void PlanComponents() {
    const uint32_t maxH = LastFrameHeaders.maxHorizontal, maxV = LastFrameHeaders.maxVertical;
    BuildDecoders();
    AnyLayoutPlan.blockCount = 0;
    for (int c = 0; c < LastFrameHeaders.componentCount; ++c) {
        const ComponentHeader& header = LastFrameHeaders.components[c];
        // Ratios of 1 or 2 pixels per sample are shifts of 0 or 1.
        AnyLayoutPlan.samples[c] =
            SamplesOf(McuStore + 64 * AnyLayoutPlan.blockCount, header.horizontal,
                      maxH / header.horizontal / 2, maxV / header.vertical / 2, 8 * maxV);
        const QuantDefinition& quant = QuantTables[header.quantTable];
        for (int i = 0; i < 64; ++i) {
            DequantMultipliers[c][i] = uint64_t{quant.values[ZigZag[i]]} * DequantScale[ZigZag[i]];
        }
        for (int i = 0; i < header.horizontal * header.vertical; ++i) {
            AnyLayoutPlan.blocks[AnyLayoutPlan.blockCount++] = {
                &DcDecoders[header.dcTable], &AcDecoders[header.acTable], DequantMultipliers[c], c};
        }
    }
    AnyLayoutPlan.mcusPerBatch = static_cast<uint32_t>(BlocksPerBatch / AnyLayoutPlan.blockCount);
    AnyLayoutPlan.shape = ShapeOfMcus();
    AnyLayoutPlan.mcuWidth = 8 * maxH;
    AnyLayoutPlan.mcuHeight = 8 * maxV;
    AnyLayoutPlan.mcusAcross = (FrameWidth + AnyLayoutPlan.mcuWidth - 1) / AnyLayoutPlan.mcuWidth;
    AnyLayoutPlan.mcusDown = (FrameHeight + AnyLayoutPlan.mcuHeight - 1) / AnyLayoutPlan.mcuHeight;
    uint32_t dataEnd = ScanDataLength;
    if (dataEnd >= 2 && ScanBuffer[dataEnd - 2] == 0xFF && ScanBuffer[dataEnd - 1] == MarkerEoi) {
        dataEnd -= 2;
    }
    AnyLayoutPlan.dataEndBits = 8 * dataEnd;
}

bool Fail(DecodeFault reason) {
    RecordDecodeFault(reason);
    return false;
}

// The end of a block: the reader must not have passed the end of the data. A block reads less
// than ScanBufferSlack bytes, so no read leaves the buffer before this check.
struct WithinData {
    bool operator()(const BitRegister& reader, uint32_t) const {
        if (reader.Position() > AnyLayoutPlan.dataEndBits) {
            return Fail(DecodeFault::DataEnded);
        }
        return true;
    }
};

// The blocks of MCU `slot` of the batch.
int32_t* McuBlocksOf(uint32_t slot) {
    return McuStore + 64 * static_cast<size_t>(AnyLayoutPlan.blockCount) * slot;
}

// Decodes the MCU into `blocks`. The register is copied in and out, so that it stays in
// registers while the MCU is decoded: its address is taken where the restart marker is read.
bool DecodeMcuBlocks(BitRegister& reader, int32_t* blocks) {
    std::memset(blocks, 0, sizeof(int32_t) * 64 * static_cast<size_t>(AnyLayoutPlan.blockCount));
    BitRegister local = reader;
    WithinData withinData;
    uint32_t index = local.Index();
    for (int block = 0; block < AnyLayoutPlan.blockCount; ++block) {
        const BlockPlan& plan = AnyLayoutPlan.blocks[block];
        if (!DecodeBlock(local, index, plan, EntropyState.DcPredictor[plan.component],
                         blocks + 64 * block, withinData)) {
            return false;
        }
    }
    reader = local;
    return true;
}

// The end of a restart interval: after a marker the reader goes on behind it; without one it
// reads on from where the MCU ended.
void TakeDueRestartMarker(BitRegister& reader) {
    const RestartCheck check = TakeRestartMarker(reader.Position());
    if (check.outcome == RestartMarker::Taken) {
        reader = BitRegister(check.position);
    }
}

// The pixels inside the picture of MCU `slot` of the batch into the bitmap, in the frame's pixel
// layout.
void StoreMcu(uint32_t slot, uint32_t mcuX, uint32_t mcuY, uint8_t* bitmap) {
    const uint32_t left = mcuX * AnyLayoutPlan.mcuWidth, top = mcuY * AnyLayoutPlan.mcuHeight;
    const uint32_t width = std::min(AnyLayoutPlan.mcuWidth, FrameWidth - left);
    const uint32_t height = std::min(AnyLayoutPlan.mcuHeight, FrameHeight - top);
    ComponentSamples samples[3] = {};
    for (int c = 0; c < LastFrameHeaders.componentCount; ++c) {
        samples[c] = AnyLayoutPlan.samples[c];
        samples[c].blocks += McuBlocksOf(slot) - McuStore;
    }
    ConvertMcuPixels(samples, LastFrameHeaders.componentCount, AnyLayoutPlan.shape, width, height,
                     PixelAddress(bitmap, left, top), PixelRowStep());
}

void SetGeometry() {
    FrameWidth = LastFrameHeaders.width;
    FrameHeight = LastFrameHeaders.height;
    FramePixelCount = FrameWidth * FrameHeight;
}

} // namespace

void DecodeAnyLayout(const uint8_t* start, const uint8_t* end, uint8_t* bitmap) {
    SetGeometry();
    CopyScan(start + LastFrameHeaders.scanStart, end);
    if (DecodeStatus == 0) {
        return;
    }
    PlanComponents();
    std::memset(EntropyState.DcPredictor, 0, sizeof EntropyState.DcPredictor);
    BitRegister reader(0);
    const uint32_t interval = LastFrameHeaders.restartInterval;
    uint32_t sinceRestart = 0;
    for (uint32_t mcuY = 0; mcuY < AnyLayoutPlan.mcusDown; ++mcuY) {
        for (uint32_t mcuX = 0; mcuX < AnyLayoutPlan.mcusAcross;) {
            const uint32_t batch =
                std::min(AnyLayoutPlan.mcusPerBatch, AnyLayoutPlan.mcusAcross - mcuX);
            for (uint32_t slot = 0; slot < batch; ++slot) {
                if (!DecodeMcuBlocks(reader, McuBlocksOf(slot))) {
                    return;
                }
                if (interval != 0 && ++sinceRestart == interval) {
                    sinceRestart = 0;
                    TakeDueRestartMarker(reader);
                }
            }
            InverseDctBlocks(McuStore, AnyLayoutPlan.blockCount * static_cast<int>(batch));
            for (uint32_t slot = 0; slot < batch; ++slot, ++mcuX) {
                StoreMcu(slot, mcuX, mcuY, bitmap);
            }
        }
    }
}
