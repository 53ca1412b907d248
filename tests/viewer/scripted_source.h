// A frame source that plays a script, in place of the viewer's pipe, standard input and
// cameras: for each connection a list of segments, each delivered in reads of at most
// `readLimit` bytes (a read never spans two segments), in the stream form `cut` with the
// announced `boundary`. After a connection's last segment the source is lost; after the last
// connection it can no longer be opened and is over, which ends the run. A source that
// `tellsWaiting` says the rest of the segment being read is waiting: the segments behind it
// have not come yet, and a read waits for the next one.
#pragma once
#include "tests/viewer/recording_sink.h"
#include "viewer/frame_source.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SourceScript {
    SourceScript() = default;
    SourceScript(std::vector<std::vector<std::string>> connections_, size_t readLimit_ = 1 << 20,
                 std::string boundary_ = "", PartCut cut_ = PartCut::Designed,
                 bool tellsWaiting_ = false)
        : connections(std::move(connections_)), readLimit(readLimit_),
          boundary(std::move(boundary_)), cut(cut_), tellsWaiting(tellsWaiting_) {}

    std::vector<std::vector<std::string>> connections;
    size_t readLimit = 1 << 20;
    std::string boundary;
    PartCut cut = PartCut::Designed;
    bool tellsWaiting = false;
    // The menu command chosen as a read delivers byte `commandAt` of a connection's stream
    // (counted over its segments), as if the user chose it while those bytes came.
    BYTE command = 0;
    size_t commandAt = SIZE_MAX;
};

// Plays the script through ReceiveFrames into the recording sink, in the calling thread.
void PlayScript(const SourceScript& script);

// The source records "connect" and "lost" among the Events; standard input (SourceMode "s")
// is over once lost.
// Set when a read asked for bytes outside FrameBuffer or for none.
extern bool ReadOutsideBuffer;
// The size each read of the last script played asked for, in order.
extern std::vector<ULONG> ReadSizes;
