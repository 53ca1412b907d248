// The bitmap file a Snapshot writes: a 14-byte file header and the 12-byte OS/2 1.x information
// header, no colour table, then the pixels as they are (24 bits, bottom row first, no padding).
#pragma once
#include "os2/os2types.h"

// The 26-byte header; the file size, width and height are filled in for each file written.
extern BYTE BmpHeaderTemplate[26];

// Creates or replaces `fileName` and writes the header and width x height x 3 bytes of
// `picture`. Returns false when the file could not be opened or a write failed.
bool WriteBitmapFile(PCSZ fileName, const BYTE* picture, ULONG width, ULONG height);
