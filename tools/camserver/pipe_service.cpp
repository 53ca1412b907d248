/*
 * Runs the accept loop of a named pipe until the hub has ended, giving each client a detached
 * thread once it has a slot and a place in the hub's client count.
 */
#include "tools/camserver/pipe_service.h"

#include <thread>

namespace {

constexpr ULONG kAcceptWaitMillis = 200;
constexpr ULONG kAcceptRetryMillis = 50;

} // namespace

void ServePipe(HPIPESERVER server, StreamHub* hub, ClientSlots* slots,
               std::function<void(HFILE)> serve) {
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
        if (!slots->Take()) {
            DosClose(client);
            continue;
        }
        if (!hub->AddClient()) {
            slots->Give();
            DosClose(client);
            continue;
        }
        std::thread([client, hub, slots, serve] {
            serve(client);
            DosClose(client);
            slots->Give();
            // This comes last because a thread waiting for the client count to reach zero may go
            // on as soon as it drops; the slot is back by then.
            hub->RemoveClient();
        }).detach();
    }
}
