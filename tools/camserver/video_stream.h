// The video stream as one client receives it: per frame a part header (by default with the
// decimal length at byte 62), then the JPEG data, with the faults of --close-after, --trickle,
// --stall and the every-second-frame faults applied per connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/camserver/client_write.h"
#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

inline constexpr size_t kPartHeaderCapacity = 256;

// Writes the part header that announces `length` in `format` into `header` and returns its
// size.
size_t FormatPartHeader(const PartFormat& format, uint32_t length, char* header);

// Where a connection's stream goes: straight to the client, or framed as an HTTP/1.1 chunked
// body whose chunks take the given sizes in turn, wherever their borders fall.
class StreamWriter {
public:
    // `chunkSizes` nullptr or empty: not chunked.
    StreamWriter(ClientLink client, const std::vector<uint32_t>* chunkSizes)
        : client_(client), chunkSizes_(chunkSizes) {}
    // False when the client is gone.
    bool Write(const void* data, size_t length);

private:
    ClientLink client_;
    const std::vector<uint32_t>* chunkSizes_;
    size_t nextChunk_ = 0;
    uint32_t chunkLeft_ = 0;
};

// Sends frames, starting with the next one published, until the run ends, the client goes or
// a fault ends the connection. The caller closes the handle.
void StreamVideo(StreamWriter* writer, StreamHub* hub, const VideoFaults& faults,
                 const PartFormat& format);
