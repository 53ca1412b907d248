/*
 * Wraps the one global handle AudioPipe: opening fills it, and the read loop and the close then
 * work on it. Opening and closing report their own failures, while a read leaves that to its
 * caller.
 */
#include "audio/audio_pipe.h"

#include "audio/console_report.h"
#include "audio/player_state.h"
#include "common/camera_protocol.h"

APIRET OpenAudioPipe() {
    ULONG action = 0;
    return ReportOsError(DosOpen(AudioPipeName, &AudioPipe, &action, 0, FILE_NORMAL,
                                 OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE |
                                     OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL,
                                 nullptr));
}

APIRET ReadAudioPipe(void* buffer, ULONG length, ULONG* count) {
    auto* bytes = static_cast<BYTE*>(buffer);
    *count = 0;
    while (*count < length) {
        ULONG delivered = 0;
        APIRET result = DosRead(AudioPipe, bytes + *count, length - *count, &delivered);
        if (result != NO_ERROR) {
            return result;
        }
        // A successful read of zero bytes marks the end of the stream; the caller sees NO_ERROR
        // with a count below `length`.
        if (delivered == 0) {
            break;
        }
        *count += delivered;
    }
    return NO_ERROR;
}

void CloseAudioPipe() {
    PrintLine(" closing audio input pipe");
    ReportOsError(DosClose(AudioPipe));
}

void ClosePipeAndStop() {
    CloseAudioPipe();
    PrintLine("stopped.");
    DosExit(EXIT_PROCESS, 0);
}
