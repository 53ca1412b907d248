// What the frame receiver reads from: the camera server's video pipe, standard input, the plain
// /h camera or a camera URL, each behind the same small interface, so that tests and the
// benchmark can put sources of their own in its place. A source opens, reads and closes, and
// says how it ended; what follows an ending (a pause, another try, the end) is the retry
// policy's (retry_policy.h), and how the bytes are cut into frames is the cutter's that the
// stream's form names.
#pragma once
#include "os2/os2types.h"

// How the bytes of an opened source are cut into frames.
enum class PartCut {
    Designed,       // part headers with the length at byte 62, from the first byte on
    DesignedCamera, // the same behind the camera's response header, which is read unexamined
    Multipart,      // standard multipart parts: Content-Length by name, else the boundary
};

struct StreamForm {
    PartCut cut;
    // The boundary that a multipart answer's Content-Type names, or "".
    const char* boundary;
};

// What follows when a source ended or could not be opened.
enum class SourceFate {
    Again,        // it is opened again after the retry pause
    Refused,      // an answer that says no, or a failure that lasts: the pause grows
    LoginRefused, // the credentials that were sent were refused: the pause grows further
    Ended,        // the camera ended its stream: a failure only when it gave no frame
    Over,         // it is not opened again (standard input; no socket to be had)
};

struct SourceEnding {
    SourceFate fate;
    // What is told on standard error, or null for nothing (the designed sources are silent).
    const char* told;
    // The state that the text tells, never 0: one state may have texts that differ (libcurl's
    // say how long a try took), and a state is told again only when it changes.
    long state;
};

class FrameSource {
public:
    // One attempt to open the source and the form of its stream; false when it could not be
    // opened, `ending` then saying what follows.
    virtual bool Open(StreamForm* form, SourceEnding* ending) = 0;
    // One read of up to `length` bytes at `position`; false when the source failed or ended.
    virtual bool Read(BYTE* position, ULONG length, ULONG* delivered) = 0;
    // How many bytes a read would deliver at once, without waiting for the source: the bytes
    // received and not yet read. 0 when none have come, or when the source cannot tell.
    virtual ULONG BytesWaiting() { return 0; }
    // Closes the source after its reading ended; says how it ended.
    virtual SourceEnding Close() = 0;
    // The name that what is told begins with (a camera URL without its credentials).
    virtual const char* Name() const { return ""; }
    // Whether the very first attempt to open waits the retry pause too (the pipe's does).
    virtual bool PausesBeforeFirstOpen() const { return false; }

protected:
    ~FrameSource() = default;
};

// The sources the viewer has, and the one that SourceMode and the camera URL select.
FrameSource& VideoPipeSource();
FrameSource& StandardInputSource();
FrameSource& PlainCameraSource();
FrameSource& CameraUrlSource();
FrameSource& SelectedSource();
