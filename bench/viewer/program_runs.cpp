#include "bench/viewer/program_runs.h"

#include "bench/viewer/bench_support.h"
#include "bench/viewer/paint_watch.h"
#include "common/camera_protocol.h"
#include "os2/pipe_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

constexpr int64_t Second = 1000000000;
constexpr int64_t FrameSpacing = Second / 30;
constexpr int QuotaPercent = 20;

std::string Url(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

std::vector<std::string> FfmpegServer(const std::string& frames, const std::string& url,
                                      bool paced) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "fatal"};
    if (paced) {
        command.push_back("-re");
    }
    // The input's rate as -r: FFmpeg's mjpeg reader paces a looped file a few per cent fast at
    // its own -framerate.
    for (const char* word : {"-stream_loop", "-1", "-r", "30", "-f", "mjpeg", "-i"}) {
        command.push_back(word);
    }
    command.push_back(frames);
    for (const char* word : {"-c", "copy", "-f", "mpjpeg", "-listen", "1"}) {
        command.push_back(word);
    }
    command.push_back(url);
    return command;
}

// What the viewer said of the frames it did not show, else its last line, else `otherwise`.
std::string LastToldLine(const std::string& errors, const std::string& otherwise) {
    std::string told = FileText(errors);
    size_t at = told.find("frame not shown");
    if (at == std::string::npos) {
        at = told.rfind('\n', told.size() > 1 ? told.size() - 2 : 0);
    }
    if (told.empty() || at == std::string::npos) {
        return told.empty() ? otherwise : told.substr(0, told.find('\n'));
    }
    size_t begin = told.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return told.substr(begin, told.find('\n', begin) - begin);
}

void MeasureLargeRun(const MarkedFrames& frames, pid_t viewer, const std::string& errors,
                     const std::string& title) {
    PaintWatch watch;
    const PictureSize size = frames.size;
    if (!watch.Start(title, size, 15)) {
        std::printf("%dx%d from a camera URL: skipped, the viewer shows no such picture yet (%s)\n",
                    size.width, size.height, LastToldLine(errors, watch.Why()).c_str());
        return;
    }
    SleepUntil(Now() + 2 * Second);
    watch.Take();
    const int64_t start = Now();
    SleepUntil(start + 5 * Second);
    std::vector<ShownFrame> shown =
        PaintedFrames(watch.Take(), static_cast<int>(frames.frames.size()));
    const double seconds = double(Now() - start) / Second;
    std::printf("%dx%d from a camera URL (FFmpeg's server, as fast as the viewer takes them): "
                "%.1f frames shown/s; resident memory of kelvano %.1f MB (peak %.1f MB, goal "
                "under 160 MB)\n",
                size.width, size.height, shown.size() / seconds, StatusMegabytes(viewer, "VmRSS:"),
                StatusMegabytes(viewer, "VmHWM:"));
}

// A cgroup that holds the processes put into it to a share of one processor: cgroup v2 where
// the machine has the cpu controller there, else the v1 cpu controller.
class CpuQuota {
public:
    bool Make(int percent) {
        const std::string name = "bench-viewer-" + std::to_string(getpid());
        if (FileText("/sys/fs/cgroup/cgroup.controllers").find("cpu") != std::string::npos) {
            Write("/sys/fs/cgroup/cgroup.subtree_control", "+cpu");
            folder_ = "/sys/fs/cgroup/" + name;
            kind_ = "cgroup v2 cpu.max";
            return mkdir(folder_.c_str(), 0755) == 0 &&
                   Write(folder_ + "/cpu.max", std::to_string(percent * 1000) + " 100000");
        }
        if (access("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", W_OK) == 0 ||
            access("/sys/fs/cgroup/cpu", W_OK) == 0) {
            folder_ = "/sys/fs/cgroup/cpu/" + name;
            kind_ = "cgroup v1 cpu.cfs_quota_us, as the machine has no v2 cpu controller";
            return mkdir(folder_.c_str(), 0755) == 0 &&
                   Write(folder_ + "/cpu.cfs_period_us", "100000") &&
                   Write(folder_ + "/cpu.cfs_quota_us", std::to_string(percent * 1000));
        }
        return false;
    }
    bool Hold(pid_t process) { return Write(folder_ + "/cgroup.procs", std::to_string(process)); }
    // After the processes held have ended; the kernel may take a moment to let the group go.
    void Remove() {
        for (int attempt = 0; !folder_.empty() && rmdir(folder_.c_str()) != 0 && attempt < 50;
             ++attempt) {
            SleepUntil(Now() + Second / 50);
        }
    }
    const std::string& Kind() const { return kind_; }

private:
    static bool Write(const std::string& path, const std::string& text) {
        std::ofstream file(path);
        file << text;
        file.flush();
        return bool(file);
    }
    std::string folder_, kind_;
};

