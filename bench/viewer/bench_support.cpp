/*
 * Helpers that run other programs and measure them from outside. A program started here is known
 * by its PID alone, which the caller passes on to have its memory read from /proc and, at the end,
 * to have it interrupted and reaped. The remaining functions keep no state between calls; the two
 * folder strings are the only shared data.
 */
#include "bench/viewer/bench_support.h"

#include "bench/processor_name.h"
#include "bench/read_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

std::string BinaryFolder;
std::string WorkFolder;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A time already past returns at once, so a loop that runs late catches up without sleeping.
void SleepUntil(int64_t nanoseconds) {
    int64_t left = nanoseconds - Now();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

pid_t Start(const std::vector<std::string>& arguments, const std::string& errors,
            const std::string& setting) {
    // The pointers borrow the strings' own storage, so arguments and setting must stay unchanged
    // until the spawn call returns.
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    std::vector<char*> environment;
    // The length includes the '=', so "TZ=UTC" gives 3 and drops "TZ=..." but keeps "TZDIR=...".
    const size_t name = setting.find('=') + 1;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (setting.empty() || std::strncmp(*variable, setting.c_str(), name) != 0) {
            environment.push_back(*variable);
        }
    }
    if (!setting.empty()) {
        environment.push_back(const_cast<char*>(setting.c_str()));
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    pid_t process = 0;
    if (posix_spawnp(&process, pointers[0], &actions, nullptr, pointers.data(),
                     environment.data()) != 0) {
        process = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return process;
}

// The check matters because kill with PID 0 would signal this whole process group. The wait has no
// time limit.
void Stop(pid_t process) {
    if (process > 0) {
        kill(process, SIGINT);
        waitpid(process, nullptr, 0);
    }
}

std::string FileText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path.c_str());
    return std::string(bytes.begin(), bytes.end());
}

// The field is given with its colon; the 1 skips the tab after it, and atof stops at the unit:
// "VmRSS:\t204800 kB" gives 200.
double StatusMegabytes(pid_t process, const char* field) {
    std::string text =
        FileText("/proc/" + (process > 0 ? std::to_string(process) : "self") + "/status");
    size_t at = text.find(field);
    return at == std::string::npos ? 0
                                   : std::atof(text.c_str() + at + std::strlen(field) + 1) / 1024;
}

// Binding to port 0 lets the kernel choose, and getsockname reads its choice. The port is released
// before returning, so it isn't reserved; 0 means failure.
int FreePort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

std::string ProcessorModel() {
    return ProcessorName() + ", " + std::to_string(std::thread::hardware_concurrency()) +
           " processors";
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // No interpolation: four values at 0.5 give index 2, the upper middle one. The minimum keeps a
    // share of 1 on the last value.
    return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * share))];
}

std::string PipePart(const std::vector<uint8_t>& frame) {
    return "\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\nContent-Length:   " +
           std::to_string(frame.size()) + "\r\n\r\n" + std::string(frame.begin(), frame.end());
}
