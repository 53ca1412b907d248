// The video stream as one client receives it: per frame a part header whose byte 62 begins the
// decimal length, then the JPEG data, with the faults of --close-after, --trickle and the
// every-second-frame faults applied per connection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/camera_protocol.h"
#include "os2/doscalls.h"
#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

inline constexpr size_t kPartHeaderCapacity = LengthPosition + 10 + 4;

// Writes the part header that announces `length` into `header` and returns its size.
size_t FormatPartHeader(uint32_t length, char* header);

// Writes all `length` bytes, one per write when `trickle` is set; false when the client is gone.
bool WriteAll(HFILE client, const void* data, size_t length, bool trickle);

// Sends frames, starting with the next one published, until the run ends, the client goes or
// a fault ends the connection. The caller closes the handle.
void StreamVideo(HFILE client, StreamHub* hub, const VideoFaults& faults);
