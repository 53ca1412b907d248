// The server's side of the named pipes and semaphores: what a camera server needs to publish
// "\PIPE\..." objects for clients that DosOpen them. Clients are ordinary HFILEs for DosWrite.
#pragma once
#include "os2/doscalls.h"

using HPIPESERVER = ULONG;

// Creates the named pipe "\PIPE\..." (replacing a stale one) and starts listening on it.
APIRET OsCreatePipeServer(PCSZ pipeName, HPIPESERVER* server);
// Waits up to `timeoutMilliseconds` for the next client; ERROR_TIMEOUT when none came. Each
// client gets its own handle; several may be connected at once.
APIRET OsAcceptPipeClient(HPIPESERVER server, ULONG timeoutMilliseconds, HFILE* client);
// Stops listening and removes the pipe's name; connected clients keep their handles.
APIRET OsClosePipeServer(HPIPESERVER server);
// The file-system path that a "\PIPE\..." or "\SEM32\..." name maps to, for messages.
APIRET OsQueryObjectPath(PCSZ name, char* path, ULONG size);
// The runtime folder that holds the named objects, for messages. When it is refused, `*reason`
// says why in a few words ("it is not yours", "others can write to it", "it is a link", ...)
// and `folder` still names it; otherwise `*reason` is empty.
APIRET OsQueryRuntimeFolder(char* folder, ULONG size, const char** reason);
