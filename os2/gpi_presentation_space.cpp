// Device contexts and presentation spaces: memory ones that hold a selected bitmap, and those of
// a window's paint, which draw on the cairo context of GTK's draw or straight onto the window.
#include "os2/pm_internal.h"

namespace {

// A handle is the first value of its kind plus the slot's index: device contexts run from 0x400 to
// 0x403, spaces from 0x200 to 0x207. The ranges do not meet, so a handle of one kind fails the
// checks of the other.
constexpr ULONG DeviceContextCount = 4;
constexpr ULONG SpaceCount = 8;
constexpr HDC FirstDeviceContext = 0x400;
constexpr HPS FirstSpace = 0x200;

// A space is one of three kinds: `memory` is set, or `context`, or `widget`. The functions below
// tell the kinds apart by these fields, so setting more than one would confuse them. Context and
// widget are borrowed and not released here.
struct PresentationSpace {
    bool used;
    bool memory;
    HBITMAP bitmap;    // memory: the selected bitmap
    cairo_t* context;  // paint through GTK: the draw's context
    GtkWidget* widget; // paint straight onto the window: its widget
    LONG height;       // paint: the window's height
    bool undrawn;      // paint straight onto the window: a blit was left to GTK
};

bool DeviceContextUsed[DeviceContextCount];
PresentationSpace Spaces[SpaceCount];

// The subtraction is unsigned and wraps for a handle below the first, hence the separate
// comparison. Handle 0x203 gives slot 3. Slots are reused, so a handle kept after its space was
// closed can find a later space.
PresentationSpace* FindSpace(HPS space) {
    ULONG index = space - FirstSpace;
    return space >= FirstSpace && index < SpaceCount && Spaces[index].used ? &Spaces[index]
                                                                           : nullptr;
}

// Takes the first free slot. Copying the whole content clears what the last user left, such as
// `undrawn`; `used` is set afterwards because the copy overwrites it. With all slots taken the
// result is NULLHANDLE.
HPS NewSpace(const PresentationSpace& content) {
    for (ULONG index = 0; index < SpaceCount; ++index) {
        if (!Spaces[index].used) {
            Spaces[index] = content;
            Spaces[index].used = true;
            return FirstSpace + index;
        }
    }
    return NULLHANDLE;
}

} // namespace

HDC DevOpenDC(HAB anchorBlock, LONG type, PCSZ, LONG, const void*, HDC) {
    if (anchorBlock == NULLHANDLE || type != OD_MEMORY) {
        return NULLHANDLE;
    }
    for (ULONG index = 0; index < DeviceContextCount; ++index) {
        if (!DeviceContextUsed[index]) {
            DeviceContextUsed[index] = true;
            return FirstDeviceContext + index;
        }
    }
    return NULLHANDLE;
}

// Spaces created with the device context stay valid, as they hold no link to it.
LONG DevCloseDC(HDC deviceContext) {
    ULONG index = deviceContext - FirstDeviceContext;
    if (deviceContext < FirstDeviceContext || index >= DeviceContextCount ||
        !DeviceContextUsed[index]) {
        return DEV_ERROR;
    }
    DeviceContextUsed[index] = false;
    return DEV_OK;
}

// The device context is only checked, not recorded, so one can serve several spaces.
HPS GpiCreatePS(HAB anchorBlock, HDC deviceContext, const SIZEL*, ULONG) {
    ULONG index = deviceContext - FirstDeviceContext;
    if (anchorBlock == NULLHANDLE || deviceContext < FirstDeviceContext ||
        index >= DeviceContextCount || !DeviceContextUsed[index]) {
        return NULLHANDLE;
    }
    PresentationSpace memory{};
    memory.memory = true;
    return NewSpace(memory);
}

// Refuses paint spaces, which end through GpiClosePaintPS. A bitmap still selected is not deleted.
BOOL GpiDestroyPS(HPS presentationSpace) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || !space->memory) {
        return FALSE;
    }
    space->used = false;
    return TRUE;
}

