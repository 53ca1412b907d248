// 24-bit bitmaps as cairo image surfaces (RGB24, top row first): filled from bottom-up BGR scan
// lines and drawn onto a window's paint, stretched or compressed with nearest-pel sampling.
#include "os2/pm_internal.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr ULONG BitmapCount = 4;
constexpr HBITMAP FirstBitmap = 0x300;

cairo_surface_t* Bitmaps[BitmapCount];

LONG BitmapIndex(HBITMAP bitmap) {
    ULONG index = bitmap - FirstBitmap;
    return bitmap >= FirstBitmap && index < BitmapCount && Bitmaps[index] != nullptr
               ? static_cast<LONG>(index)
               : -1;
}

// GPI lays every scan line on a 4-byte boundary.
ULONG ScanLineBytes(const BITMAPINFOHEADER& header) {
    return (ULONG{header.cx} * header.cBitCount + 31) / 32 * 4;
}

uint32_t PelOf(const BYTE* source) {
    return uint32_t{source[2]} << 16 | uint32_t{source[1]} << 8 | source[0];
}

// Blue, green, red bytes into RGB24 words (0x00RRGGBB, the top byte unused).
void CopyPels(const BYTE* source, uint32_t* target, LONG from, LONG width) {
    for (LONG x = from; x < width; ++x) {
        target[x] = PelOf(source + 3 * x);
    }
}

#if defined(__x86_64__)
// Four pels a step, each 16-byte read spread into four words; a read at pel x ends in pel
// x + 5, so the last pels of the line go the plain way.
__attribute__((target("ssse3"))) void CopyScanLineSsse3(const BYTE* source, uint32_t* target,
                                                        LONG width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    LONG x = 0;
    for (; x + 6 <= width; x += 4) {
        __m128i pels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm_shuffle_epi8(pels, spread));
    }
    CopyPels(source, target, x, width);
}

void CopyScanLinePlain(const BYTE* source, uint32_t* target, LONG width) {
    CopyPels(source, target, 0, width);
}

// The copy of every paint: SSSE3 where the processor has it (nearly every x86-64 one).
void (*const CopyScanLine)(const BYTE*, uint32_t*, LONG) = __builtin_cpu_supports("ssse3")
                                                               ? CopyScanLineSsse3
                                                               : CopyScanLinePlain;
#else
void CopyScanLine(const BYTE* source, uint32_t* target, LONG width) {
    CopyPels(source, target, 0, width);
}
#endif

} // namespace

cairo_surface_t* GpiBitmapSurface(HBITMAP bitmap) {
    LONG index = BitmapIndex(bitmap);
    return index >= 0 ? Bitmaps[index] : nullptr;
}

HBITMAP GpiCreateBitmap(HPS, const BITMAPINFOHEADER* header, ULONG, const BYTE*,
                        const BITMAPINFOHEADER*) {
    if (header == nullptr || header->cx == 0 || header->cy == 0 || header->cBitCount != 24 ||
        header->cPlanes != 1) {
        return GPI_ERROR;
    }
    for (ULONG index = 0; index < BitmapCount; ++index) {
        if (Bitmaps[index] == nullptr) {
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, header->cx, header->cy);
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(surface);
                return GPI_ERROR;
            }
            Bitmaps[index] = surface;
            return FirstBitmap + index;
        }
    }
    return GPI_ERROR;
}

BOOL GpiDeleteBitmap(HBITMAP bitmap) {
    LONG index = BitmapIndex(bitmap);
    if (index < 0) {
        return FALSE;
    }
    cairo_surface_destroy(Bitmaps[index]);
    Bitmaps[index] = nullptr;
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
    header->cBitCount = 24;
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
        CopyScanLine(source, target, width);
    }
    cairo_surface_mark_dirty(surface);
    return std::max(end - start, LONG{0});
}

LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG) {
    LONG targetHeight;
    cairo_t* context = GpiPaintContext(target, &targetHeight);
    cairo_surface_t* surface = GpiBitmapSurface(GpiSelectedBitmap(source));
    if (context == nullptr || surface == nullptr || count != 4 || points == nullptr ||
        rop != ROP_SRCCOPY) {
        return GPI_ERROR;
    }
    LONG targetWidth = points[1].x - points[0].x, targetRows = points[1].y - points[0].y;
    LONG sourceWidth = points[3].x - points[2].x, sourceRows = points[3].y - points[2].y;
    if (targetWidth <= 0 || targetRows <= 0 || sourceWidth <= 0 || sourceRows <= 0) {
        return GPI_OK;
    }
    LONG sourceTop = cairo_image_surface_get_height(surface) - points[3].y;
    cairo_save(context);
    cairo_rectangle(context, points[0].x, targetHeight - points[1].y, targetWidth, targetRows);
    cairo_clip(context);
    cairo_translate(context, points[0].x, targetHeight - points[1].y);
    cairo_scale(context, static_cast<double>(targetWidth) / sourceWidth,
                static_cast<double>(targetRows) / sourceRows);
    cairo_set_source_surface(context, surface, -points[2].x, -sourceTop);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_NEAREST);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_restore(context);
    return GPI_OK;
}
