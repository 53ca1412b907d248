// What the server's threads share: the latest video frame, the end of the run, and the count of
// connected clients. The source publishes frames; each client's own thread takes the newest
// frame when it is ready for one, so a slow or stalled client skips frames (or blocks only
// itself) and never holds up the source or the other clients. With --every-frame the source
// instead waits until every video client has taken the frame before it publishes the next.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct VideoFrame {
    uint32_t number;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> damaged; // the same frame with damaged entropy data (--corrupt)
};

using FramePointer = std::shared_ptr<const VideoFrame>;
using Clock = std::chrono::steady_clock;

class StreamHub {
public:
    explicit StreamHub(bool everyFrame = false) : everyFrame_(everyFrame) {}

    // With every frame sent, waits first until every video client has taken the last one.
    void Publish(FramePointer frame);
    // A video client joins: the sequence number of the latest frame, which it does not get; it
    // waits for a later one. It leaves with the sequence number it has reached.
    uint64_t Follow();
    void Leave(uint64_t sequence);
    // Waits for a frame later than `*sequence` and moves `*sequence` to it. Returns nullptr
    // once the run has ended and no later frame is waiting.
    FramePointer WaitForNewer(uint64_t* sequence);

    // Ends the run: every waiting thread wakes up.
    void End();
    bool Ended();
    // Waits until `deadline` or the end of the run; true when the run has ended.
    bool WaitForEndUntil(Clock::time_point deadline);

    // The source thread's report that it has sent its last frame, or failed to make one.
    void MarkSourceFinished(bool failed);
    // True once the source has finished; `*failed` tells how.
    bool SourceFinished(bool* failed);

    // Client threads register for as long as they run; false once the run has ended.
    bool AddClient();
    void RemoveClient();
    // Waits until no client thread runs or `deadline` passes.
    void WaitForClientsUntil(Clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    FramePointer latest_;
    uint64_t sequence_ = 0;
    bool ended_ = false;
    bool sourceFinished_ = false;
    bool sourceFailed_ = false;
    uint32_t clients_ = 0;
    const bool everyFrame_;
    uint32_t followers_ = 0; // video clients
    uint32_t caughtUp_ = 0;  // of them, those that have the latest frame or joined after it
};
