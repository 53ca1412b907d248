// How the frame receiver has a frame decoded: by the viewer's own decoder whenever it takes the
// frame, else by libjpeg-turbo when the own decoder refused only the frame's layout. A frame
// that neither takes is told on standard error.
#pragma once
#include "os2/os2types.h"

// Decodes the frame [start, end) into `bitmap` (PictureBytes() bytes, in PictureLayout)
// and sets the frame geometry. The caller sets DecodeStatus to 1 first; it is still 1
// afterwards only when `bitmap` holds the whole picture. A frame not taken is told as
// "kelvano: SOURCE: frame not shown: REASON", once for each change of reason.
void DecodeReceivedFrame(const BYTE* start, const BYTE* end, BYTE* bitmap);

// Tells "kelvano: SOURCE: frame not shown: REASON" unless the reason is the one told last; for
// the pictures that another decoder refused too (an RTSP camera's H.264 and H.265).
void TellFrameNotShown(const char* reason);
