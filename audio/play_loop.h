// Playing the chunks of the stream through the three DART buffers.
#pragma once
#include "os2/mmpm.h"

// Sets the volume, raises the thread's priority and plays chunk after chunk until the stream
// ends or a call fails; then waits 3 seconds for the queued buffers and returns.
void PlayStream();
// The mixer's event routine: every call, a finished buffer or an error, counts as one returned
// buffer. Posts BufferEvent and gives the post's result back.
LONG BufferEventRoutine(ULONG status, MCI_MIX_BUFFER* buffer, ULONG flags);
