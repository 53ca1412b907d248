// The frame sources. Mode "h" sends a well-formed HTTP request (with the Host field that
// HTTP/1.1 servers require) and skips the response header; the pipe and standard input carry
// the frames alone.
#include "viewer/frame_source.h"

#include "common/camera_protocol.h"
#include "os2/doscalls.h"
#include "os2/sockets.h"
#include "viewer/frame_receiver.h"
#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <cstdio>

namespace {

constexpr ULONG RetryPause = 20;
constexpr ULONG ResponseHeaderFirstRead = 67;
constexpr ULONG VideoPipeOpenMode =
    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL;
constexpr ULONG ErrorBoxStyle = MB_CANCEL | MB_ERROR | MB_MOVEABLE;
constexpr int Tcp = 6;
constexpr HFILE StandardInput = 0;

HFILE VideoHandle;
int CameraSocket = -1;
// "GET / HTTP/1.1", the Host field with the camera's address and port, and the blank line.
char HttpRequest[64];
int HttpRequestLength;

void FormatHttpRequest() {
    const auto* address = reinterpret_cast<const BYTE*>(&CameraAddress.sin_addr);
    const auto* port = reinterpret_cast<const BYTE*>(&CameraAddress.sin_port);
    HttpRequestLength = std::snprintf(HttpRequest, sizeof HttpRequest,
                                      "GET / HTTP/1.1\r\nHost: %u.%u.%u.%u:%u\r\n\r\n", address[0],
                                      address[1], address[2], address[3], port[0] << 8 | port[1]);
}

void ShowSocketError() {
    WinLoadString(ReceiverAnchorBlock, NULLHANDLE, SocketErrorString, sizeof MessageText,
                  MessageText);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, MessageText, WindowTitle, 0, ErrorBoxStyle);
}

// Connect, send the request and skip the response header; false when any of it failed.
bool OpenCameraConnection() {
    if (connect(CameraSocket, reinterpret_cast<const sockaddr*>(&CameraAddress),
                sizeof CameraAddress) == -1 ||
        send(CameraSocket, HttpRequest, HttpRequestLength, 0) == -1) {
        return false;
    }
    return ReadHeaderBlock(ResponseHeaderFirstRead) == HeaderRead::Complete;
}

bool ConnectCamera() {
    if (HttpRequestLength == 0) {
        FormatHttpRequest();
    }
    for (;;) {
        CameraSocket = socket(AF_INET, SOCK_STREAM, Tcp);
        if (CameraSocket == -1) {
            ShowSocketError();
            return false;
        }
        if (OpenCameraConnection()) {
            return true;
        }
        soclose(CameraSocket);
        DosSleep(RetryPause);
    }
}

void ConnectPipe() {
    for (;;) {
        DosSleep(RetryPause);
        ULONG action;
        if (DosOpen(VideoPipeName, &VideoHandle, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, VideoPipeOpenMode,
                    nullptr) == NO_ERROR) {
            return;
        }
    }
}

} // namespace

bool ConnectSource() {
    switch (SourceMode) {
    case 's':
        VideoHandle = StandardInput;
        return true;
    case 'h':
        return ConnectCamera();
    default:
        ConnectPipe();
        return true;
    }
}

bool ReadSource(BYTE* position, ULONG length, ULONG* delivered) {
    if (SourceMode == 'h') {
        ssize_t received = recv(CameraSocket, position, length, 0);
        *delivered = received > 0 ? static_cast<ULONG>(received) : 0;
        return received > 0;
    }
    if (DosRead(VideoHandle, position, length, delivered) != NO_ERROR || *delivered == 0) {
        return false;
    }
    DataSeenFlag = '1';
    return true;
}

bool CloseLostSource() {
    switch (SourceMode) {
    case 's':
        return false;
    case 'h':
        soclose(CameraSocket);
        DosSleep(RetryPause);
        return true;
    default:
        DosClose(VideoHandle);
        return true;
    }
}
