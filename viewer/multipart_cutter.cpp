// The multipart cutter, for camera URLs: standard multipart parts, each a delimiter line
// ("--" and the boundary), header fields and a blank line, then the frame's JPEG data. A part
// is cut by its Content-Length field, else at the next delimiter line. The delimiter is the
// one the answer's Content-Type announced, and each part's opening line teaches it anew.
//
// A stream that is out of step falls back into step on the same connection: bytes that are no
// part header (a preamble, the tail of a frame), a part whose length runs into a delimiter line
// (a length that belongs to another frame, as a server sends to a client that joins a running
// stream), a part whose length is above the largest frame and a part without a length that
// outgrows the largest frame are dropped up to the next delimiter line.
//
// The bytes received lie in FrameBuffer from `start_` (the first byte not yet cut) to
// `fill_`; they are moved to the buffer's start only before a read, so a frame stays in place
// while it is decoded and the memory used follows the largest part received. Reads ask for all
// the room there is, so that a newer whole frame already received is seen.
#include "viewer/frame_receiver.h"
#include "viewer/part_cutter.h"
#include "viewer/part_header.h"

#include <algorithm>
#include <cstring>

namespace {

// "--", a boundary of at most 70 characters and room to spare.
constexpr ULONG LargestDelimiter = 80;
// A part header longer than this is no part header.
constexpr ULONG LongestPartHeader = 32 << 10;
static_assert(LongestPartHeader + LargestCameraFrame + LargestDelimiter < FrameBufferCapacity);

enum class Phase {
    Header,  // at the start of a part
    Sized,   // reading the data of a part with a length
    Unsized, // reading the data of a part up to the next delimiter
    Junk,    // dropping bytes up to the next delimiter line
};

enum class Step { Frame, More, Lost };

bool IsLineEnd(BYTE byte) {
    return byte == '\r' || byte == '\n';
}

// What may follow a delimiter: the end of its line, blanks, or the "--" of the last one.
bool MayFollowDelimiter(BYTE byte) {
    return IsLineEnd(byte) || byte == ' ' || byte == '\t' || byte == '-';
}

class Multipart final : public PartCutter {
public:
    bool Begin(FrameSource&, const StreamForm& form) override {
        fill_ = 0;
        StartHeader(0);
        lossReason_ = nullptr;
        delimiterLength_ = 0;
        size_t boundary = std::strlen(form.boundary);
        if (boundary > 0 && boundary + 2 <= LargestDelimiter) {
            std::memcpy(delimiter_, "--", 2);
            std::memcpy(delimiter_ + 2, form.boundary, boundary);
            delimiterLength_ = static_cast<ULONG>(boundary + 2);
        }
        return true;
    }

    FrameCut Next(FrameSource& source, const BYTE** first, ULONG* length) override {
        for (;;) {
            Step step = Advance(first, length);
            if (step == Step::Frame) {
                return FrameCut::Frame;
            }
            if (step == Step::Lost || !ReadMore(source)) {
                return FrameCut::Lost;
            }
        }
    }

    // Its reads take all the bytes at hand already.
    bool NewerFrameWaiting(FrameSource&) override {
        ULONG at = SkipLineEnds(start_);
        ULONG end = HeaderEnd(at, at);
        if (end == 0 || !HasFieldLines(FrameBuffer + at, end - at)) {
            return false;
        }
        uint64_t length;
        if (FindContentLength(FrameBuffer + at, end - at, &length)) {
            return length <= LargestCameraFrame && fill_ - end >= length;
        }
        return delimiterLength_ > 0 && FindDelimiter(end, fill_) < fill_;
    }

    const char* LossReason() const override { return lossReason_; }

private:
    // Works on the bytes at hand: a frame cut, more bytes needed, or a stream that cannot be cut.
    Step Advance(const BYTE** first, ULONG* length) {
        for (;;) {
            switch (phase_) {
            case Phase::Header:
                if (!TakePartHeader()) {
                    return lossReason_ != nullptr ? Step::Lost : Step::More;
                }
                break;
            case Phase::Sized:
                if (TakeSizedData(first, length)) {
                    return Step::Frame;
                }
                if (phase_ == Phase::Sized) {
                    return Step::More;
                }
                break;
            case Phase::Unsized:
                if (TakeUnsizedData(first, length)) {
                    return Step::Frame;
                }
                if (phase_ == Phase::Unsized) {
                    return Step::More;
                }
                break;
            case Phase::Junk:
                if (!DropJunk()) {
                    return lossReason_ != nullptr ? Step::Lost : Step::More;
                }
                break;
            }
        }
    }

