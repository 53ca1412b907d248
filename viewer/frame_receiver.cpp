// ReceiveFrames: the frame loop. Every block of the stream is read into FrameBuffer from its
// first byte and no read passes the buffer's end; a zero byte behind the buffer ends the
// length digits of a part header that stale bytes would otherwise run on.
//
// A part header's length is its Content-Length field when the header is made of field lines,
// else the number at its byte 62. A part without either is cut at its boundary. The design's
// stream never puts a header's end inside the first read, but other streams do: bytes read past
// the end of a block are carried to the buffer's start as the first bytes of the next one.
#include "viewer/frame_receiver.h"

#include "common/camera_protocol.h"
#include "common/read_decimal.h"
#include "jpeg/coder_state.h"
#include "os2/doscalls.h"
#include "viewer/display_window.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_source.h"
#include "viewer/part_header.h"
#include "viewer/resources.h"
#include "viewer/snapshot.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG PartHeaderFirstRead = 64;
constexpr ULONG LargestDataRead = 4096;
constexpr ULONG LastHeaderFill = FrameBufferSize - PartHeaderFirstRead;
constexpr ULONG LastDataFill = FrameBufferSize - LargestDataRead;
constexpr LONG ReceiverPriorityDelta = 10;
// "--", a boundary of at most 70 characters (RFC 2046) and room to spare.
constexpr ULONG LargestDelimiter = 80;

enum class BlockRead { Complete, Overflow, Lost };

// Bytes of FrameBuffer read past the end of the last block: the next block's first bytes.
ULONG CarryStart;
ULONG CarryCount;

// The boundary line that ends a part without a length: the one the part opened with, else the
// one the source announced; empty when neither is known.
BYTE Delimiter[LargestDelimiter];
ULONG DelimiterLength;
BYTE AnnouncedDelimiter[LargestDelimiter];
ULONG AnnouncedDelimiterLength;

void Carry(ULONG start, ULONG end) {
    CarryStart = start;
    CarryCount = end - start;
}

// Moves the carried bytes to the buffer's start; gives their number, the block's first fill.
ULONG TakeCarriedBytes() {
    ULONG count = CarryCount;
    std::memmove(FrameBuffer, FrameBuffer + CarryStart, count);
    CarryCount = 0;
    return count;
}

void AnnounceDelimiter(const char* boundary) {
    size_t length = std::strlen(boundary);
    AnnouncedDelimiterLength = 0;
    if (length > 0 && length + 2 <= LargestDelimiter) {
        std::memcpy(AnnouncedDelimiter, "--", 2);
        std::memcpy(AnnouncedDelimiter + 2, boundary, length);
        AnnouncedDelimiterLength = static_cast<ULONG>(length + 2);
    }
}

void ChooseDelimiter(ULONG headerLength) {
    const BYTE* line = nullptr;
    ULONG length = FindOpeningLine(FrameBuffer, headerLength, &line);
    if (length == 0 || length > LargestDelimiter) {
        line = AnnouncedDelimiter;
        length = AnnouncedDelimiterLength;
    }
    std::memcpy(Delimiter, line, length);
    DelimiterLength = length;
}

// Reads a part header: 64 bytes first, then one at a time, until CR LF CR LF has come. Gives
// the header's length.
BlockRead ReadPartHeader(FrameSource& source, ULONG* headerLength) {
    ULONG fill = TakeCarriedBytes();
    ULONG searched = 0;
    for (ULONG request = PartHeaderFirstRead;; request = 1) {
        ULONG end = FindHeaderEnd(FrameBuffer, searched, fill);
        if (end != 0) {
            Carry(end, fill);
            *headerLength = end;
            return BlockRead::Complete;
        }
        searched = fill < 3 ? 0 : fill - 3;
        if (fill > LastHeaderFill) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill, request, &delivered)) {
            return BlockRead::Lost;
        }
        fill += delivered;
    }
}

// The length announced at byte 62 of the part header.
ULONG LengthAtByte62() {
    uint32_t length;
    ReadDecimal(reinterpret_cast<const char*>(FrameBuffer) + LengthPosition - 1, &length);
    return length;
}

// The frame's length from its header; false when the part is to be cut at its boundary.
bool AnnouncedLength(ULONG headerLength, ULONG* length) {
    if (!HasFieldLines(FrameBuffer, headerLength)) {
        *length = LengthAtByte62();
        return true;
    }
    uint32_t value;
    if (FindContentLength(FrameBuffer, headerLength, &value)) {
        *length = value;
        return true;
    }
    // Digits at byte 62 of such a header belong to another field (a time stamp, say): with a
    // boundary to cut at they are no length.
    ChooseDelimiter(headerLength);
    if (DelimiterLength == 0) {
        *length = LengthAtByte62();
        return true;
    }
    return false;
}

