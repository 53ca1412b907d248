// The frame receiver's thread.
#pragma once
#include "os2/os2types.h"

// The thread routine; the argument is not used. It receives from the source that SourceMode
// selects and ends its thread only when the source has ended for good (standard input, or no
// socket to be had), else it ends with the process.
void FrameReceiverThread(ULONG argument);
