/*
 * One static recorder turns the receiver's sink calls into entries of a shared list, in call
 * order; nothing here empties it.
 */
#include "tests/viewer/recording_sink.h"

#include "jpeg/frame_geometry.h"

std::vector<std::string> Events;
std::string LastTestshot;

namespace {

class Recorder final : public FrameSink {
public:
    bool Show() override {
        // Show is passed no size, so the globals must still describe this frame.
        Events.push_back("show " + std::to_string(FrameWidth) + "x" + std::to_string(FrameHeight));
        return true;
    }
    void Snapshot() override { Events.push_back("snapshot"); }
    void Testshot(const BYTE* first, const BYTE* end) override {
        Events.push_back("testshot");
        LastTestshot.assign(reinterpret_cast<const char*>(first), end - first);
    }
};

Recorder TheRecorder;

} // namespace

FrameSink& RecordingSink() {
    return TheRecorder;
}
