// The play loop against the real pipe and amplifier-mixer, with the mixer's write routine
// replaced by a recorder: the test plays the mixer and decides when buffers come back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_pipe.h"
#include "audio/dart_setup.h"
#include "audio/play_loop.h"
#include "audio/player_state.h"
#include "audio/stream_header.h"
#include "os2/pipe_server.h"
#include "tests/alsa_file_home.h"

namespace {

struct Written {
    MCI_MIX_BUFFER* buffer;
    ULONG length;
    BYTE firstByte;      // the chunk's number as the test server filled it in
    size_t eventsBefore; // buffers the test had given back when this one was written
};

std::mutex mixerLock;
std::condition_variable mixerChanged;
std::vector<Written> writes;
size_t eventsGiven = 0;

ULONG RecordWrite(ULONG, MCI_MIX_BUFFER* buffer, ULONG count) {
    std::lock_guard<std::mutex> lock(mixerLock);
    for (ULONG i = 0; i < count; ++i) {
        ULONG length = buffer[i].ulBufferLength;
        BYTE first = length != 0 ? static_cast<BYTE*>(buffer[i].pBuffer)[0] : 0;
        writes.push_back({&buffer[i], length, first, eventsGiven});
    }
    mixerChanged.notify_all();
    return 0;
}

bool WaitForWrites(size_t count) {
    std::unique_lock<std::mutex> lock(mixerLock);
    return mixerChanged.wait_for(lock, std::chrono::seconds(5),
                                 [count] { return writes.size() >= count; });
}

// Gives the oldest unreturned buffer back, once as an error report, else as played.
void GiveBufferBack(ULONG flags) {
    MCI_MIX_BUFFER* buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mixerLock);
        buffer = writes[eventsGiven++].buffer;
    }
    BufferEventRoutine(flags == MIX_STREAM_ERROR ? MCIERR_DRIVER : 0, buffer, flags);
}

void SendStream(HPIPESERVER server, const std::vector<ULONG>& lengths) {
    HFILE client = 0;
    ASSERT_EQ(OsAcceptPipeClient(server, 5000, &client), NO_ERROR);
    BYTE header[36] = {'R',  'I',  'F', 'F', 0,    0,    0, 0, 'W', 'A', 'V', 'E',
                       'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   2,   0,
                       0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4,   0,   16,  0};
    ULONG written = 0;
    DosWrite(client, header, sizeof header, &written);
    static BYTE chunk[8 + 4096];
    for (size_t i = 0; i < lengths.size(); ++i) {
        ULONG length = lengths[i];
        std::memcpy(chunk, "data", 4);
        std::memcpy(chunk + 4, &length, 4);
        std::memset(chunk + 8, static_cast<int>(i + 1), length);
        DosWrite(client, chunk, 8 + length, &written);
    }
    DosClose(client);
}

TEST(PlayStream, HandsThreeChunksToTheMixerBeforeItFirstWaitsThenOneForEachReturned) {
    AlsaFileHome home;
    setenv("XDG_RUNTIME_DIR", home.Folder().c_str(), 1);
    HPIPESERVER server = 0;
    ASSERT_EQ(OsCreatePipeServer("\\PIPE\\Tepora\\Audio", &server), NO_ERROR);
    const std::vector<ULONG> lengths = {4096, 0, 2048, 4096, 1000};
    std::thread camera(SendStream, server, lengths);
    ASSERT_EQ(OpenAudioPipe(), NO_ERROR);
    ASSERT_TRUE(FindStreamHeader());
    TakeStreamFormat();
    SetUpDart();
    MixSetupParms.pmixWrite = RecordWrite;
    std::thread player(PlayStream);

    ASSERT_TRUE(WaitForWrites(3));
    // A player that did not wait here would write the fourth chunk, already in the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(writes.size(), 3u);
    GiveBufferBack(MIX_STREAM_ERROR);
    ASSERT_TRUE(WaitForWrites(4));
    GiveBufferBack(MIX_WRITE_COMPLETE);
    ASSERT_TRUE(WaitForWrites(5));
    for (int rest = 0; rest < 3; ++rest) {
        GiveBufferBack(MIX_WRITE_COMPLETE);
    }
    player.join();
    camera.join();
    TearDownDart();
    OsClosePipeServer(server);

    ASSERT_EQ(writes.size(), lengths.size());
    const size_t eventsBefore[] = {0, 0, 0, 1, 2};
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].buffer, &MixBuffers[i % 3]);
        EXPECT_EQ(writes[i].length, lengths[i]);
        EXPECT_EQ(writes[i].eventsBefore, eventsBefore[i]);
        EXPECT_EQ(writes[i].firstByte, lengths[i] == 0 ? 0 : i + 1);
    }
}

} // namespace
