/*
 * Hands the latest frame from one source to many followers and tracks the run's end and the number
 * of clients, all under one mutex and one condition variable. A follower keeps the sequence number
 * that Follow returned, passes it to WaitForNewer for each frame and finally to Leave. Slow
 * followers skip frames unless everyFrame_ makes Publish wait for them.
 */
#include "tools/camserver/stream_hub.h"

void StreamHub::Publish(FramePointer frame) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (everyFrame_) {
            // With two followers, two WaitForNewer calls must take the current frame before the
            // next replaces it. With none, 0 >= 0 lets the source run on.
            changed_.wait(lock, [&] { return caughtUp_ >= followers_ || ended_; });
        }
        latest_ = std::move(frame);
        ++sequence_;
        caughtUp_ = 0;
    }
    changed_.notify_all();
}

uint64_t StreamHub::Follow() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++followers_;
    // A newcomer counts as having the current frame, since it waits only for later ones; otherwise
    // Publish would wait for it forever.
    ++caughtUp_;
    return sequence_;
}

void StreamHub::Leave(uint64_t sequence) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --followers_;
        // Only a follower that holds the latest frame is included in caughtUp_, so only then is it
        // taken out.
        if (sequence == sequence_) {
            --caughtUp_;
        }
    }
    changed_.notify_all();
}

// While every frame is sent, the source publishes only once all have the latest one, so a
// client is never more than one frame behind and skips none.
FramePointer StreamHub::WaitForNewer(uint64_t* sequence) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return sequence_ > *sequence || ended_; });
    // A newer frame is still delivered after the end; null comes only when none is left.
    if (sequence_ <= *sequence) {
        return nullptr;
    }
    *sequence = sequence_;
    ++caughtUp_;
    FramePointer frame = latest_;
    bool sourceMayGoOn = everyFrame_ && caughtUp_ >= followers_;
    lock.unlock();
    if (sourceMayGoOn) {
        changed_.notify_all();
    }
    return frame;
}

void StreamHub::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

bool StreamHub::Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

bool StreamHub::WaitForEndUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return ended_; });
}

void StreamHub::MarkSourceFinished(bool failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    sourceFinished_ = true;
    sourceFailed_ = failed;
}

bool StreamHub::SourceFinished(bool* failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    *failed = sourceFailed_;
    return sourceFinished_;
}

bool StreamHub::AddClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        return false;
    }
    ++clients_;
    return true;
}

void StreamHub::RemoveClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --clients_;
    }
    changed_.notify_all();
}

void StreamHub::WaitForClientsUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return clients_ == 0; });
}
