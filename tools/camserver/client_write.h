// Writing one client's stream. A client that stops reading must not keep its thread and its
// slot for ever: a client whose bytes are watched for progress is given up once it has taken
// no byte for kIdleLimit, and its caller moves on to the newest frame only when it is ready
// for one, so nothing queues up for a slow client.
#pragma once
#include <chrono>
#include <cstddef>

#include "os2/doscalls.h"

inline constexpr std::chrono::seconds kIdleLimit(10);

struct ClientLink {
    HFILE handle;
    bool trickle = false;  // one byte per write (--trickle)
    bool dropIdle = false; // a socket given up after kIdleLimit without a byte taken
};

// Writes all `length` bytes; false when the client is gone or has been given up.
bool WriteAll(const ClientLink& client, const void* data, size_t length);

// With every frame sent: room on a pipe client's connection, or in the command's standard
// input, for a few large frames not yet read, as a TCP connection grows it. A client that reads
// on while its reads need no wait then finds the frames owed there, where a shallow pipe would
// hold the source up for as long as the client decodes. The kernel may give less
// (net.core.wmem_max, fs.pipe-max-size); a shallow pipe still works.
void MakeRoomForFramesOwed(HFILE client);
// What it asks of a socket; the kernel doubles that for its own bookkeeping: 4 MB in all.
inline constexpr int kRoomForFramesOwed = 2 << 20;
