// 24-bit bitmaps as cairo image surfaces (RGB24, top row first): filled from bottom-up BGR scan
// lines and drawn onto a window's paint, stretched or compressed with nearest-pel sampling. Where
// the X server can share a bitmap's pixels (gpi_screen_image.cpp), the surface lies on them, and
// a blit at the bitmap's own size onto a paint straight onto the window is one put of them. A
// 32-bit bitmap lies on pels of the program's own that the X server shares (GpiAllocSharedPels):
// drawn as they are, with nothing copied in.
#include "os2/pm_internal.h"

#include <algorithm>

#include "common/pel_words.h"

namespace {

constexpr ULONG BitmapCount = 4;
constexpr HBITMAP FirstBitmap = 0x300;

cairo_surface_t* Bitmaps[BitmapCount];
ScreenImage* SharedPixels[BitmapCount];
USHORT BitCounts[BitmapCount]; // 24, or 32 for a bitmap on shared pels

LONG BitmapIndex(HBITMAP bitmap) {
    ULONG index = bitmap - FirstBitmap;
    return bitmap >= FirstBitmap && index < BitmapCount && Bitmaps[index] != nullptr
               ? static_cast<LONG>(index)
               : -1;
}

LONG FreeBitmapIndex() {
    for (ULONG index = 0; index < BitmapCount; ++index) {
        if (Bitmaps[index] == nullptr) {
            return static_cast<LONG>(index);
        }
    }
    return -1;
}

// The bitmap of a new surface and the shared pixels under it, if any.
HBITMAP KeepBitmap(LONG index, cairo_surface_t* surface, ScreenImage* shared, USHORT bitCount) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        GpiDestroyScreenImage(shared);
        return GPI_ERROR;
    }
    Bitmaps[index] = surface;
    SharedPixels[index] = shared;
    BitCounts[index] = bitCount;
    return FirstBitmap + static_cast<ULONG>(index);
}

// A surface on pixels that the X server shares where it can (main thread only), else one of
// cairo's own.
cairo_surface_t* NewSurface(int width, int height, ScreenImage** shared) {
    *shared = PmOnMainThread() ? GpiCreateScreenImage(width, height) : nullptr;
    if (*shared == nullptr) {
        return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    return cairo_image_surface_create_for_data(GpiScreenImagePixels(*shared), CAIRO_FORMAT_RGB24,
                                               width, height, width * 4);
}

// The source and target rectangles of a blit in top-down coordinates.
struct BlitRectangles {
    cairo_rectangle_int_t source, target;
};

bool Inside(const cairo_rectangle_int_t& part, int width, int height) {
    return part.x >= 0 && part.y >= 0 && part.x + part.width <= width &&
           part.y + part.height <= height;
}

// The shared pixels of a blit that neither stretches nor reaches outside the bitmap, else null.
ScreenImage* UnscaledSharedSource(HBITMAP bitmap, const BlitRectangles& blit) {
    LONG index = BitmapIndex(bitmap);
    const cairo_rectangle_int_t &source = blit.source, &onto = blit.target;
    if (index < 0 || SharedPixels[index] == nullptr || source.width != onto.width ||
        source.height != onto.height ||
        !Inside(source, cairo_image_surface_get_width(Bitmaps[index]),
                cairo_image_surface_get_height(Bitmaps[index]))) {
        return nullptr;
    }
    cairo_surface_flush(Bitmaps[index]);
    return SharedPixels[index];
}

// Straight onto the window when the blit neither stretches nor reaches outside the bitmap or
// the window.
bool PutUnscaled(HPS target, HBITMAP bitmap, const BlitRectangles& blit) {
    LONG height;
    GtkWidget* widget = GpiPaintWidget(target, &height);
    const cairo_rectangle_int_t& onto = blit.target;
    if (widget == nullptr || !Inside(onto, gtk_widget_get_allocated_width(widget), height)) {
        return false;
    }
    ScreenImage* shared = UnscaledSharedSource(bitmap, blit);
    return shared != nullptr && GpiPutScreenImage(shared, widget, blit.source, onto.x, onto.y);
}

// A paint through GTK at the bitmap's own size puts the shared pixels onto GTK's buffer too:
// drawn by cairo, they would first be copied into a shared segment of cairo's own as large as
// the picture, which it then keeps.
bool PutUnscaledOnPaint(cairo_t* context, HBITMAP bitmap, const BlitRectangles& blit) {
    ScreenImage* shared = UnscaledSharedSource(bitmap, blit);
    return shared != nullptr &&
           GpiPutScreenImageOnPaint(shared, context, blit.source, blit.target.x, blit.target.y);
}

void PaintScaled(cairo_t* context, cairo_surface_t* surface, const BlitRectangles& blit) {
    const cairo_rectangle_int_t &source = blit.source, &target = blit.target;
    cairo_save(context);
    cairo_rectangle(context, target.x, target.y, target.width, target.height);
    cairo_clip(context);
    cairo_translate(context, target.x, target.y);
    cairo_scale(context, static_cast<double>(target.width) / source.width,
                static_cast<double>(target.height) / source.height);
    cairo_set_source_surface(context, surface, -source.x, -source.y);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_NEAREST);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_restore(context);
}