// A TCP relay between kelvano and FFmpeg's server that notes when each frame's last byte (FF D9)
// passed. FFmpeg sends frame n at t0 + n x 33 ms, later only when the viewer held it up: t0 is
// the earliest of the times less n x 33 ms.
class ScheduleRelay {
public:
    bool Listen(int port) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        return bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(listener_, 1) == 0;
    }
    void Run(int serverPort) { thread_ = std::thread(&ScheduleRelay::Relay, this, serverPort); }
    void Stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
    }
    // t0 of the frames' schedule; 0 before a frame passed.
    int64_t ScheduleStart() const { return scheduleStart_; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    bool Wait(int descriptor) {
        pollfd ready = {descriptor, POLLIN, 0};
        while (!stopping_) {
            if (poll(&ready, 1, 100) > 0) {
                return true;
            }
        }
        return false;
    }
    // FFmpeg listens once it has opened its input: tried until it answers.
    int ConnectToServer(int port) {
        for (int64_t deadline = Now() + 20 * Second; !stopping_ && Now() < deadline;) {
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = Loopback(port);
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                return server;
            }
            close(server);
            SleepUntil(Now() + Second / 50);
        }
        return -1;
    }
    void Relay(int serverPort) {
        if (!Wait(listener_)) {
            return;
        }
        int viewer = accept(listener_, nullptr, nullptr);
        int server = ConnectToServer(serverPort);
        pollfd ends[2] = {{viewer, POLLIN, 0}, {server, POLLIN, 0}};
        char block[65536];
        bool lastWasFf = false;
        while (!stopping_ && server >= 0) {
            if (poll(ends, 2, 100) <= 0) {
                continue;
            }
            for (int from = 0; from < 2; ++from) {
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                ssize_t count = read(ends[from].fd, block, sizeof block);
                if (count <= 0 || !WriteAll(ends[1 - from].fd, block, count)) {
                    stopping_ = true;
                    break;
                }
                for (ssize_t i = 0; from == 1 && i < count; ++i) {
                    if (lastWasFf && static_cast<uint8_t>(block[i]) == 0xD9) {
                        const int64_t start = Now() - frames_++ * FrameSpacing;
                        if (scheduleStart_ == 0 || start < scheduleStart_) {
                            scheduleStart_ = start;
                        }
                    }
                    lastWasFf = static_cast<uint8_t>(block[i]) == 0xFF;
                }
            }
        }
        close(viewer);
        if (server >= 0) {
            close(server);
        }
    }
    static bool WriteAll(int descriptor, const char* bytes, ssize_t count) {
        while (count > 0) {
            ssize_t written = send(descriptor, bytes, size_t(count), MSG_NOSIGNAL);
            if (written <= 0) {
                return false;
            }
            bytes += written;
            count -= written;
        }
        return true;
    }

    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int64_t frames_ = 0;
    std::atomic<int64_t> scheduleStart_{0};
};

double DriftSeconds() {
    const char* text = std::getenv("BENCH_VIEWER_DRIFT_SECONDS");
    double seconds = text ? std::atof(text) : 180;
    return seconds >= 3 ? seconds : 180;
}

// A run of the viewer under the quota: when the quota began (0 when no window came) and the
// share of a processor the viewer used meanwhile.
struct HeldRun {
    int64_t start;
    double processorShare;
};

// The medians of the latencies of the frames painted in the first and in the last ten seconds
// of the run, which begins at `start`, and the frames shown per second.
void PrintDrift(const char* transport, const std::vector<ShownFrame>& shown,
                const std::function<int64_t(int64_t)>& due, HeldRun run, int64_t length,
                const char* quota) {
    const int64_t start = run.start;
    const int64_t window = std::min<int64_t>(10 * Second, length / 3);
    std::vector<double> first, last;
    size_t painted = 0;
    for (const ShownFrame& frame : shown) {
        const int64_t since = frame.at - start;
        const double latency = double(frame.at - due(frame.number)) / 1e6;
        painted += since >= 0 && since < length;
        if (since >= 0 && since < window) {
            first.push_back(latency);
        } else if (since >= length - window && since < length) {
            last.push_back(latency);
        }
    }
    std::printf("drift, %s, 1920x1080 at 30 frames/s for %.0f s, every frame sent, kelvano held "
                "to %d %% of one processor (%s): median latency %.0f ms in the first %.0f s, "
                "%.0f ms in the last (goal under 150 ms); %.1f frames shown/s, kelvano using "
                "%.0f %% of a processor\n",
                transport, double(length) / Second, QuotaPercent, quota, Percentile(first, 0.5),
                double(window) / Second, Percentile(last, 0.5), painted / (double(length) / Second),
                run.processorShare * 100);
    if (first.empty() || last.empty()) {
        std::printf("  (no paints seen in one of the two windows)\n");
    }
}

