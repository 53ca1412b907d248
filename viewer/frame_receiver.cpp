// ReceiveFrames: the frame loop. The source is opened and read as its form asks (part_cutter.h),
// each frame checked for the JPEG start and end markers, decoded and handed to the sink; what
// follows the end of a source is the retry policy's.
#include "viewer/frame_receiver.h"

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/image_walker.h"
#include "os2/doscalls.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_sink.h"
#include "viewer/frame_source.h"
#include "viewer/part_cutter.h"
#include "viewer/resources.h"
#include "viewer/retry_policy.h"
#include "viewer/viewer_state.h"

#include <cstdint>

namespace {

constexpr LONG ReceiverPriorityDelta = 10;

// Testshot: the frame's data as it arrived, right after it has been read.
void TakeTestshot(const BYTE* first, ULONG length, FrameSink& sink) {
    if (TakePendingCommand(TestshotCommand)) {
        sink.Testshot(first, first + length);
    }
}

// Decodes the frame into DecodedBitmap; false when the decoder met a fault.
bool DecodeIntoPicture(const BYTE* first, ULONG length) {
    DecodeStatus = 1;
    DecodeReceivedFrame(first, first + length, DecodedBitmap);
    return DecodeStatus == 1;
}

// False only when the window could not be placed, which takes the connection-lost path; a frame
// that is dropped (not a whole JPEG, a fault in decoding) gives true.
bool ShowCheckedFrame(const BYTE* first, ULONG length, FrameSink& sink, RetryPolicy& policy) {
    if (!IsFramedImage(first, first + length) || !DecodeIntoPicture(first, length)) {
        return true;
    }
    if (!sink.Show()) {
        return false;
    }
    policy.FrameShown();
    return true;
}

class FrameLoop {
public:
    FrameLoop(FrameSource& source, PartCutter& cutter, FrameSink& sink, RetryPolicy& policy)
        : source_(source), cutter_(cutter), sink_(sink), policy_(policy) {}

    // Cuts, decodes and shows frames until the source is lost.
    void Run() {
        for (;;) {
            if (TakePendingCommand(SnapshotCommand)) {
                sink_.Snapshot();
            }
            const BYTE* first = nullptr;
            ULONG length = 0;
            FrameCut cut = cutter_.Next(source_, &first, &length);
            if (cut == FrameCut::Lost) {
                return;
            }
            if (cut == FrameCut::Frame && !ShowFrame(first, length)) {
                return;
            }
        }
    }

private:
    // The Testshot comes before the reading goes on to the frames behind this one; a frame with
    // a newer one already received behind it is dropped.
    bool ShowFrame(const BYTE* first, ULONG length) {
        TakeTestshot(first, length, sink_);
        if (cutter_.NewerFrameWaiting(source_)) {
            return true;
        }
        return ShowCheckedFrame(first, length, sink_, policy_);
    }

    FrameSource& source_;
    PartCutter& cutter_;
    FrameSink& sink_;
    RetryPolicy& policy_;
};

PartCutter& CutterFor(const StreamForm& form) {
    return form.cut == PartCut::Multipart ? MultipartCutter() : DesignedCutter();
}

// Reads the opened source until it is lost; how it ended.
SourceEnding ReceiveFromSource(FrameSource& source, const StreamForm& form, FrameSink& sink,
                               RetryPolicy& policy) {
    PartCutter& cutter = CutterFor(form);
    // Camera URLs take today's picture sizes; the designed sources keep the design's.
    SetDecodeLimits(form.cut == PartCut::Multipart ? LargestDecodeLimits : DefaultDecodeLimits);
    if (cutter.Begin(source, form)) {
        DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, ReceiverPriorityDelta, 0);
        FrameLoop(source, cutter, sink, policy).Run();
    }
    SourceEnding ending = source.Close();
    // A stream that cannot be cut is told in the cutter's words, each text a state of its own
    // (negative, apart from the sources' states), and tried again after the growing pause.
    const char* reason = cutter.LossReason();
    if (reason != nullptr && ending.fate != SourceFate::Over) {
        ending = SourceEnding{SourceFate::Refused, reason, -reinterpret_cast<intptr_t>(reason)};
    }
    return ending;
}

} // namespace

BYTE FrameBuffer[FrameBufferCapacity + 1];

bool ShowReceivedFrame(const BYTE* first, ULONG length, FrameSink& sink, RetryPolicy& policy) {
    TakeTestshot(first, length, sink);
    return ShowCheckedFrame(first, length, sink, policy);
}

void ReceiveFrames(FrameSource& source, FrameSink& sink) {
    RetryPolicy policy(source.Name(), source.PausesBeforeFirstOpen());
    for (;;) {
        policy.PauseBeforeOpening();
        StreamForm form{PartCut::Designed, ""};
        SourceEnding ending{SourceFate::Again, nullptr, 1};
        if (source.Open(&form, &ending)) {
            ending = ReceiveFromSource(source, form, sink, policy);
        }
        if (!policy.AfterEnding(ending)) {
            return;
        }
    }
}
