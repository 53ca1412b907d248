// The ALSA side of the amplifier-mixer: which PCM a device name opens, setting it up for one
// sample format, and writing frames to it. Used only by the multimedia layer itself.
#pragma once
#include <alsa/asoundlib.h>

#include "os2/os2types.h"

// The sample layout that MCI_MIXSETUP asked for, once it has been accepted.
struct PcmFormat {
    snd_pcm_format_t sampleFormat;
    ULONG channels;
    ULONG samplesPerSecond;
    ULONG frameBytes;
};

// Opens the PCM for "AmpmixNN" (any case): `ampmixNN` when the ALSA configuration defines it,
// else `default` for 00 and card NN - 1. Gives MCIERR_INVALID_DEVICE_NAME for another name and
// MCIERR_DEVICE_NOT_AVAILABLE when the PCM cannot be opened.
ULONG OpenAlsaOutput(PCSZ deviceName, snd_pcm_t** pcm);
// Sets the PCM up for `format`: MCIERR_UNSUPPORTED_FORMAT when the device cannot take it.
ULONG ConfigureAlsaOutput(snd_pcm_t* pcm, const PcmFormat& format);
// Writes `frames` whole frames, recovering from underruns. Returns 0 when all went out, 1 when
// `wakeFd` became readable first (the caller is stopping), or a negative ALSA error.
int WriteAlsaFrames(snd_pcm_t* pcm, const BYTE* data, ULONG frames, ULONG frameBytes, int wakeFd);
// Starts playback of frames that wait below the start threshold (the end of a short stream).
void StartPendingAlsaOutput(snd_pcm_t* pcm);
