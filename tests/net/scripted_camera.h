// A camera of the test's own on a loopback port that plays a script: for every request it
// writes the steps that the script gives for that request, each after its pause, and then
// closes the connection. It counts the connections it took.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ScriptStep {
    std::string bytes;
    int pauseMs = 0; // waited before the bytes are written
};
using Script = std::vector<ScriptStep>;

class ScriptedCamera {
public:
    explicit ScriptedCamera(std::function<Script(const std::string& request)> answer);
    ~ScriptedCamera();
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;

    // http://127.0.0.1:PORT followed by the path.
    std::string Url(const char* path = "/") const;
    int Connections() const { return connections_; }

private:
    void Serve();
    void Play(int connection);
    bool Pause(int milliseconds) const;

    std::function<Script(const std::string&)> answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The plain answer of a status line, header fields and a body, with its Content-Length.
std::string Answer(const char* statusLine, const std::string& fields, const std::string& body);
