// The encoder's driver: turns a picture in the DisplayBitmap layout (rows of blue-green-red
// pixels, bottom row first, nothing between rows) into a baseline JFIF file, 4:2:2, with the
// fixed quantisation tables and the standard Huffman tables.
#pragma once
#include "jpeg/coder_state.h"
#include "jpeg/encoder/jfif_writer.h"
#include "jpeg/frame_geometry.h"
#include "os2/os2types.h"

// Pictures the encoder takes: 1 to 4096 pixels wide, 1 to 65535 high (what the frame header can
// say), at most LargestFramePixelCount (4096 x 2160) pixels in all, the largest picture a camera
// shows. Why another size is not.
inline constexpr ULONG MaxEncodableWidth = 4096;
inline constexpr ULONG MaxEncodableHeight = 65535;
enum class GeometryFault { None, Empty, TooWide, TooHigh, TooManyPixels };
GeometryFault CheckEncodableGeometry(ULONG width, ULONG height);
bool IsEncodableGeometry(ULONG width, ULONG height);

// Codes the picture into ScanBuffer, MCU by MCU, top row first, as long as the coded data and
// its closing bytes are sure to fit in the first `capacity` bytes. False when they would not;
// ScanBuffer then holds a part of the picture that nobody must write. An MCU that reaches past
// the right or the bottom edge is filled by repeating the last column and the last row.
bool EncodeScan(const BYTE* picture, ULONG width, ULONG height, ULONG capacity);

// Encodes the picture with at most `capacity` bytes of ScanBuffer and writes the file. The file
// is opened only once the picture has been coded in full, so a picture that cannot be coded
// leaves an existing file as it was.
EncodeResult EncodeJpegFile(const BYTE* picture, ULONG width, ULONG height, PCSZ fileName,
                            ULONG capacity = ScanBufferSize);

// The Snapshot command's encoder: EncodeJpegFile, its result left aside (a snapshot reports no
// failure).
void EncodeSnapshot(const BYTE* picture, ULONG width, ULONG height, PCSZ fileName);