// The processor time a process has used, in seconds.
double ProcessorSeconds(pid_t process) {
    std::string stat = FileText("/proc/" + std::to_string(process) + "/stat");
    size_t after = stat.rfind(')');
    unsigned long user = 0, system = 0;
    if (after == std::string::npos ||
        std::sscanf(stat.c_str() + after + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0;
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Watches the viewer's window; once it shows a picture, holds the viewer to the quota and
// watches it for `length`.
HeldRun WatchHeldViewer(PaintWatch& watch, const std::string& title, PictureSize size, pid_t viewer,
                        CpuQuota& quota, int64_t length) {
    if (!watch.Start(title, size, 20)) {
        return {0, 0};
    }
    quota.Hold(viewer);
    const int64_t start = Now();
    const double used = ProcessorSeconds(viewer);
    SleepUntil(start + length);
    const double share = (ProcessorSeconds(viewer) - used) / (double(Now() - start) / Second);
    watch.Stop();
    return {start, share};
}

// The video pipe served by this benchmark: frame n written when it is due, t0 + n x 33 ms,
// or at once when the viewer has held up the writes of the frames before it. The viewer is
// held to the quota from its first picture on (its start-up is not measured).
void DriftOverPipe(const MarkedFrames& frames, CpuQuota& quota, int64_t length) {
    HPIPESERVER server;
    if (OsCreatePipeServer(VideoPipeName, &server) != NO_ERROR) {
        std::printf("drift over the pipe: the pipe could not be made\n");
        return;
    }
    pid_t viewer = Start({BinaryFolder + "/kelvano"});
    HFILE client;
    if (OsAcceptPipeClient(server, 10000, &client) != NO_ERROR) {
        std::printf("drift over the pipe: the viewer did not connect\n");
        OsClosePipeServer(server);
        Stop(viewer);
        return;
    }
    const int count = static_cast<int>(frames.frames.size());
    std::vector<std::string> parts;
    for (const auto& frame : frames.frames) {
        parts.push_back(PipePart(frame));
    }
    const int64_t first = Now();
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int64_t number = 0; sending; ++number) {
            SleepUntil(first + number * FrameSpacing);
            const std::string& part = parts[number % count];
            ULONG written;
            DosWrite(client, part.data(), static_cast<ULONG>(part.size()), &written);
        }
    });
    PaintWatch watch;
    const HeldRun run = WatchHeldViewer(watch, "/n video", frames.size, viewer, quota, length);
    sending = false;
    DosClose(client);
    sender.join();
    OsClosePipeServer(server);
    Stop(viewer);
    if (run.start == 0) {
        std::printf("drift over the pipe: no frames shown (%s)\n", watch.Why().c_str());
        return;
    }
    PrintDrift(
        "video pipe (this benchmark sending)", PaintedFrames(watch.Take(), count),
        [&](int64_t number) { return first + number * FrameSpacing; }, run, length,
        quota.Kind().c_str());
}

// FFmpeg's server reads the frames at their rate from the viewer's connection on; frame n is
// due at the relay's t0 + n x 33 ms.
void DriftOverHttp(const MarkedFrames& frames, CpuQuota& quota, int64_t length) {
    const std::string file = WorkFolder + "/frames1080.mjpeg";
    ScheduleRelay relay;
    const int serverPort = FreePort(), relayPort = FreePort();
    if (!WriteConcatenated(frames, file) || !relay.Listen(relayPort)) {
        std::printf("drift over HTTP: the frames or the relay could not be made\n");
        return;
    }
    pid_t server = Start(FfmpegServer(file, Url(serverPort), true));
    relay.Run(serverPort);
    pid_t viewer = Start({BinaryFolder + "/kelvano", Url(relayPort)});
    PaintWatch watch;
    const int count = static_cast<int>(frames.frames.size());
    const HeldRun run = WatchHeldViewer(watch, "/h video", frames.size, viewer, quota, length);
    Stop(viewer);
    relay.Stop();
    Stop(server);
    const int64_t first = relay.ScheduleStart();
    if (run.start == 0 || first == 0) {
        std::printf("drift over HTTP: no frames shown (%s)\n", watch.Why().c_str());
        return;
    }
    PrintDrift(
        "HTTP (FFmpeg's mpjpeg server reading at 30 frames/s)", PaintedFrames(watch.Take(), count),
        [&](int64_t number) { return first + number * FrameSpacing; }, run, length,
        quota.Kind().c_str());
}

} // namespace

void MeasureLargePictures(const MarkedFrames& frames) {
    const std::string file = WorkFolder + "/frames2160.mjpeg";
    const std::string errors = WorkFolder + "/kelvano-2160.txt";
    const int port = FreePort();
    if (frames.frames.empty() || !WriteConcatenated(frames, file)) {
        std::printf("3840x2160: the frames could not be made\n");
        return;
    }
    pid_t server = Start(FfmpegServer(file, Url(port), false));
    pid_t viewer = Start({BinaryFolder + "/kelvano", Url(port)}, errors);
    MeasureLargeRun(frames, viewer, errors, "/h video");
    Stop(viewer);
    Stop(server);
}

void MeasureDrift(const MarkedFrames& frames) {
    CpuQuota quota;
    if (!quota.Make(QuotaPercent)) {
        std::printf("drift: skipped, no CPU quota can be set on this machine (neither a cgroup "
                    "v2 cpu controller nor a writable v1 one under /sys/fs/cgroup)\n");
        return;
    }
    const int64_t length = int64_t(DriftSeconds() * Second);
    DriftOverPipe(frames, quota, length);
    DriftOverHttp(frames, quota, length);
    quota.Remove();
}
