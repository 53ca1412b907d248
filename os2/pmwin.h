// The Presentation Manager window services (PMWIN) on GTK 3: anchor blocks and message queues,
// window classes, the standard frame window with its menu bar, the message loop, painting,
// window placement, system values, message boxes and the program's string table.
//
// GTK is touched only on the thread that called WinInitialize first (the main thread).
// WinInvalidateRect, WinInvalidateRegion, WinSetWindowPos, WinMessageBox and WinPostQueueMsg
// may be called from any thread: the work is handed to the main thread's message loop, and
// WinSetWindowPos and WinMessageBox wait until it is done.
#pragma once
#include "os2/os2types.h"

using LHANDLE = ULONG;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HWND = LHANDLE;
using HMODULE = LHANDLE;
using HRGN = LHANDLE;
using HPS = LHANDLE;
using MPARAM = void*;
using MRESULT = void*;
using PFNWP = MRESULT (*)(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

inline constexpr LHANDLE NULLHANDLE = 0;
inline constexpr HWND HWND_DESKTOP = 1;

struct POINTL {
    LONG x;
    LONG y;
};

// A rectangle in window coordinates: the origin is the lower left corner, the upper right
// corner lies outside the rectangle.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
};

// Packing and unpacking message parameters.
inline MPARAM MPFROMLONG(ULONG value) {
    return reinterpret_cast<MPARAM>(uintptr_t{value});
}
inline MPARAM MPFROM2SHORT(USHORT low, USHORT high) {
    return MPFROMLONG(low | ULONG{high} << 16);
}
inline MPARAM MPFROMP(const void* pointer) {
    return const_cast<MPARAM>(pointer);
}
inline ULONG LONGFROMMP(MPARAM mp) {
    return static_cast<ULONG>(reinterpret_cast<uintptr_t>(mp));
}
inline USHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(LONGFROMMP(mp));
}
inline MRESULT MRFROMLONG(ULONG value) {
    return MPFROMLONG(value);
}

// Window messages.
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_ERASEBACKGROUND = 0x004F;

// Source of a WM_COMMAND (the low word of mp2).
inline constexpr USHORT CMDSRC_MENU = 2;

// Window style: visible from the start.
inline constexpr ULONG WS_VISIBLE = 0x80000000;

// Frame creation flags.
inline constexpr ULONG FCF_TITLEBAR = 0x0001;
inline constexpr ULONG FCF_SYSMENU = 0x0002;
inline constexpr ULONG FCF_MENU = 0x0004;
inline constexpr ULONG FCF_SIZEBORDER = 0x0008;
inline constexpr ULONG FCF_MINBUTTON = 0x0010;
inline constexpr ULONG FCF_MAXBUTTON = 0x0020;
inline constexpr ULONG FCF_DLGBORDER = 0x0100;
inline constexpr ULONG FCF_BORDER = 0x0200;
inline constexpr ULONG FCF_SHELLPOSITION = 0x0400;
inline constexpr ULONG FCF_TASKLIST = 0x0800;
inline constexpr ULONG FCF_NOBYTEALIGN = 0x1000;

// WinSetWindowPos flags.
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

// System values. The screen (SV_CXSCREEN, SV_CYSCREEN) is the work area, panels left out, of
// the monitor that the pointer is on. The window manager draws title bars and borders, so
// SV_CXDLGFRAME, SV_CYDLGFRAME and SV_CYTITLEBAR answer 0; SV_CYMENU is the height of a menu bar.
inline constexpr LONG SV_CXSCREEN = 20;
inline constexpr LONG SV_CYSCREEN = 21;
inline constexpr LONG SV_CXDLGFRAME = 28;
inline constexpr LONG SV_CYDLGFRAME = 29;
inline constexpr LONG SV_CYTITLEBAR = 30;
inline constexpr LONG SV_CYMENU = 35;

// Message box styles: buttons (low four bits), icon, and behaviour.
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_OKCANCEL = 0x0001;
inline constexpr ULONG MB_RETRYCANCEL = 0x0002;
inline constexpr ULONG MB_ABORTRETRYIGNORE = 0x0003;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_YESNOCANCEL = 0x0005;
inline constexpr ULONG MB_CANCEL = 0x0006;
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ENTERCANCEL = 0x0008;
inline constexpr ULONG MB_NOICON = 0x0000;
inline constexpr ULONG MB_QUERY = 0x0010;
inline constexpr ULONG MB_WARNING = 0x0020;
inline constexpr ULONG MB_INFORMATION = 0x0030;
inline constexpr ULONG MB_ERROR = 0x0040;
inline constexpr ULONG MB_MOVEABLE = 0x4000;
// Message box results: the button chosen.
inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_ABORT = 3;
inline constexpr ULONG MBID_RETRY = 4;
inline constexpr ULONG MBID_IGNORE = 5;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// Colours for WinFillRect.
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;

