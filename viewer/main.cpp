// kelvano, the camera viewer: the process entry and the main thread from start to end. The
// main thread reads the options, makes the hidden frame window, starts the frame receiver and
// serves the window until WM_QUIT; at the end it posts the camera server's stop signal when it
// was fed on standard input and data arrived. The exit code is always 0.
#include "common/camera_protocol.h"
#include "common/standard_options.h"
#include "media/rtsp_camera.h"
#include "net/http_stream.h"
#include "os2/doscalls.h"
#include "viewer/camera_url.h"
#include "viewer/display_window.h"
#include "viewer/help_text.h"
#include "viewer/receiver_thread.h"
#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char ClientClassName[] = "KELVANO - Client Window";
// Title bar, system menu, menu, size border, minimise and maximise buttons, dialog border,
// shell position, task list, no byte alignment.
constexpr ULONG FrameCreateFlags = 0x1D3F;
// The receiver runs the decoder, the snapshot files and waits on window calls; Linux gives a
// thread this much by default.
constexpr ULONG ReceiverStackSize = 8 * 1024 * 1024;

// A letter below "n" gives the "h" title, "n" its own, a letter above "n" the "s" title.
ULONG TitleStringOf(char mode) {
    return mode < 'n' ? HttpTitleString : mode == 'n' ? PipeTitleString : StandardInputTitleString;
}

// Behind the "/h video" of a camera URL, its host, port and path: two cameras' windows are
// told apart, and no credentials are shown.
void AddCameraPlace() {
    if (!CameraUrlOption.given || SourceMode != 'h') {
        return;
    }
    size_t length = std::strlen(WindowTitle);
    size_t room = sizeof WindowTitle - 1 - length;
    size_t place = std::min(std::strlen(CameraUrlOption.place) + 1, room);
    WindowTitle[length] = ' ';
    std::memcpy(WindowTitle + length + 1, CameraUrlOption.place, place - 1);
    WindowTitle[length + place] = '\0';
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
        AddCameraPlace();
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
    char libraries[160];
    std::snprintf(libraries, sizeof libraries, "%s, %s", HttpLibraryVersion(),
                  MediaLibraryVersions());
    if (AnswerStandardOption(count, arguments, "kelvano", ViewerHelpText, libraries)) {
        return 0;
    }
    ScanCommandLine(count, arguments);
    // What other users may read of the process's arguments no longer holds the password.
    for (int index = 1; index < count; ++index) {
        HideUrlSecrets(arguments[index]);
    }
    RunViewer();
    PostStopSignal();
    DosExit(EXIT_PROCESS, 0);
}
