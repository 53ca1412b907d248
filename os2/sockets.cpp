// soclose, and the promise that no send raises SIGPIPE: a handler that does nothing turns the
// signal into the send's −1 (EPIPE). Unlike ignoring the signal, a handler is not inherited by
// programs started later (a script's commands).
#include "os2/sockets.h"

#include <csignal>
#include <unistd.h>

namespace {

void IgnoreBrokenPipe(int) {}

bool InstallBrokenPipeHandler() {
    struct sigaction action {};
    action.sa_handler = IgnoreBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

// Set before main runs, in every program that links the socket calls.
[[maybe_unused]] const bool BrokenPipeHandled = InstallBrokenPipeHandler();

} // namespace

int soclose(int socket) { return close(socket); }
