// The amplifier-mixer on ALSA file PCMs: what MCI_MIXSETUP accepts, the mixer's order and
// events, what deallocation guarantees, and which PCM a device name opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "os2/mmpm.h"
#include "tests/alsa_file_home.h"

namespace {

// Built on the first call and then shared by all tests of the process. SetUp reaches it before the
// first MCI_OPEN.
AlsaFileHome& Home() {
    static AlsaFileHome home;
    return home;
}

// What the mixer thread reported, in order. While `holdingEvents` is set, the mixer thread
// stays in the event routine, so that the buffers behind stay queued.
std::mutex eventLock;
// One condition variable serves both directions: tests wait on it for events, and the mixer thread
// waits on it to be released. That is why notify_all is used. The variables below are changed
// under eventLock.
std::condition_variable eventCame;
std::vector<MCI_MIX_BUFFER*> eventBuffers;
std::vector<ULONG> eventFlags;
bool holdingEvents = false;

// The event is recorded and announced before the wait, so a test can count it while the mixer
// thread is still held here. Waiting releases eventLock, which lets WaitForEvents read the list
// and HoldEvents clear the flag.
LONG RecordEvent(ULONG, MCI_MIX_BUFFER* buffer, ULONG flags) {
    std::unique_lock<std::mutex> lock(eventLock);
    eventBuffers.push_back(buffer);
    eventFlags.push_back(flags);
    eventCame.notify_all();
    eventCame.wait(lock, [] { return !holdingEvents; });
    return 0;
}

void HoldEvents(bool hold) {
    std::lock_guard<std::mutex> lock(eventLock);
    holdingEvents = hold;
    eventCame.notify_all();
}

// `count` is the total since SetUp cleared the list, not the number of further events. After five
// seconds the result is false, so a lost event fails the test instead of hanging it.
bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(eventLock);
    return eventCame.wait_for(lock, std::chrono::seconds(5),
                              [count] { return eventBuffers.size() >= count; });
}

class AmpMixer : public ::testing::Test {
protected:
    void SetUp() override {
        // Output of an earlier test must go before the device is opened, or Played could return
        // bytes that this test did not write.
        std::filesystem::remove(Home().Folder() / "ampmix00.raw");
        {
            std::lock_guard<std::mutex> lock(eventLock);
            eventBuffers.clear();
            eventFlags.clear();
        }
        open_.pszDeviceType = "Ampmix00";
        ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_SHAREABLE, &open_, 0), 0u);
        // Reached only if the open succeeded, since ASSERT returns from SetUp; TearDown then
        // closes nothing that was not opened.
        isOpen_ = true;
    }
    void TearDown() override {
        if (isOpen_) {
            Close();
        }
    }

    // Closing flushes what the file PCM holds into its file.
    void Close() {
        EXPECT_EQ(mciSendCommand(open_.usDeviceID, MCI_CLOSE, MCI_WAIT, &open_, 0), 0u);
        isOpen_ = false;
    }

    // Starts from an empty structure each time, so no write routine or mixer handle from an
    // earlier setup remains. A successful call fills in pmixWrite and ulMixHandle, which Write
    // needs.
    ULONG MixSetup(ULONG bits, ULONG channels, ULONG rate, ULONG tag = MCI_WAVE_FORMAT_PCM) {
        setup_ = {};
        setup_.ulBitsPerSample = bits;
        setup_.ulFormatTag = tag;
        setup_.ulSamplesPerSec = rate;
        setup_.ulChannels = channels;
        setup_.ulFormatMode = MCI_PLAY;
        setup_.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
        setup_.pmixEvent = RecordEvent;
        return mciSendCommand(open_.usDeviceID, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup_,
                              0);
    }
    ULONG EndMixSetup() {
        return mciSendCommand(open_.usDeviceID, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_DEINIT,
                              &setup_, 0);
    }
    // Serves allocation and deallocation alike, according to `flag`. `count` must not exceed
    // MIX_MAX_BUFFERS, the size of list_.
    ULONG Buffers(ULONG flag, ULONG count, ULONG size) {
        buffers_ = {};
        buffers_.ulStructLength = 32;
        buffers_.ulNumBuffers = count;
        buffers_.ulBufferSize = size;
        buffers_.pBufList = list_;
        return mciSendCommand(open_.usDeviceID, MCI_BUFFER, MCI_WAIT | flag, &buffers_, 0);
    }
    // `length` must fit the allocated size, and a buffer written before must have come back
    // through its event first. A failed ASSERT leaves only this helper; the test goes on.
    void Write(MCI_MIX_BUFFER* buffer, BYTE fill, ULONG length) {
        std::memset(buffer->pBuffer, fill, length);
        buffer->ulBufferLength = length;
        ASSERT_EQ(setup_.pmixWrite(setup_.ulMixHandle, buffer, 1), 0u);
    }

    bool isOpen_ = false;
    MCI_AMP_OPEN_PARMS open_{};
    MCI_MIXSETUP_PARMS setup_{};
    MCI_BUFFER_PARMS buffers_{};
    // The event routine reports pointers into this array, so tests recognise a buffer by its
    // address.
    MCI_MIX_BUFFER list_[MIX_MAX_BUFFERS]{};
};

