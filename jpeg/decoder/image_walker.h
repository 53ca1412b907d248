// The structure of a whole JPEG image, walked strictly, for the tools that cut images out of a
// file or edit them: every marker segment and every run of entropy-coded data in order, up to
// the end of the image. (The decoder's own header reader reads only what stands before the scan.)
#pragma once
#include <cstddef>
#include <cstdint>

// One piece of an image: a marker segment from its FF (fill bytes included) to the end of its
// data, or, with `marker` 0, the entropy-coded data behind a scan header, restart markers
// and stuffed bytes included.
struct ImageSegment {
    size_t start;
    size_t end;
    uint8_t marker;
};

enum class WalkStep { Segment, End, Broken };

class ImageWalker {
public:
    // `start` is the position of the image's FF D8 in the `size` bytes at `data`.
    ImageWalker(const uint8_t* data, size_t size, size_t start);
    // The next piece, End after the FF D9, Broken when the image is cut short or a marker is
    // malformed.
    WalkStep Next(ImageSegment* segment);

private:
    WalkStep NextMarker(ImageSegment* segment);
    WalkStep NextEntropyRun(ImageSegment* segment);

    const uint8_t* data_;
    size_t size_;
    size_t position_;
    bool started_ = false;
    bool inScan_ = false;
    bool ended_ = false;
};

// Whether the bytes [start, end) are framed as one image: FF D8 at the start and FF D9 at the
// end, the check the viewer makes before it decodes a frame.
bool IsFramedImage(const uint8_t* start, const uint8_t* end);
