// The mixer thread behind the DART write routine: it plays the queued buffers strictly in the
// order written, as one stream of bytes (a buffer need not hold whole frames), and calls the
// event routine once per finished buffer. Used only by the
// multimedia layer itself; one mixer runs at a time.
#pragma once
#include "os2/alsa_output.h"
#include "os2/mmpm.h"

// Starts the thread on a PCM already set up for `format`; gives the handle for MixWrite.
ULONG StartMixer(snd_pcm_t* pcm, const PcmFormat& format, PMIXEVENT event, ULONG* mixHandle);
// Stops and joins the thread; buffers still queued are dropped without an event. Bytes carried
// over that make no whole frame go to the device completed with silence.
void StopMixer();
// The pmixWrite routine handed out by MCI_MIXSETUP.
ULONG MixWrite(ULONG mixHandle, MCI_MIX_BUFFER* buffers, ULONG count);
// Tells the mixer how large the allocated buffers are (0: none). Setting it drops the queue;
// once it returns, the mixer touches no buffer of the old allocation again.
void SetMixerBufferSize(ULONG bytes);
// The gain applied to every sample from the next buffer on, in per cent.
void SetMixerGain(ULONG percent);
