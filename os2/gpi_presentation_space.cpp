// Device contexts and presentation spaces: memory ones that hold a selected bitmap, and the
// one of a window's paint, which draws on the cairo context of GTK's draw.
#include "os2/pm_internal.h"

namespace {

constexpr ULONG DeviceContextCount = 4;
constexpr ULONG SpaceCount = 8;
constexpr HDC FirstDeviceContext = 0x400;
constexpr HPS FirstSpace = 0x200;

struct PresentationSpace {
    bool used;
    bool memory;
    HBITMAP bitmap;   // memory: the selected bitmap
    cairo_t* context; // paint: the draw's context and the window's height
    LONG height;
};

bool DeviceContextUsed[DeviceContextCount];
PresentationSpace Spaces[SpaceCount];

PresentationSpace* FindSpace(HPS space) {
    ULONG index = space - FirstSpace;
    return space >= FirstSpace && index < SpaceCount && Spaces[index].used ? &Spaces[index]
                                                                           : nullptr;
}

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

LONG DevCloseDC(HDC deviceContext) {
    ULONG index = deviceContext - FirstDeviceContext;
    if (deviceContext < FirstDeviceContext || index >= DeviceContextCount ||
        !DeviceContextUsed[index]) {
        return DEV_ERROR;
    }
    DeviceContextUsed[index] = false;
    return DEV_OK;
}

HPS GpiCreatePS(HAB anchorBlock, HDC deviceContext, const SIZEL*, ULONG) {
    ULONG index = deviceContext - FirstDeviceContext;
    if (anchorBlock == NULLHANDLE || deviceContext < FirstDeviceContext ||
        index >= DeviceContextCount || !DeviceContextUsed[index]) {
        return NULLHANDLE;
    }
    return NewSpace(PresentationSpace{false, true, NULLHANDLE, nullptr, 0});
}

BOOL GpiDestroyPS(HPS presentationSpace) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || !space->memory) {
        return FALSE;
    }
    space->used = false;
    return TRUE;
}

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

HBITMAP GpiSelectedBitmap(HPS presentationSpace) {
    PresentationSpace* space = FindSpace(presentationSpace);
    return space != nullptr && space->memory ? space->bitmap : NULLHANDLE;
}

HPS GpiOpenPaintPS(cairo_t* context, LONG height) {
    return NewSpace(PresentationSpace{false, false, NULLHANDLE, context, height});
}

void GpiClosePaintPS(HPS presentationSpace) {
    if (PresentationSpace* space = FindSpace(presentationSpace)) {
        space->used = false;
    }
}

cairo_t* GpiPaintContext(HPS presentationSpace, LONG* height) {
    PresentationSpace* space = FindSpace(presentationSpace);
    if (space == nullptr || space->memory) {
        return nullptr;
    }
    *height = space->height;
    return space->context;
}

BOOL WinFillRect(HPS presentationSpace, const RECTL* rectangle, LONG colour) {
    LONG height;
    cairo_t* context = GpiPaintContext(presentationSpace, &height);
    if (context == nullptr || rectangle == nullptr ||
        (colour != CLR_BACKGROUND && colour != CLR_WHITE && colour != CLR_BLACK)) {
        return FALSE;
    }
    double level = colour == CLR_BLACK ? 0.0 : 1.0;
    cairo_save(context);
    cairo_set_source_rgb(context, level, level, level);
    cairo_rectangle(context, rectangle->xLeft, height - rectangle->yTop,
                    rectangle->xRight - rectangle->xLeft, rectangle->yTop - rectangle->yBottom);
    cairo_fill(context);
    cairo_restore(context);
    return TRUE;
}
