// The receiver's three frame sources, chosen by SourceMode: the HTTP camera ("h"), the camera
// server's video pipe ("n") and standard input ("s").
#pragma once
#include "os2/os2types.h"

// Opens the source. The pipe is tried every 20 ms and the camera connection (socket, connect,
// request, response header) made again every 20 ms until they succeed; false when the thread
// is to end because no socket can be had (after the error box).
bool ConnectSource();
// One read of up to `length` bytes; false when the source failed or ended (connection lost).
bool ReadSource(BYTE* position, ULONG length, ULONG* delivered);
// The connection-lost path: closes the source; false in mode "s", where it is not read again.
bool CloseLostSource();
