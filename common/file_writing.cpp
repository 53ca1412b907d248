/*
 * Reduces DosOpen and DosWrite to success or failure; WriteReplacing opens through the one, and
 * its callback can write through the other.
 */
#include "common/file_writing.h"

bool OpenReplacing(PCSZ fileName, HFILE* file) {
    ULONG action = 0;
    return DosOpen(fileName, file, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                   OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT |
                       OPEN_FLAGS_SEQUENTIAL,
                   nullptr) == NO_ERROR;
}

bool WriteAll(HFILE file, const void* data, ULONG length) {
    ULONG transferCount = 0;
    // A short write can still return NO_ERROR, so the count is compared too.
    return DosWrite(file, data, length, &transferCount) == NO_ERROR && transferCount == length;
}
