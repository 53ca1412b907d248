#include "audio/play_loop.h"

#include "audio/audio_pipe.h"
#include "audio/console_report.h"
#include "audio/player_state.h"

namespace {

constexpr ULONG PriorityDelta = 10;
constexpr ULONG PauseAfterStreamMilliseconds = 3000;

void SetVolume() {
    PrintLine(" setting ampmixer volume");
    SetParms.ulLevel = VolumeLevel;
    ReportMciError(mciSendCommand(AmpOpenParms.usDeviceID, MCI_SET,
                                  MCI_WAIT | MCI_SET_AUDIO | MCI_SET_VOLUME, &SetParms, 0));
}

// Reads one chunk into CurrentBuffer and hands it to the mixer. False when the stream has
// ended, a read failed or the chunk would not fit its buffer.
bool WriteNextChunk() {
    ULONG count = 0;
    if (ReportOsError(ReadAudioPipe(ChunkHeader, ChunkHeaderBytes, &count)) != NO_ERROR ||
        count != ChunkHeaderBytes) {
        return false;
    }
    ULONG length = LittleEndian32(ChunkHeader + 4);
    if (length > MixBufferBytes) {
        return false;
    }
    if (ReportOsError(ReadAudioPipe(CurrentBuffer->pBuffer, length, &count)) != NO_ERROR ||
        count != length) {
        return false;
    }
    CurrentBuffer->ulBufferLength = length;
    MixSetupParms.pmixWrite(MixSetupParms.ulMixHandle, CurrentBuffer, 1);
    --FreeBufferCount;
    return true;
}

// Counts the buffers the mixer gave back, waiting while it holds all of them, and moves on to
// the next buffer of the ring. False when the wait failed.
bool TakeNextFreeBuffer() {
    for (;;) {
        ULONG posts = 0;
        DosResetEventSem(BufferEvent, &posts);
        FreeBufferCount += static_cast<LONG>(posts);
        if (FreeBufferCount != 0) {
            CurrentBuffer = reinterpret_cast<MCI_MIX_BUFFER*>(CurrentBuffer->ulUserParm);
            return true;
        }
        if (ReportOsError(DosWaitEventSem(BufferEvent, SEM_INDEFINITE_WAIT)) != NO_ERROR) {
            return false;
        }
    }
}

} // namespace

void PlayStream() {
    SetVolume();
    DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, PriorityDelta, 0);
    while (WriteNextChunk() && TakeNextFreeBuffer()) {
    }
    DosSleep(PauseAfterStreamMilliseconds);
}

LONG BufferEventRoutine(ULONG /*status*/, MCI_MIX_BUFFER* /*buffer*/, ULONG /*flags*/) {
    return static_cast<LONG>(DosPostEventSem(BufferEvent));
}
