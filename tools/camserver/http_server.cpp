#include "tools/camserver/http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tools/camserver/http_request.h"
#include "tools/camserver/video_stream.h"

namespace {

constexpr std::chrono::seconds kRequestTimeLimit(2);
constexpr std::chrono::milliseconds kDrainTimeLimit(200);
constexpr int kAcceptPollMillis = 200;
constexpr std::chrono::milliseconds kAcceptRetryPause(50);

constexpr char kStreamResponse[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: camserver\r\n"
    "Connection: close\r\n"
    "Cache-Control: no-cache, no-store\r\n"
    "Pragma: no-cache\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=kelvanoframe\r\n"
    "\r\n";

enum class RequestOutcome { Stream, BadRequest, TimedOut, Gone };

int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits up to `millis` for the socket to become readable: 1 readable, 0 not, -1 failed.
int WaitReadable(int socket, int millis) {
    pollfd entry = {socket, POLLIN, 0};
    int result;
    while ((result = poll(&entry, 1, millis)) < 0 && errno == EINTR) {
    }
    return result;
}

RequestOutcome ReadRequest(int socket) {
    char request[kLargestRequest];
    size_t length = 0;
    Clock::time_point deadline = Clock::now() + kRequestTimeLimit;
    for (;;) {
        int ready = WaitReadable(socket, MillisecondsUntil(deadline));
        if (ready == 0) {
            return RequestOutcome::TimedOut;
        }
        ssize_t received =
            ready < 0 ? -1 : recv(socket, request + length, sizeof request - length, 0);
        if (received <= 0) {
            return RequestOutcome::Gone;
        }
        length += static_cast<size_t>(received);
        switch (ClassifyRequest(request, length)) {
        case RequestVerdict::Stream:
            return RequestOutcome::Stream;
        case RequestVerdict::BadRequest:
            return RequestOutcome::BadRequest;
        case RequestVerdict::Incomplete:
            break;
        }
    }
}

void SendStatus(int socket, const char* status) {
    std::string body = std::string(status) + "\n";
    std::string reply = "HTTP/1.0 " + std::string(status) +
                        "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    WriteAll(static_cast<HFILE>(socket), reply.data(), reply.size(), false);
}

// Closing with unread request bytes would reset the connection and could lose the reply, so
// the client's remaining bytes are read away first, for up to `limit`.
void CloseConnection(int socket, std::chrono::milliseconds limit) {
    shutdown(socket, SHUT_WR);
    Clock::time_point deadline = Clock::now() + limit;
    char scrap[4096];
    while (WaitReadable(socket, MillisecondsUntil(deadline)) > 0 &&
           recv(socket, scrap, sizeof scrap, 0) > 0) {
    }
    close(socket);
}

void ServeHttpClient(int socket, StreamHub* hub, ClientSlots* slots, VideoFaults faults) {
    switch (ReadRequest(socket)) {
    case RequestOutcome::Stream:
        if (WriteAll(static_cast<HFILE>(socket), kStreamResponse, sizeof kStreamResponse - 1,
                     faults.trickle)) {
            StreamVideo(static_cast<HFILE>(socket), hub, faults);
        }
        break;
    case RequestOutcome::BadRequest:
        SendStatus(socket, "400 Bad Request");
        break;
    case RequestOutcome::TimedOut:
        SendStatus(socket, "408 Request Timeout");
        break;
    case RequestOutcome::Gone:
        break;
    }
    CloseConnection(socket, kDrainTimeLimit);
    slots->Give();
    hub->RemoveClient();
}

} // namespace

bool OpenHttpListener(const std::string& address, uint32_t port, int* listener, std::string* where,
                      std::string* error) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    socklen_t size = sizeof local;
    if (socket < 0 || setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(socket, 16) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                 std::strerror(errno) + " (see --http-port and --no-http)";
        if (socket >= 0) {
            close(socket);
        }
        return false;
    }
    *listener = socket;
    *where = address + ":" + std::to_string(ntohs(local.sin_port));
    return true;
}

void ServeHttp(int listener, StreamHub* hub, ClientSlots* slots, const VideoFaults& faults) {
    while (!hub->Ended()) {
        if (WaitReadable(listener, kAcceptPollMillis) <= 0) {
            continue;
        }
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors, say: give the process a moment rather than spin.
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        if (!slots->Take()) {
            // Without a thread of its own, it gets only the request bytes already there read.
            SendStatus(client, "503 Service Unavailable");
            CloseConnection(client, std::chrono::milliseconds(0));
            continue;
        }
        if (!hub->AddClient()) {
            slots->Give();
            close(client);
            continue;
        }
        std::thread(ServeHttpClient, client, hub, slots, faults).detach();
    }
}
