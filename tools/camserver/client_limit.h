// How many clients one transport serves at once: each has a thread, so a flood of connections
// is turned away rather than allowed to exhaust the process, and a flood on one transport does
// not lock the others out.
#pragma once
#include <atomic>
#include <cstdint>

inline constexpr uint32_t kClientLimit = 64;

class ClientSlots {
public:
    bool Take() {
        uint32_t used = used_.load();
        while (used < kClientLimit && !used_.compare_exchange_weak(used, used + 1)) {
        }
        return used < kClientLimit;
    }
    void Give() { used_.fetch_sub(1); }

private:
    std::atomic<uint32_t> used_{0};
};
