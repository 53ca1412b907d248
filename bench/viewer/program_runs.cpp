#include "bench/viewer/program_runs.h"

#include "bench/viewer/bench_support.h"
#include "bench/viewer/paint_watch.h"
#include "common/camera_protocol.h"
#include "os2/pipe_server.h"
#include "tools/camserver/client_write.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// A relay between kelvano and the server that feeds it (FFmpeg's HTTP server, camserver's video
// pipe) that notes when each frame's last byte (FF D9) passed. The server sends frame n at
// t0 + n x 33 ms, later only when the viewer held it up: t0 is the earliest of the times less
// n x 33 ms. The number of the first frame is read from its picture.
class ScheduleRelay {
public:
    // Takes the viewer's connection from `acceptViewer`, then makes the server's with
    // `connectServer`, each a descriptor or -1.
    void Run(std::function<int()> acceptViewer, std::function<int()> connectServer) {
        thread_ = std::thread([this, acceptViewer, connectServer] {
            int viewer = acceptViewer();
            int server = viewer >= 0 ? connectServer() : -1;
            if (server >= 0) {
                Relay(viewer, server);
            }
            for (int end : {viewer, server}) {
                if (end >= 0) {
                    close(end);
                }
            }
        });
    }
    void Stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Stopping() const { return stopping_; }
    // When frame `number` (as the marks count) was due; 0 before a frame passed.
    int64_t Due(int64_t number) const {
        return scheduleStart_ == 0 ? 0 : scheduleStart_ + (number - firstMark_) * FrameSpacing;
    }

private:
    void Relay(int viewer, int server) {
        pollfd ends[2] = {{viewer, POLLIN, 0}, {server, POLLIN, 0}};
        const int viewerEnd = viewer;
        char block[65536];
        bool lastWasFf = false;
        while (!stopping_) {
            if (poll(ends, 2, 100) <= 0) {
                continue;
            }
            for (int from = 0; from < 2; ++from) {
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                ssize_t count = read(ends[from].fd, block, sizeof block);
                // The viewer opens the pipe to read only and shuts its sending side.
                if (count == 0 && from == 0) {
                    ends[0].fd = -1;
                    continue;
                }
                const int to = from == 0 ? server : viewerEnd;
                if (count <= 0 || !WriteAll(to, block, count)) {
                    stopping_ = true;
                    break;
                }
                for (ssize_t i = 0; from == 1 && i < count; ++i) {
                    const auto byte = static_cast<uint8_t>(block[i]);
                    if (frames_ == 0) {
                        firstFrame_.push_back(byte);
                    }
                    if (lastWasFf && byte == 0xD9) {
                        FrameEnded();
                    }
                    lastWasFf = byte == 0xFF;
                }
            }
        }
    }
    void FrameEnded() {
        if (frames_ == 0) {
            firstMark_ = FirstFrameMark();
        }
        const int64_t start = Now() - frames_++ * FrameSpacing;
        if (scheduleStart_ == 0 || start < scheduleStart_) {
            scheduleStart_ = start;
        }
    }
    // The mark of the first frame, whose bytes from the stream's start are in firstFrame_.
    int FirstFrameMark() {
        const uint8_t start[] = {0xFF, 0xD8};
        auto frame = std::search(firstFrame_.begin(), firstFrame_.end(), start, start + 2);
        int mark = frame == firstFrame_.end()
                       ? 0
                       : std::max(0, ReadMarkOfFrame(&*frame, size_t(firstFrame_.end() - frame)));
        firstFrame_.clear();
        return mark;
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

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int64_t frames_ = 0;
    std::vector<uint8_t> firstFrame_;
    std::atomic<int> firstMark_{0};
    std::atomic<int64_t> scheduleStart_{0};
};

sockaddr_in Loopback(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tries `connectOnce` until it gives a descriptor, for up to 20 s (a server starting up).
int ConnectPatiently(const ScheduleRelay& relay, const std::function<int()>& connectOnce) {
    for (int64_t deadline = Now() + 20 * Second; !relay.Stopping() && Now() < deadline;) {
        int connection = connectOnce();
        if (connection >= 0) {
            return connection;
        }
        SleepUntil(Now() + Second / 50);
    }
    return -1;
}

int ConnectTcp(int port) {
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

int ConnectUnix(const std::string& path) {
    int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

// Waits for the one connection to `listener`, as long as the relay runs; -1 for none.
int AcceptOne(const ScheduleRelay& relay, int listener) {
    pollfd ready = {listener, POLLIN, 0};
    while (!relay.Stopping()) {
        if (poll(&ready, 1, 100) > 0) {
            return accept(listener, nullptr, nullptr);
        }
    }
    return -1;
}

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

// A relay run: the viewer held to the quota from its first picture on, watched, and the drift
// printed from the frames' schedule as the relay saw it.
void HeldDrift(const char* transport, const MarkedFrames& frames, const std::string& title,
               pid_t viewer, ScheduleRelay& relay, CpuQuota& quota, int64_t length) {
    PaintWatch watch;
    const HeldRun run = WatchHeldViewer(watch, title, frames.size, viewer, quota, length);
    Stop(viewer);
    relay.Stop();
    if (run.start == 0 || relay.Due(0) == 0) {
        std::printf("drift over the %s: no frames shown (%s)\n", transport, watch.Why().c_str());
        return;
    }
    PrintDrift(
        transport, PaintedFrames(watch.Take(), static_cast<int>(frames.frames.size())),
        [&](int64_t number) { return relay.Due(number); }, run, length, quota.Kind().c_str());
}

// The room the kernel gives a pipe client of camserver --every-frame: twice what is asked, at
// most twice net.core.wmem_max.
double PipeRoomMegabytes() {
    const long limit = std::atol(FileText("/proc/sys/net/core/wmem_max").c_str());
    return 2.0 * double(std::min<long>(kRoomForFramesOwed, limit)) / (1 << 20);
}

// camserver sending every frame at 30 a second on a video pipe of its own runtime folder; the
// relay takes it to the viewer's pipe, which it gives the room that camserver gives its own.
void DriftOverPipe(const MarkedFrames& frames, CpuQuota& quota, int64_t length) {
    const std::string runtime = WorkFolder + "/camserver-runtime";
    const std::string folder = WorkFolder + "/frames1080";
    HPIPESERVER pipe;
    if (mkdir(runtime.c_str(), 0700) != 0 || !WriteFrameFiles(frames, folder) ||
        OsCreatePipeServer(VideoPipeName, &pipe) != NO_ERROR) {
        std::printf("drift over the pipe: the frames or the pipe could not be made\n");
        return;
    }
    pid_t server = Start({BinaryFolder + "/camserver", "--no-audio", "--no-http", "--every-frame",
                          "--frames", folder, "--fps", "30"},
                         "", "XDG_RUNTIME_DIR=" + runtime);
    ScheduleRelay relay;
    relay.Run(
        [&] {
            HFILE client = 0;
            if (OsAcceptPipeClient(pipe, 10000, &client) != NO_ERROR) {
                return -1;
            }
            MakeRoomForFramesOwed(client);
            return static_cast<int>(client);
        },
        [&] {
            return ConnectPatiently(relay,
                                    [&] { return ConnectUnix(runtime + "/PIPE/Tepora/Video"); });
        });
    pid_t viewer = Start({BinaryFolder + "/kelvano"});
    char transport[96];
    std::snprintf(transport, sizeof transport,
                  "video pipe (camserver --every-frame, %.1f MB of room for the frames owed)",
                  PipeRoomMegabytes());
    HeldDrift(transport, frames, "/n video", viewer, relay, quota, length);
    OsClosePipeServer(pipe);
    Stop(server);
}

// FFmpeg's server reading the frames at their rate from the viewer's connection on.
void DriftOverHttp(const MarkedFrames& frames, CpuQuota& quota, int64_t length) {
    const std::string file = WorkFolder + "/frames1080.mjpeg";
    const int serverPort = FreePort(), relayPort = FreePort();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(relayPort);
    if (!WriteConcatenated(frames, file) ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        std::printf("drift over HTTP: the frames or the relay could not be made\n");
        close(listener);
        return;
    }
    pid_t server = Start(FfmpegServer(file, Url(serverPort), true));
    ScheduleRelay relay;
    relay.Run([&] { return AcceptOne(relay, listener); },
              [&] { return ConnectPatiently(relay, [&] { return ConnectTcp(serverPort); }); });
    pid_t viewer = Start({BinaryFolder + "/kelvano", Url(relayPort)});
    HeldDrift("HTTP (FFmpeg's mpjpeg server reading at 30 frames/s)", frames, "/h video", viewer,
              relay, quota, length);
    close(listener);
    Stop(server);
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
