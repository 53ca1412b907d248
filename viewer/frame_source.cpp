// The camera server's video pipe and standard input as frame sources, and the choice of the
// source by SourceMode. Both carry the frames alone, without request or response header.
#include "viewer/frame_source.h"

#include "common/camera_protocol.h"
#include "os2/doscalls.h"
#include "viewer/camera_url.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

namespace {

constexpr ULONG VideoPipeOpenMode =
    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL;
constexpr HFILE StandardInput = 0;
constexpr SourceEnding OpenAgain = {SourceFate::Again, nullptr, 1};
constexpr StreamForm DesignedStream = {PartCut::Designed, ""};

// A read of the pipe or of standard input; delivered bytes mark that data arrived.
bool ReadHandle(HFILE handle, BYTE* position, ULONG length, ULONG* delivered) {
    if (DosRead(handle, position, length, delivered) != NO_ERROR || *delivered == 0) {
        return false;
    }
    DataSeenFlag = '1';
    return true;
}

ULONG BytesWaitingAt(HFILE handle) {
    ULONG waiting = 0;
    return OsBytesWaiting(handle, &waiting) == NO_ERROR ? waiting : 0;
}

// The pipe is tried every 20 ms, the first time too, without end, and opened again whenever
// it was lost.
class VideoPipe final : public FrameSource {
public:
    bool Open(StreamForm* form, SourceEnding* ending) override {
        *form = DesignedStream;
        *ending = OpenAgain;
        ULONG action;
        return DosOpen(VideoPipeName, &handle_, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, VideoPipeOpenMode,
                       nullptr) == NO_ERROR;
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        return ReadHandle(handle_, position, length, delivered);
    }
    ULONG BytesWaiting() override { return BytesWaitingAt(handle_); }
    SourceEnding Close() override {
        DosClose(handle_);
        return OpenAgain;
    }
    bool PausesBeforeFirstOpen() const override { return true; }

private:
    HFILE handle_ = 0;
};

// Handle 0, never opened or closed; once lost it is not read again.
class StandardInputHandle final : public FrameSource {
public:
    bool Open(StreamForm* form, SourceEnding*) override {
        *form = DesignedStream;
        return true;
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        return ReadHandle(StandardInput, position, length, delivered);
    }
    ULONG BytesWaiting() override { return BytesWaitingAt(StandardInput); }
    SourceEnding Close() override { return SourceEnding{SourceFate::Over, nullptr, 1}; }
};

VideoPipe ThePipe;
StandardInputHandle TheStandardInput;

} // namespace

FrameSource& VideoPipeSource() {
    return ThePipe;
}

FrameSource& StandardInputSource() {
    return TheStandardInput;
}

FrameSource& SelectedSource() {
    switch (SourceMode) {
    case 's':
        return StandardInputSource();
    case 'h':
        return CameraUrlOption.given ? CameraUrlSource() : PlainCameraSource();
    default:
        return VideoPipeSource();
    }
}