struct FormatCase {
    ULONG bits, channels, rate, tag;
    ULONG expected;
};

TEST_F(AmpMixer, MixSetupTakesEightAndSixteenBitPcmInOneOrTwoChannelsOnly) {
    const FormatCase cases[] = {
        {16, 2, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_SUCCESS},
        {8, 1, 8000, MCI_WAVE_FORMAT_PCM, MCIERR_SUCCESS},
        {16, 1, 22050, MCI_WAVE_FORMAT_PCM, MCIERR_SUCCESS},
        {12, 2, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {24, 2, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {0, 2, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {16, 3, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {16, 0, 44100, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {16, 2, 0, MCI_WAVE_FORMAT_PCM, MCIERR_UNSUPPORTED_FORMAT},
        {16, 2, 44100, 2, MCIERR_UNSUPPORTED_FORMAT},
    };
    for (const FormatCase& format : cases) {
        SCOPED_TRACE(testing::Message() << format.bits << " bits, " << format.channels
                                        << " channels, " << format.rate << " Hz");
        EXPECT_EQ(MixSetup(format.bits, format.channels, format.rate, format.tag), format.expected);
        // Ending an accepted setup lets the next row start afresh. After a refused one there must
        // be nothing to end, which the MCIERR_NOT_SET_UP code confirms.
        EXPECT_EQ(EndMixSetup(),
                  format.expected == MCIERR_SUCCESS ? MCIERR_SUCCESS : MCIERR_NOT_SET_UP);
    }
}

TEST_F(AmpMixer, PlaysBuffersInTheOrderWrittenWithOneEventEach) {
    ASSERT_EQ(MixSetup(16, 2, 44100), 0u);
    ASSERT_EQ(Buffers(MCI_ALLOCATE_MEMORY, 3, 4096), 0u);
    const BYTE fills[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // All lengths are multiples of the 4-byte frame of 16-bit stereo. The empty second buffer adds
    // no sound but must still bring its event.
    const ULONG lengths[] = {4096, 0, 1024, 4096, 8, 4096};
    for (size_t i = 0; i < 6; ++i) {
        // With three buffers, write 3 reuses list_[0] and needs 1 event, write 4 needs 2 and write
        // 5 needs 3.
        if (i >= 3) {
            ASSERT_TRUE(WaitForEvents(i - 2)); // the buffer to refill has come back
        }
        Write(&list_[i % 3], fills[i], lengths[i]);
    }
    ASSERT_TRUE(WaitForEvents(6));
    EXPECT_EQ(Buffers(MCI_DEALLOCATE_MEMORY, 3, 4096), 0u);
    EXPECT_EQ(EndMixSetup(), 0u);
    Close();

    std::vector<unsigned char> expected;
    for (size_t i = 0; i < 6; ++i) {
        expected.insert(expected.end(), lengths[i], fills[i]);
        EXPECT_EQ(eventBuffers[i], &list_[i % 3]);
        EXPECT_EQ(eventFlags[i], MIX_WRITE_COMPLETE);
    }
    std::vector<unsigned char> played = Home().Played("ampmix00");
    // The file may be longer than what was written, as padding can follow the last buffer, so only
    // the beginning is compared.
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

// Buffers that end inside a frame: the bytes left over wait for the next buffer, and the last
// partial frame is completed with silence when direct audio ends.
TEST_F(AmpMixer, BytesThatMakeNoWholeFrameGoWithTheNextBuffer) {
    ASSERT_EQ(MixSetup(16, 2, 44100), 0u);
    ASSERT_EQ(Buffers(MCI_ALLOCATE_MEMORY, 3, 4096), 0u);
    // With 4-byte frames, 4095 bytes are 1023 frames and 3 bytes over, which the next single byte
    // completes. The 2 bytes then wait for the 4093, making 1023 frames and again 3 over. The
    // total is 8191, so one byte of silence is due.
    const ULONG lengths[] = {4095, 1, 2, 4093};
    std::vector<unsigned char> expected;
    for (size_t i = 0; i < 4; ++i) {
        if (i >= 3) {
            ASSERT_TRUE(WaitForEvents(i - 2));
        }
        MCI_MIX_BUFFER* buffer = &list_[i % 3];
        auto* bytes = static_cast<BYTE*>(buffer->pBuffer);
        for (ULONG j = 0; j < lengths[i]; ++j) {
            // The value follows from the position in the whole stream, not in the buffer. As 7 is
            // odd, it repeats only after 256 bytes, so a lost, doubled or shifted byte shows up in
            // the comparison.
            bytes[j] = static_cast<BYTE>(expected.size() * 7 + 1);
            expected.push_back(bytes[j]);
        }
        buffer->ulBufferLength = lengths[i];
        ASSERT_EQ(setup_.pmixWrite(setup_.ulMixHandle, buffer, 1), 0u);
    }
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(Buffers(MCI_DEALLOCATE_MEMORY, 3, 4096), 0u);
    EXPECT_EQ(EndMixSetup(), 0u);
    Close();

    std::vector<unsigned char> played = Home().Played("ampmix00");
    ASSERT_GE(played.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_EQ(std::count(played.begin() + static_cast<long>(expected.size()), played.end(), 0),
              static_cast<long>(played.size() - expected.size()))
        << "silence completes the last frame";
}

TEST_F(AmpMixer, DeallocationDropsTheQueueAndTheMixerReadsNoBufferAfterwards) {
    ASSERT_EQ(MixSetup(16, 2, 44100), 0u);
    ASSERT_EQ(Buffers(MCI_ALLOCATE_MEMORY, MIX_MAX_BUFFERS, MIX_MAX_BUFFER_SIZE), 0u);
    // Set before the first write, so that the mixer thread is caught in the event of the first
    // buffer and cannot take the second.
    HoldEvents(true);
    for (MCI_MIX_BUFFER& buffer : list_) {
        Write(&buffer, 0x11, MIX_MAX_BUFFER_SIZE);
    }
    ASSERT_TRUE(WaitForEvents(1)); // the first is played, all others are queued
    // The mixer thread is still held in RecordEvent here and is released only further down, so
    // deallocation must not wait for the event routine to return; it would never finish.
    ASSERT_EQ(Buffers(MCI_DEALLOCATE_MEMORY, MIX_MAX_BUFFERS, MIX_MAX_BUFFER_SIZE), 0u);
    // Whatever the buffers hold from now on must never reach the device.
    for (MCI_MIX_BUFFER& buffer : list_) {
        // 0x5A is neither the 0x11 that was played nor the 0 of silence, so a late read of a
        // buffer would upset the counts below.
        std::memset(buffer.pBuffer, 0x5A, MIX_MAX_BUFFER_SIZE);
    }
    HoldEvents(false);
    ASSERT_EQ(EndMixSetup(), 0u);
    Close();

    std::vector<unsigned char> played = Home().Played("ampmix00");
    ASSERT_GE(played.size(), MIX_MAX_BUFFER_SIZE);
    EXPECT_EQ(std::count(played.begin(), played.begin() + MIX_MAX_BUFFER_SIZE, 0x11),
              MIX_MAX_BUFFER_SIZE);
    EXPECT_EQ(std::count(played.begin() + MIX_MAX_BUFFER_SIZE, played.end(), 0),
              static_cast<long>(played.size() - MIX_MAX_BUFFER_SIZE))
        << "only padding follows";
    std::lock_guard<std::mutex> lock(eventLock);
    // Buffers dropped from the queue give no event; only the one that was played does.
    EXPECT_EQ(eventBuffers.size(), 1u);
}

TEST_F(AmpMixer, VolumeIsAGainOnEverySample) {
    ASSERT_EQ(MixSetup(8, 1, 8000), 0u);
    ASSERT_EQ(Buffers(MCI_ALLOCATE_MEMORY, 1, 4), 0u);
    MCI_SET_PARMS volume{};
    // Set before the samples are written, so the gain already applies when they are played.
    volume.ulLevel = 50;
    ASSERT_EQ(mciSendCommand(open_.usDeviceID, MCI_SET, MCI_WAIT | MCI_SET_AUDIO | MCI_SET_VOLUME,
                             &volume, 0),
              0u);
    // At level 50 the distance from 128 is halved and cut towards zero: 0 is -128, then -64,
    // giving 64; 127 and 129 are half a step away and become 128; 255 is 127, then 63, giving 191.
    const BYTE samples[] = {0, 127, 129, 255};
    std::memcpy(list_[0].pBuffer, samples, 4);
    list_[0].ulBufferLength = 4;
    ASSERT_EQ(setup_.pmixWrite(setup_.ulMixHandle, &list_[0], 1), 0u);
    ASSERT_TRUE(WaitForEvents(1));
    volume.ulLevel = 101;
    EXPECT_EQ(mciSendCommand(open_.usDeviceID, MCI_SET, MCI_WAIT | MCI_SET_AUDIO | MCI_SET_VOLUME,
                             &volume, 0),
              MCIERR_OUTOFRANGE);
    // Closes with the setup and the buffers still in place, so the close alone has to bring the
    // samples into the file.
    Close();

    std::vector<unsigned char> played = Home().Played("ampmix00");
    ASSERT_GE(played.size(), 4u);
    // Unsigned 8-bit samples scale about their silence, 128, towards it.
    EXPECT_EQ(std::vector<unsigned char>(played.begin(), played.begin() + 4),
              (std::vector<unsigned char>{64, 128, 128, 191}));
}

TEST(AmpMixerNames, NameOpensTheConfiguredPcmOrTheCardAndOnlyOneAtATime) {
    Home();
    struct NameCase {
        const char* name;
        ULONG expected;
    };
    // The accepted names show that case does not matter, and the refused ones that exactly two
    // digits must follow.
    const NameCase cases[] = {
        {"AMPMIX03", MCIERR_SUCCESS},
        {"ampmix00", MCIERR_SUCCESS},
        {"Ampmix09", MCIERR_DEVICE_NOT_AVAILABLE}, // ALSA card 8
        {"Speaker00", MCIERR_INVALID_DEVICE_NAME},
        {"Ampmix1", MCIERR_INVALID_DEVICE_NAME},
        {"Ampmix001", MCIERR_INVALID_DEVICE_NAME},
        {nullptr, MCIERR_INVALID_DEVICE_NAME},
    };
    for (const NameCase& device : cases) {
        SCOPED_TRACE(device.name != nullptr ? device.name : "no name");
        MCI_AMP_OPEN_PARMS open{};
        open.pszDeviceType = device.name;
        ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_SHAREABLE, &open, 0),
                  device.expected);
        if (device.expected == MCIERR_SUCCESS) {
            // Refused even when the first open used another name and asked for sharing, as with
            // AMPMIX03. The close below is needed for the next row to open its own device.
            MCI_AMP_OPEN_PARMS second{};
            second.pszDeviceType = "Ampmix00";
            EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT, &second, 0),
                      MCIERR_DEVICE_ALREADY_OPEN);
            EXPECT_EQ(mciSendCommand(open.usDeviceID, MCI_CLOSE, MCI_WAIT, &open, 0), 0u);
        }
    }
    // Every device opened above is closed by now, so no ID is valid.
    EXPECT_EQ(mciSendCommand(1, MCI_CLOSE, MCI_WAIT, nullptr, 0), MCIERR_INVALID_DEVICE_ID);
}

TEST(MciErrorText, GivesTheTextCutToTheBufferAndSaysWhenTheValueIsUnknown) {
    // Sixteen bytes hold 15 characters and the terminator. Cutting the text is not an error: the
    // result is still 0.
    char text[16];
    EXPECT_EQ(mciGetErrorString(MCIERR_UNSUPPORTED_FORMAT, text, sizeof text), 0u);
    EXPECT_STREQ(text, "The audio devic");
    char full[128];
    // An unknown code returns an error but still fills the buffer, so a caller can show the text
    // either way.
    EXPECT_EQ(mciGetErrorString(4999, full, sizeof full), MCIERR_OUTOFRANGE);
    EXPECT_STREQ(full, "The multimedia error code is not known.");
}

} // namespace
