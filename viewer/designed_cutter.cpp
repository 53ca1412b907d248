// The designed cutter: the camera's response header (the plain /h camera's, once per
// connection) read unexamined, then for each frame its part header and the JPEG data whose
// length stands at the header's byte 62. Every block is read from the first byte of
// FrameBuffer; header bytes after the first read come one at a time, so that no read passes a
// header's end, and the end is looked for only at the end of a read. The fill limits are the
// design's buffer of 2,073,600 bytes less the largest read of each block.
#include "common/camera_protocol.h"
#include "common/read_decimal.h"
#include "viewer/frame_receiver.h"
#include "viewer/part_cutter.h"

#include <algorithm>

namespace {

constexpr ULONG ResponseHeaderFirstRead = 67;
constexpr ULONG PartHeaderFirstRead = 64;
constexpr ULONG LargestDataRead = 4096;
constexpr ULONG LastResponseHeaderFill = FrameBufferSize - ResponseHeaderFirstRead;
constexpr ULONG LastPartHeaderFill = FrameBufferSize - PartHeaderFirstRead;
constexpr ULONG LastDataFill = FrameBufferSize - LargestDataRead;

enum class BlockRead { Complete, Overflow, Lost };

bool EndsWithBlankLine(ULONG fill) {
    const BYTE* end = FrameBuffer + fill;
    return fill >= 4 && end[-4] == '\r' && end[-3] == '\n' && end[-2] == '\r' && end[-1] == '\n';
}

// Reads a header: `firstRead` bytes, then one at a time, until the bytes received so far end
// with CR LF CR LF; a fill above `lastFill` before a read gives it up.
BlockRead ReadHeader(FrameSource& source, ULONG firstRead, ULONG lastFill) {
    ULONG fill = 0;
    for (ULONG request = firstRead;; request = 1) {
        if (fill > lastFill) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill, request, &delivered)) {
            return BlockRead::Lost;
        }
        fill += delivered;
        if (EndsWithBlankLine(fill)) {
            return BlockRead::Complete;
        }
    }
}

// The length announced at byte 62 of the part header. The zero byte behind the design's
// buffer ends digits that stale bytes would otherwise run on.
ULONG LengthAtByte62() {
    uint32_t length;
    ReadDecimal(reinterpret_cast<const char*>(FrameBuffer) + LengthPosition - 1, &length);
    return length;
}

// Reads `length` bytes of JPEG data in reads of up to 4,096. A frame longer than the buffer is
// given up once the fill has passed the last fill a read may start at; one that fits is taken
// whatever sizes the reads deliver, no read asking for more than the buffer's free space.
BlockRead ReadData(FrameSource& source, ULONG length) {
    ULONG fill = 0;
    for (ULONG remaining = length; remaining > 0;) {
        ULONG room = FrameBufferSize - fill;
        if (fill > LastDataFill && remaining > room) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill, std::min({remaining, LargestDataRead, room}),
                         &delivered)) {
            return BlockRead::Lost;
        }
        fill += delivered;
        remaining -= delivered;
    }
    return BlockRead::Complete;
}

FrameCut CutOf(BlockRead read) {
    return read == BlockRead::Lost ? FrameCut::Lost : FrameCut::GivenUp;
}

class Designed final : public PartCutter {
public:
    bool Begin(FrameSource& source, const StreamForm& form) override {
        FrameBuffer[FrameBufferSize] = 0;
        return form.cut != PartCut::DesignedCamera ||
               ReadHeader(source, ResponseHeaderFirstRead, LastResponseHeaderFill) ==
                   BlockRead::Complete;
    }

    FrameCut Next(FrameSource& source, const BYTE** first, ULONG* length) override {
        BlockRead header = ReadHeader(source, PartHeaderFirstRead, LastPartHeaderFill);
        if (header != BlockRead::Complete) {
            return CutOf(header);
        }
        // A length of 0 (or no digits) asks for no data, which no read delivers: the source
        // is out of step and taken as lost.
        *length = LengthAtByte62();
        if (*length == 0) {
            return FrameCut::Lost;
        }
        BlockRead data = ReadData(source, *length);
        if (data != BlockRead::Complete) {
            return CutOf(data);
        }
        *first = FrameBuffer;
        return FrameCut::Frame;
    }
};

Designed TheDesignedCutter;

} // namespace

PartCutter& DesignedCutter() {
    return TheDesignedCutter;
}
