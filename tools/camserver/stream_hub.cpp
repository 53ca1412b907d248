#include "tools/camserver/stream_hub.h"

void StreamHub::Publish(FramePointer frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = std::move(frame);
        ++sequence_;
    }
    changed_.notify_all();
}

uint64_t StreamHub::LatestSequence() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence_;
}

FramePointer StreamHub::WaitForNewer(uint64_t* sequence) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return sequence_ > *sequence || ended_; });
    if (sequence_ <= *sequence) {
        return nullptr;
    }
    *sequence = sequence_;
    return latest_;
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
