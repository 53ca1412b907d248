// The viewer's speed and memory, measured on its own code in one process: the real frame
// receiver, decoder, display window and window layer, with the main thread's message loop, under
// an Xvfb display that the benchmark starts. Prints figures; asserts nothing.
//
// - Frames shown per second when camserver sends ready-made frames as fast as it can
//   (--frames, --fps 1000), next to the decoder's own rate on the same frame in this process,
//   and the receiver thread's CPU time per frame; for 1920 x 1080 over the video pipe and
//   over HTTP (camserver's chunked answer, through libcurl), side by side.
// - Latency from the write of a frame's last byte into the video pipe (this benchmark serving
//   the pipe) to the X server's report of the window's damage that shows it: frames 33 ms apart
//   as a camera sends them, and back to back (each frame written once the one before was
//   painted, which measures GTK's pacing of its frames as much as the paint), beside the time
//   the decoder alone takes for the frame.
// - Resident memory of the kelvano program while it streams 1920 x 1080, and the allocations
//   made per frame on the receiver thread and per paint on the main thread.
// - The kelvano program on 3840 x 2160 pictures, and held to a fifth of a processor at
//   1920 x 1080 and 30 frames a second (program_runs.h).
//
// The frame receiver reads from a measuring source that passes the reads of the video pipe or of
// the HTTP camera through and counts the frames shown; the time from a frame's last read
// to its show is its decoding and showing. malloc and its kin are interposed to count allocations.
#include "bench/read_file.h"
#include "bench/viewer/bench_support.h"
#include "bench/viewer/marked_frames.h"
#include "bench/viewer/paint_watch.h"
#include "bench/viewer/program_runs.h"
#include "common/camera_protocol.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "os2/doscalls.h"
#include "os2/pipe_server.h"
#include "viewer/camera_url.h"
#include "viewer/display_window.h"
#include "viewer/frame_receiver.h"
#include "viewer/frame_sink.h"
#include "viewer/frame_source.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr char Photograph[] = "/usr/share/backgrounds/mate/nature/Blinds.jpg";
constexpr int LatencyFrames640 = 1000;
constexpr int LatencyFrames1080 = 300;
// Frames of different numbers that the latency runs send in turn.
constexpr int MarkedFrameCount = 64;
constexpr int64_t CameraSpacing = 1000000000 / 30;

using Size = PictureSize;

// What the measured source and the paint record.
std::atomic<uint64_t> ShownFrames, DecodedFrames, Paints;
std::atomic<int64_t> DecodeNanoseconds, LastShowNanoseconds;
// When the receiver last began to put a decoded frame on show.
std::atomic<int64_t> ShowBeginNanoseconds;
// When the last read of the receiver ended.
int64_t LastReadNanoseconds;
// Each frame's time from its last read to its show, in milliseconds, as the receiver thread
// records them for the latency runs.
constexpr int ShowTimeRoom = 4096;
double ShowMilliseconds[ShowTimeRoom];
std::atomic<int> ShowTimeCount;
// Where the paint's time goes, in milliseconds, for the latency runs: from a show to the start of
// the paint it asked for (the main thread's wake-up), and the paint itself (the copy, if any, the
// put, and the wait until the X server has taken the pixels).
double PaintWaitMilliseconds[ShowTimeRoom], PaintMilliseconds[ShowTimeRoom];
std::atomic<int> PaintTimeCount;
std::atomic<pthread_t> ReceiverThread;
std::atomic<bool> CountingAllocations;
std::atomic<uint64_t> ReceiverAllocations, MainAllocations;
pthread_t MainThread;

void CountAllocation() {
    if (!CountingAllocations.load(std::memory_order_relaxed)) {
        return;
    }
    pthread_t self = pthread_self();
    if (pthread_equal(self, ReceiverThread.load(std::memory_order_relaxed))) {
        ++ReceiverAllocations;
    } else if (pthread_equal(self, MainThread)) {
        ++MainAllocations;
    }
}

