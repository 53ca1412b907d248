// Whether a thread of this process sleeps in the kernel, for the tests that must act only once
// another thread is blocked in its call (a read, a write, a semaphore wait).
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>

// True when the thread's state in /proc is S (sleeping); the state follows the ")" that ends
// the command name.
inline bool ThreadSleeps(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(status)), {});
    size_t end = text.rfind(')');
    return end != std::string::npos && text.compare(end, 3, ") S") == 0;
}
