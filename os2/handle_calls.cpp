// The calls in progress on each descriptor. On OS/2 the exit list runs once the other threads
// have stopped; here a signal runs it while the program's own thread may still sit in DosRead on
// the handle that the exit list closes. Closing a descriptor that another thread is using is
// unsound (the number can be reused at once), so DosClose first makes the calls in progress
// leave (a socket that is shut down ends a blocked read with no bytes and a blocked write with
// a failure) and waits for them. Each descriptor's word holds its count of calls in progress
// and the Closing bit while a DosClose waits; a call that begins meanwhile waits for that close.
#include "os2/dos_internal.h"
#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The default limit of open files; calls on descriptors past it are not counted, and DosClose
// closes those at once.
constexpr int TrackedDescriptors = 1024;
constexpr uint32_t Closing = 0x80000000;

std::atomic<uint32_t> HandleUse[TrackedDescriptors];

bool Tracked(int descriptor) {
    return descriptor >= 0 && descriptor < TrackedDescriptors;
}

// Ends one call; the last to leave wakes the DosClose that waits for it.
void Leave(std::atomic<uint32_t>& use) {
    if (use.fetch_sub(1) == (Closing | 1)) {
        use.notify_all();
    }
}

} // namespace

void OsBeginHandleCall(int descriptor) {
    if (!Tracked(descriptor)) {
        return;
    }
    std::atomic<uint32_t>& use = HandleUse[descriptor];
    while ((use.fetch_add(1) & Closing) != 0) {
        Leave(use);
        for (uint32_t seen = use.load(); (seen & Closing) != 0; seen = use.load()) {
            use.wait(seen);
        }
    }
}

void OsEndHandleCall(int descriptor) {
    if (Tracked(descriptor)) {
        Leave(HandleUse[descriptor]);
    }
}

int OsCloseHandle(int descriptor) {
    if (!Tracked(descriptor)) {
        return close(descriptor);
    }
    std::atomic<uint32_t>& use = HandleUse[descriptor];
    uint32_t seen = use.fetch_or(Closing);
    if ((seen & Closing) != 0) { // another thread is closing it already
        errno = EBADF;
        return -1;
    }
    if (seen != 0) {
        shutdown(descriptor, SHUT_RDWR); // not a socket: its call ends by itself
    }
    for (seen = use.load(); seen != Closing; seen = use.load()) {
        use.wait(seen);
    }
    int result = close(descriptor);
    int error = errno;
    use.fetch_and(~Closing);
    use.notify_all();
    errno = error;
    return result;
}

ULONG OsHandleCallsInProgress(int descriptor) {
    return Tracked(descriptor) ? HandleUse[descriptor].load() & ~Closing : 0;
}

void OsForgetHandleCallsInChild() {
    for (std::atomic<uint32_t>& use : HandleUse) {
        use.store(0);
    }
}
