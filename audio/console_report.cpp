#include "audio/console_report.h"

#include <algorithm>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/mmpm.h"

namespace {

// Two threads print: the player's own and, at the end, the one that runs the exit list. Each
// has its own text buffers, so a line that the player's thread was putting together when the
// exit list began (its thread then stops at the write) cannot spoil one of the exit list's.
thread_local char LineText[128];
thread_local char HexText[] = "[????????]\r\n";
thread_local char MciErrorText[128];

// Ends the zero-terminated text in `buffer` with CR LF in place of its zero and writes it.
void WriteWithLineEnd(char* buffer, size_t length) {
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    ULONG written = 0;
    DosWrite(1, buffer, static_cast<ULONG>(length + 2), &written);
}

} // namespace

void PrintLine(const char* text) {
    size_t length = std::min(std::strlen(text), sizeof LineText - 2);
    std::memcpy(LineText, text, length);
    WriteWithLineEnd(LineText, length);
}

APIRET ReportOsError(APIRET code) {
    if (code != NO_ERROR) {
        static const char digits[] = "0123456789ABCDEF";
        for (int place = 0; place < 8; ++place) {
            HexText[1 + place] = digits[(code >> (28 - 4 * place)) & 0xF];
        }
        ULONG written = 0;
        DosWrite(1, HexText, sizeof HexText - 1, &written);
    }
    return code;
}

void ReportMciError(ULONG value) {
    if (value != MCIERR_SUCCESS) {
        mciGetErrorString(value, MciErrorText, 127);
        WriteWithLineEnd(MciErrorText, std::strlen(MciErrorText));
    }
}
