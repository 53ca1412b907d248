#include "os2/dart_mixer_thread.h"
#include "os2/dos_internal.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// The one mix handle that MCI_MIXSETUP hands out.
constexpr ULONG OnlyMixHandle = 1;
// How long the mixer waits for more buffers before it starts a stream that has not filled the
// start threshold (the tail of a short stream).
constexpr auto IdleBeforeStart = std::chrono::milliseconds(50);

// The queue and the allocation size are guarded by `guard`. A buffer's bytes are copied out
// under the lock, so that once SetMixerBufferSize or StopMixer holds it the thread touches no
// buffer; the copy is what goes to ALSA.
std::mutex guard;
std::condition_variable queueChanged;
MCI_MIX_BUFFER* queue[MIX_MAX_BUFFERS];
ULONG queueHead = 0;
ULONG queueCount = 0;
ULONG allocatedBytes = 0;
bool stopping = false;
bool running = false;

std::atomic<ULONG> gainPercent{100};

// A frame is at most two 16-bit samples.
constexpr ULONG MaxFrameBytes = 4;

// Set before the thread starts and used only by it until it is joined. The bytes of a buffer
// that do not make a whole frame stay at the front of `samples` (`carriedBytes`) until the next
// buffer completes the frame, so that every byte of the stream reaches the device in order.
snd_pcm_t* outputPcm = nullptr;
PcmFormat outputFormat;
PMIXEVENT eventRoutine = nullptr;
int wakeFd = -1;
pthread_t mixerThread;
BYTE samples[MaxFrameBytes - 1 + MIX_MAX_BUFFER_SIZE];
ULONG carriedBytes = 0;
ULONG stagedBytes = 0; // in `samples`: the carried bytes and those of the buffer taken

BYTE ScaleUnsigned8(BYTE sample, LONG gain) {
    return static_cast<BYTE>(128 + (static_cast<LONG>(sample) - 128) * gain / 100);
}

void ScaleSigned16(BYTE* sample, LONG gain) {
    auto value = static_cast<int16_t>(sample[0] | (sample[1] << 8));
    auto scaled = static_cast<uint16_t>(static_cast<LONG>(value) * gain / 100);
    sample[0] = static_cast<BYTE>(scaled & 0xFF);
    sample[1] = static_cast<BYTE>(scaled >> 8);
}

void ApplyGain(ULONG bytes) {
    auto gain = static_cast<LONG>(gainPercent.load());
    if (outputFormat.sampleFormat == SND_PCM_FORMAT_U8) {
        for (ULONG i = 0; i < bytes; ++i) {
            samples[i] = ScaleUnsigned8(samples[i], gain);
        }
    } else {
        for (ULONG i = 0; i + 1 < bytes; i += 2) {
            ScaleSigned16(samples + i, gain);
        }
    }
}

// Puts the bytes of `buffer` behind those carried over and applies the gain to the whole frames
// that they make; a length the allocation cannot hold is refused. Called with `guard` held.
ULONG TakeSamples(const MCI_MIX_BUFFER* buffer, ULONG* frames) {
    ULONG length = buffer->ulBufferLength;
    stagedBytes = carriedBytes;
    if (length > allocatedBytes) {
        *frames = 0;
        return MCIERR_INVALID_BUFFER;
    }
    if (length > 0) {
        std::memcpy(samples + carriedBytes, buffer->pBuffer, length);
        stagedBytes += length;
    }
    *frames = stagedBytes / outputFormat.frameBytes;
    ApplyGain(*frames * outputFormat.frameBytes);
    return MCIERR_SUCCESS;
}

// Moves what is left behind the frames written to the front of `samples`.
void CarryPartialFrame(ULONG frames) {
    ULONG used = frames * outputFormat.frameBytes;
    carriedBytes = stagedBytes - used;
    std::memmove(samples, samples + used, carriedBytes);
}

