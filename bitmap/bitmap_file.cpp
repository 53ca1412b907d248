#include "bitmap/bitmap_file.h"

#include <cstring>

#include "common/file_writing.h"

namespace {

constexpr ULONG HeaderSize = 26;
// A row that needs fill bytes goes out through this buffer; the pictures are at most 4096 pels
// wide.
constexpr ULONG MaxFileRowBytes = 4096 * 3;
BYTE FileRow[MaxFileRowBytes];

void PutLittleEndian(BYTE* field, ULONG value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        field[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

// Rows that are already a multiple of 4 bytes go out in one write, as they lie in the picture;
// the others one by one, each with its fill bytes.
bool WritePixels(HFILE file, const BYTE* picture, ULONG width, ULONG height) {
    const ULONG rowBytes = 3 * width;
    const ULONG fileRowBytes = BitmapFileRowBytes(width);
    if (fileRowBytes == rowBytes) {
        return WriteAll(file, picture, rowBytes * height);
    }
    if (fileRowBytes > MaxFileRowBytes) {
        return false;
    }
    std::memset(FileRow + rowBytes, 0, fileRowBytes - rowBytes);
    for (ULONG row = 0; row < height; ++row) {
        std::memcpy(FileRow, picture + row * rowBytes, rowBytes);
        if (!WriteAll(file, FileRow, fileRowBytes)) {
            return false;
        }
    }
    return true;
}

} // namespace

BYTE BmpHeaderTemplate[26] = {
    'B', 'M', 0,  0, 0, 0, // file type, file size (filled in)
    0,   0,   0,  0,       // reserved
    26,  0,   0,  0,       // offset of the pixel data
    12,  0,   0,  0,       // size of the information header
    0,   0,   0,  0,       // width and height in pels (filled in)
    1,   0,   24, 0,       // colour planes, bits per pel
};

ULONG BitmapFileRowBytes(ULONG width) {
    return (3 * width + 3) / 4 * 4;
}

bool WriteBitmapFile(PCSZ fileName, const BYTE* picture, ULONG width, ULONG height) {
    const FileWriting result = WriteReplacing(fileName, [&](HFILE file) {
        PutLittleEndian(BmpHeaderTemplate + 2, HeaderSize + BitmapFileRowBytes(width) * height, 4);
        PutLittleEndian(BmpHeaderTemplate + 18, width, 2);
        PutLittleEndian(BmpHeaderTemplate + 20, height, 2);
        return WriteAll(file, BmpHeaderTemplate, HeaderSize) &&
               WritePixels(file, picture, width, height);
    });
    return result == FileWriting::Written;
}