// The photograph at this size as a webcam frame (baseline 4:2:2, standard tables), by
// ImageMagick and cjpeg.
std::string MakeFrame(Size size) {
    std::string path = WorkFolder + "/frame" + std::to_string(size.width) + ".jpg";
    std::string command = "convert '" + std::string(Photograph) + "' -resize " +
                          std::to_string(size.width) + "x" + std::to_string(size.height) +
                          "! ppm:- | cjpeg -sample 2x1,1x1,1x1 -quality 85 > '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// The decoder alone on the frame, on this thread, into one bitmap or into two in turn (as the
// viewer decodes): frames per second.
double DecoderRate(const std::vector<uint8_t>& frame, int bitmaps) {
    static uint8_t bitmap[2][LargestBitmapSize];
    const int rounds = 200;
    auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        DecodeStatus = 1;
        DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap[round % bitmaps]);
    }
    return rounds / std::chrono::duration<double>(Clock::now() - start).count();
}

pid_t StartCamserver(const std::string& frame) {
    return Start({BinaryFolder + "/camserver", "--no-audio", "--no-http", "--frames", frame,
                  "--fps", "1000"});
}

constexpr char HttpChunkSizes[] = "16384";

// camserver as an HTTP camera on `port`, its answer chunked.
pid_t StartHttpCamserver(const std::string& frame, int port) {
    return Start({BinaryFolder + "/camserver", "--no-audio", "--no-video", "--http-port",
                  std::to_string(port), "--chunked", HttpChunkSizes, "--frames", frame, "--fps",
                  "1000"});
}

