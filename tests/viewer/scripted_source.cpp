/*
 * Drives ReceiveFrames from byte strings held in memory, so a whole run happens in the calling
 * thread. Open starts a connection at its first byte, Read hands out its segments piece by piece
 * until none is left, and Close moves on to the next connection. The outcome is left in globals:
 * Events, ReadSizes, ReadOutsideBuffer and PendingCommand, of which PlayScript itself clears only
 * ReadSizes.
 */
#include "tests/viewer/scripted_source.h"

#include "viewer/frame_receiver.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstring>

bool ReadOutsideBuffer;
std::vector<ULONG> ReadSizes;

namespace {

class ScriptedSource final : public FrameSource {
public:
    explicit ScriptedSource(const SourceScript& script) : script_(script) {}

    bool Open(StreamForm* form, SourceEnding* ending) override {
        Events.push_back("connect");
        if (connection_ == script_.connections.size()) {
            *ending = SourceEnding{SourceFate::Over, nullptr, 1};
            return false;
        }
        *form = StreamForm{script_.cut, script_.boundary.c_str()};
        segment_ = 0;
        offset_ = 0;
        delivered_ = 0;
        return true;
    }

    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        if (length == 0 || position < FrameBuffer ||
            position + length > FrameBuffer + FrameBufferCapacity) {
            ReadOutsideBuffer = true;
        }
        ReadSizes.push_back(length);
        const std::vector<std::string>& segments = script_.connections[connection_];
        // Steps over used-up and empty segments, since a read that delivered zero bytes would
        // bring the stream no further.
        while (segment_ < segments.size() && offset_ == segments[segment_].size()) {
            ++segment_;
            offset_ = 0;
        }
        if (segment_ == segments.size()) {
            return false;
        }
        const std::string& bytes = segments[segment_];
        size_t count = std::min({size_t{length}, script_.readLimit, bytes.size() - offset_});
        std::memcpy(position, bytes.data() + offset_, count);
        offset_ += count;
        // The range is half open, so one read per connection sets the command: after 10 bytes, a
        // read of 5 covers `commandAt` 10 to 14. The default SIZE_MAX is never reached.
        if (delivered_ <= script_.commandAt && script_.commandAt < delivered_ + count) {
            PendingCommand = script_.command;
        }
        delivered_ += count;
        *delivered = static_cast<ULONG>(count);
        return true;
    }

    ULONG BytesWaiting() override {
        if (!script_.tellsWaiting) {
            return 0;
        }
        const std::vector<std::string>& segments = script_.connections[connection_];
        // A used-up segment counts as 0 here until the next Read moves past it, even when more
        // segments follow.
        return segment_ < segments.size() ? segments[segment_].size() - offset_ : 0;
    }

    SourceEnding Close() override {
        Events.push_back("lost");
        ++connection_;
        return SourceEnding{SourceMode == 's' ? SourceFate::Over : SourceFate::Again, nullptr, 1};
    }

private:
    const SourceScript& script_;
    size_t connection_ = 0;
    size_t segment_ = 0;
    size_t offset_ = 0;
    size_t delivered_ = 0; // of the connection's stream
};

} // namespace

void PlayScript(const SourceScript& script) {
    ScriptedSource source(script);
    ReadSizes.clear();
    ReceiveFrames(source, RecordingSink());
}
