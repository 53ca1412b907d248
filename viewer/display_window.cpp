// The display window. The receiver makes a decoded picture the one on show by swapping it in
// under PictureLock, with its size; a paint holds the same lock while it copies the picture on
// show into the window's bitmap, and reads no more rows than that picture has. So a frame that
// failed to decode never reaches the screen, and no paint shows parts of two frames. The
// memory presentation space and its bitmaps belong to the main thread alone: it makes the
// bitmap for a new size and draws it after the lock is released. Where the pictures lie in
// memory that the display shares, each has a bitmap of its own lying on it, and a paint draws
// the one on show while it holds the lock: the display takes the pixels straight from the
// picture, and the receiver may not swap it out (and decode into it) until it has.
#include "viewer/display_window.h"

#include "jpeg/frame_geometry.h"
#include "os2/pmgpi.h"
#include "viewer/resources.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr ULONG MemorySpaceOptions = PU_PELS | GPIT_MICRO | GPIA_ASSOC;
constexpr ULONG PlacementFlags = SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | SWP_RESTORE;
constexpr ULONG ErrorBoxStyle = MB_CANCEL | MB_ERROR | MB_MOVEABLE;
constexpr ULONG HexPrefixLength = 11;
constexpr char HexDigits[] = "0123456789ABCDEF";
// What a screen reader calls the client window.
constexpr char PictureName[] = "Camera picture";

// Main thread only.
HDC MemoryDC;
HPS MemoryPS;
HBITMAP PictureBitmap;
// The bitmaps on the two pictures where the display shares them, and those pictures.
HBITMAP ScreenBitmaps[2];
BYTE* ScreenPictures[2];
// Target lower left and upper right (the client area), source lower left and upper right.
POINTL BlitPoints[4];
// Under PictureLock: the size and layout of the picture on show, which PictureBitmap follows.
BITMAPINFOHEADER BitmapHeader = {12, 640, 480, 1, 24};

