// Serving the clients of a named pipe: each one that connects gets a thread of its own.
#pragma once
#include <functional>

#include "os2/pipe_server.h"
#include "tools/camserver/client_limit.h"
#include "tools/camserver/stream_hub.h"

// Accepts clients until the run ends and runs `serve` for each on its own thread, as long as
// one of `slots` is free; the handle is closed when `serve` returns.
void ServePipe(HPIPESERVER server, StreamHub* hub, ClientSlots* slots,
               std::function<void(HFILE)> serve);
