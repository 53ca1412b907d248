// mciSendCommand for the one amplifier-mixer device: open and close, direct-audio set-up,
// buffer allocation and the volume.
#include <cstring>
#include <mutex>

#include "os2/dart_mixer_thread.h"
#include "os2/dos_internal.h"

namespace {

// Open hands out this one ID. It differs from 0, the ID that MCI_OPEN itself must be sent to.
constexpr USHORT OnlyDeviceId = 1;

// The device. Commands run one at a time under `commandLock`.
std::mutex commandLock;
// Non-null exactly while the device is open. mciSendCommand turns away all commands but MCI_OPEN
// while it is null, so the handlers below use it without a check.
snd_pcm_t* devicePcm = nullptr;
// True from a successful Initialise until EndDirectAudio; StopMixer is reached only while it
// holds.
bool setUp = false;
// Zero means that no buffers are handed out. De-initialising leaves the count alone, so the
// buffers must go back through MCI_BUFFER or Close before Allocate accepts a new request.
ULONG allocatedCount = 0;
// The buffers come from the layer's own store and go back to it, never to the heap: when a
// signal ends the process, the exit list frees the buffers while the player's thread, which
// OS/2 would have stopped, may still be reading a chunk into one of them.
alignas(16) BYTE bufferStore[MIX_MAX_BUFFERS][MIX_MAX_BUFFER_SIZE];

// True when `flags` holds MCI_WAIT, nothing outside `allowed` and exactly one of `choice`.
bool FlagsAre(ULONG flags, ULONG allowed, ULONG choice) {
    // `chosen & (chosen - 1)` clears the lowest set bit, so it is zero only for a single flag.
    // MCI_MIXSETUP_INIT alone gives 0x10000 & 0xFFFF = 0 and passes; with MCI_MIXSETUP_DEINIT it
    // gives 0x30000 & 0x2FFFF = 0x20000 and is refused. A `choice` of 0 skips this test.
    ULONG chosen = flags & choice;
    return (flags & ~(allowed | choice | MCI_WAIT)) == 0 && (flags & MCI_WAIT) != 0 &&
           (choice == 0 || (chosen != 0 && (chosen & (chosen - 1)) == 0));
}

ULONG Open(ULONG flags, MCI_AMP_OPEN_PARMS* parameters) {
    if (!FlagsAre(flags, MCI_OPEN_SHAREABLE, 0)) {
        return MCIERR_INVALID_FLAG;
    }
    if (parameters == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (devicePcm != nullptr) {
        return MCIERR_DEVICE_ALREADY_OPEN;
    }
    ULONG result = OpenAlsaOutput(parameters->pszDeviceType, &devicePcm);
    if (result != MCIERR_SUCCESS) {
        // Null is what marks the device as closed, so a failed open must leave it null for a later
        // MCI_OPEN to be accepted.
        devicePcm = nullptr;
        return result;
    }
    // Each open starts at full volume; a level set before the last close does not carry over.
    SetMixerGain(100);
    parameters->usDeviceID = OnlyDeviceId;
    return MCIERR_SUCCESS;
}

// Writes `format` only when the whole request is acceptable. Whether the device can play that rate
// is left to ConfigureAlsaOutput.
ULONG AcceptFormat(const MCI_MIXSETUP_PARMS& parameters, PcmFormat* format) {
    bool known = parameters.ulFormatTag == MCI_WAVE_FORMAT_PCM &&
                 parameters.ulFormatMode == MCI_PLAY &&
                 (parameters.ulBitsPerSample == 8 || parameters.ulBitsPerSample == 16) &&
                 (parameters.ulChannels == 1 || parameters.ulChannels == 2) &&
                 parameters.ulSamplesPerSec != 0;
    if (!known) {
        return MCIERR_UNSUPPORTED_FORMAT;
    }
    format->sampleFormat =
        parameters.ulBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    format->channels = parameters.ulChannels;
    format->samplesPerSecond = parameters.ulSamplesPerSec;
    // Bytes for one sample on every channel: 16-bit stereo gives 2 * 16 / 8 = 4, 8-bit mono gives
    // 1.
    format->frameBytes = parameters.ulChannels * parameters.ulBitsPerSample / 8;
    return MCIERR_SUCCESS;
}

ULONG Initialise(MCI_MIXSETUP_PARMS* parameters) {
    if (setUp) {
        return MCIERR_ALREADY_SET_UP;
    }
    if (parameters->pmixEvent == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    PcmFormat format;
    ULONG result = AcceptFormat(*parameters, &format);
    // Each step runs only if the one before it succeeded, so the mixer never starts on an
    // unconfigured PCM. `setUp` changes last, which lets the caller try again after a failure, for
    // example with another format.
    if (result == MCIERR_SUCCESS) {
        result = ConfigureAlsaOutput(devicePcm, format);
    }
    if (result == MCIERR_SUCCESS) {
        result = StartMixer(devicePcm, format, parameters->pmixEvent, &parameters->ulMixHandle);
    }
    if (result != MCIERR_SUCCESS) {
        return result;
    }
    parameters->pmixWrite = MixWrite;
    parameters->pmixRead = nullptr;
    setUp = true;
    return MCIERR_SUCCESS;
}

// Stops the mixer and drops what ALSA still holds: the end is wanted now.
void EndDirectAudio() {
    // The mixer thread plays through this PCM, so it is stopped before the PCM's pending sound is
    // dropped.
    StopMixer();
    snd_pcm_drop(devicePcm);
    setUp = false;
}

ULONG MixSetup(ULONG flags, MCI_MIXSETUP_PARMS* parameters) {
    if (!FlagsAre(flags, 0, MCI_MIXSETUP_INIT | MCI_MIXSETUP_DEINIT)) {
        return MCIERR_INVALID_FLAG;
    }
    if (parameters == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (flags & MCI_MIXSETUP_INIT) {
        return Initialise(parameters);
    }
    // FlagsAre let exactly one of the two flags through, so this point is reached only for
    // MCI_MIXSETUP_DEINIT.
    if (!setUp) {
        return MCIERR_NOT_SET_UP;
    }
    EndDirectAudio();
    return MCIERR_SUCCESS;
}

// Only the size and the count are reset. The store is static, so addresses the caller still holds
// stay valid memory, and calling this with nothing allocated, as Close may do, is harmless.
void FreeBuffers() {
    SetMixerBufferSize(0);
    allocatedCount = 0;
}

ULONG Allocate(MCI_BUFFER_PARMS* parameters) {
    if (!setUp) {
        return MCIERR_NOT_SET_UP;
    }
    if (allocatedCount != 0) {
        return MCIERR_BUFFERS_ALREADY_ALLOCATED;
    }
    // These limits keep the loop inside `bufferStore`: 16 buffers of 65536 bytes fill it exactly,
    // while 17 buffers or 65537 bytes are refused. `pBufList` must have room for `ulNumBuffers`
    // entries, which cannot be checked here.
    if (parameters->pBufList == nullptr || parameters->ulNumBuffers == 0 ||
        parameters->ulNumBuffers > MIX_MAX_BUFFERS || parameters->ulBufferSize == 0 ||
        parameters->ulBufferSize > MIX_MAX_BUFFER_SIZE) {
        return MCIERR_INVALID_BUFFER;
    }
    for (ULONG i = 0; i < parameters->ulNumBuffers; ++i) {
        std::memset(bufferStore[i], 0, parameters->ulBufferSize);
        parameters->pBufList[i].pBuffer = bufferStore[i];
        parameters->pBufList[i].ulBufferLength = parameters->ulBufferSize;
    }
    allocatedCount = parameters->ulNumBuffers;
    SetMixerBufferSize(parameters->ulBufferSize);
    return MCIERR_SUCCESS;
}

ULONG Buffer(ULONG flags, MCI_BUFFER_PARMS* parameters) {
    if (!FlagsAre(flags, 0, MCI_ALLOCATE_MEMORY | MCI_DEALLOCATE_MEMORY)) {
        return MCIERR_INVALID_FLAG;
    }
    if (parameters == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (flags & MCI_ALLOCATE_MEMORY) {
        return Allocate(parameters);
    }
    // Unlike allocation, this does not ask for `setUp`, so buffers kept past a de-initialise can
    // still be given back.
    if (allocatedCount == 0) {
        return MCIERR_NO_BUFFERS;
    }
    FreeBuffers();
    return MCIERR_SUCCESS;
}

ULONG SetVolume(ULONG flags, const MCI_SET_PARMS* parameters) {
    // An exact match, so MCI_WAIT is required here too. MCI_SET_VOLUME has the same value as
    // MCI_DEALLOCATE_MEMORY; a flag has meaning only together with its message.
    if (flags != (MCI_WAIT | MCI_SET_AUDIO | MCI_SET_VOLUME)) {
        return MCIERR_INVALID_FLAG;
    }
    if (parameters == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (parameters->ulAudio != MCI_SET_AUDIO_ALL || parameters->ulLevel > 100) {
        return MCIERR_OUTOFRANGE;
    }
    SetMixerGain(parameters->ulLevel);
    return MCIERR_SUCCESS;
}

ULONG Close(ULONG flags) {
    if (!FlagsAre(flags, 0, 0)) {
        return MCIERR_INVALID_FLAG;
    }
    // The mixer must be stopped before snd_pcm_close takes away the PCM it plays through. A device
    // that was opened but never set up skips this step.
    if (setUp) {
        EndDirectAudio();
    }
    FreeBuffers();
    snd_pcm_close(devicePcm);
    devicePcm = nullptr;
    return MCIERR_SUCCESS;
}

} // namespace

ULONG mciSendCommand(USHORT deviceId, USHORT message, ULONG flags, PVOID parameters,
                     USHORT /*userParameter*/) {
    OsLayerCall call;
    // Held for the whole command, including the wait for the mixer thread in StopMixer. A command
    // sent from the event routine would block here while that wait depends on the routine
    // returning.
    std::lock_guard<std::mutex> lock(commandLock);
    // Handled ahead of the device check because it is the one command that needs no open device.
    // The message alone decides which type `parameters` is cast to, so the caller must pass the
    // matching block.
    if (message == MCI_OPEN) {
        return deviceId == 0 ? Open(flags, static_cast<MCI_AMP_OPEN_PARMS*>(parameters))
                             : MCIERR_INVALID_DEVICE_ID;
    }
    if (deviceId != OnlyDeviceId || devicePcm == nullptr) {
        return MCIERR_INVALID_DEVICE_ID;
    }
    switch (message) {
    case MCI_CLOSE:
        return Close(flags);
    case MCI_SET:
        return SetVolume(flags, static_cast<MCI_SET_PARMS*>(parameters));
    case MCI_BUFFER:
        return Buffer(flags, static_cast<MCI_BUFFER_PARMS*>(parameters));
    case MCI_MIXSETUP:
        return MixSetup(flags, static_cast<MCI_MIXSETUP_PARMS*>(parameters));
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
}
