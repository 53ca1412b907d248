// The frame receiver: it opens the frame source, cuts its stream into frames, decodes each,
// hands the good ones to its sink and carries out the menu commands through it.
#pragma once
#include "common/camera_protocol.h"
#include "jpeg/decoder/decode_frame.h"
#include "os2/os2types.h"

class FrameSource;
class FrameSink;
class RetryPolicy;

// The design's frame buffer, 1920 × 1080 bytes: the designed sources' fill limits are counted
// from it, and their blocks never pass it.
inline constexpr ULONG FrameBufferSize = MaxFrameSize;
// The largest frame a camera URL may send, and the room FrameBuffer has for one with its part
// header and the delimiter behind it. Its pages are mapped only when first touched, so memory
// grows only when a large frame comes.
inline constexpr ULONG LargestCameraFrame = 16 << 20;
static_assert(LargestCameraFrame == LargestDecodeLimits.maxScanBytes);
inline constexpr ULONG FrameBufferCapacity = LargestCameraFrame + (64 << 10);
static_assert(FrameBufferSize <= LargestCameraFrame);
// One block of the stream at a time (the designed sources read on into a second frame block
// behind the design's buffer); a zero byte follows the design's buffer and the whole one.
extern BYTE FrameBuffer[];

// Opens, receives and opens again until the source has ended for good.
void ReceiveFrames(FrameSource& source, FrameSink& sink);

// Checks, decodes and shows a frame received whole, by a cutter or from an RTSP camera: the
// Testshot, the JPEG markers, the decoder, then the sink and the policy. False when the window
// could not be placed.
bool ShowReceivedFrame(const BYTE* first, ULONG length, FrameSink& sink, RetryPolicy& policy);
