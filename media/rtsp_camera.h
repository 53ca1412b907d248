// An RTSP camera on FFmpeg's libraries: a URL in, the camera's video frames out. libavformat
// makes the connection (RTSP with Basic or Digest authentication, RTP over UDP or interleaved
// in the TCP connection) and rebuilds the frames; libavcodec decodes H.264 and H.265 and
// libswscale converts their pictures into the display bitmap's layout. A camera of JPEG frames
// (RTP/JPEG) gives the rebuilt frames as bytes, for the viewer's own decoder. One connection at
// a time, on one thread.
#pragma once
#include "jpeg/pixel_layout.h"
#include "os2/os2types.h"

// How the RTP packets travel. Either: interleaved in the RTSP connection first, which passes
// NAT and firewalls, and over UDP when the camera refuses that (as VLC's server does, with 461
// Unsupported transport); the one that worked is tried first the next time.
enum class RtspTransport { Either, Tcp, Udp };

struct RtspCamera {
    // rtsp://host[:port][/path], without credentials.
    const char* url;
    // The path as the user wrote it, for "no such stream: PATH".
    const char* path;
    // The credentials, or null pointers for none.
    const char* user;
    const char* password;
    RtspTransport transport;
};

// Why the connection ended or could not be made.
enum class RtspEnd {
    None,
    Failed,           // no connection, no answer, a protocol failure: the text says which
    Status,           // an answer other than 200
    NoVideo,          // the camera's streams hold no video
    UnsupportedCodec, // video of a codec other than JPEG, H.264 or H.265
    Closed,           // the camera ended the stream
    Silent,           // no frame for 10 s
};

struct RtspOutcome {
    RtspEnd end;
    int status;     // the RTSP status of an answer, else 0
    bool lasting;   // trying again at once will not mend it
    char text[256]; // "401 Unauthorized", "Connection refused", "no data for 10 s", ...
};

enum class RtspFrameKind { Jpeg, Picture };

// The decoded picture of the access unit last read.
enum class RtspPicture {
    Ready,    // in the bitmap, of the size given
    Pending,  // none yet: the decoder waits for a key picture, or holds it for reordering
    Late,     // decoded but too late to show (late_pictures.h)
    Damaged,  // the decoder met damaged data: not to be shown
    TooLarge, // larger than the bitmap: not to be shown
};

// Connects, asks for the stream and sets up what its frames need; true once frames may be read.
// Otherwise RtspLastOutcome says why; RtspClose follows in either case.
bool RtspOpen(const RtspCamera& camera);
RtspFrameKind RtspKind();
// The next frame of the video stream, as received: a JPEG frame, or an H.264 or H.265 access
// unit in byte-stream form (each NAL unit behind a 00 00 00 01 start code). Valid until the next
// read. False when the connection ended.
bool RtspRead(const BYTE** data, ULONG* size);
// Decodes the access unit last read into `bitmap` (`capacity` bytes, in `layout`); gives the
// picture's size for Ready and TooLarge.
RtspPicture RtspDecode(BYTE* bitmap, ULONG capacity, PixelLayout layout, ULONG* width,
                       ULONG* height);
// Closes the connection (with a TEARDOWN, so that the camera frees its session at once).
void RtspClose();
const RtspOutcome& RtspLastOutcome();

// "libavformat 59.27.100, libavcodec 59.37.100": the libraries in use.
const char* MediaLibraryVersions();
