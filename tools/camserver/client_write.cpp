#include "tools/camserver/client_write.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargestWrite = 1u << 20;
// A pipe is asked for the 4 MB itself; a user's pipe may have no more than fs.pipe-max-size,
// 1 MB unless the system says otherwise.
constexpr int kPipeRoomForFramesOwed = 4 << 20;
constexpr int kUsersPipeRoom = 1 << 20;
// How often a blocked write looks whether the client has taken some of what is queued.
constexpr int kProgressPollMillis = 500;

// Bytes written to the socket that its peer has not taken yet; -1 when that cannot be told.
int QueuedBytes(int socket) {
    int queued = 0;
    return ioctl(socket, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Waits until the socket takes bytes again. The client counts as taking bytes while the queue
// in front of it shrinks, even when that frees too little room to write. False once it has
// taken nothing for kIdleLimit.
bool WaitUntilWritable(int socket) {
    Clock::time_point lastProgress = Clock::now();
    int queued = QueuedBytes(socket);
    for (;;) {
        pollfd entry = {socket, POLLOUT, 0};
        int ready = poll(&entry, 1, kProgressPollMillis);
        if (ready > 0) {
            return true; // writable, or failed: the next send tells which
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        int now = QueuedBytes(socket);
        if (now < queued) {
            lastProgress = Clock::now();
        }
        queued = now;
        if (Clock::now() - lastProgress >= kIdleLimit) {
            return false;
        }
    }
}

bool WatchedWrite(int socket, const uint8_t* bytes, size_t length, bool trickle) {
    while (length > 0) {
        size_t piece = trickle ? 1 : (length < kLargestWrite ? length : kLargestWrite);
        ssize_t written = send(socket, bytes, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) {
            bytes += written;
            length -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitUntilWritable(socket)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool PlainWrite(HFILE client, const uint8_t* bytes, size_t length, bool trickle) {
    while (length > 0) {
        ULONG piece =
            trickle ? 1 : static_cast<ULONG>(length < kLargestWrite ? length : kLargestWrite);
        ULONG written = 0;
        if (DosWrite(client, bytes, piece, &written) != NO_ERROR || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

} // namespace

bool WriteAll(const ClientLink& client, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (client.dropIdle) {
        return WatchedWrite(static_cast<int>(client.handle), bytes, length, client.trickle);
    }
    return PlainWrite(client.handle, bytes, length, client.trickle);
}

void MakeRoomForFramesOwed(HFILE client) {
    int descriptor = static_cast<int>(client);
    if (setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &kRoomForFramesOwed,
                   sizeof kRoomForFramesOwed) == 0) {
        return;
    }
    if (fcntl(descriptor, F_SETPIPE_SZ, kPipeRoomForFramesOwed) < 0) {
        fcntl(descriptor, F_SETPIPE_SZ, kUsersPipeRoom);
    }
}
