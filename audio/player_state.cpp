/*
 * Defines the player's shared state with its starting values, which hold until options and stream
 * header replace them.
 */
#include "audio/player_state.h"

char AmpMixerName[9] = "Ampmix00";
ULONG VolumeLevel = 0;
HFILE AudioPipe = 0;
BYTE StreamHeader[StreamHeaderBytes];
ULONG BitsPerSample = 0;
ULONG SamplesPerSecond = 0;
ULONG Channels = 0;

MCI_AMP_OPEN_PARMS AmpOpenParms;
MCI_MIXSETUP_PARMS MixSetupParms;
MCI_BUFFER_PARMS BufferParms;
MCI_SET_PARMS SetParms;
MCI_MIX_BUFFER MixBuffers[MixBufferCount];
MCI_MIX_BUFFER* CurrentBuffer = &MixBuffers[0];
// Each chunk takes one, so the play loop cannot have to wait before the third chunk.
LONG FreeBufferCount = MixBufferCount;
HEV BufferEvent = 0;
BYTE ChunkHeader[ChunkHeaderBytes];
