#include "tools/camserver/video_stream.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kJunk[] = "JUNKJUNK";
constexpr uint32_t kOversizeLength = 3000000;

// What one frame of a connection carries, given its place on the connection (1 first).
struct FramePlan {
    bool junk;
    uint32_t announced;
    const std::vector<uint8_t>* data;
    size_t sent;
    bool closeAfter;
};

FramePlan PlanFrame(const VideoFrame& frame, uint64_t place, const VideoFaults& faults) {
    bool faulty = place % 2 == 0;
    FramePlan plan = {faults.junk && faulty, static_cast<uint32_t>(frame.jpeg.size()), &frame.jpeg,
                      frame.jpeg.size(), place == faults.closeAfter};
    if (faults.corrupt && faulty) {
        plan.data = &frame.damaged;
    }
    if (faults.oversize && faulty) {
        plan.announced = kOversizeLength;
    }
    if (faults.zeroLength && faulty) {
        plan.announced = 0;
        plan.sent = 0;
    }
    if (faults.cut && faulty) {
        plan.sent = plan.sent / 2;
        plan.closeAfter = true;
    }
    return plan;
}

bool SendFrame(HFILE client, const FramePlan& plan, bool trickle) {
    char header[kPartHeaderCapacity];
    size_t headerLength = FormatPartHeader(plan.announced, header);
    return (!plan.junk || WriteAll(client, kJunk, sizeof kJunk - 1, trickle)) &&
           WriteAll(client, header, headerLength, trickle) &&
           WriteAll(client, plan.data->data(), plan.sent, trickle);
}

} // namespace

size_t FormatPartHeader(uint32_t length, char* header) {
    std::memcpy(header, PartHeaderStart, LengthPosition);
    int digits = std::snprintf(header + LengthPosition, kPartHeaderCapacity - LengthPosition,
                               "%u\r\n\r\n", static_cast<unsigned>(length));
    return LengthPosition + static_cast<size_t>(digits);
}

bool WriteAll(HFILE client, const void* data, size_t length, bool trickle) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ULONG piece = trickle ? 1 : static_cast<ULONG>(length > 1u << 20 ? 1u << 20 : length);
        ULONG written = 0;
        if (DosWrite(client, bytes, piece, &written) != NO_ERROR || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

void StreamVideo(HFILE client, StreamHub* hub, const VideoFaults& faults) {
    uint64_t sequence = hub->LatestSequence();
    for (uint64_t place = 1;; ++place) {
        FramePointer frame = hub->WaitForNewer(&sequence);
        if (frame == nullptr) {
            return;
        }
        FramePlan plan = PlanFrame(*frame, place, faults);
        if (!SendFrame(client, plan, faults.trickle) || plan.closeAfter) {
            return;
        }
    }
}
