// The viewer's command line: the frame source and the HTTP camera's address.
#pragma once
#include "os2/sockets.h"

// 'h': the HTTP camera; 'n': the camera server's video pipe; 's': standard input.
extern char SourceMode;
// Where mode "h" connects: 127.0.0.1 port 14225 unless /a and /p say otherwise.
extern sockaddr_in CameraAddress;

// Scans the argument text for "/h", "/s", "/a" a.b.c.d and "/p" port; anything it does not
// understand has no effect.
void ScanViewerOptions(const char* text);
