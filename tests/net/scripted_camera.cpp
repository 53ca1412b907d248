/*
 * Plays a camera on a loopback socket from a thread of its own. The constructor opens the listener
 * and starts the thread, which serves one connection at a time: it reads the request up to the
 * blank line, asks the answer function for a script, sends the steps and closes. Polls and pauses
 * are kept short and look at stopping_, which the destructor sets before it joins the thread.
 */
#include "tests/net/scripted_camera.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedCamera::ScriptedCamera(std::function<Script(const std::string&)> answer)
    : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    // The address was bound with port 0, so the system chose a free port; it has to be read back
    // for Url.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses the listener at once.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedCamera::~ScriptedCamera() {
    stopping_ = true;
    // The thread must be gone before the listener closes, or it could poll a descriptor that no
    // longer belongs to it.
    thread_.join();
    close(listener_);
}

std::string ScriptedCamera::Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedCamera::Serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) != 1) {
            continue;
        }
        int connection = accept(listener_, nullptr, nullptr);
        if (connection >= 0) {
            ++connections_;
            Play(connection);
            close(connection);
        }
    }
}

// Waits in short steps, so that the camera stops soon when the test ends; false then.
bool ScriptedCamera::Pause(int milliseconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_;
}

void ScriptedCamera::Play(int connection) {
    std::string request;
    char byte;
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{connection, POLLIN, 0};
        if (stopping_ || (poll(&waiting, 1, 50) == 1 && read(connection, &byte, 1) != 1)) {
            return;
        }
        // After a poll that timed out revents is 0 and byte holds nothing new, so nothing is
        // appended.
        if (waiting.revents & POLLIN) {
            request.push_back(byte);
        }
    }
    for (const ScriptStep& step : answer_(request)) {
        if (!Pause(step.pauseMs)) {
            return;
        }
        // send may take only part of the bytes, so it is repeated from where it stopped.
        // MSG_NOSIGNAL turns a client that has gone into an error return; otherwise SIGPIPE could
        // end the whole test process.
        for (size_t sent = 0; sent < step.bytes.size();) {
            ssize_t count =
                send(connection, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return;
            }
            sent += static_cast<size_t>(count);
        }
    }
}

std::string Answer(const char* statusLine, const std::string& fields, const std::string& body) {
    return std::string(statusLine) + "\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}
