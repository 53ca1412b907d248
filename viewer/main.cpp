// kelvano, the camera viewer: the process entry and the main thread from start to end. The
// main thread reads the options, makes the hidden frame window, starts the frame receiver and
// serves the window until WM_QUIT; at the end it posts the camera server's stop signal when it
// was fed on standard input and data arrived. The exit code is always 0.
#include "common/camera_protocol.h"
#include "common/standard_options.h"
#include "os2/doscalls.h"
#include "viewer/display_window.h"
#include "viewer/frame_receiver.h"
#include "viewer/help_text.h"
#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char ClientClassName[] = "KELVANO - Client Window";
// Title bar, system menu, menu, size border, minimise and maximise buttons, dialog border,
// shell position, task list, no byte alignment.
constexpr ULONG FrameCreateFlags = 0x1D3F;
// The receiver runs the decoder, the snapshot files and waits on window calls; Linux gives a
// thread this much by default.
constexpr ULONG ReceiverStackSize = 8 * 1024 * 1024;

// The command line after the program name, as one text.
char ArgumentText[32768];

// The arguments joined by single blanks, as much as the text holds.
void JoinArguments(int count, char** arguments) {
    size_t length = 0;
    for (int index = 1; index < count; ++index) {
        size_t room = sizeof ArgumentText - 1 - length;
        size_t part = std::min(std::strlen(arguments[index]), room);
        std::memcpy(ArgumentText + length, arguments[index], part);
        length += part;
        if (index + 1 < count && length < sizeof ArgumentText - 1) {
            ArgumentText[length++] = ' ';
        }
    }
    ArgumentText[length] = '\0';
}

// A letter below "n" gives the "h" title, "n" its own, a letter above "n" the "s" title.
ULONG TitleStringOf(char mode) {
    return mode < 'n' ? HttpTitleString : mode == 'n' ? PipeTitleString : StandardInputTitleString;
}

void RunMessageLoop() {
    QMSG message;
    while (WinGetMsg(MainAnchorBlock, &message, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(MainAnchorBlock, &message);
    }
}

void RunFrameWindow() {
    if (!WinRegisterClass(MainAnchorBlock, ClientClassName, ClientWindowProc, 0, 0)) {
        return;
    }
    ULONG flags = FrameCreateFlags;
    FrameWindow = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, ClientClassName, WindowTitle, 0,
                                     NULLHANDLE, MenuResource, &ClientWindow);
    if (FrameWindow == NULLHANDLE) {
        return;
    }
    TID receiver;
    DosCreateThread(&receiver, FrameReceiverThread, 0, CREATE_READY | STACK_COMMITTED,
                    ReceiverStackSize);
    RunMessageLoop();
    WinDestroyWindow(FrameWindow);
}

void RunViewer() {
    MainAnchorBlock = WinInitialize(0);
    if (MainAnchorBlock == NULLHANDLE) {
        return;
    }
    if (WinLoadString(MainAnchorBlock, NULLHANDLE, TitleStringOf(SourceMode), sizeof WindowTitle,
                      WindowTitle) != 0) {
        MainQueue = WinCreateMsgQueue(MainAnchorBlock, 0);
        if (MainQueue != NULLHANDLE) {
            RunFrameWindow();
            WinDestroyMsgQueue(MainQueue);
        }
    }
    WinTerminate(MainAnchorBlock);
}

// Tells the camera server that started the viewer that it has ended; results do not matter.
void PostStopSignal() {
    if (SourceMode != 's' || DataSeenFlag != '1') {
        return;
    }
    HEV signal = 0;
    DosOpenEventSem(StopSignalName, &signal);
    DosPostEventSem(signal);
    DosCloseEventSem(signal);
}

} // namespace

int main(int count, char** arguments) {
    if (AnswerStandardOption(count, arguments, "kelvano", ViewerHelpText)) {
        return 0;
    }
    JoinArguments(count, arguments);
    ScanViewerOptions(ArgumentText);
    RunViewer();
    PostStopSignal();
    DosExit(EXIT_PROCESS, 0);
}
