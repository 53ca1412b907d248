// The HTTP camera: a TCP listener whose clients send one request and receive the video stream
// behind a response header.
#pragma once
#include <cstdint>
#include <string>

#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

// Listens on `address`:`port` (port 0: a free one). `where` receives "ADDRESS:PORT".
bool OpenHttpListener(const std::string& address, uint32_t port, int* listener, std::string* where,
                      std::string* error);

// Accepts clients until the run ends; each one is served on a thread of its own.
void ServeHttp(int listener, StreamHub* hub, const VideoFaults& faults);
