// How many clients the server serves at once, over all transports: each has a thread, so a
// flood of connections is turned away rather than allowed to exhaust the process.
#pragma once
#include <cstdint>

inline constexpr uint32_t kClientLimit = 64;
