// Cutting a source's bytes into frames: one cutter for each form of stream, chosen when the
// source is opened. The designed cutter reads as the design's receiver does, every block from
// the first byte of a frame block, and reads on while bytes are waiting; the multipart cutter takes
// the standard multipart streams of camera URLs and falls back into step by itself when their parts
// are out of step.
#pragma once
#include "os2/os2types.h"
#include "viewer/frame_source.h"

enum class FrameCut {
    Frame,   // a frame's data has been read whole
    GivenUp, // the bytes of a part that did not fit were dropped; the source stays open
    Lost,    // the source failed or ended, or the stream cannot be cut: the connection goes
};

class PartCutter {
public:
    // Readies the cutter for the newly opened source; false when the source was lost already
    // (the camera's response header did not come).
    virtual bool Begin(FrameSource& source, const StreamForm& form) = 0;
    // Reads the next part; for a Frame, `first` and `length` give its JPEG data in FrameBuffer.
    virtual FrameCut Next(FrameSource& source, const BYTE** first, ULONG* length) = 0;
    // Whether a whole newer frame has already been received behind the one cut last; a cutter
    // may first read on, as long as the source has bytes waiting and no read waits for it.
    virtual bool NewerFrameWaiting(FrameSource& source) = 0;
    // Why the cutter gave the connection up, when the stream itself cannot be cut; else null.
    virtual const char* LossReason() const { return nullptr; }

protected:
    ~PartCutter() = default;
};

PartCutter& DesignedCutter();
PartCutter& MultipartCutter();
