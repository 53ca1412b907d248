// Posts the camera server's stop signal as the viewer does at its end in mode "s": opens it by
// name, posts it once, closes it. Prints "posted", or the failing call's return code and exits
// with 1, so that a test can also see that the signal is gone.
#include <cstdio>

#include "common/camera_protocol.h"
#include "os2/doscalls.h"

int main() {
    HEV stopSignal = 0;
    APIRET result = DosOpenEventSem(StopSignalName, &stopSignal);
    if (result == NO_ERROR) {
        result = DosPostEventSem(stopSignal);
        DosCloseEventSem(stopSignal);
    }
    if (result != NO_ERROR) {
        std::printf("[%u]\n", static_cast<unsigned>(result));
        return 1;
    }
    std::printf("posted\n");
    return 0;
}
