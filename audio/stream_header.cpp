#include "audio/stream_header.h"

#include <cstring>

#include "audio/audio_pipe.h"
#include "audio/console_report.h"
#include "audio/player_state.h"

namespace {

// Reads `length` bytes of the header at `offset`; false on a failing read or the stream's end.
bool ReadHeaderBytes(ULONG offset, ULONG length) {
    ULONG count = 0;
    return ReportOsError(ReadAudioPipe(StreamHeader + offset, length, &count)) == NO_ERROR &&
           count == length;
}

bool IsOpenLengthWave() {
    return std::memcmp(StreamHeader, "RIFF", 4) == 0 && LittleEndian32(StreamHeader + 4) == 0;
}

} // namespace

void TakeStreamFormat() {
    BitsPerSample = LittleEndian16(StreamHeader + 34);
    SamplesPerSecond = LittleEndian32(StreamHeader + 24);
    Channels = LittleEndian16(StreamHeader + 22);
}

bool FindStreamHeader() {
    do {
        do {
            if (!ReadHeaderBytes(0, 1)) {
                return false;
            }
        } while (StreamHeader[0] != 'R');
        // The rest of a block that is no header is not searched again for an "R".
        if (!ReadHeaderBytes(1, StreamHeaderBytes - 1)) {
            return false;
        }
    } while (!IsOpenLengthWave());
    return true;
}
