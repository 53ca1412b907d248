#include "viewer/bitmap_file.h"

#include "os2/doscalls.h"

namespace {

constexpr ULONG HeaderSize = 26;

void PutLittleEndian(BYTE* field, ULONG value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        field[i] = static_cast<BYTE>(value >> (8 * i));
    }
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

bool WriteBitmapFile(PCSZ fileName, const BYTE* picture, ULONG width, ULONG height) {
    HFILE file = 0;
    ULONG action = 0;
    // Create or replace; write only, deny others, not inherited, written sequentially.
    if (DosOpen(fileName, &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT |
                    OPEN_FLAGS_SEQUENTIAL,
                nullptr) != NO_ERROR) {
        return false;
    }
    const ULONG pixelBytes = 3 * width * height;
    PutLittleEndian(BmpHeaderTemplate + 2, HeaderSize + pixelBytes, 4);
    PutLittleEndian(BmpHeaderTemplate + 18, width, 2);
    PutLittleEndian(BmpHeaderTemplate + 20, height, 2);
    ULONG transferCount = 0;
    bool written = DosWrite(file, BmpHeaderTemplate, HeaderSize, &transferCount) == NO_ERROR &&
                   transferCount == HeaderSize;
    if (written) {
        written = DosWrite(file, picture, pixelBytes, &transferCount) == NO_ERROR &&
                  transferCount == pixelBytes;
    }
    return DosClose(file) == NO_ERROR && written;
}
