// The viewer's frame sink: the display window and the menu commands.
#include "viewer/display_window.h"
#include "viewer/frame_sink.h"
#include "viewer/snapshot.h"

namespace {

class WindowSink final : public FrameSink {
public:
    bool Show() override { return ShowDecodedFrame(); }
    void Snapshot() override { TakeSnapshot(); }
    void Testshot(const BYTE* first, const BYTE* end) override { SaveTestshot(first, end); }
};

WindowSink TheWindow;

} // namespace

FrameSink& ViewerSink() {
    return TheWindow;
}
