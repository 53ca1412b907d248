// What the files of the Presentation Manager layer share among themselves; not for programs.
#pragma once
#include "os2/pmgpi.h"
#include "os2/pmwin.h"

#include <cairo.h>
#include <gtk/gtk.h>

// True on the thread that opened the display (the only one that may touch GTK).
bool PmOnMainThread();

// A piece of work that a thread hands to the main thread and waits for. `start` runs on the
// main thread; the work is done when the main thread calls PmFinishCall, at once or later
// (after the window has taken its new size, after the user has closed a box).
struct MainThreadCall {
    void (*start)(MainThreadCall* call);
    bool started;
    bool finished;
};
void PmCallOnMainThread(MainThreadCall* call);
void PmFinishCall(MainThreadCall* call);
// Makes the main loop look at the requests again (after a repaint was asked for).
void PmWakeMainThread();

// Adds a message to the main thread's queue; any thread.
BOOL PmPostToMainQueue(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
// Main thread: the repaints that other threads asked for, and the window procedure of a window.
void PmServeRepaintRequests();
bool PmRepaintRequested();
MRESULT PmSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

// The presentation space of a window's paint, over the cairo context of the current draw;
// `height` turns the bottom-up window coordinates into cairo's top-down ones.
HPS GpiOpenPaintPS(cairo_t* context, LONG height);
void GpiClosePaintPS(HPS presentationSpace);
cairo_t* GpiPaintContext(HPS presentationSpace, LONG* height);
// The presentation space of a paint straight onto a window (no GTK frame, no buffer), `height`
// as above. A blit that it cannot draw at once (one that stretches) marks the paint undrawn, and
// the window is then painted through GTK instead.
HPS GpiOpenWindowPS(GtkWidget* widget, LONG height);
GtkWidget* GpiPaintWidget(HPS presentationSpace, LONG* height);
void GpiMarkUndrawn(HPS presentationSpace);
bool GpiPaintDrawn(HPS presentationSpace);
// The bitmap selected into a memory presentation space, NULLHANDLE for none or another kind.
HBITMAP GpiSelectedBitmap(HPS presentationSpace);
// The pixels of a bitmap: a cairo image surface (RGB24, top row first) and its size.
cairo_surface_t* GpiBitmapSurface(HBITMAP bitmap);

// The work area (panels left out) of the monitor that the pointer is on; main thread. Left as
// it is when there is no monitor.
void PmPointerWorkArea(cairo_rectangle_int_t* area);

// Main thread: a bitmap's pixels shared with the X server (RGB24 words, rows width × 4 bytes
// apart), or null where the display shares none. A put copies the source rectangle onto the
// window of `widget` at (x, y) of that widget, and returns once the server has taken it.
struct ScreenImage;
ScreenImage* GpiCreateScreenImage(int width, int height);
// The same over `pels` of a store from GpiAllocSharedPels, which it leaves there when destroyed;
// null where the store does not hold the picture.
ScreenImage* GpiCreateScreenImageOn(unsigned char* pels, int width, int height);
void GpiDestroyScreenImage(ScreenImage* image);
unsigned char* GpiScreenImagePixels(ScreenImage* image);
// A put of the same kind onto the X drawable of a paint through GTK (its buffer), within the
// paint's clip; false, with nothing drawn, where that context is no X drawable moved by whole
// pels.
bool GpiPutScreenImageOnPaint(ScreenImage* image, cairo_t* context,
                              const cairo_rectangle_int_t& source, int targetX, int targetY);
bool GpiPutScreenImage(ScreenImage* image, GtkWidget* widget, const cairo_rectangle_int_t& source,
                       int targetX, int targetY);

// The menu of the program's resources with this id; nullptr when there is none.
const RESMENU* PmFindMenu(ULONG id);

// Text of code page 850 resources and of callers, as the UTF-8 that GTK shows; g_free it.
char* PmDisplayText(PCSZ text);
