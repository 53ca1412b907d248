// The video sources: the test pattern, a list of JPEG files, or one file of concatenated
// frames; and the thread that publishes their frames at the frame rate.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camserver/frame_encoder.h"
#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

class FrameSource {
public:
    explicit FrameSource(const Options& options) : options_(options) {}
    // Loads the files or sets up the encoder; a message in `error` when that fails.
    bool Open(std::string* error);
    // Frame `index` of the run (0 first); the files loop.
    bool Produce(uint32_t index, VideoFrame* frame, std::string* error);
    // For the start line: "pattern 640x480", "3 files", "12 frames of FILE".
    std::string Describe() const;

private:
    bool LoadFiles(std::string* error);
    bool LoadMjpeg(std::string* error);

    const Options& options_;
    std::vector<std::vector<uint8_t>> frames_;
    FrameEncoder encoder_;
    std::vector<uint8_t> rgb_;
};

// Publishes frames until --count is reached or the run ends, and marks the source finished;
// a frame that cannot be made finishes it as failed, with a message on standard error.
void RunFrameSource(FrameSource* source, const Options& options, StreamHub* hub);
