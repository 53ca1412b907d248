// The frame receiver: it connects to the frame source, cuts the stream into frames by their
// part headers, decodes each, shows the good ones and carries out the menu commands.
#pragma once
#include "common/camera_protocol.h"
#include "os2/os2types.h"

class FrameSource;

// 1920 × 1080 bytes: one block of the stream at a time (a part header or a frame's JPEG data),
// always from its first byte.
inline constexpr ULONG FrameBufferSize = MaxFrameSize;
extern BYTE FrameBuffer[];

// Connects, receives and reconnects until the source has ended for good.
void ReceiveFrames(FrameSource& source);