void OpenMemorySpace() {
    MemoryDC = DevOpenDC(MainAnchorBlock, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size = {0, 0};
    MemoryPS = GpiCreatePS(MainAnchorBlock, MemoryDC, &size, MemorySpaceOptions);
}

// Before the receiver starts: both pictures into memory that the display shares, where it
// can share two; else they stay the bitmaps of the viewer's own memory. (A first store without a
// second stays unused.)
void SharePicturesWithDisplay() {
    ScreenPictures[0] = GpiAllocSharedPels(ScreenPictureSize);
    ScreenPictures[1] =
        ScreenPictures[0] != nullptr ? GpiAllocSharedPels(ScreenPictureSize) : nullptr;
    if (ScreenPictures[1] == nullptr) {
        return;
    }
    std::lock_guard lock(PictureLock);
    DisplayBitmap = ScreenPictures[0];
    DecodedBitmap = ScreenPictures[1];
    PictureLayout = PixelLayout::TopDownWords;
}

bool MadeForShownSize(HBITMAP bitmap) {
    BITMAPINFOHEADER made = BitmapHeader;
    return GpiQueryBitmapParameters(bitmap, &made) && made.cx == BitmapHeader.cx &&
           made.cy == BitmapHeader.cy;
}

// Main thread, holding PictureLock: the bitmaps on the two pictures, made again for a new size.
void MatchScreenBitmaps() {
    if (ShownWidth == 0 || MadeForShownSize(ScreenBitmaps[0])) {
        return;
    }
    const BITMAPINFOHEADER words = {12, BitmapHeader.cx, BitmapHeader.cy, 1, 32};
    for (int index = 0; index < 2; ++index) {
        GpiDeleteBitmap(ScreenBitmaps[index]);
        ScreenBitmaps[index] = GpiCreateSharedBitmap(MemoryPS, &words, ScreenPictures[index]);
    }
}

// Main thread, holding PictureLock: a bitmap of the size on show, made when the size is new;
// the bitmap it replaces is released. None before the first picture.
void MatchPictureBitmap() {
    if (PictureLayout == PixelLayout::TopDownWords) {
        MatchScreenBitmaps();
        return;
    }
    if (ShownWidth == 0 || MadeForShownSize(PictureBitmap)) {
        return;
    }
    HBITMAP previous = PictureBitmap;
    PictureBitmap = GpiCreateBitmap(MemoryPS, &BitmapHeader, 0, nullptr, nullptr);
    GpiSetBitmap(MemoryPS, PictureBitmap);
    GpiDeleteBitmap(previous);
}

// The client window's name for a screen reader, and the size of the picture on show.
void DescribePicture(HWND window, bool shown, const POINTL& pictureSize) {
    char description[48] = "no picture yet";
    if (shown) {
        std::snprintf(description, sizeof description, "%ld x %ld pixels",
                      static_cast<long>(pictureSize.x), static_cast<long>(pictureSize.y));
    }
    PmSetAccessibleText(window, PictureName, description);
}

void FitPictureToClient(HWND window) {
    RECTL client;
    WinQueryWindowRect(window, &client);
    bool shown;
    {
        std::lock_guard lock(PictureLock);
        MatchPictureBitmap();
        BlitPoints[3] = POINTL{BitmapHeader.cx, BitmapHeader.cy};
        shown = ShownWidth != 0;
    }
    BlitPoints[1] = POINTL{client.xRight, client.yTop};
    DescribePicture(window, shown, BlitPoints[3]);
    WinInvalidateRegion(window, NULLHANDLE, FALSE);
}

// The scan lines of the picture on show, never more than DisplayBitmap holds in the header's
// layout of 4-byte aligned lines.
LONG PaintedRows() {
    ULONG lineBytes = (ULONG{BitmapHeader.cx} * 3 + 3) / 4 * 4;
    return lineBytes == 0 ? 0
                          : static_cast<LONG>(std::min(ShownHeight, DisplayBitmapSize / lineBytes));
}

// Caller holds PictureLock. GPI takes scan lines on 4-byte boundaries, DisplayBitmap holds them
// 3 x width bytes apart: where the two differ, the lines go over one by one.
void CopyPictureToBitmap() {
    const ULONG lineBytes = ULONG{BitmapHeader.cx} * 3;
    const LONG rows = PaintedRows();
    if (lineBytes % 4 == 0) {
        GpiSetBitmapBits(MemoryPS, 0, rows, DisplayBitmap, &BitmapHeader);
        return;
    }
    for (LONG line = 0; line < rows; ++line) {
        GpiSetBitmapBits(MemoryPS, line, 1, DisplayBitmap + static_cast<ULONG>(line) * lineBytes,
                         &BitmapHeader);
    }
}

// The picture on show drawn as it lies in shared memory: the lock is held until the display has
// taken its pixels.
void PaintSharedPicture(HPS paint) {
    std::lock_guard lock(PictureLock);
    MatchScreenBitmaps();
    GpiSetBitmap(MemoryPS, ScreenBitmaps[DisplayBitmap == ScreenPictures[0] ? 0 : 1]);
    GpiBitBlt(paint, MemoryPS, 4, BlitPoints, ROP_SRCCOPY, BBO_IGNORE);
}

void PaintPicture(HWND window) {
    HPS paint = WinBeginPaint(window, NULLHANDLE, nullptr);
    if (PictureLayout == PixelLayout::TopDownWords) {
        PaintSharedPicture(paint);
        WinEndPaint(paint);
        return;
    }
    {
        std::lock_guard lock(PictureLock);
        MatchPictureBitmap();
        CopyPictureToBitmap();
    }
    GpiBitBlt(paint, MemoryPS, 4, BlitPoints, ROP_SRCCOPY, BBO_IGNORE);
    WinEndPaint(paint);
}

void TakeMenuCommand(USHORT command) {
    if (command == SnapshotCommand || command == TestshotCommand) {
        PendingCommand = static_cast<BYTE>(command);
    }
}

// Caller holds PictureLock. The main thread makes the bitmap of the new size.
void TakeNewPictureSize() {
    ShownWidth = FrameWidth;
    ShownHeight = FrameHeight;
    BitmapHeader.cx = static_cast<USHORT>(FrameWidth);
    BitmapHeader.cy = static_cast<USHORT>(FrameHeight);
}

FrameMetrics QueryFrameMetrics() {
    return FrameMetrics{WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                        WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN),
                        WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME),
                        WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME),
                        WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR),
                        WinQuerySysValue(HWND_DESKTOP, SV_CYMENU)};
}