// Returns the bitmap selected before, so that a caller can put it back; NULLHANDLE deselects. Only
// the handle is stored, so the space does not keep the bitmap alive.
HBITMAP GpiSetBitmap(HPS presentationSpace, HBITMAP bitmap) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || !space->memory ||
        (bitmap != NULLHANDLE && GpiBitmapSurface(bitmap) == nullptr)) {
        return HBM_ERROR;
    }
    HBITMAP previous = space->bitmap;
    space->bitmap = bitmap;
    return previous;
}

// A wrong kind of space and one without a bitmap both give NULLHANDLE, for which GpiBitmapSurface
// finds no surface.
HBITMAP GpiSelectedBitmap(HPS presentationSpace) {
    PresentationSpace* space = FindSpace(presentationSpace);
    return space != nullptr && space->memory ? space->bitmap : NULLHANDLE;
}

HPS GpiOpenPaintPS(cairo_t* context, LONG height) {
    PresentationSpace paint{};
    paint.context = context;
    paint.height = height;
    return NewSpace(paint);
}

HPS GpiOpenWindowPS(GtkWidget* widget, LONG height) {
    PresentationSpace paint{};
    paint.widget = widget;
    paint.height = height;
    return NewSpace(paint);
}

// Null means that the space does not paint straight onto a window; `*height` is then left
// unwritten, so callers must test the result before using it.
GtkWidget* GpiPaintWidget(HPS presentationSpace, LONG* height) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || space->widget == nullptr) {
        return nullptr;
    }
    *height = space->height;
    return space->widget;
}

// Nothing clears the mark while the space is open: one blit or fill left out makes the whole paint
// count as undrawn.
void GpiMarkUndrawn(HPS presentationSpace) {
    if (PresentationSpace* space = FindSpace(presentationSpace)) {
        space->undrawn = true;
    }
}

// Has to be asked before GpiClosePaintPS, since a closed space is no longer found and gives false.
bool GpiPaintDrawn(HPS presentationSpace) {
    PresentationSpace* space = FindSpace(presentationSpace);
    return space != nullptr && !space->undrawn;
}

void GpiClosePaintPS(HPS presentationSpace) {
    if (PresentationSpace* space = FindSpace(presentationSpace)) {
        space->used = false;
    }
}

cairo_t* GpiPaintContext(HPS presentationSpace, LONG* height) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || space->context == nullptr) {
        return nullptr;
    }
    *height = space->height;
    return space->context;
}

// On a space straight onto the window nothing is filled, yet the result is TRUE: the space is only
// marked.
BOOL WinFillRect(HPS presentationSpace, const RECTL* rectangle, LONG colour) {
    LONG height;
    cairo_t* context = GpiPaintContext(presentationSpace, &height);
    bool straight = context == nullptr && GpiPaintWidget(presentationSpace, &height) != nullptr;
    if ((context == nullptr && !straight) || rectangle == nullptr ||
        (colour != CLR_BACKGROUND && colour != CLR_WHITE && colour != CLR_BLACK)) {
        return FALSE;
    }
    if (straight) {
        GpiMarkUndrawn(presentationSpace); // GTK's paint fills it
        return TRUE;
    }
    // CLR_BACKGROUND is painted white, like CLR_WHITE.
    double level = colour == CLR_BLACK ? 0.0 : 1.0;
    cairo_save(context);
    cairo_set_source_rgb(context, level, level, level);
    // The rectangle counts upwards from the bottom edge, cairo downwards from the top. With a
    // height of 100, yTop 30 and yBottom 10, the fill starts at y = 70 and is 20 high.
    cairo_rectangle(context, rectangle->xLeft, height - rectangle->yTop,
                    rectangle->xRight - rectangle->xLeft, rectangle->yTop - rectangle->yBottom);
    cairo_fill(context);
    cairo_restore(context);
    return TRUE;
}
