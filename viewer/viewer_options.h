// The viewer's command line: the frame source and the HTTP camera's address or URL.
#pragma once
#include "os2/sockets.h"

// 'h': the HTTP camera; 'n': the camera server's video pipe; 's': standard input.
extern char SourceMode;
// Where mode "h" connects: 127.0.0.1 port 14225 unless /a and /p say otherwise.
extern sockaddr_in CameraAddress;
// CameraAddress as "a.b.c.d:port", as the request's Host field and the messages give it.
void FormatCameraAddress(char* text, size_t room);

// The command line: an argument that is a camera URL (the last one, when there are more)
// selects mode "h" with that camera; the other arguments, joined by blanks, are the argument
// text that ScanViewerOptions scans, so that the letters of a URL select nothing. "--cacert
// FILE" and "--password-file FILE", whole arguments, give the camera URL's certificates and
// password; "--rtsp-tcp" and "--rtsp-udp" force an RTSP camera's transport.
void ScanCommandLine(int count, char** arguments);

// Scans the argument text for "/h", "/s", "/a" a.b.c.d and "/p" port; anything it does not
// understand has no effect.
void ScanViewerOptions(const char* text);
