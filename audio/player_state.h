// The audio player's state: all static, of fixed size, shared by its routines.
#pragma once
#include "os2/doscalls.h"
#include "os2/mmpm.h"

// The stream header and the chunks behind it (all numbers little-endian).
inline constexpr ULONG StreamHeaderBytes = 36;
inline constexpr ULONG ChunkHeaderBytes = 8;
// The DART ring: three buffers of 4096 bytes.
inline constexpr ULONG MixBufferCount = 3;
inline constexpr ULONG MixBufferBytes = 4096;

// Options and stream.
extern char AmpMixerName[9];                 // "Ampmix00"; /a sets the last digit
extern ULONG VolumeLevel;                    // per cent, 0 to 100; 0 without /v
extern HFILE AudioPipe;                      // the camera server's audio pipe
extern BYTE StreamHeader[StreamHeaderBytes]; // the accepted WAVE header
extern ULONG BitsPerSample;                  // from the header, for the mixer set-up
extern ULONG SamplesPerSecond;
extern ULONG Channels;

// Direct audio.
extern MCI_AMP_OPEN_PARMS AmpOpenParms; // also the MCI_GENERIC_PARMS of MCI_CLOSE
extern MCI_MIXSETUP_PARMS MixSetupParms;
extern MCI_BUFFER_PARMS BufferParms;
extern MCI_SET_PARMS SetParms;
extern MCI_MIX_BUFFER MixBuffers[MixBufferCount]; // a ring through ulUserParm
extern MCI_MIX_BUFFER* CurrentBuffer;             // the buffer the next chunk is read into
extern LONG FreeBufferCount;                      // buffers not in the mixer's hands
extern HEV BufferEvent;                           // posted once per mixer event
extern BYTE ChunkHeader[ChunkHeaderBytes];        // the header of the chunk being read

inline ULONG LittleEndian16(const BYTE* bytes) {
    return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8;
}

inline ULONG LittleEndian32(const BYTE* bytes) {
    return LittleEndian16(bytes) | LittleEndian16(bytes + 2) << 16;
}
