// The multimedia services (MMPM/2 MCI) on ALSA: the amplifier-mixer device "AmpmixNN" and its
// direct-audio (DART) buffer interface. One device may be open at a time. A mixer thread plays
// the written buffers strictly in order and calls the event routine once per finished buffer.
// "AmpmixNN" opens the ALSA PCM `ampmixNN` when the ALSA configuration defines it, else
// `default` for 00 and card NN - 1 for the others.
#pragma once
#include <cstdint>

#include "os2/os2types.h"

// Messages of mciSendCommand.
inline constexpr USHORT MCI_OPEN = 1;
inline constexpr USHORT MCI_CLOSE = 2;
inline constexpr USHORT MCI_SET = 12;
inline constexpr USHORT MCI_BUFFER = 62;
inline constexpr USHORT MCI_MIXSETUP = 63;

// Flags of mciSendCommand. Every command runs to completion; notifications are not offered.
inline constexpr ULONG MCI_WAIT = 0x00000002;
inline constexpr ULONG MCI_OPEN_SHAREABLE = 0x00002000;
inline constexpr ULONG MCI_SET_AUDIO = 0x00001000;
inline constexpr ULONG MCI_SET_VOLUME = 0x00080000;
inline constexpr ULONG MCI_MIXSETUP_INIT = 0x00010000;
inline constexpr ULONG MCI_MIXSETUP_DEINIT = 0x00020000;
inline constexpr ULONG MCI_ALLOCATE_MEMORY = 0x00040000;
inline constexpr ULONG MCI_DEALLOCATE_MEMORY = 0x00080000;

// Field values of the parameter blocks.
inline constexpr ULONG MCI_WAVE_FORMAT_PCM = 1;
inline constexpr ULONG MCI_PLAY = 4;
inline constexpr ULONG MCI_DEVTYPE_WAVEFORM_AUDIO = 7;
inline constexpr ULONG MCI_SET_AUDIO_ALL = 0;

// Flags the mixer passes to the event routine: the buffer was played, or it could not be.
inline constexpr ULONG MIX_WRITE_COMPLETE = 0x00000001;
inline constexpr ULONG MIX_STREAM_ERROR = 0x00000002;

// Return values of mciSendCommand and of the mixer's write routine; mciGetErrorString has a
// text for each.
inline constexpr ULONG MCIERR_SUCCESS = 0;
inline constexpr ULONG MCIERR_INVALID_DEVICE_ID = 5001;
inline constexpr ULONG MCIERR_UNRECOGNIZED_COMMAND = 5002;
inline constexpr ULONG MCIERR_INVALID_FLAG = 5003;
inline constexpr ULONG MCIERR_MISSING_PARAMETER = 5004;
inline constexpr ULONG MCIERR_INVALID_DEVICE_NAME = 5005;
inline constexpr ULONG MCIERR_DEVICE_NOT_AVAILABLE = 5006;
inline constexpr ULONG MCIERR_DEVICE_ALREADY_OPEN = 5007;
inline constexpr ULONG MCIERR_UNSUPPORTED_FORMAT = 5008;
inline constexpr ULONG MCIERR_NOT_SET_UP = 5009;
inline constexpr ULONG MCIERR_ALREADY_SET_UP = 5010;
inline constexpr ULONG MCIERR_INVALID_BUFFER = 5011;
inline constexpr ULONG MCIERR_OUT_OF_MEMORY = 5012;
inline constexpr ULONG MCIERR_NO_BUFFERS = 5013;
inline constexpr ULONG MCIERR_BUFFERS_ALREADY_ALLOCATED = 5014;
inline constexpr ULONG MCIERR_OUTOFRANGE = 5015;
inline constexpr ULONG MCIERR_QUEUE_FULL = 5016;
inline constexpr ULONG MCIERR_DRIVER = 5017;

// The most buffers and the largest buffer that MCI_BUFFER allocates.
inline constexpr ULONG MIX_MAX_BUFFERS = 16;
inline constexpr ULONG MIX_MAX_BUFFER_SIZE = 65536;

