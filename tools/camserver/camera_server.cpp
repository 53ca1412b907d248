/*
 * Runs the camera server from set-up to exit. SetUp opens the sources, pipes, HTTP listener and
 * command that the options ask for; StartThreads then sets a frame source thread to feed the hub
 * and serving threads to take clients. The main thread polls in WaitForEnd until something ends
 * the run, and ShutDown takes everything down, also after a set-up that failed halfway. Threads
 * kept in `threads_` are joined and may use the server's members; threads that may outlive it must
 * keep to SharedState.
 */
#include "tools/camserver/camera_server.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

#include "common/camera_protocol.h"
#include "os2/pipe_server.h"
#include "tools/camserver/audio_stream.h"
#include "tools/camserver/client_limit.h"
#include "tools/camserver/client_write.h"
#include "tools/camserver/frame_source.h"
#include "tools/camserver/http_server.h"
#include "tools/camserver/interrupt_watch.h"
#include "tools/camserver/pipe_service.h"
#include "tools/camserver/spawned_command.h"
#include "tools/camserver/video_stream.h"

namespace {

// How often WaitForEnd looks for a reason to stop, so a posted stop signal or an ended command is
// noticed after about 50 ms at most.
constexpr std::chrono::milliseconds kEndPoll(50);
constexpr std::chrono::seconds kClientGrace(1);
constexpr std::chrono::seconds kCommandGrace(2);

// Shared with client threads that may still be blocked writing to a stalled client when the
// process ends, so it is never destroyed.
struct SharedState {
    // The options are copied, so that a client thread left behind doesn't depend on the caller's
    // object.
    explicit SharedState(const Options& given) : options(given), hub(given.everyFrame) {}
    Options options;
    StreamHub hub;
    AudioSource audio;
    ClientSlots videoPipeSlots;
    ClientSlots audioPipeSlots;
    ClientSlots httpSlots;
};

// A pipe client, given up once it stops reading.
ClientLink Watched(HFILE client) {
    return {client, false, true};
}

// The file that a named object maps to, or the name itself when it maps to none.
std::string ObjectPath(const char* name) {
    char path[512];
    return OsQueryObjectPath(name, path, sizeof path) == NO_ERROR ? path : name;
}

class CameraServer {
public:
    explicit CameraServer(const Options& options)
        : options_(options), shared_(new SharedState(options)), source_(options) {}

    int Run();

private:
    // A spawned command counts too, since it is fed the video through its standard input.
    bool VideoWanted() const {
        return options_.videoPipe || options_.http || !options_.spawn.empty();
    }
    bool SetUp();
    bool OpenSources();
    bool CreatePipe(const char* name, HPIPESERVER* server, std::string* path);
    bool StartSpawnedCommand();
    void AnnounceStart() const;
    void StartThreads();
    std::string WaitForEnd(int* exitCode);
    std::string SpawnedCommandEnd();
    void ShutDown();
    void ReapCommand();
    bool FailToCreate(const char* what, const char* name, APIRET result);
    bool Fail(const std::string& message);

