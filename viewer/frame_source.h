// What the frame receiver reads from: the camera server's video pipe, standard input or an HTTP
// camera, each behind the same small interface, so that tests and the benchmark can put sources
// of their own in its place.
#pragma once
#include "os2/os2types.h"

class FrameSource {
public:
    // Opens the source, trying again by itself until it is there; false when the receiver is to
    // end (no socket can be had, after the error box).
    virtual bool Connect() = 0;
    // One read of up to `length` bytes at `position`; false when the source failed or ended.
    virtual bool Read(BYTE* position, ULONG length, ULONG* delivered) = 0;
    // The connection-lost path: closes the source after what was lost; false when it is not to
    // be read again.
    virtual bool CloseLost() = 0;
    // The receiver has shown a frame that came from this source.
    virtual void FrameShown() {}
    // The multipart boundary that the source announced for its parts, or "" for none.
    virtual const char* Boundary() { return ""; }

protected:
    ~FrameSource() = default;
};

// The sources the viewer has, and the one that SourceMode selects.
FrameSource& VideoPipeSource();
FrameSource& StandardInputSource();
FrameSource& CameraSource();
FrameSource& SelectedSource();
