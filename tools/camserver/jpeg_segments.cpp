#include "tools/camserver/jpeg_segments.h"

namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kHuffmanTable = 0xC4;

bool IsRestart(uint8_t marker) {
    return marker >= 0xD0 && marker <= 0xD7;
}

// Markers without a length field.
bool IsStandalone(uint8_t marker) {
    return marker == 0x01 || IsRestart(marker);
}

// Inside entropy-coded data, FF 00 is a stuffed byte and FF D0..D7 a restart; any other FF
// begins the marker that ends the scan.
bool EndsScan(const uint8_t* data, size_t position) {
    uint8_t next = data[position + 1];
    return data[position] == 0xFF && next != 0x00 && !IsRestart(next);
}

} // namespace

JpegWalker::JpegWalker(const uint8_t* data, size_t size, size_t start)
    : data_(data), size_(size), position_(start) {}

WalkStep JpegWalker::Next(JpegSegment* segment) {
    if (ended_) {
        return WalkStep::End;
    }
    if (!started_) {
        started_ = true;
        if (position_ + 2 > size_ || data_[position_] != 0xFF ||
            data_[position_ + 1] != kStartOfImage) {
            return WalkStep::Broken;
        }
        *segment = {position_, position_ + 2, kStartOfImage};
        position_ += 2;
        return WalkStep::Segment;
    }
    return inScan_ ? NextEntropyRun(segment) : NextMarker(segment);
}

WalkStep JpegWalker::NextMarker(JpegSegment* segment) {
    size_t cursor = position_;
    if (cursor >= size_ || data_[cursor] != 0xFF) {
        return WalkStep::Broken;
    }
    while (cursor < size_ && data_[cursor] == 0xFF) {
        ++cursor;
    }
    if (cursor >= size_) {
        return WalkStep::Broken;
    }
    uint8_t marker = data_[cursor++];
    size_t end = cursor;
    if (marker == 0x00 || marker == kStartOfImage) {
        return WalkStep::Broken;
    }
    if (!IsStandalone(marker) && marker != kEndOfImage) {
        if (cursor + 2 > size_) {
            return WalkStep::Broken;
        }
        size_t length = static_cast<size_t>(data_[cursor]) << 8 | data_[cursor + 1];
        end = cursor + length;
        if (length < 2 || end > size_) {
            return WalkStep::Broken;
        }
    }
    *segment = {position_, end, marker};
    position_ = end;
    inScan_ = marker == kStartOfScan;
    ended_ = marker == kEndOfImage;
    return WalkStep::Segment;
}

WalkStep JpegWalker::NextEntropyRun(JpegSegment* segment) {
    size_t cursor = position_;
    while (cursor + 1 < size_ && !EndsScan(data_, cursor)) {
        ++cursor;
    }
    if (cursor + 1 >= size_) {
        return WalkStep::Broken;
    }
    *segment = {position_, cursor, 0};
    position_ = cursor;
    inScan_ = false;
    return WalkStep::Segment;
}

namespace {

// One past the FF D9 of the image that starts at `start`, or 0 when it does not walk cleanly.
size_t FindImageEnd(const uint8_t* data, size_t size, size_t start) {
    JpegWalker walker(data, size, start);
    JpegSegment segment;
    WalkStep step;
    while ((step = walker.Next(&segment)) == WalkStep::Segment) {
    }
    return step == WalkStep::End ? segment.end : 0;
}

size_t FindStartOfImage(const uint8_t* data, size_t size, size_t from) {
    for (size_t position = from; position + 1 < size; ++position) {
        if (data[position] == 0xFF && data[position + 1] == kStartOfImage) {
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
    JpegWalker walker(jpeg->data(), jpeg->size(), 0);
    JpegSegment segment;
    WalkStep step;
    while ((step = walker.Next(&segment)) == WalkStep::Segment) {
        if (segment.marker != kHuffmanTable) {
            kept.insert(kept.end(), jpeg->begin() + static_cast<ptrdiff_t>(segment.start),
                        jpeg->begin() + static_cast<ptrdiff_t>(segment.end));
        }
    }
    if (step == WalkStep::End) {
        jpeg->swap(kept);
    }
}

void DamageEntropyData(std::vector<uint8_t>* jpeg) {
    JpegWalker walker(jpeg->data(), jpeg->size(), 0);
    JpegSegment segment;
    while (walker.Next(&segment) == WalkStep::Segment) {
        if (segment.marker != 0) {
            continue;
        }
        size_t third = (segment.end - segment.start) / 3;
        uint8_t* data = jpeg->data();
        for (size_t i = segment.start + third; i < segment.end - third; ++i) {
            // 0xA5 would turn into 0xFF; bytes at or right behind an FF carry the markers.
            if (data[i] != 0xFF && data[i] != 0xA5 && data[i - 1] != 0xFF) {
                data[i] ^= 0x5A;
            }
        }
        return;
    }
}
