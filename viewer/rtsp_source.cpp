// The RTSP camera's frames on the viewer's road. A JPEG frame goes the way of every camera
// frame: the Testshot of it, the checks and the viewer's own decoder (ShowReceivedFrame). An
// H.264 or H.265 access unit is the Testshot (in byte-stream form, as received); its picture,
// decoded and converted by media/ into DecodedBitmap, is then shown as a decoded JPEG frame is,
// so window sizing, Snapshot and the failed-frame rule behave alike. A picture that does not fit
// the bitmap or that the decoder found damaged is not shown and is told, once for each change of
// reason; the picture on show stays. Failures are told and paced by the retry policy, as for
// the camera of an http:// URL.
#include "viewer/rtsp_source.h"

#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "media/rtsp_camera.h"
#include "os2/doscalls.h"
#include "viewer/camera_url.h"
#include "viewer/frame_decoding.h"
#include "viewer/frame_receiver.h"
#include "viewer/frame_sink.h"
#include "viewer/netrc_lookup.h"
#include "viewer/resources.h"
#include "viewer/retry_policy.h"
#include "viewer/viewer_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr LONG ReceiverPriorityDelta = 10;
constexpr int LoginRefused = 401, AccessRefused = 403;

// The camera URL, with the credentials of ~/.netrc when it has no password.
CameraUrl Url;
// The ending last told, kept while the policy reads it.
RtspOutcome Ending;

RtspTransport ChosenTransport() {
    switch (RtspTransportOption) {
    case CameraTransport::Tcp:
        return RtspTransport::Tcp;
    case CameraTransport::Udp:
        return RtspTransport::Udp;
    default:
        return RtspTransport::Either;
    }
}

void TakeCredentialsOfNetrc() {
    const char* home = std::getenv("HOME");
    char netrc[4096];
    if (home == nullptr ||
        std::snprintf(netrc, sizeof netrc, "%s/.netrc", home) >= static_cast<int>(sizeof netrc)) {
        return;
    }
    // The host without its port, an IPv6 address without its brackets.
    char host[sizeof Url.place];
    const char* place = Url.place;
    bool bracketed = place[0] == '[';
    size_t length = bracketed ? std::strcspn(place + 1, "]") : std::strcspn(place, ":/");
    std::snprintf(host, sizeof host, "%.*s", static_cast<int>(length), place + (bracketed ? 1 : 0));
    TakeNetrcCredentials(netrc, host, &Url);
}

RtspCamera TheCamera() {
    Url = CameraUrlOption;
    TakeCredentialsOfNetrc();
    const char* path = std::strchr(Url.place, '/');
    return RtspCamera{Url.address, path != nullptr ? path : "/", Url.hasUser ? Url.user : nullptr,
                      Url.hasPassword ? Url.password : nullptr, ChosenTransport()};
}

// A state of its own for each text, never 0 (frames arriving).
long StateOf(const char* text) {
    uint32_t hash = 2166136261u;
    for (; *text != '\0'; ++text) {
        hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
    }
    return static_cast<long>(hash | 1);
}

SourceEnding EndingOf(const RtspOutcome& outcome) {
    Ending = outcome;
    SourceFate fate = SourceFate::Again;
    if (outcome.end == RtspEnd::Closed) {
        std::snprintf(Ending.text, sizeof Ending.text, "the camera ended the stream");
        fate = SourceFate::Ended;
    } else if ((outcome.status == LoginRefused || outcome.status == AccessRefused) && Url.hasUser) {
        fate = SourceFate::LoginRefused;
    } else if (outcome.lasting) {
        fate = SourceFate::Refused;
    }
    return SourceEnding{fate, Ending.text, StateOf(Ending.text)};
}

// An access unit, whose picture media/ decodes into DecodedBitmap; false when the window could
// not be placed.
bool ShowPicture(const BYTE* data, ULONG size, FrameSink& sink, RetryPolicy& policy) {
    if (TakePendingCommand(TestshotCommand)) {
        sink.Testshot(data, data + size);
    }
    ULONG width = 0, height = 0;
    char reason[64];
    switch (RtspDecode(DecodedBitmap, PictureBytes(), PictureLayout, &width, &height)) {
    case RtspPicture::Ready:
        FrameWidth = width;
        FrameHeight = height;
        FramePixelCount = width * height;
        if (!sink.Show()) {
            return false;
        }
        policy.FrameShown();
        return true;
    case RtspPicture::TooLarge:
        std::snprintf(reason, sizeof reason, "size out of range (%u x %u)", width, height);
        TellFrameNotShown(reason);
        return true;
    case RtspPicture::Damaged:
        TellFrameNotShown("the decoder met damaged data");
        return true;
    default:
        return true;
    }
}

// Reads and shows frames until the connection ends; false when the window could not be placed.
bool ReceiveFromCamera(FrameSink& sink, RetryPolicy& policy) {
    for (;;) {
        if (TakePendingCommand(SnapshotCommand)) {
            sink.Snapshot();
        }
        const BYTE* data = nullptr;
        ULONG size = 0;
        if (!RtspRead(&data, &size)) {
            return true;
        }
        bool shown = RtspKind() == RtspFrameKind::Jpeg ? ShowReceivedFrame(data, size, sink, policy)
                                                       : ShowPicture(data, size, sink, policy);
        if (!shown) {
            return false;
        }
    }
}

} // namespace

void ReceiveRtspFrames(FrameSink& sink) {
    // A camera's JPEG frames may have today's sizes, as a camera URL's do.
    SetDecodeLimits(LargestDecodeLimits);
    const RtspCamera camera = TheCamera();
    RetryPolicy policy(Url.shown, false);
    for (;;) {
        policy.PauseBeforeOpening();
        if (RtspOpen(camera)) {
            DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, ReceiverPriorityDelta, 0);
            if (!ReceiveFromCamera(sink, policy)) {
                RtspClose();
                return;
            }
        }
        SourceEnding ending = EndingOf(RtspLastOutcome());
        RtspClose();
        if (!policy.AfterEnding(ending)) {
            return;
        }
    }
}