// Reads `length` bytes of JPEG data from the buffer's first byte (the carried bytes first),
// in reads of up to 4,096.
BlockRead ReadAnnouncedData(FrameSource& source, ULONG length) {
    ULONG fill = TakeCarriedBytes();
    if (fill >= length) {
        Carry(length, fill);
        return BlockRead::Complete;
    }
    for (ULONG remaining = length - fill; remaining > 0;) {
        if (fill > LastDataFill) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill, std::min(remaining, LargestDataRead), &delivered)) {
            return BlockRead::Lost;
        }
        fill += delivered;
        remaining -= delivered;
    }
    return BlockRead::Complete;
}

// The position of the delimiter in bytes [from, end), or end when it is not there.
ULONG FindDelimiter(ULONG from, ULONG end) {
    const BYTE* found =
        std::search(FrameBuffer + from, FrameBuffer + end, Delimiter, Delimiter + DelimiterLength);
    return static_cast<ULONG>(found - FrameBuffer);
}

// Reads JPEG data up to the boundary line, which begins the next part header; the CR LF in
// front of it belongs to neither. Gives the data's length.
BlockRead ReadDataToBoundary(FrameSource& source, ULONG* length) {
    ULONG fill = TakeCarriedBytes();
    for (ULONG searched = 0;;) {
        ULONG found = FindDelimiter(searched, fill);
        if (found < fill) {
            Carry(found, fill);
            bool lineEnd =
                found >= 2 && FrameBuffer[found - 2] == '\r' && FrameBuffer[found - 1] == '\n';
            *length = lineEnd ? found - 2 : found;
            return BlockRead::Complete;
        }
        searched = fill < DelimiterLength ? 0 : fill - DelimiterLength + 1;
        if (fill > LastDataFill) {
            return BlockRead::Overflow;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill, LargestDataRead, &delivered)) {
            return BlockRead::Lost;
        }
        fill += delivered;
    }
}

// Reads the part's JPEG data behind a header of `headerLength` bytes; gives its length.
BlockRead ReadFrameData(FrameSource& source, ULONG headerLength, ULONG* length) {
    if (!AnnouncedLength(headerLength, length)) {
        return ReadDataToBoundary(source, length);
    }
    // A length of 0 (or no digits) announces no frame: the source is out of step.
    return *length == 0 ? BlockRead::Lost : ReadAnnouncedData(source, *length);
}

// FF D8 at the start and FF D9 at the end, two separate pairs.
bool LooksLikeJpeg(ULONG length) {
    return length >= 4 && FrameBuffer[0] == 0xFF && FrameBuffer[1] == 0xD8 &&
           FrameBuffer[length - 2] == 0xFF && FrameBuffer[length - 1] == 0xD9;
}

bool TakeCommand(BYTE command) {
    BYTE expected = command;
    return PendingCommand.compare_exchange_strong(expected, 0);
}

// Checks, decodes and shows the frame of `length` bytes; false when it could not be shown.
bool ShowFrame(FrameSource& source, ULONG length) {
    if (TakeCommand(TestshotCommand)) {
        SaveTestshot(FrameBuffer, FrameBuffer + length);
    }
    if (!LooksLikeJpeg(length)) {
        return true;
    }
    DecodeStatus = 1;
    DecodeReceivedFrame(FrameBuffer, FrameBuffer + length, DecodedBitmap);
    if (DecodeStatus != 1) {
        return true;
    }
    if (!ShowDecodedFrame()) {
        return false;
    }
    source.FrameShown();
    return true;
}

// Cuts, decodes and shows frames until the source is lost.
void ReceiveFromSource(FrameSource& source) {
    CarryCount = 0;
    AnnounceDelimiter(source.Boundary());
    for (;;) {
        if (TakeCommand(SnapshotCommand)) {
            TakeSnapshot();
        }
        ULONG headerLength = 0;
        BlockRead header = ReadPartHeader(source, &headerLength);
        if (header == BlockRead::Lost) {
            return;
        }
        if (header == BlockRead::Overflow) {
            continue;
        }
        ULONG length = 0;
        BlockRead data = ReadFrameData(source, headerLength, &length);
        if (data == BlockRead::Lost) {
            return;
        }
        if (data == BlockRead::Overflow) {
            CarryCount = 0;
            continue;
        }
        if (!ShowFrame(source, length)) {
            return;
        }
    }
}

} // namespace

// The zero byte at FrameBufferSize is never read into.
BYTE FrameBuffer[FrameBufferSize + 1];

void ReceiveFrames(FrameSource& source) {
    while (source.Connect()) {
        DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, ReceiverPriorityDelta, 0);
        ReceiveFromSource(source);
        if (!source.CloseLost()) {
            return;
        }
    }
}
