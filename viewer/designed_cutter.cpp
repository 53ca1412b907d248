// The designed cutter: the camera's response header (the plain /h camera's, once per
// connection) read unexamined, then for each frame its part header and the JPEG data whose
// length stands at the header's byte 62. Every block is read from the first byte of its frame
// block; header bytes after the first read come one at a time, so that no read passes a
// header's end, and the end is looked for only at the end of a read. The fill limits are the
// design's buffer of 2,073,600 bytes less the largest read of each block.
//
// A viewer that cannot keep up shows the newest frame. Before a frame is decoded, the reading
// goes on into the other of two frame blocks, with the same reads in the same order, for as long
// as the source has bytes waiting: when a whole newer frame has come so, the older one is
// skipped; when the bytes run out first, the older one is decoded and the reading goes on where
// it stopped. No byte is dropped unread. The blocks take turns: the design's buffer at the start
// of FrameBuffer, and one as large behind it, whose pages are touched only once it is used.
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
// The second frame block begins on the first page behind the first one and its zero byte.
constexpr ULONG PageSize = 4096;
constexpr ULONG SecondBlockOffset = (FrameBufferSize + 1 + PageSize - 1) / PageSize * PageSize;
static_assert(SecondBlockOffset + FrameBufferSize + 1 <= FrameBufferCapacity);

enum class BlockRead {
    Complete, // the block is all there (for one read: it delivered bytes)
    Overflow, // the fill limit was passed first
    Lost,     // the source failed or ended
    Waiting,  // the next read would wait for the source, and may not
};

// The reads of a source for one call of the cutter. Reads that may not wait are made only
// while bytes are waiting: the count the source gave last is spent read by read, and the
// source is asked again once it is used up.
class SourceReads {
public:
    SourceReads(FrameSource& source, ULONG* waiting, bool mayWait)
        : source_(source), waiting_(*waiting), mayWait_(mayWait) {}

    // One read of up to `length` bytes at `position`: Complete when it delivered bytes.
    BlockRead Read(BYTE* position, ULONG length, ULONG* delivered) {
        if (!mayWait_ && waiting_ == 0) {
            waiting_ = source_.BytesWaiting();
            if (waiting_ == 0) {
                return BlockRead::Waiting;
            }
        }
        if (!source_.Read(position, length, delivered)) {
            return BlockRead::Lost;
        }
        waiting_ -= std::min(waiting_, *delivered);
        return BlockRead::Complete;
    }

private:
    FrameSource& source_;
    ULONG& waiting_;
    const bool mayWait_;
};

// A header or a frame's JPEG data being read into its block, from the block's first byte. Its
// reads may stop before one that would wait, and go on later where they stopped.
struct Block {
    BYTE* start;
    ULONG fill;
    ULONG request;   // a header's next read
    ULONG remaining; // the data still to come
};

bool EndsWithBlankLine(const Block& block) {
    const BYTE* end = block.start + block.fill;
    return block.fill >= 4 && end[-4] == '\r' && end[-3] == '\n' && end[-2] == '\r' &&
           end[-1] == '\n';
}

// Reads a header: its first read, then one byte at a time, until the bytes received so far end
// with CR LF CR LF; a fill above `lastFill` before a read gives it up.
BlockRead ReadHeader(SourceReads& reads, Block& header, ULONG lastFill) {
    for (;;) {
        if (header.fill > lastFill) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        BlockRead read = reads.Read(header.start + header.fill, header.request, &delivered);
        if (read != BlockRead::Complete) {
            return read;
        }
        header.fill += delivered;
        header.request = 1;
        if (EndsWithBlankLine(header)) {
            return BlockRead::Complete;
        }
    }
}

// Reads the JPEG data in reads of up to 4,096 bytes. A frame longer than the buffer is given up
// once the fill has passed the last fill a read may start at; one that fits is taken whatever
// sizes the reads deliver, no read asking for more than the buffer's free space.
BlockRead ReadData(SourceReads& reads, Block& data) {
    while (data.remaining > 0) {
        ULONG room = FrameBufferSize - data.fill;
        if (data.fill > LastDataFill && data.remaining > room) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        BlockRead read = reads.Read(data.start + data.fill,
                                    std::min({data.remaining, LargestDataRead, room}), &delivered);
        if (read != BlockRead::Complete) {
            return read;
        }
        data.fill += delivered;
        data.remaining -= delivered;
    }
    return BlockRead::Complete;
}

