// The audio stream: a 36-byte WAVE header with RIFF size 0 (a stream of open length), then
// chunks of "data", a little-endian length of at most 4,096 and that many PCM bytes, paced in
// real time. The samples are a sine tone or the data of a WAV file, looped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camserver/client_write.h"
#include "tools/camserver/options.h"
#include "tools/camserver/stream_hub.h"

inline constexpr size_t kWaveHeaderSize = 36;
inline constexpr size_t kLargestChunk = 4096;

struct AudioFormat {
    uint32_t channels;
    uint32_t samplesPerSecond;
    uint32_t bitsPerSample;

    uint32_t BlockAlign() const { return channels * (bitsPerSample / 8); }
    uint32_t BytesPerSecond() const { return samplesPerSecond * BlockAlign(); }
};

class AudioSource {
public:
    // One second of the tone, which repeats exactly since the frequency is whole.
    void MakeTone(uint32_t frequency, AudioFormat format);
    // The format and data of a PCM WAV file; a message in `error` when it is not one.
    bool LoadWav(const std::string& path, std::string* error);

    const AudioFormat& Format() const { return format_; }
    // The largest whole number of sample frames that fits one chunk.
    size_t ChunkBytes() const;
    // Copies `length` bytes of the looped samples, starting `position` bytes into the stream.
    void Copy(uint64_t position, uint8_t* out, size_t length) const;
    // For the start line: "tone 440 Hz" or the file name, then the format.
    std::string Describe() const;

private:
    AudioFormat format_ = {2, 22050, 16};
    std::vector<uint8_t> samples_;
    std::string description_;
};

// Fills the 36-byte header for `format`.
void BuildWaveHeader(const AudioFormat& format, uint8_t* header);

// Sends the header, then chunks in real time until the run ends or the client goes. The
// caller closes the handle.
void StreamAudio(const ClientLink& client, const AudioSource& source, StreamHub* hub);