    // At the start of a part: takes its header and goes on to its data, or takes the bytes
    // for junk; false when more bytes are needed (or the stream cannot be cut).
    bool TakePartHeader() {
        start_ = SkipLineEnds(start_);
        // The search goes on where the last one stopped, three bytes back.
        ULONG from = std::max(start_, headerSearched_ >= 3 ? headerSearched_ - 3 : 0);
        ULONG end = HeaderEnd(start_, from);
        if (end == 0) {
            headerSearched_ = std::min(fill_, start_ + LongestPartHeader);
            if (fill_ - start_ < LongestPartHeader) {
                return false;
            }
            return StartJunk(start_ + 1);
        }
        const BYTE* header = FrameBuffer + start_;
        ULONG headerLength = end - start_;
        if (!HasFieldLines(header, headerLength) || IsLastDelimiter(header, headerLength)) {
            return StartJunk(start_ + 1);
        }
        LearnDelimiter(header, headerLength);
        uint64_t length;
        if (FindContentLength(header, headerLength, &length)) {
            if (length > LargestCameraFrame) {
                return StartJunk(end);
            }
            dataLength_ = static_cast<ULONG>(length);
            StartData(Phase::Sized, end);
            return true;
        }
        if (delimiterLength_ == 0) {
            lossReason_ = "the stream's parts have neither a length nor a boundary";
            return false;
        }
        StartData(Phase::Unsized, end);
        return true;
    }

    void StartHeader(ULONG at) {
        phase_ = Phase::Header;
        start_ = at;
        headerSearched_ = at;
    }

    void StartData(Phase phase, ULONG dataStart) {
        phase_ = phase;
        start_ = dataStart;
        searched_ = dataStart;
    }

    bool StartJunk(ULONG from) {
        phase_ = Phase::Junk;
        start_ = from;
        junkDropped_ = 0;
        return true;
    }

    // The part's data, once all of it is there; a delimiter line within it shows that the
    // length was not this part's, and the part is dropped up to that line.
    bool TakeSizedData(const BYTE** first, ULONG* length) {
        ULONG dataEnd = start_ + dataLength_;
        ULONG window = std::min(fill_, dataEnd);
        ULONG found = FindDelimiter(searched_, window);
        if (found < window) {
            StartHeader(found);
            return false;
        }
        searched_ = Rewound(window, start_);
        if (fill_ < dataEnd) {
            return false;
        }
        return CutFrame(dataLength_, dataEnd, first, length);
    }

    // The part's data up to the delimiter line behind it; the CR LF in front of the line
    // belongs to neither. Data that outgrows the largest frame is dropped as junk.
    bool TakeUnsizedData(const BYTE** first, ULONG* length) {
        ULONG found = FindDelimiter(searched_, fill_);
        if (found == fill_) {
            searched_ = Rewound(fill_, start_);
            if (fill_ - start_ > LargestCameraFrame) {
                StartJunk(searched_);
            }
            return false;
        }
        bool lineEnd =
            found >= start_ + 2 && FrameBuffer[found - 2] == '\r' && FrameBuffer[found - 1] == '\n';
        return CutFrame(found - start_ - (lineEnd ? 2 : 0), found, first, length);
    }

    bool CutFrame(ULONG dataLength, ULONG next, const BYTE** first, ULONG* length) {
        *first = FrameBuffer + start_;
        *length = dataLength;
        StartHeader(next);
        return true;
    }

    // Drops bytes up to the next delimiter line; true once it is reached. A stream that has
    // none in more bytes than the largest frame is no multipart stream, and is given up.
    bool DropJunk() {
        ULONG from = start_;
        if (delimiterLength_ == 0 ? DropJunkToAnyDelimiter() : DropJunkToDelimiter()) {
            return true;
        }
        junkDropped_ += start_ - from;
        if (junkDropped_ > LargestCameraFrame) {
            lossReason_ = "no multipart part header in 16 MiB of the stream";
        }
        return false;
    }

    bool DropJunkToDelimiter() {
        ULONG found = FindDelimiter(start_, fill_);
        if (found < fill_) {
            StartHeader(found);
            return true;
        }
        start_ = Rewound(fill_, start_);
        return false;
    }

