/*
 * Brings the mixer device from closed to ready for playing, and back, through MCI commands that
 * wait for completion. The device ID that the open puts into AmpOpenParms addresses the later
 * commands, and tear-down passes the same parameter blocks as set-up, so these must stay intact in
 * between. Set-up ends the process on a failing command; tear-down reports it and goes on.
 */
#include "audio/dart_setup.h"

#include "audio/console_report.h"
#include "audio/play_loop.h"
#include "audio/player_state.h"

namespace {

// main registers ExitListRoutine before the set-up, so ending the process here still runs
// TearDownDart, even for steps not yet reached.
void EndIfFailed(ULONG result) {
    if (result != MCIERR_SUCCESS) {
        ReportMciError(result);
        DosExit(EXIT_PROCESS, 0);
    }
}

void OpenAmpMixer() {
    PrintLine(" opening ampmixer device");
    AmpOpenParms.pszDeviceType = AmpMixerName;
    EndIfFailed(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_SHAREABLE, &AmpOpenParms, 0));
}

void InformDartUsed() {
    PrintLine(" informing dart being used");
    MixSetupParms.ulBitsPerSample = BitsPerSample;
    MixSetupParms.ulFormatTag = MCI_WAVE_FORMAT_PCM;
    MixSetupParms.ulSamplesPerSec = SamplesPerSecond;
    MixSetupParms.ulChannels = Channels;
    MixSetupParms.ulFormatMode = MCI_PLAY;
    MixSetupParms.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
    MixSetupParms.pmixEvent = BufferEventRoutine;
    MixSetupParms.ulBufferSize = MixBufferBytes;
    MixSetupParms.ulNumBuffers = MixBufferCount;
    // The mixer fills in ulMixHandle and pmixWrite here; the play loop needs both to hand buffers
    // over.
    EndIfFailed(mciSendCommand(AmpOpenParms.usDeviceID, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT,
                               &MixSetupParms, 0));
}

void AllocateDartBuffers() {
    PrintLine(" allocating dart buffers");
    BufferParms.ulStructLength = 32;
    BufferParms.ulNumBuffers = MixBufferCount;
    BufferParms.ulBufferSize = MixBufferBytes;
    BufferParms.pBufList = MixBuffers;
    // Links the buffers into the ring that TakeNextFreeBuffer follows: 0 leads to 1, 1 to 2, and 2
    // to (2 + 1) % 3 = 0.
    for (ULONG i = 0; i < MixBufferCount; ++i) {
        MixBuffers[i].ulUserParm =
            reinterpret_cast<uintptr_t>(&MixBuffers[(i + 1) % MixBufferCount]);
    }
    EndIfFailed(mciSendCommand(AmpOpenParms.usDeviceID, MCI_BUFFER, MCI_WAIT | MCI_ALLOCATE_MEMORY,
                               &BufferParms, 0));
}

} // namespace

void SetUpDart() {
    OpenAmpMixer();
    InformDartUsed();
    AllocateDartBuffers();
    PrintLine(" creating event semaphore");
    DosCreateEventSem(nullptr, &BufferEvent, DC_SEM_SHARED, FALSE);
}

void TearDownDart() {
    PrintLine(" closing event semaphore");
    DosCloseEventSem(BufferEvent);
    PrintLine(" deallocating dart buffers");
    ReportMciError(mciSendCommand(AmpOpenParms.usDeviceID, MCI_BUFFER,
                                  MCI_WAIT | MCI_DEALLOCATE_MEMORY, &BufferParms, 0));
    PrintLine(" informing dart use ended");
    ReportMciError(mciSendCommand(AmpOpenParms.usDeviceID, MCI_MIXSETUP,
                                  MCI_WAIT | MCI_MIXSETUP_DEINIT, &MixSetupParms, 0));
    PrintLine(" closing ampmixer device");
    // Last, because the commands above still address the open device by its ID.
    ReportMciError(mciSendCommand(AmpOpenParms.usDeviceID, MCI_CLOSE, MCI_WAIT, &AmpOpenParms, 0));
}