// CPU time the receiver thread has used, in nanoseconds.
int64_t ReceiverCpuNanoseconds() {
    clockid_t clock;
    timespec used = {};
    if (pthread_getcpuclockid(ReceiverThread.load(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
        return 0;
    }
    return used.tv_sec * 1000000000LL + used.tv_nsec;
}

template <typename Condition> bool WaitUntil(Condition condition, double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The kelvano program itself on camserver's 1920 x 1080 stream.
void MeasureProgramMemory(const std::string& frame) {
    pid_t server = StartCamserver(frame);
    pid_t viewer = Start({BinaryFolder + "/kelvano"});
    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::printf("resident memory of kelvano streaming 1920x1080: %.1f MB (peak %.1f MB)\n",
                StatusMegabytes(viewer, "VmRSS:"), StatusMegabytes(viewer, "VmHWM:"));
    Stop(viewer);
    Stop(server);
}

struct DecoderRates {
    double oneBitmap, twoBitmaps;
};

// What the viewer did in three seconds of a stream.
struct Sample {
    bool streaming;
    double seconds;
    uint64_t shown, decoded, paints;
    double decodeMilliseconds, cpuMilliseconds;
    uint64_t receiverAllocations, mainAllocations;
};

// Waits for the frames of `size` to come, lets them settle, then counts for three seconds.
Sample TakeSample(Size size) {
    bool streaming = WaitUntil(
        [&] {
            return ShownFrames > 0 && ShownWidth == static_cast<ULONG>(size.width) &&
                   LastShowNanoseconds > Now() - 100000000;
        },
        20);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uint64_t shown = ShownFrames, decoded = DecodedFrames, paints = Paints;
    int64_t decoding = DecodeNanoseconds, start = Now(), cpu = ReceiverCpuNanoseconds();
    ReceiverAllocations = 0;
    MainAllocations = 0;
    CountingAllocations = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    CountingAllocations = false;
    Sample sample = {streaming,
                     (Now() - start) / 1e9,
                     ShownFrames - shown,
                     DecodedFrames - decoded,
                     Paints - paints,
                     0,
                     (ReceiverCpuNanoseconds() - cpu) / 1e6,
                     ReceiverAllocations,
                     MainAllocations};
    sample.streaming = streaming && sample.shown > 0;
    if (sample.decoded > 0) {
        sample.decodeMilliseconds = (DecodeNanoseconds - decoding) / 1e6 / sample.decoded;
    }
    return sample;
}

double Rate(const Sample& sample) {
    return sample.streaming ? sample.shown / sample.seconds : 0;
}

double CpuPerFrame(const Sample& sample) {
    return sample.streaming ? sample.cpuMilliseconds / sample.shown : 0;
}

// The stream of `server`, which the caller started and which is stopped here.
void MeasureThroughput(Size size, pid_t server, DecoderRates decoder) {
    Sample sample = TakeSample(size);
    if (!sample.streaming) {
        std::printf("viewer, %dx%d: no frames shown\n", size.width, size.height);
    } else {
        double rate = Rate(sample);
        double frameMilliseconds = 1000 / rate;
        std::printf("viewer, %dx%d: %.1f frames shown/s (%.1f paints/s); the decoder alone "
                    "%.1f frames/s into one bitmap, %.1f into two in turn: %.1f %% slower\n",
                    size.width, size.height, rate, sample.paints / sample.seconds,
                    decoder.oneBitmap, decoder.twoBitmaps, (decoder.oneBitmap / rate - 1) * 100);
        std::printf("  a frame in the viewer: %.2f ms, of it decoding and showing %.2f ms; the "
                    "receiver's reading, swap and paint add %.1f %% to that time\n",
                    frameMilliseconds, sample.decodeMilliseconds,
                    (frameMilliseconds / sample.decodeMilliseconds - 1) * 100);
        std::printf("  allocations per frame on the receiver thread %.2f, per paint on the main "
                    "thread %.1f (GTK's and cairo's drawing)\n",
                    static_cast<double>(sample.receiverAllocations) / sample.shown,
                    sample.paints ? static_cast<double>(sample.mainAllocations) / sample.paints
                                  : 0.0);
        std::printf("  the receiver thread's CPU time per frame: %.2f ms\n", CpuPerFrame(sample));
    }
    if (size.width == 1920) {
        std::printf("  resident memory of this process while streaming (with the frames of its "
                    "latency runs): %.1f MB\n",
                    StatusMegabytes(0, "VmRSS:"));
    }
    Stop(server);
}

// The decoder alone on the frame, on this thread, into the viewer's layout of its pictures: the
// median of 50 decodes, in milliseconds.
double DecodeMilliseconds(const std::vector<uint8_t>& frame) {
    static uint8_t bitmap[ScreenPictureSize];
    std::vector<double> times;
    for (int round = 0; round < 50; ++round) {
        int64_t start = Now();
        DecodeStatus = 1;
        DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap, PictureLayout);
        times.push_back(double(Now() - start) / 1e6);
    }
    return Percentile(times, 0.5);
}

// The latencies of frames `from` and later, sent at `sent`, from the paints that showed them.
std::vector<double> PaintLatencies(const std::vector<Paint>& paints,
                                   const std::vector<int64_t>& sent, int64_t from) {
    std::vector<double> latencies;
    for (const ShownFrame& frame : PaintedFrames(paints, MarkedFrameCount)) {
        if (frame.number >= from && frame.number < static_cast<int64_t>(sent.size())) {
            latencies.push_back(double(frame.at - sent[frame.number]) / 1e6);
        }
    }
    return latencies;
}

// Writes frame `number` of the marked frames into the pipe; the time its last byte went.
int64_t SendMarkedFrame(HFILE client, const std::vector<std::string>& parts, int64_t number) {
    const std::string& part = parts[number % MarkedFrameCount];
    ULONG written;
    DosWrite(client, part.data(), static_cast<ULONG>(part.size()), &written);
    return Now();
}

// The times from last read to show of the frames since the count was last set to 0.
double MedianShowMilliseconds() {
    const int count = ShowTimeCount.load(std::memory_order_acquire);
    return Percentile(std::vector<double>(ShowMilliseconds, ShowMilliseconds + count), 0.5);
}

void PrintLatencies(Size size, const char* spacing, const std::vector<double>& latencies, int count,
                    double decoderAlone) {
    if (latencies.size() < static_cast<size_t>(count) * 9 / 10) {
        std::printf("latency %dx%d, %s: only %zu of %d frames seen painted\n", size.width,
                    size.height, spacing, latencies.size(), count);
        return;
    }
    const double median = Percentile(latencies, 0.5), p99 = Percentile(latencies, 0.99);
    const double decode = MedianShowMilliseconds();
    const int paints = PaintTimeCount.load(std::memory_order_acquire);
    const std::vector<double> waits(PaintWaitMilliseconds, PaintWaitMilliseconds + paints);
    const std::vector<double> puts(PaintMilliseconds, PaintMilliseconds + paints);
    std::printf("latency %dx%d, %s, last byte written to the X damage of the paint, %zu frames: "
                "median %.2f ms, 99th percentile %.2f ms; the receiver's decode and show of the "
                "same frames %.2f ms (median; the decoder alone %.2f ms), so the paint comes "
                "%+.2f ms (median) and %+.2f ms (p99) after the decode (goals +1, +3)\n"
                "  of that: the main thread begins the paint %.2f ms after the show (p99 %.2f), "
                "and the paint takes %.2f ms (p99 %.2f) until the X server has the pixels\n",
                size.width, size.height, spacing, latencies.size(), median, p99, decode,
                decoderAlone, median - decode, p99 - decode, Percentile(waits, 0.5),
                Percentile(waits, 0.99), Percentile(puts, 0.5), Percentile(puts, 0.99));
}

// Through the video pipe, served here, to the paints of the window in this process: frames 33 ms
// apart, then back to back.
void MeasureLatency(const MarkedFrames& frames, int count) {
    const Size size = frames.size;
    HPIPESERVER server;
    HFILE client;
    if (OsCreatePipeServer(VideoPipeName, &server) != NO_ERROR ||
        OsAcceptPipeClient(server, 10000, &client) != NO_ERROR) {
        std::printf("latency %dx%d: the viewer did not connect\n", size.width, size.height);
        return;
    }
    std::vector<std::string> parts;
    for (const auto& frame : frames.frames) {
        parts.push_back(PipePart(frame));
    }
    // The first frames set the window up.
    constexpr int SetUpFrames = 20;
    for (int number = 0; number < SetUpFrames; ++number) {
        uint64_t shown = ShownFrames;
        SendMarkedFrame(client, parts, number);
        WaitUntil([&] { return ShownFrames > shown; }, 5);
    }
    PaintWatch watch;
    if (!watch.Start("/n video", size, 10)) {
        std::printf("latency %dx%d: the paints cannot be watched (%s)\n", size.width, size.height,
                    watch.Why().c_str());
    } else {
        const double decode = DecodeMilliseconds(frames.frames[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watch.Take();
        // Frame numbers go on from the set-up frames; a repaint of the last of them is no new
        // frame.
        std::vector<int64_t> sent(SetUpFrames, 0);
        ShowTimeCount = 0;
        PaintTimeCount = 0;
        const int64_t start = Now();
        for (int index = 0; index < count; ++index) {
            SleepUntil(start + index * CameraSpacing);
            sent.push_back(SendMarkedFrame(client, parts, SetUpFrames + index));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<Paint> paints = watch.Take();
        paints.insert(paints.begin(), Paint{0, (SetUpFrames - 1) % MarkedFrameCount});
        PrintLatencies(size, "frames 33 ms apart", PaintLatencies(paints, sent, SetUpFrames), count,
                       decode);

        std::vector<double> backToBack;
        ShowTimeCount = 0;
        PaintTimeCount = 0;
        int64_t number = static_cast<int64_t>(sent.size());
        for (int index = 0; index < count; ++index, ++number) {
            const int mark = static_cast<int>(number % MarkedFrameCount);
            int64_t at = SendMarkedFrame(client, parts, number);
            if (!WaitUntil([&] { return watch.LastMark() == mark; }, 5)) {
                break;
            }
            for (const Paint& paint : watch.Take()) {
                if (paint.mark == mark) {
                    backToBack.push_back(double(paint.at - at) / 1e6);
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        PrintLatencies(size, "frames back to back", backToBack, count, decode);
    }
    watch.Stop();
    DosClose(client);
    OsClosePipeServer(server);
}

// The source measured: it begins with the video pipe; a switch to another source that was
// asked for takes place when the source in use is lost.
class MeasuredSource final : public FrameSource {
public:
    void SwitchAtNextLoss(FrameSource* next) { next_ = next; }
    bool Open(StreamForm* form, SourceEnding* ending) override {
        std::snprintf(name_, sizeof name_, "%s", current_->Name());
        return current_->Open(form, ending);
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        bool read = current_->Read(position, length, delivered);
        LastReadNanoseconds = Now();
        return read;
    }
    // The receiver takes the name once, for all the sources it meets here: it follows the source
    // opened, and stays until the next is (what is told of an ending comes after the close).
    const char* Name() const override { return name_; }
    SourceEnding Close() override {
        SourceEnding ending = current_->Close();
        current_ = next_.load();
        return ending;
    }

private:
    char name_[256] = "";
    FrameSource* current_ = &VideoPipeSource();
    std::atomic<FrameSource*> next_{&VideoPipeSource()};
};

// The viewer's sink, measured: a frame shown ends the time its decoding and showing took since
// its last read.
class MeasuredSink final : public FrameSink {
public:
    bool Show() override {
        ShowBeginNanoseconds = Now();
        bool shown = ViewerSink().Show();
        ReceiverThread = pthread_self();
        LastShowNanoseconds = Now();
        DecodeNanoseconds += LastShowNanoseconds - LastReadNanoseconds;
        const int recorded = ShowTimeCount.load(std::memory_order_relaxed);
        if (recorded < ShowTimeRoom) {
            ShowMilliseconds[recorded] = double(LastShowNanoseconds - LastReadNanoseconds) / 1e6;
            ShowTimeCount.store(recorded + 1, std::memory_order_release);
        }
        ++DecodedFrames;
        ++ShownFrames;
        return shown;
    }
    void Snapshot() override { ViewerSink().Snapshot(); }
    void Testshot(const BYTE* first, const BYTE* end) override {
        ViewerSink().Testshot(first, end);
    }
};

MeasuredSink MeasuredWindow;
MeasuredSource Measured;

struct Frames {
    std::string path640, path1080;
    std::vector<uint8_t> bytes640, bytes1080;
    DecoderRates rate640, rate1080;
    MarkedFrames marked640, marked1080;
};

// camserver's HTTP camera as a camera URL, whose chunked answer libcurl takes apart.
void SetHttpCamera(int port) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    ScanCameraUrl(url.c_str(), &CameraUrlOption);
}

// 1920 x 1080 over the pipe and over HTTP in turn, each transport measured three times and its
// median taken: the machine's other load changes from second to second, and in turns it falls
// on both alike. The receiver goes over to the other transport when the server in use stops.
void CompareTransports(const Frames& frames) {
    constexpr int Turns = 6;
    int port = FreePort();
    SetHttpCamera(port);
    const char* names[2] = {"pipe", "HTTP"};
    std::vector<double> rates[2], cpu[2];
    pid_t server = StartCamserver(frames.path1080);
    for (int turn = 0; turn < Turns; ++turn) {
        int http = turn % 2;
        Sample sample = TakeSample({1920, 1080});
        std::printf("  1920x1080 %s, turn %d: %.1f frames shown/s, receiver CPU %.2f ms a frame, "
                    "%.2f allocations a frame\n",
                    names[http], turn / 2 + 1, Rate(sample), CpuPerFrame(sample),
                    sample.shown ? static_cast<double>(sample.receiverAllocations) / sample.shown
                                 : 0.0);
        rates[http].push_back(Rate(sample));
        cpu[http].push_back(CpuPerFrame(sample));
        pid_t next = 0;
        if (turn + 1 < Turns) {
            next =
                http ? StartCamserver(frames.path1080) : StartHttpCamserver(frames.path1080, port);
            Measured.SwitchAtNextLoss(http ? &VideoPipeSource() : &CameraUrlSource());
        }
        Stop(server);
        server = next;
    }
    double pipeRate = Percentile(rates[0], 0.5), httpRate = Percentile(rates[1], 0.5);
    double pipeCpu = Percentile(cpu[0], 0.5), httpCpu = Percentile(cpu[1], 0.5);
    if (pipeRate == 0 || httpRate == 0) {
        std::printf("1920x1080, HTTP against the pipe: no frames shown\n");
        return;
    }
    std::printf("1920x1080, HTTP (camserver's chunked answer, chunks of %s bytes) against the "
                "pipe, medians: %.1f against %.1f frames shown/s (%+.1f %%); receiver CPU per "
                "frame %.2f against %.2f ms (%+.1f %%)\n",
                HttpChunkSizes, httpRate, pipeRate, (httpRate / pipeRate - 1) * 100, httpCpu,
                pipeCpu, (httpCpu / pipeCpu - 1) * 100);
}

void RunMeasurements(const Frames* frames) {
    MeasureThroughput({640, 480}, StartCamserver(frames->path640), frames->rate640);
    MeasureThroughput({1920, 1080}, StartCamserver(frames->path1080), frames->rate1080);
    MeasureLatency(frames->marked640, LatencyFrames640);
    MeasureLatency(frames->marked1080, LatencyFrames1080);
    CompareTransports(*frames);
    WinPostQueueMsg(MainQueue, WM_QUIT, nullptr, nullptr);
}

// The viewer's receiver thread, on the measured source.
void MeasuredReceiverThread(ULONG) {
    ReceiverAnchorBlock = WinInitialize(0);
    WinCreateMsgQueue(ReceiverAnchorBlock, 0);
    ReceiveFrames(Measured, MeasuredWindow);
}

MRESULT MeasuredClientWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    const int64_t start = Now();
    MRESULT result = ClientWindowProc(window, message, mp1, mp2);
    if (message == WM_PAINT) {
        ++Paints;
        const int recorded = PaintTimeCount.load(std::memory_order_relaxed);
        if (recorded < ShowTimeRoom) {
            PaintWaitMilliseconds[recorded] = double(start - ShowBeginNanoseconds) / 1e6;
            PaintMilliseconds[recorded] = double(Now() - start) / 1e6;
            PaintTimeCount.store(recorded + 1, std::memory_order_release);
        }
    }
    return result;
}

// The viewer's main thread, with the measured window procedure, in mode "n".
void RunViewer(const Frames& frames) {
    MainAnchorBlock = WinInitialize(0);
    MainQueue = WinCreateMsgQueue(MainAnchorBlock, 0);
    std::strcpy(WindowTitle, "/n video");
    WinRegisterClass(MainAnchorBlock, "KELVANO - Client Window", MeasuredClientWindowProc, 0, 0);
    ULONG flags = 0x1D3F;
    FrameWindow = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "KELVANO - Client Window",
                                     WindowTitle, 0, NULLHANDLE, 1, &ClientWindow);
    if (FrameWindow == NULLHANDLE) {
        std::printf("viewer benchmark: no window\n");
        return;
    }
    TID receiver;
    DosCreateThread(&receiver, MeasuredReceiverThread, 0, STACK_COMMITTED, 8 << 20);
    std::thread measurements(RunMeasurements, &frames);
    QMSG message;
    while (WinGetMsg(MainAnchorBlock, &message, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(MainAnchorBlock, &message);
    }
    measurements.join();
}

std::string SelfFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    std::string self(path);
    return self.substr(0, self.rfind('/'));
}

} // namespace

extern "C" {

void* malloc(size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
    CountAllocation();
    return __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** memory, size_t alignment, size_t size) {
    *memory = memalign(alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}

} // extern "C"

int main(int, char** arguments) {
    // Always on an X server of its own, with room for a 3840 x 2160 window, that does not
    // reset between its clients.
    if (std::getenv("BENCH_VIEWER_DISPLAY") == nullptr) {
        setenv("BENCH_VIEWER_DISPLAY", "xvfb", 1);
        // GTK's accessibility bridge off, here and in the programs started, as the tests run
        // them: it would start a session bus through X and accessibility buses that outlive
        // the run.
        setenv("NO_AT_BRIDGE", "1", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 3840x2400x24 -noreset", arguments[0],
               nullptr);
        std::printf("viewer benchmark: no xvfb-run\n");
        return 0;
    }
    std::printf("viewer benchmark on %s\n", ProcessorModel().c_str());
    MainThread = pthread_self();
    BinaryFolder = SelfFolder();
    char folder[] = "/tmp/bench-viewer-XXXXXX";
    WorkFolder = mkdtemp(folder);
    setenv("XDG_RUNTIME_DIR", WorkFolder.c_str(), 1);
    Frames frames;
    frames.path640 = MakeFrame({640, 480});
    frames.path1080 = MakeFrame({1920, 1080});
    frames.bytes640 = ReadFile(frames.path640.c_str());
    frames.bytes1080 = ReadFile(frames.path1080.c_str());
    frames.marked640 = MakeMarkedFrames(Photograph, {640, 480}, MarkedFrameCount);
    frames.marked1080 = MakeMarkedFrames(Photograph, {1920, 1080}, MarkedFrameCount);
    MarkedFrames marked2160 = MakeMarkedFrames(Photograph, {3840, 2160}, 16);
    if (frames.bytes640.empty() || frames.bytes1080.empty() || frames.marked640.frames.empty() ||
        frames.marked1080.frames.empty()) {
        std::printf("viewer benchmark: cannot make the frames\n");
        return 0;
    }
    frames.rate640 = {DecoderRate(frames.bytes640, 1), DecoderRate(frames.bytes640, 2)};
    frames.rate1080 = {DecoderRate(frames.bytes1080, 1), DecoderRate(frames.bytes1080, 2)};
    MeasureProgramMemory(frames.path1080);
    MeasureLargePictures(marked2160);
    marked2160 = {};
    MeasureDrift(frames.marked1080);
    // Last: the receiver thread of the viewer in this process is never stopped, and would take
    // the video pipe of a later run.
    RunViewer(frames);
    std::system(("rm -rf '" + WorkFolder + "'").c_str());
    return 0;
}
