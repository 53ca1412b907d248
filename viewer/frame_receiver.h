// The frame receiver thread: it connects to the frame source, cuts the stream into frames by
// their part headers, decodes each, shows the good ones and carries out the menu commands.
#pragma once
#include "common/camera_protocol.h"
#include "os2/pmwin.h"

// 1920 × 1080 bytes: one block of the stream at a time (the HTTP response header, a part
// header or a frame's JPEG data), always from its first byte.
inline constexpr ULONG FrameBufferSize = MaxFrameSize;
extern BYTE FrameBuffer[];

// The thread routine; the argument is not used. It ends its thread only when the source has
// ended for good (standard input, or no socket to be had), else it ends with the process.
void FrameReceiverThread(ULONG argument);
// Connects, receives and reconnects until the source has ended for good.
void ReceiveFrames();

enum class HeaderRead { Complete, Overflow, Lost };
// Reads a header into FrameBuffer from its first byte: `firstRead` bytes, then one byte at a
// time until the bytes read end with CR LF CR LF. Overflow when the buffer could not hold it.
HeaderRead ReadHeaderBlock(ULONG firstRead);
