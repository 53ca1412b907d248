/*
 * Makes looped audio samples and sends them to a client at playing speed. MakeTone or LoadWav has
 * to succeed before the stream starts, because Copy takes positions modulo the number of sample
 * bytes, which must not be zero. StreamAudio sends the header once, then refills a single chunk
 * buffer from the loop, writes it and waits on the hub until the next one is due. Numbers are read
 * and written byte by byte as little-endian, whatever the machine's own order.
 */
#include "tools/camserver/audio_stream.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "tools/camserver/read_file.h"

namespace {

// Clients that buffer a few chunks start playing without a gap: the stream starts this far
// ahead of real time and then keeps that lead.
constexpr std::chrono::milliseconds kLead(100);
constexpr double kToneLevel = 0.3;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

void PutLe16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out + 2, value >> 16);
}

uint32_t GetLe16(const uint8_t* in) {
    return static_cast<uint32_t>(in[0] | in[1] << 8);
}

uint32_t GetLe32(const uint8_t* in) {
    return GetLe16(in) | GetLe16(in + 2) << 16;
}

// The time at which `bytes` of the stream are due, measured from the client's start.
std::chrono::nanoseconds PlayingTime(uint64_t bytes, uint32_t bytesPerSecond) {
    // Whole seconds are split off first, since bytes * 1000000000 would overflow 64 bits after
    // about 18 GB. At 88,200 bytes per second, 132,300 bytes give 1 s and a rest of 44,100 bytes,
    // which is 500,000,000 ns.
    uint64_t seconds = bytes / bytesPerSecond;
    uint64_t rest = bytes % bytesPerSecond * 1000000000ull / bytesPerSecond;
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest);
}

// Points into the loaded file's vector, so it is valid only while that vector lives unchanged.
struct WavChunk {
    const uint8_t* data;
    uint32_t size;
};

// Finds chunk `id` in the RIFF body; the size is cut to what the file holds.
bool FindRiffChunk(const std::vector<uint8_t>& file, const char* id, WavChunk* chunk) {
    // The first chunk follows "RIFF", the 4-byte RIFF size and "WAVE".
    size_t position = 12;
    while (position + 8 <= file.size()) {
        uint64_t size = GetLe32(&file[position + 4]);
        size_t body = position + 8;
        if (std::memcmp(&file[position], id, 4) == 0) {
            size = std::min<uint64_t>(size, file.size() - body);
            *chunk = {&file[body], static_cast<uint32_t>(size)};
            return true;
        }
        // Chunks are padded to an even length: a chunk at 12 with size 5 has its body at 20, and
        // the next chunk starts at 26.
        position = body + static_cast<size_t>(size + (size & 1));
    }
    return false;
}

// PCM, given plainly or as the extensible format with the PCM subformat.
bool IsPcm(const WavChunk& chunk) {
    uint32_t tag = GetLe16(chunk.data);
    // In the extensible format the subformat identifier starts at byte 24 and its first two bytes
    // hold the actual tag. The size is checked before they are read.
    return tag == kFormatPcm ||
           (tag == kFormatExtensible && chunk.size >= 40 && GetLe16(chunk.data + 24) == kFormatPcm);
}

bool ReadWavFormat(const WavChunk& chunk, AudioFormat* format) {
    // The size check comes first because IsPcm and the lines below read up to byte 15.
    if (chunk.size < 16 || !IsPcm(chunk)) {
        return false;
    }
    *format = {GetLe16(chunk.data + 2), GetLe32(chunk.data + 4), GetLe16(chunk.data + 14)};
    bool bitsFit =
        format->bitsPerSample >= 8 && format->bitsPerSample <= 32 && format->bitsPerSample % 8 == 0;
    // At least one channel and 8 bits keep BlockAlign above zero, which later divisions rely on.
    return bitsFit && format->channels >= 1 && format->channels <= 8 &&
           format->samplesPerSecond >= 1000 && format->samplesPerSecond <= 384000 &&
           GetLe16(chunk.data + 12) == format->BlockAlign();
}

} // namespace

