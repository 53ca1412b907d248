// Walks the marker segments of a JPEG image, for the few edits the server makes to frames:
// cutting a file of concatenated frames, stripping the Huffman tables, damaging the scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One piece of an image: a marker segment from its 0xFF (fill bytes included) to the end of
// its data, or, with `marker` 0, the entropy-coded data behind a start-of-scan header.
struct JpegSegment {
    size_t start;
    size_t end;
    uint8_t marker;
};

enum class WalkStep { Segment, End, Broken };

class JpegWalker {
public:
    // `start` is the position of the image's FF D8.
    JpegWalker(const uint8_t* data, size_t size, size_t start);
    // The next segment, End after the segment of FF D9, Broken when the image is cut short
    // or a marker is malformed.
    WalkStep Next(JpegSegment* segment);

private:
    WalkStep NextMarker(JpegSegment* segment);
    WalkStep NextEntropyRun(JpegSegment* segment);

    const uint8_t* data_;
    size_t size_;
    size_t position_;
    bool started_ = false;
    bool inScan_ = false;
    bool ended_ = false;
};

struct FrameSpan {
    size_t offset;
    size_t length;
};

// The whole images (FF D8 to FF D9) in a file of concatenated frames; bytes between them and
// images that are cut short are passed over.
std::vector<FrameSpan> SplitConcatenatedJpeg(const uint8_t* data, size_t size);
// Removes every DHT segment; an image that does not walk cleanly is left as it is.
void StripHuffmanTables(std::vector<uint8_t>* jpeg);
// Changes bytes in the middle third of the entropy-coded data without creating or removing a
// marker or a stuffed byte, so the image keeps its length and structure but decodes wrongly.
void DamageEntropyData(std::vector<uint8_t>* jpeg);
