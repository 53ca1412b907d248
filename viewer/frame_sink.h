// Where the frame receiver's frames go: the window and the menu commands' files in the viewer,
// a recording of their own in the tests, as a FrameSource is the viewer's or the tests'.
#pragma once
#include "os2/os2types.h"

class FrameSink {
public:
    // A frame decoded cleanly into DecodedBitmap: puts it on show. False when the window could
    // not be placed (the error box has been shown and the main thread told to quit).
    virtual bool Show() = 0;
    // Snapshot: the picture on show as files, then the Snapshot script.
    virtual void Snapshot() = 0;
    // Testshot: a frame's JPEG data, exactly as it arrived.
    virtual void Testshot(const BYTE* first, const BYTE* end) = 0;

protected:
    ~FrameSink() = default;
};

// The viewer's own: ShowDecodedFrame, TakeSnapshot and SaveTestshot.
FrameSink& ViewerSink();
