// The whole server: sets up the sources and transports that the options ask for, announces
// them in one line, runs until the source ends, --duration passes, Ctrl+C, or (with --spawn)
// the stop signal is posted or the command ends, says which in one line, and cleans up.
#pragma once
#include "tools/camserver/options.h"

// Returns the process exit code: 0 after a clean end, 1 when something could not be set up.
int RunCameraServer(const Options& options);