// Menu item style: an item with a text.
inline constexpr USHORT MIS_TEXT = 0x0001;

// The program's own resources, what its resource script would bind to the executable. The
// program defines `ProgramResources`; calls given NULLHANDLE for the module read it. Texts are
// in code page 850; "~" marks a menu item's mnemonic letter.
struct RESSTRING {
    ULONG id;
    PCSZ text;
};
struct RESMENUITEM {
    USHORT style;
    USHORT id;
    PCSZ text;
};
struct RESMENU {
    ULONG id;
    const RESMENUITEM* items;
    ULONG itemCount;
};
struct RESOURCES {
    const RESSTRING* strings;
    ULONG stringCount;
    const RESMENU* menus;
    ULONG menuCount;
};
extern const RESOURCES ProgramResources;

// The first call in the process (on the main thread) opens the display; NULLHANDLE when it
// cannot be opened. Calls from other threads give them an anchor block without a display.
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB anchorBlock);
// `size` 0 gives the default queue size.
HMQ WinCreateMsgQueue(HAB anchorBlock, LONG size);
BOOL WinDestroyMsgQueue(HMQ queue);

// Copies string `id` of the program's string table into `buffer` (at most `size` − 1
// characters and a zero); gives the number of characters copied, 0 when there is no such string.
LONG WinLoadString(HAB anchorBlock, HMODULE module, ULONG id, LONG size, PSZ buffer);

BOOL WinRegisterClass(HAB anchorBlock, PCSZ className, PFNWP windowProcedure, ULONG style,
                      ULONG windowWords);
// Creates a frame window with the client window of `clientClass` inside it, the menu bar of
// resource `resourceId` when the flags hold FCF_MENU, and `title` as its title. The client's
// WM_CREATE runs inside this call; a non-zero result of it makes the call fail.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE module, ULONG resourceId,
                        HWND* client);
BOOL WinDestroyWindow(HWND window);

// Waits for the next message of the calling (main) thread's queue; FALSE for WM_QUIT.
BOOL WinGetMsg(HAB anchorBlock, QMSG* message, HWND filter, ULONG first, ULONG last);
MRESULT WinDispatchMsg(HAB anchorBlock, const QMSG* message);
// WM_CLOSE posts WM_QUIT; WM_PAINT validates the window; everything else gives 0.
MRESULT WinDefWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ queue, ULONG message, MPARAM mp1, MPARAM mp2);

BOOL WinQueryWindowRect(HWND window, RECTL* rectangle);
// The whole window is repainted (the rectangle and region are not narrowed down).
BOOL WinInvalidateRect(HWND window, const RECTL* rectangle, BOOL includeChildren);
BOOL WinInvalidateRegion(HWND window, HRGN region, BOOL includeChildren);
// Inside WM_PAINT: the presentation space of the window's paint.
HPS WinBeginPaint(HWND window, HPS presentationSpace, RECTL* updateRectangle);
BOOL WinEndPaint(HPS presentationSpace);
BOOL WinFillRect(HPS presentationSpace, const RECTL* rectangle, LONG colour);

// Moves, sizes, shows, activates or restores a frame window; x and y count from the lower left
// corner of the screen that SV_CXSCREEN and SV_CYSCREEN last measured. (On Wayland the
// compositor places windows: the position is a wish it does not follow.) Returns after the client
// has handled the WM_SIZE that the new size causes.
BOOL WinSetWindowPos(HWND window, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
LONG WinQuerySysValue(HWND desktop, LONG index);

// Not a Presentation Manager call: the name and description by which assistive technologies (a
// screen reader) know a window, in code page 850. Main thread.
BOOL PmSetAccessibleText(HWND window, PCSZ name, PCSZ description);

// A modal box with the icon and buttons of `style` and `caption` as its title; gives the
// MBID_ of the button chosen. Any thread may call it; it returns when the box is closed.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, USHORT id, ULONG style);
