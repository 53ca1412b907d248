/*
 * Loads the error text into the shared MessageText through the receiver's anchor block, then waits
 * in a message box until it is closed.
 */
#include "viewer/socket_error_box.h"

#include "os2/pmwin.h"
#include "viewer/resources.h"
#include "viewer/viewer_state.h"

namespace {

constexpr ULONG ErrorBoxStyle = MB_CANCEL | MB_ERROR | MB_MOVEABLE;

} // namespace

void ShowSocketError() {
    WinLoadString(ReceiverAnchorBlock, NULLHANDLE, SocketErrorString, sizeof MessageText,
                  MessageText);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MessageText, WindowTitle, 0, ErrorBoxStyle);
}
