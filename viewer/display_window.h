// The display window: the client window procedure, which paints the picture on show stretched
// over the client area, and ShowDecodedFrame, which puts a newly decoded frame on show.
#pragma once
#include "os2/pmwin.h"

// The size of the picture on show, for which the window's bitmap was made and the window last
// sized; 0 × 0 before the first frame. Written under PictureLock by the receiver only.
extern ULONG ShownWidth;
extern ULONG ShownHeight;

// The window procedure of the client class; main thread.
MRESULT ClientWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

// Receiver thread, after a frame decoded cleanly into DecodedBitmap: makes it the picture on
// show and has it painted; for a new size sizes, centres and shows the frame window (whose
// WM_SIZE makes the bitmap of that size). False when the window could not be placed (the error box
// has been shown and the main thread told to quit).
bool ShowDecodedFrame();

// The system values that size a frame window around its client.
struct FrameMetrics {
    LONG screenWidth, screenHeight;
    LONG dialogFrameWidth, dialogFrameHeight;
    LONG titleBarHeight, menuHeight;
};
struct FramePlacement {
    LONG x, y, width, height;
};
// The frame window around a picture of this size, centred on the screen (y from the bottom).
FramePlacement CentreFrame(ULONG pictureWidth, ULONG pictureHeight, const FrameMetrics& metrics);
// Where a new picture size puts the frame window: centred around the picture when the window
// fits the screen, else around the largest client area of the picture's aspect that fits, into
// which the picture is drawn compressed.
FramePlacement PlaceFrame(ULONG pictureWidth, ULONG pictureHeight, const FrameMetrics& metrics);

// Writes "[" and the value's eight upper-case hexadecimal digits, "]" and a blank, 11
// characters, at the start of MessageText.
void FormatHexPrefix(ULONG value);