// The error box "[00000000] Obtain Thread error!", then the main thread is told to quit.
void ReportPlacementFailure(BOOL result) {
    FormatHexPrefix(result);
    WinLoadString(ReceiverAnchorBlock, NULLHANDLE, ObtainThreadErrorString,
                  sizeof MessageText - HexPrefixLength, MessageText + HexPrefixLength);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MessageText, WindowTitle, 0, ErrorBoxStyle);
    WinPostQueueMsg(MainQueue, WM_QUIT, nullptr, nullptr);
}

} // namespace

ULONG ShownWidth;
ULONG ShownHeight;

MRESULT ClientWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_CREATE:
        OpenMemorySpace();
        SharePicturesWithDisplay();
        return MRFROMLONG(0);
    case WM_SIZE:
        FitPictureToClient(window);
        return MRFROMLONG(0);
    case WM_PAINT:
        PaintPicture(window);
        return MRFROMLONG(1);
    case WM_ERASEBACKGROUND:
        WinFillRect(LONGFROMMP(mp1), static_cast<const RECTL*>(mp2), CLR_BACKGROUND);
        return MRFROMLONG(0);
    case WM_COMMAND:
        TakeMenuCommand(SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_DESTROY:
        GpiDestroyPS(MemoryPS);
        DevCloseDC(MemoryDC);
        return MRFROMLONG(1);
    default:
        return WinDefWindowProc(window, message, mp1, mp2);
    }
}

bool ShowDecodedFrame() {
    bool newSize;
    {
        std::lock_guard lock(PictureLock);
        std::swap(DisplayBitmap, DecodedBitmap);
        newSize = FrameWidth != ShownWidth || FrameHeight != ShownHeight;
        if (newSize) {
            TakeNewPictureSize();
        }
    }
    WinInvalidateRect(ClientWindow, nullptr, FALSE);
    if (!newSize) {
        return true;
    }
    FramePlacement placement = PlaceFrame(ShownWidth, ShownHeight, QueryFrameMetrics());
    BOOL placed = WinSetWindowPos(FrameWindow, NULLHANDLE, placement.x, placement.y,
                                  placement.width, placement.height, PlacementFlags);
    if (!placed) {
        ReportPlacementFailure(placed);
    }
    return placed;
}

FramePlacement CentreFrame(ULONG pictureWidth, ULONG pictureHeight, const FrameMetrics& metrics) {
    LONG width = static_cast<LONG>(pictureWidth) + 2 * metrics.dialogFrameWidth;
    LONG height = static_cast<LONG>(pictureHeight) + 2 * metrics.dialogFrameHeight +
                  metrics.titleBarHeight + metrics.menuHeight;
    // Arithmetic shifts: an odd negative difference rounds down.
    return FramePlacement{(metrics.screenWidth - width) >> 1, (metrics.screenHeight - height) >> 1,
                          width, height};
}

FramePlacement PlaceFrame(ULONG pictureWidth, ULONG pictureHeight, const FrameMetrics& metrics) {
    FramePlacement around = CentreFrame(pictureWidth, pictureHeight, metrics);
    const int64_t roomWidth = metrics.screenWidth - (around.width - int64_t{pictureWidth});
    const int64_t roomHeight = metrics.screenHeight - (around.height - int64_t{pictureHeight});
    if ((around.width <= metrics.screenWidth && around.height <= metrics.screenHeight) ||
        roomWidth <= 0 || roomHeight <= 0 || pictureWidth == 0 || pictureHeight == 0) {
        return around;
    }
    // The side that the room limits more sets the scale; the other follows it, rounded down.
    int64_t width = roomWidth, height = roomHeight;
    if (roomWidth * pictureHeight <= roomHeight * pictureWidth) {
        height = std::max<int64_t>(roomWidth * pictureHeight / pictureWidth, 1);
    } else {
        width = std::max<int64_t>(roomHeight * pictureWidth / pictureHeight, 1);
    }
    return CentreFrame(static_cast<ULONG>(width), static_cast<ULONG>(height), metrics);
}

void FormatHexPrefix(ULONG value) {
    MessageText[0] = '[';
    for (int digit = 0; digit < 8; ++digit) {
        MessageText[1 + digit] = HexDigits[(value >> (28 - 4 * digit)) & 0xF];
    }
    MessageText[9] = ']';
    MessageText[10] = ' ';
}