void AudioSource::MakeTone(uint32_t frequency, AudioFormat format) {
    format_ = format;
    uint32_t bytesPerSample = format.bitsPerSample / 8;
    samples_.resize(format.BytesPerSecond());
    for (uint32_t index = 0; index < format.samplesPerSecond; ++index) {
        double phase = 2.0 * std::numbers::pi * frequency * index / format.samplesPerSecond;
        // At level 0.3 the 8-bit samples run from 89 to 166, and the 16-bit ones from -9830 to
        // 9830.
        double level = kToneLevel * std::sin(phase);
        // WAVE keeps 8-bit samples unsigned around 128, wider ones signed.
        int32_t sample = bytesPerSample == 1 ? static_cast<int32_t>(128 + level * 127)
                                             : static_cast<int32_t>(level * 32767);
        for (uint32_t channel = 0; channel < format.channels; ++channel) {
            uint8_t* out = &samples_[(index * format.channels + channel) * bytesPerSample];
            out[0] = static_cast<uint8_t>(sample);
            if (bytesPerSample == 2) {
                out[1] = static_cast<uint8_t>(static_cast<uint32_t>(sample) >> 8);
            }
        }
    }
    description_ = "tone " + std::to_string(frequency) + " Hz";
}

bool AudioSource::LoadWav(const std::string& path, std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) {
        return false;
    }
    WavChunk formatChunk;
    WavChunk dataChunk;
    if (file.size() < 12 || std::memcmp(&file[0], "RIFF", 4) != 0 ||
        std::memcmp(&file[8], "WAVE", 4) != 0 || !FindRiffChunk(file, "fmt ", &formatChunk) ||
        !FindRiffChunk(file, "data", &dataChunk) || !ReadWavFormat(formatChunk, &format_)) {
        *error = path + " is not a PCM WAV file";
        return false;
    }
    // Drops an incomplete frame at the end, which would shift the channels at each repeat of the
    // loop: with 4-byte frames, 1003 bytes become 1000.
    uint32_t whole = dataChunk.size / format_.BlockAlign() * format_.BlockAlign();
    if (whole == 0) {
        *error = path + " holds no samples";
        return false;
    }
    samples_.assign(dataChunk.data, dataChunk.data + whole);
    description_ = path;
    return true;
}

size_t AudioSource::ChunkBytes() const {
    // Chunks hold whole frames: 24-bit stereo has 6-byte frames, so a chunk takes 4092 of the 4096
    // bytes.
    return kLargestChunk / format_.BlockAlign() * format_.BlockAlign();
}

void AudioSource::Copy(uint64_t position, uint8_t* out, size_t length) const {
    size_t offset = static_cast<size_t>(position % samples_.size());
    while (length > 0) {
        // A piece ends at the end of the samples and the next starts at offset 0. This repeats as
        // often as needed when the samples are shorter than `length`.
        size_t piece = std::min(length, samples_.size() - offset);
        std::memcpy(out, &samples_[offset], piece);
        out += piece;
        length -= piece;
        offset = 0;
    }
}

std::string AudioSource::Describe() const {
    return description_ + ", " + std::to_string(format_.samplesPerSecond) + " Hz " +
           std::to_string(format_.bitsPerSample) + " bits " + std::to_string(format_.channels) +
           (format_.channels == 1 ? " channel" : " channels");
}

void BuildWaveHeader(const AudioFormat& format, uint8_t* header) {
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 0);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format chunk's body is 16 bytes, and the header ends right behind it; the "data"
    // headings come with the chunks.
    PutLe32(header + 16, 16);
    PutLe16(header + 20, kFormatPcm);
    PutLe16(header + 22, format.channels);
    PutLe32(header + 24, format.samplesPerSecond);
    PutLe32(header + 28, format.BytesPerSecond());
    PutLe16(header + 32, format.BlockAlign());
    PutLe16(header + 34, format.bitsPerSample);
}

void StreamAudio(const ClientLink& client, const AudioSource& source, StreamHub* hub) {
    uint8_t header[kWaveHeaderSize];
    BuildWaveHeader(source.Format(), header);
    if (!WriteAll(client, header, sizeof header)) {
        return;
    }
    // Chunk header and samples go out in one write, so a reader gets each chunk whole.
    uint8_t chunk[8 + kLargestChunk];
    size_t length = source.ChunkBytes();
    std::memcpy(chunk, "data", 4);
    PutLe32(chunk + 4, static_cast<uint32_t>(length));
    // Setting the start back makes the first chunks due at once. At 88,200 bytes per second a
    // 4096-byte chunk lasts about 46 ms, so three go out before the first wait, which is about 39
    // ms.
    Clock::time_point start = Clock::now() - kLead;
    for (uint64_t sent = 0;; sent += length) {
        source.Copy(sent, chunk + 8, length);
        if (!WriteAll(client, chunk, 8 + length)) {
            return;
        }
        // The due time is worked out from all bytes sent so far, not from the last write, so a
        // late write or a rounded time doesn't add up to a drift.
        auto due = start + PlayingTime(sent + length, source.Format().BytesPerSecond());
        if (hub->WaitForEndUntil(due)) {
            return;
        }
    }
}
