// A frame source that plays a script, in place of the viewer's pipe, standard input and
// camera connection: for each connection a list of segments, each delivered in reads of at
// most `readLimit` bytes (a read never spans two segments). After a connection's last segment
// the source is lost; after the last connection Connect gives false, which ends the run. The
// source announces `boundary` as its multipart boundary.
#pragma once
#include "tests/viewer/recording_parts.h"

#include <string>
#include <utility>
#include <vector>

struct SourceScript {
    SourceScript() = default;
    SourceScript(std::vector<std::vector<std::string>> connections_, size_t readLimit_ = 1 << 20,
                 std::string boundary_ = "")
        : connections(std::move(connections_)), readLimit(readLimit_),
          boundary(std::move(boundary_)) {}

    std::vector<std::vector<std::string>> connections;
    size_t readLimit = 1 << 20;
    std::string boundary;
};

// Plays the script through ReceiveFrames in the calling thread.
void PlayScript(const SourceScript& script);

// The source records "connect" and "lost" among the Events.
// Set when a read asked for bytes outside FrameBuffer or for none.
extern bool ReadOutsideBuffer;
