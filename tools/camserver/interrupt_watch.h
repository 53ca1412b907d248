// Ctrl+C, SIGTERM and SIGHUP reach the server through the platform layer's exit list, whose
// routine runs on the layer's signal thread. The routine hands the end over to the main
// thread and waits until its clean-up is done, so that the pipes and the stop signal are
// removed before the process ends.
#pragma once
#include <chrono>

// Registers the exit-list routine; from here on an interrupt ends the run cleanly.
bool WatchForInterrupt();
// Waits up to `timeout`; true once an interrupt has come.
bool WaitForInterrupt(std::chrono::milliseconds timeout);
// Says that the clean-up is done: a waiting routine returns and the process ends.
void FinishInterruptWatch();