// One DART buffer. The mixer fills pBuffer at allocation; the caller sets ulBufferLength before
// each write. ulUserParm is the caller's own (wide enough for an address).
struct MCI_MIX_BUFFER {
    ULONG ulStructLength;
    PVOID pBuffer;
    ULONG ulBufferLength;
    ULONG ulFlags;
    uintptr_t ulUserParm;
    ULONG ulTime;
    ULONG ulReserved1;
    ULONG ulReserved2;
};

// The mixer's write routine: queues `count` consecutive buffers behind those already queued.
using PMIXWRITE = ULONG (*)(ULONG mixHandle, MCI_MIX_BUFFER* buffers, ULONG count);
// The caller's event routine, called on the mixer thread once per finished buffer.
using PMIXEVENT = LONG (*)(ULONG status, MCI_MIX_BUFFER* buffer, ULONG flags);

// hwndCallback, in every block, names a window for notifications; it is never used here.
struct MCI_GENERIC_PARMS {
    ULONG hwndCallback;
};

// MCI_OPEN: pszDeviceType is the device name "AmpmixNN"; usDeviceID comes back.
struct MCI_AMP_OPEN_PARMS {
    ULONG hwndCallback;
    USHORT usDeviceID;
    USHORT usReserved0;
    PCSZ pszDeviceType;
    PCSZ pszElementName;
    PCSZ pszAlias;
    PVOID pDevDataPtr;
};

// MCI_MIXSETUP: the format goes in, with pmixEvent; ulMixHandle and pmixWrite come back.
// pmixRead comes back 0 (the amplifier-mixer only plays); ulBufferSize and ulNumBuffers are
// left as they are: any size up to MIX_MAX_BUFFER_SIZE suits the mixer.
struct MCI_MIXSETUP_PARMS {
    ULONG hwndCallback;
    ULONG ulBitsPerSample;
    ULONG ulFormatTag;
    ULONG ulSamplesPerSec;
    ULONG ulChannels;
    ULONG ulFormatMode;
    ULONG ulDeviceType;
    ULONG ulMixHandle;
    PMIXWRITE pmixWrite;
    PMIXWRITE pmixRead;
    PMIXEVENT pmixEvent;
    PVOID pExtendedInfo;
    ULONG ulBufferSize;
    ULONG ulNumBuffers;
};

// MCI_BUFFER: ulNumBuffers buffers of ulBufferSize bytes; their addresses land in pBufList.
struct MCI_BUFFER_PARMS {
    ULONG hwndCallback;
    ULONG ulStructLength;
    ULONG ulNumBuffers;
    ULONG ulBufferSize;
    ULONG ulMinToStart;
    ULONG ulSrcStart;
    ULONG ulTgtStart;
    MCI_MIX_BUFFER* pBufList;
};

// MCI_SET with MCI_SET_AUDIO | MCI_SET_VOLUME: ulLevel per cent (0 to 100) on ulAudio.
struct MCI_SET_PARMS {
    ULONG hwndCallback;
    ULONG ulTimeFormat;
    ULONG ulSpeedFormat;
    ULONG ulAudio;
    ULONG ulLevel;
    ULONG ulOver;
    ULONG ulItem;
    ULONG ulValue;
};

// Sends one command to a device; MCI_OPEN goes to device ID 0. 0 is success, else MCIERR_*.
// Commands are carried out one at a time, also from several threads, but never from the event
// routine (MCI_MIXSETUP de-initialise waits for the mixer thread).
ULONG mciSendCommand(USHORT deviceId, USHORT message, ULONG flags, PVOID parameters,
                     USHORT userParameter);
// Copies the text for `error` (at most length - 1 bytes and a zero) into `buffer`; an unknown
// value gives a text that says so and MCIERR_OUTOFRANGE.
ULONG mciGetErrorString(ULONG error, PSZ buffer, USHORT length);
