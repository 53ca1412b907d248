/*
 * Finds and edits JPEG images by stepping through their segments with ImageWalker. Splitting
 * searches for a start marker, walks to the end of that image and searches on from there. The two
 * edits walk a single image from offset 0 and work on the segment bounds the walker reports.
 */
#include "tools/camserver/jpeg_segments.h"

#include "jpeg/decoder/image_walker.h"
#include "jpeg/decoder/markers.h"

namespace {

// One past the FF D9 of the image that starts at `start`, or 0 when it does not walk cleanly.
size_t FindImageEnd(const uint8_t* data, size_t size, size_t start) {
    ImageWalker walker(data, size, start);
    ImageSegment segment;
    WalkStep step;
    while ((step = walker.Next(&segment)) == WalkStep::Segment) {
    }
    return step == WalkStep::End ? segment.end : 0;
}

size_t FindStartOfImage(const uint8_t* data, size_t size, size_t from) {
    for (size_t position = from; position + 1 < size; ++position) {
        if (data[position] == 0xFF && data[position + 1] == MarkerSoi) {
            return position;
        }
    }
    return size;
}

} // namespace

std::vector<FrameSpan> SplitConcatenatedJpeg(const uint8_t* data, size_t size) {
    std::vector<FrameSpan> frames;
    size_t start = FindStartOfImage(data, size, 0);
    while (start < size) {
        size_t end = FindImageEnd(data, size, start);
        if (end == 0) {
            // Steps over the FF D8 of the broken image only, so a whole image that begins inside
            // it is still found.
            start = FindStartOfImage(data, size, start + 2);
            continue;
        }
        frames.push_back({start, end - start});
        start = FindStartOfImage(data, size, end);
    }
    return frames;
}

void StripHuffmanTables(std::vector<uint8_t>* jpeg) {
    std::vector<uint8_t> kept;
    kept.reserve(jpeg->size());
    ImageWalker walker(jpeg->data(), jpeg->size(), 0);
    ImageSegment segment;
    WalkStep step;
    while ((step = walker.Next(&segment)) == WalkStep::Segment) {
        if (segment.marker != MarkerDht) {
            kept.insert(kept.end(), jpeg->begin() + static_cast<ptrdiff_t>(segment.start),
                        jpeg->begin() + static_cast<ptrdiff_t>(segment.end));
        }
    }
    // The copy replaces the image only after a walk that reached its end; otherwise `kept` would
    // be a cut-off image.
    if (step == WalkStep::End) {
        jpeg->swap(kept);
    }
}

void DamageEntropyData(std::vector<uint8_t>* jpeg) {
    ImageWalker walker(jpeg->data(), jpeg->size(), 0);
    ImageSegment segment;
    while (walker.Next(&segment) == WalkStep::Segment) {
        if (segment.marker != 0) {
            continue;
        }
        // With 300 bytes of data, bytes 100 to 199 are changed.
        size_t third = (segment.end - segment.start) / 3;
        uint8_t* data = jpeg->data();
        for (size_t i = segment.start + third; i < segment.end - third; ++i) {
            // 0xA5 would turn into 0xFF; bytes at or right behind an FF carry the markers.
            if (data[i] != 0xFF && data[i] != 0xA5 && data[i - 1] != 0xFF) {
                data[i] ^= 0x5A;
            }
        }
        // Only the first stretch of entropy-coded data is damaged.
        return;
    }
}