    // Belongs to the caller and must outlive the server. Detached threads use the copy in
    // `shared_` instead.
    const Options& options_;
    SharedState* shared_;
    FrameSource source_;
    HPIPESERVER videoPipe_ = 0;
    HPIPESERVER audioPipe_ = 0;
    bool videoPipeOpen_ = false;
    bool audioPipeOpen_ = false;
    std::string videoPath_;
    std::string audioPath_;
    int httpListener_ = -1;
    std::string httpWhere_;
    HEV stopSignal_ = 0;
    SpawnedCommand command_;
    // Set once CommandEnded has reported the end, after which ReapCommand no longer asks about the
    // process.
    bool commandReaped_ = false;
    // ShutDown must join these before the server is destroyed, because destroying a joinable
    // std::thread terminates the process.
    std::vector<std::thread> threads_;
};

// Returns false in every case, so that callers can report and fail in one expression, as in
// `LoadWav(...) || Fail(error)`.
bool CameraServer::Fail(const std::string& message) {
    std::fprintf(stderr, "camserver: %s\n", message.c_str());
    return false;
}

bool CameraServer::OpenSources() {
    std::string error;
    if (VideoWanted() && !source_.Open(&error)) {
        return Fail(error);
    }
    if (!options_.audioPipe) {
        return true;
    }
    if (!options_.wavPath.empty()) {
        return shared_->audio.LoadWav(options_.wavPath, &error) || Fail(error);
    }
    shared_->audio.MakeTone(options_.toneHz, {options_.channels, options_.rate, options_.bits});
    return true;
}

bool CameraServer::CreatePipe(const char* name, HPIPESERVER* server, std::string* path) {
    *path = ObjectPath(name);
    APIRET result = OsCreatePipeServer(name, server);
    return result == NO_ERROR || FailToCreate("pipe", name, result);
}

bool CameraServer::StartSpawnedCommand() {
    // The signal is created before the command starts, so the command can open it from its first
    // moment.
    APIRET result = DosCreateEventSem(StopSignalName, &stopSignal_, DC_SEM_SHARED, FALSE);
    if (result != NO_ERROR) {
        // Zero tells ShutDown that there is no semaphore to close.
        stopSignal_ = 0;
        return FailToCreate("stop signal", StopSignalName, result);
    }
    std::string error;
    return StartCommand(SplitCommand(options_.spawn), &command_, &error) || Fail(error);
}

// A refused runtime folder is named with the reason; any other failure names the object's path,
// with a hint where a live server holds the name.
bool CameraServer::FailToCreate(const char* what, const char* name, APIRET result) {
    std::string code = " [error " + std::to_string(result) + "]";
    char folder[512];
    const char* reason = "";
    if (OsQueryRuntimeFolder(folder, sizeof folder, &reason) != NO_ERROR && reason[0] != 0) {
        return Fail(std::string("the runtime folder ") + folder + " is refused: " + reason + code);
    }
    bool held = result == ERROR_DUPLICATE_NAME || result == ERROR_PIPE_BUSY;
    return Fail(std::string("cannot create the ") + what + " " + ObjectPath(name) + code +
                (held ? "; is another camserver running?" : ""));
}

bool CameraServer::SetUp() {
    if (!OpenSources()) {
        return false;
    }
    // The flag is set only when the pipe was created. After a later step fails, ShutDown therefore
    // closes just what was really opened.
    if (options_.videoPipe &&
        !(videoPipeOpen_ = CreatePipe(VideoPipeName, &videoPipe_, &videoPath_))) {
        return false;
    }
    if (options_.audioPipe &&
        !(audioPipeOpen_ = CreatePipe(AudioPipeName, &audioPipe_, &audioPath_))) {
        return false;
    }
    std::string error;
    if (options_.http && !OpenHttpListener(options_.httpBind, options_.httpPort, &httpListener_,
                                           &httpWhere_, &error)) {
        return Fail(error);
    }
    // The command comes last, when the pipes and the HTTP listener it may want to connect to
    // already exist.
    return options_.spawn.empty() || StartSpawnedCommand();
}

void CameraServer::AnnounceStart() const {
    std::string line = "camserver:";
    auto add = [&line](const std::string& item) {
        // Only the first item finds the colon at the end of the line, which gives "camserver:
        // first; second; third".
        line += (line.back() == ':' ? " " : "; ") + item;
    };
    if (videoPipeOpen_) {
        add("video pipe " + videoPath_);
    }
    if (audioPipeOpen_) {
        add("audio pipe " + audioPath_);
    }
    if (httpListener_ >= 0) {
        add("HTTP " + httpWhere_);
    }
    if (command_.process > 0) {
        add("command '" + options_.spawn + "' (process " + std::to_string(command_.process) +
            "), stop signal " + StopSignalName);
    }
    if (VideoWanted()) {
        add(source_.Describe() + " at " + std::to_string(options_.fps) + " fps");
    }
    if (audioPipeOpen_) {
        add(shared_->audio.Describe());
    }
    std::printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in full, so without the flush a program waiting for
    // this line might not see it until the server exits.
    std::fflush(stdout);
}

void CameraServer::StartThreads() {
    StreamHub* hub = &shared_->hub;
    const Options* options = &shared_->options;
    // Captures the pointers into SharedState by value and not `this`, because client threads that
    // use it may still run when the server object is gone.
    auto streamVideo = [hub, options](ClientLink client) {
        if (options->everyFrame) {
            MakeRoomForFramesOwed(client.handle);
        }
        client.trickle = options->faults.trickle;
        StreamWriter writer(client, nullptr);
        StreamVideo(&writer, hub, options->faults, options->parts);
    };
    // The command's standard input cannot be opened again, so a command that pauses its
    // reading (the viewer's Snapshot box, say) is waited for; pipe clients that stop reading
    // are given up, which frees their slots.
    if (command_.input >= 0 && hub->AddClient()) {
        int input = command_.input;
        // Detached and not joined, since a command that has stopped reading could block the write,
        // and with it a join, without limit.
        std::thread([hub, streamVideo, input] {
            streamVideo({static_cast<HFILE>(input)});
            // Closing the only end written to here lets the command read end of file, so it can
            // finish before ReapCommand stops waiting.
            close(input);
            hub->RemoveClient();
        }).detach();
    }
    if (VideoWanted()) {
        // std::thread copies its arguments, so std::cref is needed to pass the options by
        // reference. Using members is allowed here because this thread is joined.
        threads_.emplace_back(RunFrameSource, &source_, std::cref(options_), hub);
    }
    if (videoPipeOpen_) {
        threads_.emplace_back(ServePipe, videoPipe_, hub, &shared_->videoPipeSlots,
                              [streamVideo](HFILE client) { streamVideo(Watched(client)); });
    }
    if (audioPipeOpen_) {
        const AudioSource* audio = &shared_->audio;
        threads_.emplace_back(
            ServePipe, audioPipe_, hub, &shared_->audioPipeSlots,
            [hub, audio](HFILE client) { StreamAudio(Watched(client), *audio, hub); });
    }
    if (httpListener_ >= 0) {
        // Gets the shared copy of the options, unlike the frame source above, as its clients may
        // outlast the server.
        threads_.emplace_back(ServeHttp, httpListener_, hub, &shared_->httpSlots, options);
    }
}

// The stop signal wins when the command posted it and then ended.
std::string CameraServer::SpawnedCommandEnd() {
    if (DosWaitEventSem(stopSignal_, SEM_IMMEDIATE_RETURN) == NO_ERROR) {
        return "the stop signal was posted";
    }
    std::string how;
    if (!CommandEnded(command_, &how)) {
        // An empty text means that the command is still running and the wait goes on.
        return "";
    }
    commandReaped_ = true;
    // Looks again because the command may have posted the signal and ended between the first look
    // and CommandEnded.
    if (DosWaitEventSem(stopSignal_, SEM_IMMEDIATE_RETURN) == NO_ERROR) {
        return "the stop signal was posted";
    }
    return "the command ended (" + how + ")";
}

std::string CameraServer::WaitForEnd(int* exitCode) {
    Clock::time_point start = Clock::now();
    auto limit = std::chrono::milliseconds(options_.durationMillis);
    for (;;) {
        // This wait is also the pause of the loop; without it the checks below would spin.
        if (WaitForInterrupt(kEndPoll)) {
            return "interrupted";
        }
        bool failed = false;
        // Only a failed source makes the exit code 1. The other endings leave the 0 that Run put
        // there.
        if (shared_->hub.SourceFinished(&failed)) {
            *exitCode = failed ? 1 : 0;
            return failed ? "the video source failed"
                          : "sent " + std::to_string(options_.count) + " frames";
        }
        // A duration of 0 means no time limit.
        if (options_.durationMillis != 0 && Clock::now() - start >= limit) {
            return "ran for the --duration";
        }
        if (command_.process > 0) {
            std::string end = SpawnedCommandEnd();
            if (!end.empty()) {
                return end;
            }
        }
    }
}

void CameraServer::ReapCommand() {
    Clock::time_point deadline = Clock::now() + kCommandGrace;
    std::string how;
    // Looks every 20 ms for up to two seconds, then gives up and leaves the command running. If
    // its end was already seen, the loop is skipped.
    while (!commandReaped_ && Clock::now() < deadline) {
        commandReaped_ = CommandEnded(command_, &how);
        if (!commandReaped_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void CameraServer::ShutDown() {
    // The hub has to end first: the threads joined below run until it does, so joining before this
    // would hang.
    shared_->hub.End();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // The pipes and the listener are closed only after the joins, because the serving threads use
    // these handles until they return.
    if (videoPipeOpen_) {
        OsClosePipeServer(videoPipe_);
    }
    if (audioPipeOpen_) {
        OsClosePipeServer(audioPipe_);
    }
    if (httpListener_ >= 0) {
        close(httpListener_);
    }
    // Client threads that aren't joined get one second to finish. A client still blocked in a
    // write after that is left behind, which is why SharedState isn't freed.
    shared_->hub.WaitForClientsUntil(Clock::now() + kClientGrace);
    if (stopSignal_ != 0) {
        DosCloseEventSem(stopSignal_);
    }
    // Comes after the streams have ended, so that the command has had its chance to see its input
    // close.
    if (command_.process > 0) {
        ReapCommand();
    }
}

int CameraServer::Run() {
    // ShutDown is needed even here, since SetUp may have created a pipe or started the command
    // before a later step failed. With no threads started, the joins do nothing.
    if (!WatchForInterrupt() || !SetUp()) {
        ShutDown();
        return 1;
    }
    AnnounceStart();
    StartThreads();
    int exitCode = 0;
    std::string reason = WaitForEnd(&exitCode);
    std::printf("camserver: %s; stopping\n", reason.c_str());
    std::fflush(stdout);
    ShutDown();
    return exitCode;
}

} // namespace

int RunCameraServer(const Options& options) {
    CameraServer server(options);
    int exitCode = server.Run();
    FinishInterruptWatch();
    return exitCode;
}
