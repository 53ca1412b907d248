/*
 * Sends the hub's frames to one client until the run ends, a write fails or a planned fault closes
 * the connection. For each frame StreamVideo waits on the hub, PlanFrame settles which bytes and
 * which length go out, and SendFrame passes them to the StreamWriter. The writer either forwards
 * them or cuts them into HTTP chunks; its chunk state runs on from one write to the next, so one
 * writer has to serve the whole connection.
 */
#include "tools/camserver/video_stream.h"

#include <chrono>
#include <cstdio>
#include <string_view>

#include "common/camera_protocol.h"

namespace {

constexpr size_t kBoundaryPosition = 4; // behind CR LF "--"
// FormatPartHeader swaps the boundary inside PartHeaderStart by position, so the build stops if it
// is not at that place.
static_assert(std::string_view(PartHeaderStart)
                  .substr(kBoundaryPosition, kDesignedBoundary.size()) == kDesignedBoundary);

constexpr char kJunk[] = "JUNKJUNK";
constexpr char kLineEnd[] = "\r\n";
constexpr uint32_t kOversizeLength = 3000000;

// What one frame of a connection carries, given its place on the connection (1 first).
struct FramePlan {
    bool junk;
    // The length the part header states; the faults can make it differ from `sent`.
    uint32_t announced;
    // Points into the VideoFrame, so the frame must outlive the plan.
    const std::vector<uint8_t>* data;
    size_t sent;
    bool closeAfter;
};

FramePlan PlanFrame(const VideoFrame& frame, uint64_t place, const VideoFaults& faults) {
    // Counts places on this connection, not frame numbers, so frames 2, 4, 6 that a client
    // receives are the faulty ones even when it skips some.
    bool faulty = place % 2 == 0;
    // Places start at 1, so a closeAfter of 0 matches no frame.
    FramePlan plan = {faults.junk && faulty, static_cast<uint32_t>(frame.jpeg.size()), &frame.jpeg,
                      frame.jpeg.size(), place == faults.closeAfter};
    if (faults.corrupt && faulty) {
        // The announced and sent sizes stay those of `jpeg`, so `damaged` must be just as long.
        plan.data = &frame.damaged;
    }
    if (faults.oversize && faulty) {
        plan.announced = kOversizeLength;
    }
    if (faults.zeroLength && faulty) {
        plan.announced = 0;
        plan.sent = 0;
    }
    // Runs last, so it halves what the other faults left to send. The announced length stays: a
    // frame of 1001 bytes is announced as 1001, sent as 500, and then the connection ends.
    if (faults.cut && faulty) {
        plan.sent = plan.sent / 2;
        plan.closeAfter = true;
    }
    return plan;
}

// Seconds since 1970 with milliseconds, as cameras stamp their parts.
void FormatTimestamp(char* text, size_t size) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::snprintf(text, size, "%lld.%03lld", millis / 1000, millis % 1000);
}

bool SendFrame(StreamWriter* writer, const FramePlan& plan, const PartFormat& format) {
    char header[kPartHeaderCapacity];
    size_t headerLength = FormatPartHeader(format, plan.announced, header);
    // Network cameras end each part's data with CR LF; the designed stream has it in front
    // of the boundary instead.
    bool lineEnd = format.style != PartStyle::Designed && plan.sent == plan.data->size();
    // The chain stops at the first write that fails, so nothing more goes to a client that is
    // gone. The size of kJunk is reduced by 1 to leave out its terminating null.
    return (!plan.junk || writer->Write(kJunk, sizeof kJunk - 1)) &&
           writer->Write(header, headerLength) && writer->Write(plan.data->data(), plan.sent) &&
           (!lineEnd || writer->Write(kLineEnd, 2));
}

} // namespace

