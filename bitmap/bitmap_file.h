// The bitmap file that a Snapshot and keljpeg write: a 14-byte file header and the 12-byte OS/2
// 1.x information header, no colour table, then the pixels (24 bits, bottom row first), each row
// brought to a multiple of 4 bytes by zero bytes where 3 x width is not one, as the format asks.
#pragma once
#include "os2/os2types.h"

// The 26-byte header; the file size, width and height are filled in for each file written.
extern BYTE BmpHeaderTemplate[26];

// Bytes of one pixel row in the file: 3 x width, up to the next multiple of 4.
ULONG BitmapFileRowBytes(ULONG width);

// Creates or replaces `fileName` and writes the header and the height rows of width x 3 bytes of
// `picture` (bottom row first, nothing between rows), each with its fill bytes. Returns false when
// the file could not be opened or a write failed.
bool WriteBitmapFile(PCSZ fileName, const BYTE* picture, ULONG width, ULONG height);
