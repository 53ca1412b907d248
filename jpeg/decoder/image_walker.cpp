/*
 * Splits a JPEG image into consecutive pieces, one for each successful call of Next, without
 * copying bytes. The first call takes FF D8; after that the flags left by the piece before choose
 * between NextMarker and NextEntropyRun, and each piece starts where the last one ended. A scan
 * header leads to one entropy run, then markers follow again until FF D9 ends the walk.
 */
#include "jpeg/decoder/image_walker.h"

#include "jpeg/decoder/markers.h"

namespace {

bool IsRestart(uint8_t marker) {
    return (marker & 0xF8) == MarkerRst0;
}

// Markers without a length field.
bool IsStandalone(uint8_t marker) {
    return marker == MarkerTem || IsRestart(marker);
}

// Inside entropy-coded data, FF 00 is a stuffed byte and FF D0..D7 a restart; any other FF
// begins the marker that ends the scan.
bool EndsScan(const uint8_t* data, size_t position) {
    // Reads one byte past position, so the caller keeps position + 1 below the size.
    const uint8_t next = data[position + 1];
    return data[position] == 0xFF && next != 0x00 && !IsRestart(next);
}

} // namespace

ImageWalker::ImageWalker(const uint8_t* data, size_t size, size_t start)
    : data_(data), size_(size), position_(start) {}

WalkStep ImageWalker::Next(ImageSegment* segment) {
    if (ended_) {
        return WalkStep::End;
    }
    if (!started_) {
        started_ = true;
        if (position_ + 2 > size_ || data_[position_] != 0xFF ||
            data_[position_ + 1] != MarkerSoi) {
            return WalkStep::Broken;
        }
        *segment = {position_, position_ + 2, MarkerSoi};
        position_ += 2;
        return WalkStep::Segment;
    }
    return inScan_ ? NextEntropyRun(segment) : NextMarker(segment);
}

WalkStep ImageWalker::NextMarker(ImageSegment* segment) {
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
    const uint8_t marker = data_[cursor++];
    size_t end = cursor;
    if (marker == 0x00 || marker == MarkerSoi) {
        return WalkStep::Broken;
    }
    if (!IsStandalone(marker) && marker != MarkerEoi) {
        if (cursor + 2 > size_) {
            return WalkStep::Broken;
        }
        // The length counts its own two bytes: 2 is an empty segment, and 17 ends it 17 bytes
        // after the marker code.
        const size_t length = BigEndian16(data_ + cursor);
        end = cursor + length;
        if (length < 2 || end > size_) {
            return WalkStep::Broken;
        }
    }
    *segment = {position_, end, marker};
    position_ = end;
    inScan_ = marker == MarkerSos;
    ended_ = marker == MarkerEoi;
    return WalkStep::Segment;
}

WalkStep ImageWalker::NextEntropyRun(ImageSegment* segment) {
    size_t cursor = position_;
    while (cursor + 1 < size_ && !EndsScan(data_, cursor)) {
        ++cursor;
    }
    // Data that runs out before a marker is Broken, since the image still lacks its FF D9.
    if (cursor + 1 >= size_) {
        return WalkStep::Broken;
    }
    *segment = {position_, cursor, 0};
    position_ = cursor;
    inScan_ = false;
    return WalkStep::Segment;
}

bool IsFramedImage(const uint8_t* start, const uint8_t* end) {
    const size_t size = static_cast<size_t>(end - start);
    // The size test comes first: it keeps end[-2] inside the range and the two markers from
    // sharing bytes.
    return size >= 4 && start[0] == 0xFF && start[1] == MarkerSoi && end[-2] == 0xFF &&
           end[-1] == MarkerEoi;
}
