// The HTTP camera: a TCP listener whose clients send one request and receive the video stream
// behind a response header.
#pragma once
#include <cstdint>
#include <string>

#include "tools/camserver/client_limit.h"
#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

// Listens on `address` (dotted IPv4, checked by the options) and `port` (0: a free one).
// `where` receives "ADDRESS:PORT".
bool OpenHttpListener(const std::string& address, uint32_t port, int* listener, std::string* where,
                      std::string* error);

// Accepts clients until the run ends; each one is served on a thread of its own, as long as
// one of `slots` is free (else it gets 503).
void ServeHttp(int listener, StreamHub* hub, ClientSlots* slots, const VideoFaults& faults);
