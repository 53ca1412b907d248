// The state that the viewer's two threads and its parts share.
#pragma once
#include "common/camera_protocol.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "jpeg/pixel_layout.h"
#include "os2/pmwin.h"

#include <atomic>
#include <mutex>

// '0' until a read from the pipe or standard input delivered bytes, then '1' for good.
extern std::atomic<char> DataSeenFlag;
// The menu command waiting for the receiver: 0 none, SnapshotCommand or TestshotCommand. A
// newer command replaces one still waiting.
extern std::atomic<BYTE> PendingCommand;
// Takes `command` when it is the one waiting, leaving none; false when another or none waits.
bool TakePendingCommand(BYTE command);

// The title chosen by the source mode: the window's title and every message box's caption.
extern char WindowTitle[255];
// The text of the receiver's error boxes.
extern char MessageText[255];

// The main thread's anchor block and queue, and the windows it made.
extern HAB MainAnchorBlock;
extern HMQ MainQueue;
extern HWND FrameWindow;
extern HWND ClientWindow;
// The receiver thread's own anchor block, for the texts of its error boxes.
extern HAB ReceiverAnchorBlock;

// Room for the largest picture the decoder takes, three bytes a pixel. The pages of the two
// pictures are mapped only when first touched: a small camera keeps them small, and they grow
// once, with the first larger picture, never per frame.
inline constexpr ULONG DisplayBitmapSize = LargestBitmapSize;
static_assert(3 * LargestDecodeLimits.maxPixelCount <= DisplayBitmapSize);
// The designed sources' frames: every frame's bytes fit the decoder's scan, and their largest
// picture's pixels are the most the decoder takes by default.
static_assert(MaxFrameSize <= DefaultDecodeLimits.maxScanBytes);
static_assert(MaxFramePixelCount == DefaultDecodeLimits.maxPixelCount);

// Two pictures, each of PictureBytes() bytes: the one on show, which the window paints and a
// Snapshot saves, and the one the next frame is decoded into. Only a frame that decoded cleanly is
// swapped onto the screen, under PictureLock, which every paint holds while it copies the picture.
extern BYTE* DisplayBitmap;
extern BYTE* DecodedBitmap;
extern std::mutex PictureLock;
// How the two pictures hold their pixels. Where the display shares memory with the viewer, both
// lie in it as the screen's words (PixelLayout::TopDownWords, ScreenPictureSize bytes each), and
// a paint puts the picture on show as it is; elsewhere they hold the bitmap's triples
// (DisplayBitmapSize bytes), which each paint copies into the window's bitmap. Chosen by the
// main thread as it makes the client window, before the receiver starts; fixed from then on.
inline constexpr ULONG ScreenPictureSize = 4 * LargestFramePixelCount;
extern PixelLayout PictureLayout;
inline ULONG PictureBytes() {
    return PictureLayout == PixelLayout::TopDownWords ? ScreenPictureSize : DisplayBitmapSize;
}
