// Frames that carry their number in the picture, so that a paint on the screen tells which
// frame it shows: sixteen 8 x 8 squares along the bottom left, bit j of the number black or
// white in square 2j and the opposite in square 2j + 1. A reading whose pairs do not oppose is
// not a frame's (a background, a paint of two frames).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PictureSize {
    int width, height;
};

// The photograph at this size in `count` frames numbered 0 to count - 1, baseline 4:2:2 with
// the standard tables (the designed layout) at quality 85, made by libjpeg-turbo.
struct MarkedFrames {
    PictureSize size;
    std::vector<std::vector<uint8_t>> frames;
};
MarkedFrames MakeMarkedFrames(const char* photograph, PictureSize size, int count);

// The frames one after the other in a file (FFmpeg's mjpeg input); false when not written.
bool WriteConcatenated(const MarkedFrames& frames, const std::string& path);

// Each frame as a file of its own in `folder`, made here, their names in the frames' order
// (camserver's --frames input); false when not written.
bool WriteFrameFiles(const MarkedFrames& frames, const std::string& folder);

// The number that a frame's picture shows, decoded by libjpeg-turbo; -1 for none.
int ReadMarkOfFrame(const uint8_t* frame, size_t length);

// The number that a picture shows, read from its pixels by `greenAt(x, y)` (the picture's
// coordinates, y = 0 the top row); -1 when it shows none.
template <typename GreenAt> int ReadMark(int height, GreenAt greenAt) {
    int mark = 0;
    for (int bit = 0; bit < 8; ++bit) {
        bool set = greenAt(16 * bit + 4, height - 4) >= 128;
        bool opposite = greenAt(16 * bit + 12, height - 4) >= 128;
        if (set == opposite) {
            return -1;
        }
        mark |= set << bit;
    }
    return mark;
}

// The frame numbers of paints, with marks read modulo `count`, as the numbers of the frames
// sent: each paint of a new mark shows the next frame of that mark after the one shown before.
// Repaints of the frame on show are left out: -1 in their place.
std::vector<int64_t> FrameNumbers(const std::vector<int>& marks, int count);