    // Without a delimiter known, the next line that begins with "--" is taken for one.
    bool DropJunkToAnyDelimiter() {
        for (ULONG at = start_; at + 3 <= fill_; ++at) {
            if (FrameBuffer[at] != '\n' || FrameBuffer[at + 1] != '-' ||
                FrameBuffer[at + 2] != '-') {
                continue;
            }
            const BYTE* line = FrameBuffer + at + 1;
            const BYTE* stop = FrameBuffer + std::min(fill_, at + 1 + LargestDelimiter + 1);
            const BYTE* end = std::find_if(line, stop, IsLineEnd);
            if (end == stop && stop < FrameBuffer + fill_) {
                continue; // too long for a delimiter
            }
            start_ = at;
            if (end == stop) {
                return false; // the line is not all there yet
            }
            StartHeader(at + 1);
            return true;
        }
        start_ = fill_ > start_ ? fill_ - 1 : start_;
        return false;
    }

    void LearnDelimiter(const BYTE* header, ULONG length) {
        const BYTE* line = nullptr;
        ULONG lineLength = FindOpeningLine(header, length, &line);
        while (lineLength > 2 && (line[lineLength - 1] == ' ' || line[lineLength - 1] == '\t')) {
            --lineLength;
        }
        if (lineLength > 2 && lineLength <= LargestDelimiter) {
            std::memcpy(delimiter_, line, lineLength);
            delimiterLength_ = lineLength;
        }
    }

    // The "--BOUNDARY--" line that ends the multipart body.
    bool IsLastDelimiter(const BYTE* header, ULONG length) const {
        const BYTE* line = nullptr;
        ULONG lineLength = FindOpeningLine(header, length, &line);
        return delimiterLength_ > 0 && lineLength == delimiterLength_ + 2 &&
               std::memcmp(line, delimiter_, delimiterLength_) == 0 &&
               line[delimiterLength_] == '-' && line[delimiterLength_ + 1] == '-';
    }

    ULONG SkipLineEnds(ULONG at) const {
        while (at < fill_ && IsLineEnd(FrameBuffer[at])) {
            ++at;
        }
        return at;
    }

    // The end of the part header that begins at `at`, searched for from `from` on, or 0 when
    // it has not come yet.
    ULONG HeaderEnd(ULONG at, ULONG from) const {
        ULONG stop = std::min(fill_, at + LongestPartHeader);
        return from < stop ? FindHeaderEnd(FrameBuffer, from, stop) : 0;
    }

    // The first delimiter in bytes [from, to) with the byte behind it there too and one that
    // may follow it; `to` when there is none.
    ULONG FindDelimiter(ULONG from, ULONG to) const {
        if (delimiterLength_ == 0 || from >= to) {
            return to;
        }
        const BYTE* end = FrameBuffer + to;
        for (const BYTE* at = FrameBuffer + from;; ++at) {
            at = std::search(at, end, delimiter_, delimiter_ + delimiterLength_);
            if (at + delimiterLength_ >= end) {
                return to;
            }
            if (MayFollowDelimiter(at[delimiterLength_])) {
                return static_cast<ULONG>(at - FrameBuffer);
            }
        }
    }

    // Where a search that went up to `to` goes on: a delimiter cut by its end is found again.
    ULONG Rewound(ULONG to, ULONG floor) const {
        return std::max(floor, to > delimiterLength_ ? to - delimiterLength_ : 0);
    }

    // Moves the bytes not yet cut to the buffer's start, and reads into all the room behind.
    bool ReadMore(FrameSource& source) {
        if (start_ > 0) {
            std::memmove(FrameBuffer, FrameBuffer + start_, fill_ - start_);
            fill_ -= start_;
            searched_ -= std::min(searched_, start_);
            headerSearched_ -= std::min(headerSearched_, start_);
            start_ = 0;
        }
        ULONG delivered;
        if (!source.Read(FrameBuffer + fill_, FrameBufferCapacity - fill_, &delivered)) {
            return false;
        }
        fill_ += delivered;
        return true;
    }

    ULONG start_ = 0;
    ULONG fill_ = 0;
    ULONG searched_ = 0;       // the data's delimiter search goes on from here
    ULONG headerSearched_ = 0; // and the part header's end search from here
    ULONG dataLength_ = 0;
    ULONG junkDropped_ = 0; // since the last part
    Phase phase_ = Phase::Header;
    BYTE delimiter_[LargestDelimiter] = {};
    ULONG delimiterLength_ = 0;
    const char* lossReason_ = nullptr;
};

Multipart TheMultipartCutter;

} // namespace

PartCutter& MultipartCutter() {
    return TheMultipartCutter;
}
