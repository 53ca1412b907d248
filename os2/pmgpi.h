// The Graphics Programming Interface (PMGPI) for the viewer's painting: a memory device
// context and presentation space holding 24-bit bitmaps, filled from the program's pixels and
// drawn, stretched or compressed, onto a window's paint.
//
// A presentation space and the bitmap selected into it are used by one thread at a time; the
// caller serialises their use (as Presentation Manager requires).
#pragma once
#include "os2/pmwin.h"

using HDC = LHANDLE;
using HBITMAP = LHANDLE;

struct SIZEL {
    LONG cx;
    LONG cy;
};

// The 12-byte bitmap information header (cbFix 12). With 24 bits a pel no colour table
// follows it. Each scan line is a whole number of 4-byte words; the bottom line comes first.
struct BITMAPINFOHEADER {
    ULONG cbFix;
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
};
static_assert(sizeof(BITMAPINFOHEADER) == 12);

inline constexpr LONG OD_MEMORY = 8;
inline constexpr ULONG PU_PELS = 0x0008;
inline constexpr ULONG GPIT_MICRO = 0x1000;
inline constexpr ULONG GPIA_ASSOC = 0x4000;
inline constexpr LONG ROP_SRCCOPY = 0x00CC;
inline constexpr ULONG BBO_IGNORE = 2;
inline constexpr LONG GPI_ERROR = 0;
inline constexpr LONG GPI_OK = 1;
inline constexpr LONG GPI_ALTERROR = -1;
inline constexpr HBITMAP HBM_ERROR = 0xFFFFFFFF;
inline constexpr LONG DEV_OK = 1;
inline constexpr LONG DEV_ERROR = 0;

// A memory device context ("*" token, no data); `compatible` NULLHANDLE: like the screen.
HDC DevOpenDC(HAB anchorBlock, LONG type, PCSZ token, LONG count, const void* data, HDC compatible);
LONG DevCloseDC(HDC deviceContext);
HPS GpiCreatePS(HAB anchorBlock, HDC deviceContext, const SIZEL* size, ULONG options);
BOOL GpiDestroyPS(HPS presentationSpace);

// A new 24-bit bitmap of the header's size, content undefined until set.
HBITMAP GpiCreateBitmap(HPS presentationSpace, const BITMAPINFOHEADER* header, ULONG options,
                        const BYTE* initialBits, const BITMAPINFOHEADER* info);
// Selects the bitmap into a memory presentation space; gives the one selected before.
HBITMAP GpiSetBitmap(HPS presentationSpace, HBITMAP bitmap);
BOOL GpiDeleteBitmap(HBITMAP bitmap);
// Fills cx, cy, cPlanes and cBitCount of `header` from the bitmap.
BOOL GpiQueryBitmapParameters(HBITMAP bitmap, BITMAPINFOHEADER* header);
// Copies `count` scan lines, from line `start` (0 the bottom), of `header`'s layout from
// `bits` into the selected bitmap, as far as they fit it; gives the number of lines copied.
LONG GpiSetBitmapBits(HPS presentationSpace, LONG start, LONG count, const BYTE* bits,
                      const BITMAPINFOHEADER* header);
// With four points: target lower left and upper right, then source lower left and upper
// right. The source rectangle of the memory presentation space's bitmap is drawn over the
// target rectangle of a window's paint with nearest-pel sampling.
LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG options);

// Beyond PMGPI, for pictures painted as they are, with no copy: `bytes` of memory that the
// display shares (X shared memory; its pages mapped when first touched), kept until the program
// ends; null where the display shares none (Wayland, a remote X server, no shared memory).
// Main thread; two such stores at most.
BYTE* GpiAllocSharedPels(ULONG bytes);
// A bitmap lying on `pels` (inside a store of GpiAllocSharedPels) of the header's size, its
// cBitCount 32: each pel four bytes, blue, green, red and one unused, the TOP scan line first,
// cx x 4 bytes apart. A blit shows what the pels hold at that time; deleting the bitmap leaves
// them. GPI_ERROR where the store does not hold the picture or the display cannot show it so.
// Main thread.
HBITMAP GpiCreateSharedBitmap(HPS presentationSpace, const BITMAPINFOHEADER* header, BYTE* pels);