// `header` must have room for kPartHeaderCapacity bytes. The result is the length snprintf
// reports, so the boundary must be short enough for the whole header to fit.
size_t FormatPartHeader(const PartFormat& format, uint32_t length, char* header) {
    const char* boundary = format.boundary.c_str();
    char stamp[32];
    FormatTimestamp(stamp, sizeof stamp);
    int size = 0;
    switch (format.style) {
    case PartStyle::Designed:
        // The protocol's part header with this boundary in place of its own.
        size = std::snprintf(header, kPartHeaderCapacity, "%.*s%s%s%u\r\n\r\n",
                             static_cast<int>(kBoundaryPosition), PartHeaderStart, boundary,
                             PartHeaderStart + kBoundaryPosition + kDesignedBoundary.size(),
                             static_cast<unsigned>(length));
        break;
    case PartStyle::Short:
        size = std::snprintf(header, kPartHeaderCapacity,
                             "--%s\r\nContent-type: image/jpeg\r\nContent-length: %u\r\n\r\n",
                             boundary, static_cast<unsigned>(length));
        break;
    case PartStyle::Stamped:
        size = std::snprintf(
            header, kPartHeaderCapacity,
            "--%s\r\ncontent-type: image/jpeg\r\nCONTENT-LENGTH: %u\r\nX-Timestamp: %s\r\n\r\n",
            boundary, static_cast<unsigned>(length), stamp);
        break;
    // States no length, so a false announced length does not show in this style.
    case PartStyle::Unsized:
        size = std::snprintf(header, kPartHeaderCapacity,
                             "--%s\r\nContent-Type: image/jpeg\r\nX-Timestamp: %s\r\n\r\n",
                             boundary, stamp);
        break;
    }
    return static_cast<size_t>(size);
}

bool StreamWriter::Write(const void* data, size_t length) {
    // Without chunk sizes the bytes go straight to the client.
    if (chunkSizes_ == nullptr || chunkSizes_->empty()) {
        return WriteAll(client_, data, length);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // A chunk is opened only when there is data for it, and it may be filled by later calls.
        // With sizes 5 and 3, a write of 6 bytes sends a full chunk of 5, then opens one of 3 and
        // puts 1 byte in it; chunkLeft_ stays 2 for the next write. The sizes must be above 0,
        // since a chunk of size 0 marks the end of an HTTP body.
        if (chunkLeft_ == 0) {
            chunkLeft_ = (*chunkSizes_)[nextChunk_++ % chunkSizes_->size()];
            char size[16];
            int digits =
                std::snprintf(size, sizeof size, "%X\r\n", static_cast<unsigned>(chunkLeft_));
            if (!WriteAll(client_, size, static_cast<size_t>(digits))) {
                return false;
            }
        }
        size_t piece = length < chunkLeft_ ? length : chunkLeft_;
        if (!WriteAll(client_, bytes, piece)) {
            return false;
        }
        bytes += piece;
        length -= piece;
        chunkLeft_ -= static_cast<uint32_t>(piece);
        // The closing CR LF belongs behind the last byte of a chunk, so it waits until the chunk
        // is full.
        if (chunkLeft_ == 0 && !WriteAll(client_, kLineEnd, 2)) {
            return false;
        }
    }
    return true;
}

namespace {

// A connection's place in the stream, given back to the hub however the connection ends.
class Following {
public:
    explicit Following(StreamHub* hub) : hub_(hub), sequence_(hub->Follow()) {}
    ~Following() { hub_->Leave(sequence_); }
    // A copy would call Leave a second time for a single Follow.
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;
    uint64_t* Sequence() { return &sequence_; }

private:
    StreamHub* hub_;
    uint64_t sequence_;
};

} // namespace

void StreamVideo(StreamWriter* writer, StreamHub* hub, const VideoFaults& faults,
                 const PartFormat& format) {
    Following following(hub);
    uint64_t* sequence = following.Sequence();
    for (uint64_t place = 1;; ++place) {
        // Holding the pointer through the send keeps the frame's data alive even if the hub has
        // moved on to a newer one.
        FramePointer frame = hub->WaitForNewer(sequence);
        if (frame == nullptr) {
            return;
        }
        FramePlan plan = PlanFrame(*frame, place, faults);
        if (!SendFrame(writer, plan, format) || plan.closeAfter) {
            return;
        }
        // The stall comes once, after the first frame, and waits on the hub so that the end of the
        // run cuts it short.
        if (place == 1 && faults.stallMillis != 0 &&
            hub->WaitForEndUntil(Clock::now() + std::chrono::milliseconds(faults.stallMillis))) {
            return;
        }
    }
}
