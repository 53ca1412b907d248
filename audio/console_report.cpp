#include "audio/console_report.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "os2/doscalls.h"
#include "os2/mmpm.h"

namespace {

// On OS/2 the system stops every other thread before the exit list runs; here the player's
// thread may still be in a call when a signal ends the process, so its lines are held back.
// The lock also keeps the three text buffers to one line at a time.
std::mutex ConsoleLock;
bool ConsoleClaimed = false;
thread_local bool ConsoleOwner = false;

char LineText[128];
char HexText[] = "[????????]\r\n";
char MciErrorText[128];

// Called with ConsoleLock held.
bool MayWrite() {
    return !ConsoleClaimed || ConsoleOwner;
}

// Ends the zero-terminated text in `buffer` with CR LF in place of its zero and writes it.
void WriteWithLineEnd(char* buffer, size_t length) {
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    ULONG written = 0;
    DosWrite(1, buffer, static_cast<ULONG>(length + 2), &written);
}

} // namespace

void PrintLine(const char* text) {
    std::lock_guard<std::mutex> lock(ConsoleLock);
    if (MayWrite()) {
        size_t length = std::min(std::strlen(text), sizeof LineText - 2);
        std::memcpy(LineText, text, length);
        WriteWithLineEnd(LineText, length);
    }
}

void ClaimConsole() {
    std::lock_guard<std::mutex> lock(ConsoleLock);
    ConsoleClaimed = true;
    ConsoleOwner = true;
}

APIRET ReportOsError(APIRET code) {
    std::lock_guard<std::mutex> lock(ConsoleLock);
    if (code != NO_ERROR && MayWrite()) {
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
    std::lock_guard<std::mutex> lock(ConsoleLock);
    if (value != MCIERR_SUCCESS && MayWrite()) {
        mciGetErrorString(value, MciErrorText, 127);
        WriteWithLineEnd(MciErrorText, std::strlen(MciErrorText));
    }
}
