/*
 * Maps an amplifier-mixer device name to an ALSA playback PCM, sets that PCM up and feeds it
 * frames. The PCM must be opened, then configured, before frames are written, as the write relies
 * on the ring size and thresholds set there. It is opened non-blocking, so a full ring shows up as
 * -EAGAIN and the writer sleeps in poll, where a second descriptor can call it off. No state is
 * kept here between calls; the caller holds the PCM handle.
 */
#include "os2/alsa_output.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/mmpm.h"

namespace {

// The ALSA ring holds a fifth of a second; playback starts once half of it is filled, which
// rides out a server that delivers in real time with some jitter.
constexpr unsigned BufferMicroseconds = 200000;
// A quarter of the ring, and also the free space at which a waiting writer is woken.
constexpr unsigned PeriodMicroseconds = 50000;
constexpr int MaxPollDescriptors = 16;

// ALSA reports its own errors on standard error; the callers report ours instead.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The comparison stops at the first mismatch, the terminator included, so a short name is not read
// past its end. Exactly two digits must follow: "AmpMix07" gives 7, while "ampmix7" and
// "ampmix007" are refused.
bool DeviceNumber(PCSZ name, unsigned* number) {
    static const char prefix[] = "ampmix";
    for (size_t i = 0; i < sizeof prefix - 1; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) {
            return false;
        }
    }
    const char* digits = name + sizeof prefix - 1;
    if (!std::isdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isdigit(static_cast<unsigned char>(digits[1])) || digits[2] != '\0') {
        return false;
    }
    *number = static_cast<unsigned>(digits[0] - '0') * 10 + static_cast<unsigned>(digits[1] - '0');
    return true;
}

bool AlsaDefinesPcm(const char* pcmName) {
    char key[40];
    std::snprintf(key, sizeof key, "pcm.%s", pcmName);
    snd_config_t* node = nullptr;
    // The update loads the configuration tree that the search then walks, so it has to come first.
    return snd_config_update() >= 0 && snd_config_search(snd_config, key, &node) == 0;
}

void ChoosePcmName(unsigned number, char (&pcmName)[32]) {
    std::snprintf(pcmName, sizeof pcmName, "ampmix%02u", number);
    if (AlsaDefinesPcm(pcmName)) {
        return;
    }
    // Device numbers count from 1 but ALSA cards from 0, so 02 becomes "plughw:1".
    if (number == 0) {
        std::snprintf(pcmName, sizeof pcmName, "default");
    } else {
        std::snprintf(pcmName, sizeof pcmName, "plughw:%u", number - 1);
    }
}

// Each call narrows the set of configurations left by the one before, and the last installs the
// result. Format, channels and rate must match exactly, with ALSA's resampling allowed; the two
// times may be rounded to what the device offers.
bool SetHardwareParameters(snd_pcm_t* pcm, const PcmFormat& format) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned bufferTime = BufferMicroseconds;
    unsigned periodTime = PeriodMicroseconds;
    return snd_pcm_hw_params_any(pcm, hw) >= 0 &&
           snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
           snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_format(pcm, hw, format.sampleFormat) >= 0 &&
           snd_pcm_hw_params_set_channels(pcm, hw, format.channels) >= 0 &&
           snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSecond, 0) >= 0 &&
           snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr) >= 0 &&
           snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr) >= 0 &&
           snd_pcm_hw_params(pcm, hw) >= 0;
}

bool SetSoftwareParameters(snd_pcm_t* pcm) {
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    // Reads back the sizes actually granted, so the hardware parameters must already be installed.
    // At 44100 Hz a full 200 ms ring is 8820 frames, and playback starts at 4410.
    if (snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0) {
        return false;
    }
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    return snd_pcm_sw_params_current(pcm, sw) >= 0 &&
           snd_pcm_sw_params_set_start_threshold(pcm, sw, bufferFrames / 2) >= 0 &&
           snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames) >= 0 &&
           snd_pcm_sw_params(pcm, sw) >= 0;
}

// Waits until the PCM can take frames or `wakeFd` is readable; false for the latter.
bool WaitWritable(snd_pcm_t* pcm, int wakeFd) {
    pollfd fds[MaxPollDescriptors + 1];
    int count = snd_pcm_poll_descriptors(pcm, fds, MaxPollDescriptors);
    if (count < 0) {
        count = 0;
    }
    // The wake descriptor goes behind ALSA's own, which is why the array has one spare slot.
    fds[count] = {wakeFd, POLLIN, 0};
    while (poll(fds, static_cast<nfds_t>(count + 1), -1) < 0) {
        if (errno != EINTR) {
            break;
        }
    }
    // A stop wins when both are ready. The descriptor is not drained, so later waits also return
    // false at once.
    return (fds[count].revents & POLLIN) == 0;
}

} // namespace

ULONG OpenAlsaOutput(PCSZ deviceName, snd_pcm_t** pcm) {
    unsigned number = 0;
    if (deviceName == nullptr || !DeviceNumber(deviceName, &number)) {
        return MCIERR_INVALID_DEVICE_NAME;
    }
    // Set before the name is chosen, so that the configuration lookup is quiet too.
    snd_lib_error_set_handler(IgnoreAlsaError);
    char pcmName[32];
    ChoosePcmName(number, pcmName);
    // Non-blocking, so that a busy device fails the open and a stalled one cannot hold the
    // mixer thread when it is told to stop.
    if (snd_pcm_open(pcm, pcmName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return MCIERR_DEVICE_NOT_AVAILABLE;
    }
    return MCIERR_SUCCESS;
}

ULONG ConfigureAlsaOutput(snd_pcm_t* pcm, const PcmFormat& format) {
    if (!SetHardwareParameters(pcm, format) || !SetSoftwareParameters(pcm)) {
        return MCIERR_UNSUPPORTED_FORMAT;
    }
    return MCIERR_SUCCESS;
}

int WriteAlsaFrames(snd_pcm_t* pcm, const BYTE* data, ULONG frames, ULONG frameBytes, int wakeFd) {
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, frames);
        if (written >= 0) {
            // A write may be partial: if 600 of 1000 four-byte frames are taken, the pointer moves
            // 2400 bytes and 400 frames remain.
            data += static_cast<size_t>(written) * frameBytes;
            frames -= static_cast<ULONG>(written);
        } else if (written == -EAGAIN) {
            // The wake descriptor is looked at only when the ring is full; while there is room,
            // writing goes on.
            if (!WaitWritable(pcm, wakeFd)) {
                return 1;
            }
        } else if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
            // Gives the error of the write itself, not that of the failed recovery. After a
            // successful recovery the loop offers the same frames again.
            return static_cast<int>(written);
        }
    }
    return 0;
}

// A PCM that is already running is left alone. Recovery from an underrun leads back to the
// prepared state, so this can be needed again in mid-stream.
void StartPendingAlsaOutput(snd_pcm_t* pcm) {
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm);
    }
}
