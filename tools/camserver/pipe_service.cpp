#include "tools/camserver/pipe_service.h"

#include <thread>

#include "tools/camserver/client_limit.h"

namespace {

constexpr ULONG kAcceptWaitMillis = 200;
constexpr ULONG kAcceptRetryMillis = 50;

} // namespace

void ServePipe(HPIPESERVER server, StreamHub* hub, std::function<void(HFILE)> serve) {
    while (!hub->Ended()) {
        HFILE client = 0;
        APIRET result = OsAcceptPipeClient(server, kAcceptWaitMillis, &client);
        if (result == ERROR_TIMEOUT) {
            continue;
        }
        if (result != NO_ERROR) {
            DosSleep(kAcceptRetryMillis);
            continue;
        }
        if (!hub->AddClient(kClientLimit)) {
            DosClose(client);
            continue;
        }
        std::thread([client, hub, serve] {
            serve(client);
            DosClose(client);
            hub->RemoveClient();
        }).detach();
    }
}
