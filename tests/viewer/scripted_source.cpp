#include "tests/viewer/scripted_source.h"

#include "viewer/frame_receiver.h"
#include "viewer/frame_source.h"
#include "viewer/viewer_options.h"

#include <algorithm>
#include <cstring>

bool ReadOutsideBuffer;

namespace {

const SourceScript* Script;
size_t Connection;
size_t Segment;
size_t Offset;

} // namespace

void PlayScript(const SourceScript& script) {
    Script = &script;
    Connection = 0;
    Segment = 0;
    Offset = 0;
    ReceiveFrames();
    Script = nullptr;
}

bool ConnectSource() {
    Events.push_back("connect");
    if (Connection == Script->connections.size()) {
        return false;
    }
    Segment = 0;
    Offset = 0;
    return true;
}

bool ReadSource(BYTE* position, ULONG length, ULONG* delivered) {
    if (length == 0 || position < FrameBuffer ||
        position + length > FrameBuffer + FrameBufferSize) {
        ReadOutsideBuffer = true;
    }
    const std::vector<std::string>& segments = Script->connections[Connection];
    while (Segment < segments.size() && Offset == segments[Segment].size()) {
        ++Segment;
        Offset = 0;
    }
    if (Segment == segments.size()) {
        return false;
    }
    const std::string& bytes = segments[Segment];
    size_t count = std::min({size_t{length}, Script->readLimit, bytes.size() - Offset});
    std::memcpy(position, bytes.data() + Offset, count);
    Offset += count;
    *delivered = static_cast<ULONG>(count);
    return true;
}

bool CloseLostSource() {
    Events.push_back("lost");
    ++Connection;
    return SourceMode != 's';
}
