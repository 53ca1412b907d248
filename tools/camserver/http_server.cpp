/*
 * Accepts HTTP clients, reads their requests on one thread and hands those that get the stream to
 * threads of their own. A connection starts as a PendingConnection; Run polls them all, Advance
 * takes in bytes or acts on a deadline, and Judge and Respond decide between the stream and a
 * short answer. An answered connection stays in its entry until the client closes or its drain
 * time is over. StartStream passes the socket, a client slot and the hub registration to
 * StreamToClient, which gives them back when the stream ends. The entries and the nonces belong to
 * the reading thread and have no lock.
 */
#include "tools/camserver/http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tools/camserver/http_auth.h"
#include "tools/camserver/http_request.h"
#include "tools/camserver/video_stream.h"

namespace {

constexpr std::chrono::seconds kRequestTimeLimit(2);
constexpr std::chrono::milliseconds kDrainTimeLimit(200);
constexpr int kAcceptPollMillis = 200;
constexpr std::chrono::milliseconds kAcceptRetryPause(50);
// Unfinished requests wait apart from the streaming clients and cost no thread, so a client
// that holds many open keeps no viewer out.
constexpr size_t kPendingLimit = 64;

// Never negative, since poll takes a negative time as no limit at all.
int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits up to `millis` for the socket to become readable: 1 readable, 0 not, -1 failed.
int WaitReadable(int socket, int millis) {
    pollfd entry = {socket, POLLIN, 0};
    int result;
    // After a signal the wait begins again with the full `millis`.
    while ((result = poll(&entry, 1, millis)) < 0 && errno == EINTR) {
    }
    return result;
}

std::string StreamResponse(const Options& options) {
    // Chunked transfer coding needs HTTP/1.1; without it the end of the connection marks the end
    // of the stream.
    bool chunked = !options.httpStyle.chunkSizes.empty();
    return std::string(chunked ? "HTTP/1.1" : "HTTP/1.0") +
           " 200 OK\r\n"
           "Server: camserver\r\n"
           "Connection: close\r\n"
           "Cache-Control: no-cache, no-store\r\n"
           "Pragma: no-cache\r\n"
           "Content-Type: multipart/x-mixed-replace; boundary=" +
           options.parts.boundary + "\r\n" + (chunked ? "Transfer-Encoding: chunked\r\n" : "") +
           "\r\n";
}

// A short answer: `fields` are further header lines, each ending CR LF.
std::string StatusReply(const char* status, const std::string& fields = "") {
    std::string body = std::string(status) + "\n";
    return "HTTP/1.0 " + std::string(status) + "\r\n" + fields +
           "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Closing with unread request bytes would reset the connection and could lose the reply, so
// the client's remaining bytes are read away first, for up to `limit`.
void CloseConnection(int socket, std::chrono::milliseconds limit) {
    // The client sees the end of the reply, while this side can still read.
    shutdown(socket, SHUT_WR);
    Clock::time_point deadline = Clock::now() + limit;
    char scrap[4096];
    // Stops at the deadline, when the client closes its side, or on an error.
    while (WaitReadable(socket, MillisecondsUntil(deadline)) > 0 &&
           recv(socket, scrap, sizeof scrap, 0) > 0) {
    }
    close(socket);
}

// Runs on a detached thread that owns the socket. StartStream has already taken the slot and added
// the client to the hub, so both are given back here, even when the response header could not be
// written.
void StreamToClient(int socket, StreamHub* hub, ClientSlots* slots, const Options* options) {
    std::string response = StreamResponse(*options);
    ClientLink client = {static_cast<HFILE>(socket), options->faults.trickle, true};
    StreamWriter writer(client, &options->httpStyle.chunkSizes);
    // The response header bypasses the writer, because chunk sizes apply to the body only.
    if (WriteAll(client, response.data(), response.size())) {
        StreamVideo(&writer, hub, options->faults, options->parts);
    }
    CloseConnection(socket, kDrainTimeLimit);
    slots->Give();
    hub->RemoveClient();
}

// A connection whose request is still arriving, or that has had its answer and whose
// remaining bytes are read away before it is closed.
struct PendingConnection {
    // -1 marks a free entry.
    int socket = -1;
    bool answered = false;
    Clock::time_point opened;
    // Until the answer this limits the wait for the request, afterwards the reading away of
    // leftover bytes.
    Clock::time_point deadline;
    size_t length = 0;
    char request[kLargestRequest];
};

// Reads every pending request on one thread, with poll.
class RequestReader {
public:
    RequestReader(int listener, StreamHub* hub, ClientSlots* slots, const Options* options)
        : listener_(listener), hub_(hub), slots_(slots), options_(options) {}
    void Run();

private:
    void Accept();
    PendingConnection* FreeEntry();
    void Advance(PendingConnection* pending, bool readable);
    void Judge(PendingConnection* pending);
    void Respond(PendingConnection* pending);
    void StartStream(PendingConnection* pending);
    void Answer(PendingConnection* pending, const std::string& reply);
    std::string Unauthorized(AuthVerdict verdict);
    void Drop(PendingConnection* pending);

    int listener_;
    StreamHub* hub_;
    ClientSlots* slots_;
    const Options* options_;
    NonceBook nonces_;
    // A fixed array, so the pointers Run collects stay valid for the whole round.
    PendingConnection pending_[kPendingLimit];
};

// Each round builds the poll list anew: the listener at index 0, then the entries in use, with
// owners[i] belonging to entries[i].
void RequestReader::Run() {
    pollfd entries[kPendingLimit + 1];
    PendingConnection* owners[kPendingLimit + 1];
    while (!hub_->Ended()) {
        entries[0] = {listener_, POLLIN, 0};
        size_t count = 1;
        // Even when nothing happens, the loop wakes after this time to see whether the hub has
        // ended.
        int wait = kAcceptPollMillis;
        for (PendingConnection& pending : pending_) {
            if (pending.socket >= 0) {
                entries[count] = {pending.socket, POLLIN, 0};
                owners[count++] = &pending;
                // The nearest deadline shortens the wait: with one 120 ms away, poll returns after
                // 120 ms instead of 200.
                wait = std::min(wait, MillisecondsUntil(pending.deadline));
            }
        }
        if (poll(entries, count, wait) < 0) {
            continue;
        }
        // This comes before Accept, which may close an entry and put a new client in it; the poll
        // result would then be applied to the wrong socket.
        for (size_t i = 1; i < count; ++i) {
            Advance(owners[i], entries[i].revents != 0);
        }
        if (entries[0].revents != 0) {
            Accept();
        }
    }
    for (PendingConnection& pending : pending_) {
        Drop(&pending);
    }
}

void RequestReader::Accept() {
    // Close-on-exec keeps the socket from being inherited by a command this process starts, which
    // would hold the connection open.
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        // Out of descriptors, say: give the process a moment rather than spin.
        std::this_thread::sleep_for(kAcceptRetryPause);
        return;
    }
    PendingConnection* entry = FreeEntry();
    entry->socket = client;
    entry->answered = false;
    entry->length = 0;
    entry->opened = Clock::now();
    entry->deadline = entry->opened + kRequestTimeLimit;
}

// A free entry; when all are taken, an answered one is closed, or else the request that has
// waited longest gets its 408 at once.
PendingConnection* RequestReader::FreeEntry() {
    PendingConnection* oldest = &pending_[0];
    for (PendingConnection& pending : pending_) {
        if (pending.socket < 0) {
            return &pending;
        }
        // true counts as greater than false, so an answered entry wins over an unanswered one even
        // if it is younger; among equals the earlier `opened` wins.
        if (pending.answered > oldest->answered ||
            (pending.answered == oldest->answered && pending.opened < oldest->opened)) {
            oldest = &pending;
        }
    }
    if (!oldest->answered) {
        std::string reply = StatusReply("408 Request Timeout");
        // The flags keep the one reading thread from blocking and a vanished client from raising
        // SIGPIPE.
        send(oldest->socket, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    Drop(oldest);
    return oldest;
}

void RequestReader::Advance(PendingConnection* pending, bool readable) {
    if (readable) {
        char scrap[4096];
        char* into = pending->answered ? scrap : pending->request + pending->length;
        // Never 0 for an open request: ClassifyRequest refuses one that fills the buffer, which
        // makes the entry an answered one. A result of 0 from recv therefore means that the client
        // has closed.
        size_t room = pending->answered ? sizeof scrap : sizeof pending->request - pending->length;
        ssize_t received = recv(pending->socket, into, room, MSG_DONTWAIT);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
            Drop(pending);
        } else if (received > 0 && !pending->answered) {
            pending->length += static_cast<size_t>(received);
            Judge(pending);
        }
        return;
    }
    if (Clock::now() < pending->deadline) {
        return;
    }
    if (pending->answered) {
        Drop(pending);
    } else {
        Answer(pending, StatusReply("408 Request Timeout"));
    }
}

void RequestReader::Judge(PendingConnection* pending) {
    // The whole buffer is judged after every arrival, since a request may come in pieces of any
    // size.
    switch (ClassifyRequest(pending->request, pending->length)) {
    case RequestVerdict::Stream:
        Respond(pending);
        break;
    case RequestVerdict::BadRequest:
        Answer(pending, StatusReply("400 Bad Request"));
        break;
    case RequestVerdict::Incomplete:
        break;
    }
}

// A redirect comes before the path and the credentials are looked at, as it does on cameras
// that moved their stream.
void RequestReader::Respond(PendingConnection* pending) {
    const HttpStyle& style = options_->httpStyle;
    // The views point into the entry's own buffer, so they are used up before this call returns.
    RequestFields request = ReadRequestFields(pending->request, pending->length);
    if (!style.redirectFrom.empty() && request.target == style.redirectFrom) {
        Answer(pending, StatusReply("302 Found", "Location: " + ServedPath(style) + "\r\n"));
        return;
    }
    // An empty path setting serves every target.
    if (!style.path.empty() && request.target != style.path) {
        Answer(pending, StatusReply("404 Not Found"));
        return;
    }
    AuthVerdict verdict =
        CheckAuthorization(style, &nonces_, request.target, request.authorization, Clock::now());
    if (verdict == AuthVerdict::Granted) {
        StartStream(pending);
    } else {
        Answer(pending, Unauthorized(verdict));
    }
}

// Every Digest challenge hands out a nonce of its own.
std::string RequestReader::Unauthorized(AuthVerdict verdict) {
    const HttpStyle& style = options_->httpStyle;
    // Only Digest needs a nonce; a Basic challenge is made with an empty one.
    std::string nonce = style.auth == AuthScheme::Digest ? nonces_.Issue(Clock::now()) : "";
    std::string challenge = AuthChallenge(style, nonce, verdict == AuthVerdict::Stale);
    return StatusReply("401 Unauthorized", "WWW-Authenticate: " + challenge + "\r\n");
}

// Takes the slot first and then registers with the hub; if the hub refuses, the slot goes back at
// once, or it would be lost for the rest of the run.
void RequestReader::StartStream(PendingConnection* pending) {
    if (!slots_->Take()) {
        Answer(pending, StatusReply("503 Service Unavailable"));
        return;
    }
    if (!hub_->AddClient()) {
        slots_->Give();
        Drop(pending);
        return;
    }
    std::thread(StreamToClient, pending->socket, hub_, slots_, options_).detach();
    // The thread owns the socket now. Marking the entry free without closing keeps Drop and a
    // later client from touching the stream's connection.
    pending->socket = -1;
}

// The answer is a few hundred bytes, which a fresh connection's send buffer always takes.
void RequestReader::Answer(PendingConnection* pending, const std::string& reply) {
    send(pending->socket, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(pending->socket, SHUT_WR);
    // From here on Advance throws away what arrives instead of judging it, so a client gets one
    // answer only.
    pending->answered = true;
    pending->deadline = Clock::now() + kDrainTimeLimit;
}

void RequestReader::Drop(PendingConnection* pending) {
    // Free entries are passed over, which lets Run call this for the whole array.
    if (pending->socket >= 0) {
        close(pending->socket);
        pending->socket = -1;
    }
}

} // namespace

bool OpenHttpListener(const std::string& address, uint32_t port, int* listener, std::string* where,
                      std::string* error) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    // Relies on an address that has passed the check of --http-bind, as the result is not looked
    // at.
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    socklen_t size = sizeof local;
    // The chain stops at the first call that fails, so errno describes that one. SO_REUSEADDR lets
    // a restarted server bind its port while old connections linger, and getsockname fills in the
    // port chosen when 0 was asked for.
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

void ServeHttp(int listener, StreamHub* hub, ClientSlots* slots, const Options* options) {
    // Some 260 KB of request buffers, set aside once.
    auto reader = std::make_unique<RequestReader>(listener, hub, slots, options);
    // Returns once the hub has ended. Client threads may still be running then, which is why they
    // hold the hub, slots and options but nothing of the reader.
    reader->Run();
}
