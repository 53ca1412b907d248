// Frames made by libjpeg-turbo's cjpeg in the layouts the own decoder does not take, and
// djpeg's decode of them, for the tests of the libjpeg-turbo fallback.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The picture djpeg makes of a frame, in the display layout: rows of width x 3 bytes with
// nothing between them, bottom row first, blue, green, red.
struct DjpegPicture {
    bool decoded;
    int width, height;
    std::vector<uint8_t> pixels;
};

// A path for a file of the test's own (a scan script, say), in a folder removed at its end.
std::string ScratchFile(const std::string& name);

// A synthetic picture (a gradient, a few edges and noise) compressed by cjpeg with these
// options (for example "-progressive"); empty when cjpeg failed.
std::vector<uint8_t> CjpegFrame(int width, int height, const std::string& options);

// What a shell command writes on its standard output (a frame that ImageMagick makes, say).
std::vector<uint8_t> CommandOutput(const std::string& command);

DjpegPicture DjpegDecode(const std::vector<uint8_t>& frame);

// The frame with the byte at `offset` from its first SOF marker set to `value`: 1 the marker's
// own second byte, 4 the precision, 5 and 6 the height, 7 and 8 the width.
std::vector<uint8_t> WithFrameHeaderByte(std::vector<uint8_t> frame, size_t offset, uint8_t value);
