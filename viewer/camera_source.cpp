// The HTTP camera as a frame source: the designed camera of /h /a /p, or the camera URL of the
// command line. A camera that is not there or closes is tried again after 20 ms; for a camera
// URL, after an answer that says no (an error status, or a web page where pictures were
// wanted) or a failure that lasts (a name that does not resolve, a certificate refused) the
// pause doubles up to 2 s, until a frame is shown again. For a
// camera URL each change of state is told once on standard error; the designed camera is
// tried silently.
#include "net/http_stream.h"
#include "os2/doscalls.h"
#include "os2/pmwin.h"
#include "viewer/camera_url.h"
#include "viewer/frame_source.h"
#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr ULONG RetryPause = 20;
constexpr ULONG LongestPause = 2000;
constexpr ULONG ErrorBoxStyle = MB_CANCEL | MB_ERROR | MB_MOVEABLE;

void ShowSocketError() {
    WinLoadString(ReceiverAnchorBlock, NULLHANDLE, SocketErrorString, sizeof MessageText,
                  MessageText);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MessageText, WindowTitle, 0, ErrorBoxStyle);
}

// What was last told on standard error: a failure, or nothing (frames are arriving).
struct ToldState {
    HttpEnd end;
    long status;
    int failure;
};

class HttpCameraSource final : public FrameSource {
public:
    bool Connect() override {
        Prepare();
        for (;;) {
            if (HttpOpen(camera_)) {
                return true;
            }
            const HttpOutcome& outcome = HttpLastOutcome();
            HttpClose();
            if (outcome.end == HttpEnd::NoSocket) {
                ShowSocketError();
                return false;
            }
            Tell(outcome);
            DosSleep(PauseAfter(outcome));
        }
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        return HttpRead(position, length, delivered);
    }
    bool CloseLost() override {
        const HttpOutcome& outcome = HttpLastOutcome();
        HttpClose();
        Tell(outcome);
        DosSleep(PauseAfter(outcome));
        return true;
    }
    void FrameShown() override {
        pause_ = RetryPause;
        if (told_.end != HttpEnd::None) {
            std::fprintf(stderr, "kelvano: %s: receiving frames\n", CameraUrlOption.shown);
            told_ = ToldState{HttpEnd::None, 0, 0};
        }
    }
    const char* Boundary() override { return HttpBoundary(); }

private:
    // The camera of the URL, or the designed one at CameraAddress.
    void Prepare() {
        if (!CameraUrlOption.given) {
            const auto* address = reinterpret_cast<const BYTE*>(&CameraAddress.sin_addr);
            const auto* port = reinterpret_cast<const BYTE*>(&CameraAddress.sin_port);
            std::snprintf(designedUrl_, sizeof designedUrl_, "http://%u.%u.%u.%u:%u/", address[0],
                          address[1], address[2], address[3], port[0] << 8 | port[1]);
            camera_ = HttpCamera{designedUrl_, nullptr, nullptr, false, false, nullptr};
            return;
        }
        const CameraUrl& url = CameraUrlOption;
        camera_ = HttpCamera{url.address,
                             url.hasUser ? url.user : nullptr,
                             url.hasPassword ? url.password : nullptr,
                             true,
                             true,
                             url.certificates[0] != '\0' ? url.certificates : nullptr};
    }

    // A failure is told when it differs from the last one told; a camera that ends its
    // answer, as some do after every frame, is not a failure.
    void Tell(const HttpOutcome& outcome) {
        if (!CameraUrlOption.given || outcome.end == HttpEnd::None ||
            outcome.end == HttpEnd::Closed) {
            return;
        }
        ToldState state{outcome.end, outcome.status, outcome.failure};
        if (state.end == told_.end && state.status == told_.status &&
            state.failure == told_.failure) {
            return;
        }
        told_ = state;
        std::fprintf(stderr, "kelvano: %s: %s\n", CameraUrlOption.shown, outcome.text);
    }

    // The designed camera is tried every 20 ms whatever it answered.
    ULONG PauseAfter(const HttpOutcome& outcome) {
        if (!outcome.lasting || !CameraUrlOption.given) {
            return RetryPause;
        }
        ULONG pause = pause_;
        pause_ = std::min(pause_ * 2, LongestPause);
        return pause;
    }

    HttpCamera camera_{};
    char designedUrl_[32] = {};
    ULONG pause_ = RetryPause;
    ToldState told_{HttpEnd::None, 0, 0};
};

HttpCameraSource TheCamera;

} // namespace

FrameSource& CameraSource() {
    return TheCamera;
}
