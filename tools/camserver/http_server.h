// The HTTP camera: a TCP listener whose clients send one request and receive the video stream
// behind a response header, or a short answer (400, 401, 404, 302, 408, 503).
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

// Accepts clients and reads their requests on this thread until the run ends; each client
// that gets the stream is served on a thread of its own, as long as one of `slots` is free
// (else it gets 503). `options` outlives every client thread.
void ServeHttp(int listener, StreamHub* hub, ClientSlots* slots, const Options* options);