// GPI lays every scan line on a 4-byte boundary.
ULONG ScanLineBytes(const BITMAPINFOHEADER& header) {
    return (ULONG{header.cx} * header.cBitCount + 31) / 32 * 4;
}

} // namespace

cairo_surface_t* GpiBitmapSurface(HBITMAP bitmap) {
    LONG index = BitmapIndex(bitmap);
    return index >= 0 ? Bitmaps[index] : nullptr;
}

HBITMAP GpiCreateBitmap(HPS, const BITMAPINFOHEADER* header, ULONG, const BYTE*,
                        const BITMAPINFOHEADER*) {
    LONG index = FreeBitmapIndex();
    if (header == nullptr || header->cx == 0 || header->cy == 0 || header->cBitCount != 24 ||
        header->cPlanes != 1 || index < 0) {
        return GPI_ERROR;
    }
    ScreenImage* shared;
    cairo_surface_t* surface = NewSurface(header->cx, header->cy, &shared);
    return KeepBitmap(index, surface, shared, 24);
}

HBITMAP GpiCreateSharedBitmap(HPS, const BITMAPINFOHEADER* header, BYTE* pels) {
    LONG index = FreeBitmapIndex();
    if (header == nullptr || header->cx == 0 || header->cy == 0 || header->cBitCount != 32 ||
        header->cPlanes != 1 || pels == nullptr || index < 0 || !PmOnMainThread()) {
        return GPI_ERROR;
    }
    ScreenImage* shared = GpiCreateScreenImageOn(pels, header->cx, header->cy);
    if (shared == nullptr) {
        return GPI_ERROR;
    }
    return KeepBitmap(index,
                      cairo_image_surface_create_for_data(pels, CAIRO_FORMAT_RGB24, header->cx,
                                                          header->cy, header->cx * 4),
                      shared, 32);
}

BOOL GpiDeleteBitmap(HBITMAP bitmap) {
    LONG index = BitmapIndex(bitmap);
    if (index < 0) {
        return FALSE;
    }
    cairo_surface_destroy(Bitmaps[index]);
    GpiDestroyScreenImage(SharedPixels[index]);
    Bitmaps[index] = nullptr;
    SharedPixels[index] = nullptr;
    return TRUE;
}

BOOL GpiQueryBitmapParameters(HBITMAP bitmap, BITMAPINFOHEADER* header) {
    cairo_surface_t* surface = GpiBitmapSurface(bitmap);
    if (surface == nullptr || header == nullptr) {
        return FALSE;
    }
    header->cx = static_cast<USHORT>(cairo_image_surface_get_width(surface));
    header->cy = static_cast<USHORT>(cairo_image_surface_get_height(surface));
    header->cPlanes = 1;
    header->cBitCount = BitCounts[BitmapIndex(bitmap)];
    return TRUE;
}

LONG GpiSetBitmapBits(HPS presentationSpace, LONG start, LONG count, const BYTE* bits,
                      const BITMAPINFOHEADER* header) {
    cairo_surface_t* surface = GpiBitmapSurface(GpiSelectedBitmap(presentationSpace));
    if (surface == nullptr || bits == nullptr || header == nullptr || header->cBitCount != 24 ||
        start < 0 || count < 0) {
        return GPI_ALTERROR;
    }
    LONG width = std::min<LONG>(header->cx, cairo_image_surface_get_width(surface));
    LONG height = cairo_image_surface_get_height(surface);
    LONG end = std::min(start + std::min(count, height), height);
    cairo_surface_flush(surface);
    BYTE* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (LONG line = start; line < end; ++line) {
        const BYTE* source = bits + static_cast<size_t>(line - start) * ScanLineBytes(*header);
        auto* target = reinterpret_cast<uint32_t*>(pixels + (height - 1 - line) * stride);
        SpreadPelsIntoWords(source, target, width);
    }
    FinishPelWords();
    cairo_surface_mark_dirty(surface);
    return std::max(end - start, LONG{0});
}

LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG) {
    LONG targetHeight;
    cairo_t* context = GpiPaintContext(target, &targetHeight);
    bool straight = context == nullptr && GpiPaintWidget(target, &targetHeight) != nullptr;
    HBITMAP bitmap = GpiSelectedBitmap(source);
    cairo_surface_t* surface = GpiBitmapSurface(bitmap);
    if ((context == nullptr && !straight) || surface == nullptr || count != 4 ||
        points == nullptr || rop != ROP_SRCCOPY) {
        return GPI_ERROR;
    }
    LONG targetWidth = points[1].x - points[0].x, targetRows = points[1].y - points[0].y;
    LONG sourceWidth = points[3].x - points[2].x, sourceRows = points[3].y - points[2].y;
    if (targetWidth <= 0 || targetRows <= 0 || sourceWidth <= 0 || sourceRows <= 0) {
        return GPI_OK;
    }
    LONG sourceTop = cairo_image_surface_get_height(surface) - points[3].y;
    BlitRectangles blit{{points[2].x, sourceTop, sourceWidth, sourceRows},
                        {points[0].x, targetHeight - points[1].y, targetWidth, targetRows}};
    if (context != nullptr) {
        if (!PutUnscaledOnPaint(context, bitmap, blit)) {
            PaintScaled(context, surface, blit);
        }
    } else if (!PutUnscaled(target, bitmap, blit)) {
        GpiMarkUndrawn(target);
    }
    return GPI_OK;
}
