// Shows one message box of the style given (hexadecimal) with the text and caption given, as
// a program's main thread does, and prints the button that ended it.
#include "os2/pmwin.h"
#include <cstdio>
#include <cstdlib>

// A program without strings or menus.
const RESOURCES ProgramResources = {nullptr, 0, nullptr, 0};

int main(int argumentCount, char** arguments) {
    if (argumentCount != 4) {
        std::fprintf(stderr, "usage: message_box_helper STYLE TEXT CAPTION\n");
        return 2;
    }
    HAB anchorBlock = WinInitialize(0);
    if (anchorBlock == NULLHANDLE || WinCreateMsgQueue(anchorBlock, 0) == NULLHANDLE) {
        std::fprintf(stderr, "message_box_helper: no display\n");
        return 1;
    }
    ULONG style = static_cast<ULONG>(std::strtoul(arguments[1], nullptr, 16));
    ULONG button = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, arguments[2], arguments[3], 0, style);
    std::printf("button %u\n", static_cast<unsigned>(button));
    return 0;
}
