// The encoder's JFIF file writer: the fixed header with the picture size filled in, the coded
// data that ScanBuffer holds, and the end-of-image marker.
#pragma once
#include "os2/os2types.h"

inline constexpr ULONG JpegHeaderSize = 639;
// SOI, APP0 (JFIF), COM, the two DQT, SOF0, the four DHT and SOS. The SOF0 size fields (height
// at 179, width at 181, big-endian) hold the last size written; 480 x 640 at first.
extern BYTE JpegHeaderTemplate[JpegHeaderSize];

enum class EncodeResult {
    Written,
    UnsupportedGeometry,
    CodedDataTooLarge,
    OpenFailed,
    WriteFailed
};

// Creates or replaces the file and writes the header, the coded data of ScanBuffer (with its last
// byte completed) and FF D9. A file that cannot be opened is left as it was; one whose writing
// fails is closed at once.
EncodeResult WriteJpegFile(PCSZ fileName, ULONG width, ULONG height);
