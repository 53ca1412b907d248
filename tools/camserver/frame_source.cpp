/*
 * Makes numbered JPEG frames and publishes them at a steady rate. Open either readies the encoder
 * and one picture buffer or reads the files into memory, so that Produce needs no file access
 * later. Produce draws and encodes a picture or copies a loaded frame, then applies the options
 * that alter it. RunFrameSource calls Produce for one index after another and hands each result to
 * the hub; Open has to succeed before that.
 */
#include "tools/camserver/frame_source.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/camserver/jpeg_segments.h"
#include "tools/camserver/read_file.h"
#include "tools/camserver/test_pattern.h"

namespace {

bool HasJpegExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The parameter is unsigned because tolower does not accept the negative values that bytes
    // above 127 can have as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg";
}

// The JPEG files of a folder, in name order.
bool ListFolder(const std::string& folder, std::vector<std::string>* paths, std::string* error) {
    std::error_code failure;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        if (entry.is_regular_file(failure) && HasJpegExtension(entry.path())) {
            found.push_back(entry.path().string());
        }
    }
    if (failure) {
        *error = "cannot read the folder " + folder + ": " + failure.message();
        return false;
    }
    if (found.empty()) {
        *error = "the folder " + folder + " holds no *.jpg or *.jpeg files";
        return false;
    }
    // The directory iterator promises no order. Names sort as text, so 10.jpg comes before 2.jpg.
    std::sort(found.begin(), found.end());
    paths->insert(paths->end(), found.begin(), found.end());
    return true;
}

} // namespace

bool FrameSource::Open(std::string* error) {
    switch (options_.source) {
    case VideoSourceKind::Pattern:
        // Room for the largest picture at 3 bytes per pixel, 6,220,800 bytes; smaller patterns use
        // only the front of it.
        rgb_.resize(1920u * 1080u * 3u);
        return encoder_.Open(error);
    case VideoSourceKind::Files:
        return LoadFiles(error);
    case VideoSourceKind::Mjpeg:
        return LoadMjpeg(error);
    }
    return false;
}

bool FrameSource::LoadFiles(std::string* error) {
    std::vector<std::string> paths;
    for (const std::string& path : options_.framePaths) {
        std::error_code failure;
        // A path that cannot be examined counts as no folder and is left for ReadWholeFile to deal
        // with.
        if (std::filesystem::is_directory(path, failure)) {
            if (!ListFolder(path, &paths, error)) {
                return false;
            }
        } else {
            paths.push_back(path);
        }
    }
    for (const std::string& path : paths) {
        frames_.emplace_back();
        if (!ReadWholeFile(path, &frames_.back(), error)) {
            return false;
        }
    }
    return true;
}

bool FrameSource::LoadMjpeg(std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(options_.mjpegPath, &bytes, error)) {
        return false;
    }
    for (const FrameSpan& span : SplitConcatenatedJpeg(bytes.data(), bytes.size())) {
        // The span is an offset and a length within `bytes`; each frame gets its own copy, as
        // `bytes` goes away on return.
        auto first = bytes.begin() + static_cast<ptrdiff_t>(span.offset);
        frames_.emplace_back(first, first + static_cast<ptrdiff_t>(span.length));
    }
    if (frames_.empty()) {
        *error = options_.mjpegPath + " holds no whole JPEG frame";
        return false;
    }
    return true;
}

bool FrameSource::Produce(uint32_t index, VideoFrame* frame, std::string* error) {
    frame->number = index;
    if (options_.source == VideoSourceKind::Pattern) {
        // With a sizeSwitch of 30, frames 0 to 29 have the pattern size, 30 to 59 the alternate
        // size, and 60 starts over. The test for 0 also guards the division.
        bool alternate = options_.sizeSwitch != 0 && (index / options_.sizeSwitch) % 2 == 1;
        FrameSize size = alternate ? options_.alternateSize : options_.pattern;
        DrawTestPattern(size, index, rgb_.data());
        if (!encoder_.Encode(size, rgb_.data(), options_.quality, &frame->jpeg, error)) {
            return false;
        }
    } else {
        // With 3 files, index 7 takes frame 1. It is a copy, so the steps below leave the loaded
        // frame as it was for the next round.
        frame->jpeg = frames_[index % frames_.size()];
    }
    if (options_.noDht) {
        StripHuffmanTables(&frame->jpeg);
    }
    if (options_.faults.corrupt) {
        // Copied after the tables are stripped, so the damaged version differs from the good one
        // only by the damage.
        frame->damaged = frame->jpeg;
        DamageEntropyData(&frame->damaged);
    }
    return true;
}

std::string FrameSource::Describe() const {
    switch (options_.source) {
    case VideoSourceKind::Pattern:
        return "pattern " + std::to_string(options_.pattern.width) + "x" +
               std::to_string(options_.pattern.height);
    case VideoSourceKind::Files:
        return std::to_string(frames_.size()) + " files";
    case VideoSourceKind::Mjpeg:
        return std::to_string(frames_.size()) + " frames of " + options_.mjpegPath;
    }
    return "";
}

void RunFrameSource(FrameSource* source, const Options& options, StreamHub* hub) {
    Clock::time_point start = Clock::now();
    for (uint32_t index = 0; options.count == 0 || index < options.count; ++index) {
        auto frame = std::make_shared<VideoFrame>();
        std::string error;
        if (!source->Produce(index, frame.get(), &error)) {
            std::fprintf(stderr, "camserver: %s\n", error.c_str());
            hub->MarkSourceFinished(true);
            return;
        }
        hub->Publish(std::move(frame));
        // Each due time counts from the start, not from the frame before, so delays and rounding
        // do not add up: at 30 fps the first waits end at 33,333,333, 66,666,666 and 100,000,000
        // ns. The 1ull makes the product 64 bits wide; 32 bits would overflow within a few frames.
        auto due = start + std::chrono::nanoseconds((index + 1ull) * 1000000000ull / options.fps);
        // The last frame is waited for as well, so it keeps its full time before the source is
        // marked finished.
        if (hub->WaitForEndUntil(due)) {
            return;
        }
    }
    hub->MarkSourceFinished(false);
}
