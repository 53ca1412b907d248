// FrameReceiverThread: the frame loop. Every block of the stream is read into FrameBuffer from
// its first byte and no read passes the buffer's end; a zero byte behind the buffer ends the
// length digits of a part header that stale bytes would otherwise run on.
#include "viewer/frame_receiver.h"

#include "common/camera_protocol.h"
#include "common/read_decimal.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "os2/doscalls.h"
#include "viewer/display_window.h"
#include "viewer/frame_source.h"
#include "viewer/resources.h"
#include "viewer/snapshot.h"
#include "viewer/viewer_state.h"

#include <algorithm>

namespace {

constexpr ULONG PartHeaderFirstRead = 64;
constexpr ULONG LargestDataRead = 4096;
constexpr ULONG LastDataFill = FrameBufferSize - LargestDataRead;
constexpr LONG ReceiverPriorityDelta = 10;

enum class DataRead { Complete, Overflow, Lost };

bool EndsWithBlankLine(ULONG fill) {
    const BYTE* end = FrameBuffer + fill;
    return fill >= 4 && end[-4] == '\r' && end[-3] == '\n' && end[-2] == '\r' && end[-1] == '\n';
}

// The length announced at byte 62 of the part header.
ULONG AnnouncedLength() {
    uint32_t length;
    ReadDecimal(reinterpret_cast<const char*>(FrameBuffer) + LengthPosition - 1, &length);
    return length;
}

// Reads `length` bytes of JPEG data from the buffer's first byte, in reads of up to 4,096.
DataRead ReadJpegData(ULONG length) {
    ULONG fill = 0;
    for (ULONG remaining = length; remaining > 0;) {
        if (fill > LastDataFill) {
            return DataRead::Overflow;
        }
        ULONG delivered;
        if (!ReadSource(FrameBuffer + fill, std::min(remaining, LargestDataRead), &delivered)) {
            return DataRead::Lost;
        }
        fill += delivered;
        remaining -= delivered;
    }
    return DataRead::Complete;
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

// Cuts, decodes and shows frames until the source is lost.
void ReceiveFromSource() {
    for (;;) {
        if (TakeCommand(SnapshotCommand)) {
            TakeSnapshot();
        }
        HeaderRead header = ReadHeaderBlock(PartHeaderFirstRead);
        if (header == HeaderRead::Lost) {
            return;
        }
        if (header == HeaderRead::Overflow) {
            continue;
        }
        // A length of 0 (or no digits) announces no frame: the source is out of step.
        ULONG length = AnnouncedLength();
        DataRead data = length == 0 ? DataRead::Lost : ReadJpegData(length);
        if (data == DataRead::Lost) {
            return;
        }
        if (data == DataRead::Overflow) {
            continue;
        }
        if (TakeCommand(TestshotCommand)) {
            SaveTestshot(FrameBuffer, FrameBuffer + length);
        }
        if (!LooksLikeJpeg(length)) {
            continue;
        }
        DecodeStatus = 1;
        DecodeFrame(FrameBuffer, FrameBuffer + length, DecodedBitmap);
        if (DecodeStatus == 1 && !ShowDecodedFrame()) {
            return;
        }
    }
}

} // namespace

// The zero byte at FrameBufferSize is never read into.
BYTE FrameBuffer[FrameBufferSize + 1];

HeaderRead ReadHeaderBlock(ULONG firstRead) {
    ULONG fill = 0;
    for (ULONG request = firstRead;; request = 1) {
        if (fill > FrameBufferSize - firstRead) {
            return HeaderRead::Overflow;
        }
        ULONG delivered;
        if (!ReadSource(FrameBuffer + fill, request, &delivered)) {
            return HeaderRead::Lost;
        }
        fill += delivered;
        if (EndsWithBlankLine(fill)) {
            return HeaderRead::Complete;
        }
    }
}

void ReceiveFrames() {
    while (ConnectSource()) {
        DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, ReceiverPriorityDelta, 0);
        ReceiveFromSource();
        if (!CloseLostSource()) {
            return;
        }
    }
}

void FrameReceiverThread(ULONG) {
    ReceiverAnchorBlock = WinInitialize(0);
    if (ReceiverAnchorBlock == NULLHANDLE) {
        DosExit(EXIT_THREAD, 0);
    }
    HMQ queue = WinCreateMsgQueue(ReceiverAnchorBlock, 0);
    if (queue != NULLHANDLE) {
        ReceiveFrames();
    }
    WinTerminate(ReceiverAnchorBlock);
    DosExit(EXIT_THREAD, 0);
}
