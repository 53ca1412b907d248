// The RTSP camera's frames on the viewer's road. A JPEG frame goes the way of every camera
// frame: into FrameBuffer, the Testshot of it, the checks and the viewer's own decoder. An H.264
// or H.265 access unit is the Testshot (in Annex B form, as received); its picture, decoded and
// converted by media/ into DecodedBitmap, is then shown as a decoded JPEG frame is, so window
// sizing, Snapshot and the failed-frame rule behave alike. A picture that does not fit the
// bitmap or that the decoder found damaged is not shown and is told, once for each change of
// reason; the picture on show stays.
//
// Failures are told and paced as for the HTTP cameras: each change of state once on standard
// error, the pause doubling from 20 ms up to 2 s after an answer that says no or a failure that
// lasts, back to 20 ms once a frame is shown.
#include "viewer/rtsp_source.h"

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "media/rtsp_camera.h"
#include "os2/doscalls.h"
#include "viewer/camera_url.h"
#include "viewer/display_window.h"
#include "viewer/frame_receiver.h"
#include "viewer/netrc_lookup.h"
#include "viewer/resources.h"
#include "viewer/snapshot.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG RetryPause = 20;
constexpr ULONG LongestPause = 2000;
constexpr LONG ReceiverPriorityDelta = 10;

ULONG Pause = RetryPause;
// What was last told: a failure's text, or "" while frames are shown.
char ToldState[sizeof RtspOutcome::text];
char ToldReason[64];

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

// The camera URL, with the credentials of ~/.netrc when it has no password.
CameraUrl Url;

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
    const CameraUrl& url = Url;
    const char* path = std::strchr(url.place, '/');
    return RtspCamera{url.address, path != nullptr ? path : "/", url.hasUser ? url.user : nullptr,
                      url.hasPassword ? url.password : nullptr, ChosenTransport()};
}

void Tell(const char* text) {
    if (std::strcmp(text, ToldState) == 0) {
        return;
    }
    std::snprintf(ToldState, sizeof ToldState, "%s", text);
    std::fprintf(stderr, "kelvano: %s: %s\n", CameraUrlOption.shown, text);
}

// A camera that ended its stream is no failure, and is not told.
void AfterEnding(const RtspOutcome& outcome) {
    if (outcome.end != RtspEnd::Closed) {
        Tell(outcome.text);
    }
    ULONG pause = outcome.lasting ? Pause : RetryPause;
    Pause = outcome.lasting ? std::min(Pause * 2, LongestPause) : RetryPause;
    DosSleep(pause);
}

void FrameShown() {
    Pause = RetryPause;
    if (ToldState[0] != '\0') {
        Tell("receiving frames");
        ToldState[0] = '\0';
    }
}

void TellNotShown(const char* reason) {
    if (std::strcmp(reason, ToldReason) == 0) {
        return;
    }
    std::snprintf(ToldReason, sizeof ToldReason, "%s", reason);
    std::fprintf(stderr, "kelvano: %s: frame not shown: %s\n", CameraUrlOption.shown, reason);
}

bool TakeCommand(BYTE command) {
    BYTE expected = command;
    return PendingCommand.compare_exchange_strong(expected, 0);
}

bool Show() {
    if (!ShowDecodedFrame()) {
        return false;
    }
    FrameShown();
    return true;
}

// A JPEG frame as a cut camera frame is taken; false when the window could not be placed.
bool ShowJpegFrame(const BYTE* data, ULONG size) {
    if (size > FrameBufferSize) {
        TellNotShown("frame larger than the frame buffer");
        return true;
    }
    std::memcpy(FrameBuffer, data, size);
    if (TakeCommand(TestshotCommand)) {
        SaveTestshot(FrameBuffer, FrameBuffer + size);
    }
    if (size < 4 || FrameBuffer[0] != 0xFF || FrameBuffer[1] != 0xD8 ||
        FrameBuffer[size - 2] != 0xFF || FrameBuffer[size - 1] != 0xD9) {
        return true;
    }
    DecodeStatus = 1;
    DecodeFrame(FrameBuffer, FrameBuffer + size, DecodedBitmap);
    return DecodeStatus != 1 || Show();
}

// An access unit, whose picture media/ decodes into DecodedBitmap.
bool ShowPicture(const BYTE* data, ULONG size) {
    if (TakeCommand(TestshotCommand)) {
        SaveTestshot(data, data + size);
    }
    ULONG width = 0, height = 0;
    char reason[sizeof ToldReason];
    switch (RtspDecode(DecodedBitmap, DisplayBitmapSize, &width, &height)) {
    case RtspPicture::Ready:
        FrameWidth = width;
        FrameHeight = height;
        FramePixelCount = width * height;
        return Show();
    case RtspPicture::TooLarge:
        std::snprintf(reason, sizeof reason, "size out of range (%u x %u)", width, height);
        TellNotShown(reason);
        return true;
    case RtspPicture::Damaged:
        TellNotShown("the decoder met damaged data");
        return true;
    default:
        return true;
    }
}

// Reads and shows frames until the connection ends; false when the window could not be placed.
bool ReceiveFromCamera() {
    for (;;) {
        if (TakeCommand(SnapshotCommand)) {
            TakeSnapshot();
        }
        const BYTE* data = nullptr;
        ULONG size = 0;
        if (!RtspRead(&data, &size)) {
            return true;
        }
        bool shown =
            RtspKind() == RtspFrameKind::Jpeg ? ShowJpegFrame(data, size) : ShowPicture(data, size);
        if (!shown) {
            return false;
        }
    }
}

} // namespace

void ReceiveRtspFrames() {
    // A camera's JPEG frames may have today's sizes, as a camera URL's do.
    SetDecodeLimits(LargestDecodeLimits);
    const RtspCamera camera = TheCamera();
    for (;;) {
        if (RtspOpen(camera)) {
            DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, ReceiverPriorityDelta, 0);
            if (!ReceiveFromCamera()) {
                RtspClose();
                return;
            }
        }
        RtspOutcome outcome = RtspLastOutcome();
        RtspClose();
        AfterEnding(outcome);
    }
}
