// The player's clean-up, run on every way out once the stream header has been accepted.
#pragma once
#include "os2/os2types.h"

// Closes the pipe, tears direct audio down and prints "stopped."; the reason is not used.
void ExitListRoutine(ULONG reason);
