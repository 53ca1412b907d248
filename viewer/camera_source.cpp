// The camera of a camera URL as a frame source, over net/. Its stream is cut as a standard
// multipart stream; how each connection ended is handed to the retry policy with libcurl's or
// the camera's words.
#include "net/http_stream.h"
#include "viewer/camera_url.h"
#include "viewer/frame_source.h"
#include "viewer/socket_error_box.h"

namespace {

// One number for each state told: how it ended, the status and libcurl's code.
long StateOf(const HttpOutcome& outcome) {
    return (static_cast<long>(outcome.end) + 1) * 1000000000L + outcome.status * 1000L +
           outcome.failure;
}

SourceFate FateOf(const HttpOutcome& outcome) {
    switch (outcome.end) {
    case HttpEnd::NoSocket:
        return SourceFate::Over;
    case HttpEnd::Closed:
        return SourceFate::Ended;
    default:
        return outcome.loginRefused ? SourceFate::LoginRefused
               : outcome.lasting    ? SourceFate::Refused
                                    : SourceFate::Again;
    }
}

SourceEnding EndingOf(const HttpOutcome& outcome) {
    return SourceEnding{FateOf(outcome), outcome.text, StateOf(outcome)};
}

class CameraUrlConnection final : public FrameSource {
public:
    bool Open(StreamForm* form, SourceEnding* ending) override {
        const CameraUrl& url = CameraUrlOption;
        HttpCamera camera{url.address,
                          url.hasUser ? url.user : nullptr,
                          url.hasPassword ? url.password : nullptr,
                          true,
                          true,
                          url.certificates[0] != '\0' ? url.certificates : nullptr};
        if (HttpOpen(camera)) {
            *form = StreamForm{PartCut::Multipart, HttpBoundary()};
            return true;
        }
        *ending = Close();
        return false;
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        return HttpRead(position, length, delivered);
    }
    SourceEnding Close() override {
        const HttpOutcome& outcome = HttpLastOutcome();
        HttpClose();
        if (outcome.end == HttpEnd::NoSocket) {
            ShowSocketError();
        }
        return EndingOf(outcome);
    }
    const char* Name() const override { return CameraUrlOption.shown; }
};

CameraUrlConnection TheCameraUrl;

} // namespace

FrameSource& CameraUrlSource() {
    return TheCameraUrl;
}
