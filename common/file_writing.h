// Writing the files that the viewer and keljpeg make (the snapshot's bitmap and JPEG file, the
// testshot): each is created or replaced and cut to what is written, opened write-only for this
// program alone, not inherited by programs it starts, and written front to back.
#pragma once
#include "os2/doscalls.h"

enum class FileWriting { Written, OpenFailed, WriteFailed };

// DosOpen of `fileName` as above; false when it failed, and then nothing was changed.
bool OpenReplacing(PCSZ fileName, HFILE* file);

// One DosWrite of the `length` bytes: true when it returned 0 and took all of them.
bool WriteAll(HFILE file, const void* data, ULONG length);

// Opens the file, has `write` write it (it returns whether everything it wrote went out; it
// stops at the first failure) and closes it: WriteFailed when writing or closing failed.
template <class Write> FileWriting WriteReplacing(PCSZ fileName, Write&& write) {
    HFILE file = 0;
    if (!OpenReplacing(fileName, &file)) {
        return FileWriting::OpenFailed;
    }
    const bool written = write(file);
    return DosClose(file) == NO_ERROR && written ? FileWriting::Written : FileWriting::WriteFailed;
}