// The length announced at byte 62 of the part header. The zero byte behind the block ends
// digits that stale bytes would otherwise run on.
ULONG LengthAtByte62(const BYTE* block) {
    uint32_t length;
    ReadDecimal(reinterpret_cast<const char*>(block) + LengthPosition - 1, &length);
    return length;
}

enum class Stage { Header, Data, Frame, GivenUp, Lost };

// Where a block's reading that did not complete leaves the frame: still at `reading` when the
// next read would wait.
Stage StageAfter(BlockRead read, Stage reading) {
    switch (read) {
    case BlockRead::Overflow:
        return Stage::GivenUp;
    case BlockRead::Lost:
        return Stage::Lost;
    default:
        return reading;
    }
}

// One frame read into its frame block: the part header, then the JPEG data over it.
class FrameReading {
public:
    explicit FrameReading(BYTE* block) : block_{block, 0, PartHeaderFirstRead, 0} {}

    // The frame in the block stays there, for the caller, until the next read.
    void Restart() {
        block_.start[FrameBufferSize] = 0;
        block_.fill = 0;
        block_.request = PartHeaderFirstRead;
        stage_ = Stage::Header;
    }

    // Reads on until the frame is whole, given up or lost, or until a read would wait that
    // may not; the stage reached.
    Stage ReadOn(SourceReads& reads) {
        if (stage_ == Stage::Header) {
            BlockRead header = ReadHeader(reads, block_, LastPartHeaderFill);
            if (header != BlockRead::Complete) {
                return stage_ = StageAfter(header, Stage::Header);
            }
            // A length of 0 (or no digits) asks for no data, which no read delivers: the
            // source is out of step and taken as lost.
            length_ = LengthAtByte62(block_.start);
            if (length_ == 0) {
                return stage_ = Stage::Lost;
            }
            block_.fill = 0;
            block_.remaining = length_;
            stage_ = Stage::Data;
        }
        if (stage_ == Stage::Data) {
            BlockRead data = ReadData(reads, block_);
            stage_ = data == BlockRead::Complete ? Stage::Frame : StageAfter(data, Stage::Data);
        }
        return stage_;
    }

    const BYTE* Data() const { return block_.start; }
    ULONG Length() const { return length_; }

private:
    Block block_;
    Stage stage_ = Stage::Header;
    ULONG length_ = 0;
};

FrameCut CutOf(Stage stage) {
    switch (stage) {
    case Stage::Frame:
        return FrameCut::Frame;
    case Stage::GivenUp:
        return FrameCut::GivenUp;
    default:
        return FrameCut::Lost;
    }
}

class Designed final : public PartCutter {
public:
    bool Begin(FrameSource& source, const StreamForm& form) override {
        for (FrameReading& reading : readings_) {
            reading.Restart();
        }
        next_ = 0;
        waiting_ = 0;
        if (form.cut != PartCut::DesignedCamera) {
            return true;
        }
        Block response{FrameBuffer, 0, ResponseHeaderFirstRead, 0};
        SourceReads reads(source, &waiting_, true);
        return ReadHeader(reads, response, LastResponseHeaderFill) == BlockRead::Complete;
    }

    // The frame read ahead, or the next one; the frame cut stays in its block while the one
    // behind it is read into the other.
    FrameCut Next(FrameSource& source, const BYTE** first, ULONG* length) override {
        FrameReading& reading = readings_[next_];
        SourceReads reads(source, &waiting_, true);
        Stage stage = reading.ReadOn(reads);
        *first = reading.Data();
        *length = reading.Length();
        reading.Restart();
        next_ ^= 1;
        return CutOf(stage);
    }

    bool NewerFrameWaiting(FrameSource& source) override {
        SourceReads reads(source, &waiting_, false);
        return readings_[next_].ReadOn(reads) == Stage::Frame;
    }

private:
    FrameReading readings_[2] = {FrameReading(FrameBuffer),
                                 FrameReading(FrameBuffer + SecondBlockOffset)};
    unsigned next_ = 0; // the reading that the next frame comes from
    ULONG waiting_ = 0; // bytes the source has said are waiting, less those read since
};

Designed TheDesignedCutter;

} // namespace

PartCutter& DesignedCutter() {
    return TheDesignedCutter;
}