// At the end of the stream the last partial frame is completed with silence.
void WritePartialFrame() {
    if (carriedBytes == 0) {
        return;
    }
    BYTE silence = outputFormat.sampleFormat == SND_PCM_FORMAT_U8 ? 128 : 0;
    std::memset(samples + carriedBytes, silence, outputFormat.frameBytes - carriedBytes);
    ApplyGain(outputFormat.frameBytes);
    WriteAlsaFrames(outputPcm, samples, 1, outputFormat.frameBytes, wakeFd);
    carriedBytes = 0;
}

// Waits for the next buffer and takes its samples; false when the mixer is told to stop.
bool NextBuffer(bool startWhenIdle, MCI_MIX_BUFFER** buffer, ULONG* frames, ULONG* status) {
    std::unique_lock<std::mutex> lock(guard);
    auto ready = [] { return stopping || queueCount > 0; };
    if (startWhenIdle && !queueChanged.wait_for(lock, IdleBeforeStart, ready)) {
        StartPendingAlsaOutput(outputPcm);
    }
    queueChanged.wait(lock, ready);
    if (stopping) {
        return false;
    }
    *buffer = queue[queueHead];
    queueHead = (queueHead + 1) % MIX_MAX_BUFFERS;
    --queueCount;
    *status = TakeSamples(*buffer, frames);
    return true;
}

void* MixerThread(void*) {
    OsServeTheLayer();
    bool framesWaiting = false;
    MCI_MIX_BUFFER* buffer = nullptr;
    ULONG frames = 0;
    ULONG status = MCIERR_SUCCESS;
    while (NextBuffer(framesWaiting, &buffer, &frames, &status)) {
        if (status == MCIERR_SUCCESS) {
            int written =
                WriteAlsaFrames(outputPcm, samples, frames, outputFormat.frameBytes, wakeFd);
            CarryPartialFrame(frames);
            if (written == 1) {
                break;
            }
            if (written < 0) {
                status = MCIERR_DRIVER;
            }
        }
        framesWaiting = status == MCIERR_SUCCESS && frames > 0;
        eventRoutine(status, buffer,
                     status == MCIERR_SUCCESS ? MIX_WRITE_COMPLETE : MIX_STREAM_ERROR);
    }
    return nullptr;
}

} // namespace

ULONG StartMixer(snd_pcm_t* pcm, const PcmFormat& format, PMIXEVENT event, ULONG* mixHandle) {
    wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        return MCIERR_OUT_OF_MEMORY;
    }
    outputPcm = pcm;
    outputFormat = format;
    eventRoutine = event;
    queueHead = 0;
    queueCount = 0;
    stopping = false;
    carriedBytes = 0;
    if (pthread_create(&mixerThread, nullptr, MixerThread, nullptr) != 0) {
        close(wakeFd);
        return MCIERR_OUT_OF_MEMORY;
    }
    running = true;
    *mixHandle = OnlyMixHandle;
    return MCIERR_SUCCESS;
}

void StopMixer() {
    {
        std::lock_guard<std::mutex> lock(guard);
        stopping = true;
        queueCount = 0;
    }
    queueChanged.notify_one();
    uint64_t one = 1;
    (void)write(wakeFd, &one, sizeof one);
    pthread_join(mixerThread, nullptr);
    WritePartialFrame();
    close(wakeFd);
    std::lock_guard<std::mutex> lock(guard);
    running = false;
}

ULONG MixWrite(ULONG mixHandle, MCI_MIX_BUFFER* buffers, ULONG count) {
    OsLayerCall call;
    std::lock_guard<std::mutex> lock(guard);
    if (mixHandle != OnlyMixHandle || !running || stopping) {
        return MCIERR_NOT_SET_UP;
    }
    if (buffers == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (count > MIX_MAX_BUFFERS - queueCount) {
        return MCIERR_QUEUE_FULL;
    }
    for (ULONG i = 0; i < count; ++i) {
        queue[(queueHead + queueCount) % MIX_MAX_BUFFERS] = &buffers[i];
        ++queueCount;
    }
    queueChanged.notify_one();
    return MCIERR_SUCCESS;
}

void SetMixerBufferSize(ULONG bytes) {
    std::lock_guard<std::mutex> lock(guard);
    allocatedBytes = bytes;
    queueCount = 0;
}

void SetMixerGain(ULONG percent) {
    gainPercent.store(percent);
}
