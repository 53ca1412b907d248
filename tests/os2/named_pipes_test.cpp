/*
 * Exercises the layer's named pipes from both ends inside a fresh runtime folder:
 * OsCreatePipeServer makes a server, OpenClient a client, OsAcceptPipeClient the server's end of
 * the connection, and bytes pass through DosWrite and DosRead. An open succeeds before the server
 * accepts it, so one thread can play both sides as long as it opens first and accepts second. The
 * fixtures build on each other: ConnectedPipeTest supplies a connected pair, and BlockedCallTest
 * adds a second thread stuck in a call on one end of it. Tests close the client and connection
 * handles themselves; ConnectedPipeTest closes only the server.
 */
#include "os2/dos_internal.h"
#include "tests/os2/test_support.h"
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char VideoPipe[] = "\\PIPE\\Tepora\\Video";
// The clients' open: open-if-exists only, read-only, deny-write, not inherited, sequential.
constexpr ULONG ClientFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// The bits are 0x0100 for sequential, 0x0080 for not inherited and 0x0020 for deny-write;
// read-only access adds no bit.
constexpr ULONG ClientMode = 0x01A0;

// Returns the open's code unchecked, so that tests can expect failures as well as successes; the
// action taken is dropped. On success the caller owns the handle.
APIRET OpenClient(const char* name, HFILE* client) {
    ULONG action = 0;
    return DosOpen(name, client, &action, 0, FILE_NORMAL, ClientFlags, ClientMode, nullptr);
}

using NamedPipeTest = RuntimeFolderTest;

TEST_F(NamedPipeTest, OpeningAPipeThatNobodyServesIsFileNotFound) {
    HFILE client = 0;
    EXPECT_EQ(OpenClient(VideoPipe, &client), ERROR_FILE_NOT_FOUND);
    // The listing is recursive, so even an empty PIPE folder left behind by the failed open would
    // show.
    EXPECT_TRUE(FolderEntries().empty());
}

// A server that died leaves its socket behind: nobody listens there any more.
TEST_F(NamedPipeTest, AStaleSocketIsFileNotFoundAndANewServerReplacesIt) {
    std::string path = PathOf(VideoPipe);
    // bind makes the socket file but no folders, so the parents have to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short of the end, so the path stays
    // terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(stale, 1), 0);
    // Closing a bound socket does not remove its file: the name stays, but a connect to it is
    // refused.
    close(stale);

    HFILE client = 0;
    EXPECT_EQ(OpenClient(VideoPipe, &client), ERROR_FILE_NOT_FOUND);
    HPIPESERVER server = 0;
    // The dead socket's file is still in place, and bind fails on a name that exists, so the
    // creation has to clear it away first.
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    EXPECT_EQ(OpenClient(VideoPipe, &client), NO_ERROR);
    EXPECT_EQ(DosClose(client), NO_ERROR);
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
}

TEST_F(NamedPipeTest, AServedPipeCarriesTheServersBytesAndEndsWithAReadOfNoBytes) {
    HPIPESERVER server = 0;
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    struct stat status;
    // lstat does not follow links, so a symbolic link standing in for the socket would fail the
    // type check.
    ASSERT_EQ(lstat(PathOf(VideoPipe).c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    HFILE client = 0;
    // The open completes in the server's queue before anyone accepts; accepting first would only
    // run into the time-out, as this thread also plays the client.
    ASSERT_EQ(OpenClient(VideoPipe, &client), NO_ERROR);
    HFILE connection = 0;
    ASSERT_EQ(OsAcceptPipeClient(server, 1000, &connection), NO_ERROR);
    ULONG actual = 0;
    EXPECT_EQ(DosWrite(connection, "frame", 5, &actual), NO_ERROR);
    char buffer[16];
    // The buffer has room for 16 bytes, yet the read returns with the 5 that were sent instead of
    // waiting to fill it.
    EXPECT_EQ(DosRead(client, buffer, sizeof buffer, &actual), NO_ERROR);
    EXPECT_EQ(std::string(buffer, actual), "frame");
    // The server's end is still open here, so the refusal does not come from a peer that has gone.
    EXPECT_EQ(DosWrite(client, "x", 1, &actual), ERROR_BROKEN_PIPE) << "clients only read";

    EXPECT_EQ(DosClose(connection), NO_ERROR);
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
    // The end of the data is a successful read of 0 bytes, not an error code.
    EXPECT_EQ(DosRead(client, buffer, sizeof buffer, &actual), NO_ERROR);
    EXPECT_EQ(actual, 0U);
    EXPECT_EQ(DosClose(client), NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(PathOf(VideoPipe))) << "closing removes the name";
    EXPECT_EQ(OpenClient(VideoPipe, &client), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipeTest, SeveralClientsAreServedAtOnceEachOnItsOwnConnection) {
    HPIPESERVER server = 0;
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    HFILE clients[3];
    HFILE connections[3];
    // Each open is accepted before the next one, which ties connections[index] to clients[index].
    for (int index = 0; index < 3; ++index) {
        ASSERT_EQ(OpenClient(VideoPipe, &clients[index]), NO_ERROR);
        ASSERT_EQ(OsAcceptPipeClient(server, 1000, &connections[index]), NO_ERROR);
    }
    for (int index = 0; index < 3; ++index) {
        char text = static_cast<char>('a' + index);
        ULONG actual = 0;
        // The letters go out in reverse, so that mixed-up connections would show: index 0 sends
        // 'a' to connection 2 and index 2 sends 'c' to connection 0. Client 0 must then read 'a' +
        // 2 - 0, which is 'c'.
        EXPECT_EQ(DosWrite(connections[2 - index], &text, 1, &actual), NO_ERROR);
    }
    for (int index = 0; index < 3; ++index) {
        char text = 0;
        ULONG actual = 0;
        EXPECT_EQ(DosRead(clients[index], &text, 1, &actual), NO_ERROR);
        EXPECT_EQ(text, static_cast<char>('a' + 2 - index));
        DosClose(clients[index]);
    }
    ULONG actual = 0;
    // Client 0 was closed in the loop above. The failure has to come back as a code: a SIGPIPE
    // with its default action would end the whole test program.
    EXPECT_EQ(DosWrite(connections[0], "gone", 4, &actual), ERROR_BROKEN_PIPE);
    for (HFILE connection : connections) {
        DosClose(connection);
    }
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
}

TEST_F(NamedPipeTest, AcceptWithNobodyComingTimesOut) {
    HPIPESERVER server = 0;
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    HFILE connection = 0;
    // Waiting 0 and waiting 30 must end in the same code, so both an immediate look and a short
    // wait are covered.
    EXPECT_EQ(OsAcceptPipeClient(server, 0, &connection), ERROR_TIMEOUT);
    EXPECT_EQ(OsAcceptPipeClient(server, 30, &connection), ERROR_TIMEOUT);
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
}

TEST_F(NamedPipeTest, ALivePipeIsNotTakenOverByASecondServer) {
    HPIPESERVER first = 0;
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &first), NO_ERROR);
    HPIPESERVER second = 0;
    EXPECT_EQ(OsCreatePipeServer(VideoPipe, &second), ERROR_PIPE_BUSY);
    HFILE client = 0;
    // The refused second server must leave the first one's name and queue in working order.
    EXPECT_EQ(OpenClient(VideoPipe, &client), NO_ERROR);
    DosClose(client);
    EXPECT_EQ(OsClosePipeServer(first), NO_ERROR);
}

// A server that does not accept fills its queue: the open says busy instead of waiting.
TEST_F(NamedPipeTest, OpeningAPipeWhoseQueueIsFullIsBusyWithoutBlocking) {
    HPIPESERVER server = 0;
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    std::vector<HFILE> clients;
    APIRET result = NO_ERROR;
    // The limit of 1000 ends the loop if the queue never fills; result is then still NO_ERROR and
    // the expectation below fails.
    while (result == NO_ERROR && clients.size() < 1000) {
        HFILE client = 0;
        result = OpenClient(VideoPipe, &client);
        if (result == NO_ERROR) {
            clients.push_back(client);
        }
    }
    EXPECT_EQ(result, ERROR_PIPE_BUSY);
    for (HFILE client : clients) {
        DosClose(client);
    }
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
}

// True once the layer counts a call under way on the descriptor: a close from then on ends it,
// whether or not the caller has reached the kernel yet.
bool WaitUntilInCall(HFILE handle) {
    // 500 tries 10 ms apart give up after about 5 s, so a call that never starts fails the test
    // instead of hanging it.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (OsHandleCallsInProgress(static_cast<int>(handle)) > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A served pipe with one client connected: the client's handle and the server's.
class ConnectedPipeTest : public RuntimeFolderTest {
protected:
    void SetUp() override {
        RuntimeFolderTest::SetUp();
        // The base class has to set the runtime folder first, since the pipe's socket is made in
        // it.
        ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
        ASSERT_EQ(OpenClient(VideoPipe, &client), NO_ERROR);
        ASSERT_EQ(OsAcceptPipeClient(server, 1000, &connection), NO_ERROR);
    }
    void TearDown() override {
        // The server goes before the folder, because closing it removes its name from there. The
        // other two handles are left to the test, which may have closed them already.
        OsClosePipeServer(server);
        RuntimeFolderTest::TearDown();
    }

    HPIPESERVER server = 0;
    HFILE client = 0;
    HFILE connection = 0;
};

// A reader that will not wait asks first: the bytes written and not yet read on a named pipe
// or an unnamed one (standard input from a program that starts the viewer); a file counts none.
TEST_F(ConnectedPipeTest, BytesWaitingAreThoseWrittenAndNotYetRead) {
    // unnamed[0] is the read end and unnamed[1] the write end. Both are plain descriptors used
    // directly as handles.
    int unnamed[2];
    ASSERT_EQ(pipe(unnamed), 0);
    const std::string file = folder + "/frames";
    std::FILE* written = std::fopen(file.c_str(), "wb");
    ASSERT_NE(written, nullptr);
    std::fputs("frames", written);
    std::fclose(written);
    HFILE fileHandle = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen(file.c_str(), &fileHandle, &action, 0, FILE_NORMAL, ClientFlags,
                      OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);

    for (HFILE writer : {connection, static_cast<HFILE>(unnamed[1])}) {
        HFILE reader = writer == connection ? client : static_cast<HFILE>(unnamed[0]);
        // 99 is never a right answer here, so a call that succeeds without storing a count is
        // noticed.
        ULONG waiting = 99;
        EXPECT_EQ(OsBytesWaiting(reader, &waiting), NO_ERROR);
        EXPECT_EQ(waiting, 0U);
        ULONG actual = 0;
        ASSERT_EQ(DosWrite(writer, "frame", 5, &actual), NO_ERROR);
        EXPECT_EQ(OsBytesWaiting(reader, &waiting), NO_ERROR);
        EXPECT_EQ(waiting, 5U);
        char buffer[2];
        ASSERT_EQ(DosRead(reader, buffer, sizeof buffer, &actual), NO_ERROR);
        // Of the 5 bytes written 2 have been read, so the count has to fall to 3.
        EXPECT_EQ(OsBytesWaiting(reader, &waiting), NO_ERROR);
        EXPECT_EQ(waiting, 3U);
    }
    ULONG waiting = 99;
    // All six bytes of the file are still unread at this point, and the count is 0 all the same.
    EXPECT_EQ(OsBytesWaiting(fileHandle, &waiting), NO_ERROR);
    EXPECT_EQ(waiting, 0U) << "a file's reads never wait";
    for (HFILE handle : {client, connection, fileHandle, static_cast<HFILE>(unnamed[0]),
                         static_cast<HFILE>(unnamed[1])}) {
        DosClose(handle);
    }
    // Nothing was opened since the close, so the client's number cannot belong to a new handle.
    EXPECT_EQ(OsBytesWaiting(client, &waiting), ERROR_INVALID_HANDLE);
}

// A client connected to the video pipe and a second thread blocked in a call on one end: a read
// on the client, which nothing is sent to, or a write on the server's end, which the client does
// not read.
class BlockedCallTest : public ConnectedPipeTest {
protected:
    // A write gets 16 << 20 bytes, 16 MiB, far more than a socket normally buffers while nobody
    // reads; a read asks for 16 bytes that nobody has sent. The buffer is sized before the thread
    // starts and must keep its size until the call ends. The test has to end the call and join
    // caller, as destroying a thread still joinable terminates the program.
    void StartBlockedCall(bool write) {
        bytes.resize(write ? 16 << 20 : 16);
        HFILE busy = write ? connection : client;
        caller = std::thread([this, write, busy] {
            ULONG length = static_cast<ULONG>(bytes.size());
            result = write ? DosWrite(busy, bytes.data(), length, &actual)
                           : DosRead(busy, bytes.data(), length, &actual);
            // Stored last, so whoever sees it true also sees result and actual complete.
            returned = true;
        });
        // An expectation rather than an assertion: the test goes on either way and reaches its
        // join.
        EXPECT_TRUE(WaitUntilInCall(busy));
    }
    // Waits at most about 5 s and leaves the thread unjoined, so a caller can still unblock a call
    // that did not return.
    bool WaitUntilReturned() {
        for (int attempt = 0; attempt < 500 && !returned; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return returned;
    }

    std::vector<char> bytes;
    std::thread caller;
    std::atomic<bool> returned{false};
    APIRET result = NO_ERROR;
    ULONG actual = 0;
};

// One variant of the close test: which call blocks, and the name that the variant gets in the
// test's full name.
struct BlockedCall {
    const char* name;
    bool write;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the
// struct's raw bytes.
void PrintTo(const BlockedCall& call, std::ostream* out) {
    *out << call.name;
}

class CloseDuringCall : public BlockedCallTest,
                        public ::testing::WithParamInterface<BlockedCall> {};

INSTANTIATE_TEST_SUITE_P(Calls, CloseDuringCall,
                         ::testing::Values(BlockedCall{"Read", false}, BlockedCall{"Write", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// As the audio player's exit list closes its pipe on the signal thread while the player reads:
// the call returns, and the descriptor is closed only once it has.
TEST_P(CloseDuringCall, ClosingTheHandleEndsTheCallInProgress) {
    const bool write = GetParam().write;
    StartBlockedCall(write);
    // This is the very handle the second thread is blocked on; its peer stays open, so only this
    // close can end the call.
    EXPECT_EQ(DosClose(write ? connection : client), NO_ERROR);
    EXPECT_TRUE(WaitUntilReturned()) << "the call stays blocked on a closed handle";
    DosClose(write ? client : connection); // the peer gone ends a call that is still blocked
    caller.join();
    if (write) {
        EXPECT_EQ(result, ERROR_BROKEN_PIPE);
        // Nobody read from the client, so the 16 MiB cannot all have been taken.
        EXPECT_LT(actual, bytes.size());
    } else {
        // A read cut short may report an error or the end of the data; what it must not do is
        // claim success with bytes that nobody sent.
        EXPECT_TRUE(result != NO_ERROR || actual == 0) << result << ", " << actual << " bytes";
    }
}

// The parent's calls in progress are not a forked child's: its close neither waits for them nor
// shuts the parent's connection down.
TEST_F(BlockedCallTest, AForkedChildClosesAtOnceAndLeavesTheParentsCallAlone) {
    StartBlockedCall(false);
    // The child gets only the forking thread. The blocked reader does not exist there, so a close
    // that waited for its call would wait for ever.
    pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and buffers copied from the test program; the exit code
        // carries the result of the close.
        _exit(DosClose(client) == NO_ERROR ? 0 : 1);
    }
    // waitpid leaves status alone while the child still runs, so -1 after the loop means that
    // about 5 s passed without an end. The child is then killed and collected, and the check for a
    // normal exit fails.
    int status = -1;
    for (int attempt = 0; attempt < 500 && waitpid(child, &status, WNOHANG) == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ULONG written = 0;
    // Parent and child share one socket, so a shutdown in the child would have cut this connection
    // too. The write also releases the blocked read, without which the join would not return.
    EXPECT_EQ(DosWrite(connection, "frame", 5, &written), NO_ERROR);
    caller.join();
    EXPECT_EQ(result, NO_ERROR);
    EXPECT_EQ(std::string(bytes.data(), actual), "frame");
    DosClose(client);
    DosClose(connection);
}

TEST_F(NamedPipeTest, BadNamesAndHandlesGiveFailureCodes) {
    const std::string longName = "\\PIPE\\" + std::string(300, 'n');
    // 120 characters are a legal file name, but a socket address on Linux holds a path of only 108
    // bytes.
    const std::string longForSocket = "\\PIPE\\" + std::string(120, 'n');
    const NameCase cases[] = {
        {"", ERROR_INVALID_NAME},
        {"\\PIPE\\", ERROR_INVALID_NAME},
        {"\\PIPE\\Tepora\\", ERROR_INVALID_NAME},
        {"\\PIPE\\Tepora\\\\Video", ERROR_INVALID_NAME},
        {"\\PIPE\\..\\Video", ERROR_INVALID_NAME},
        {"\\PIPE\\Tepora/../../Video", ERROR_INVALID_NAME},
        {"Tepora\\Video", ERROR_INVALID_NAME},
        {"\\SEM32\\Tepora\\Video", ERROR_INVALID_NAME},
        {longName.c_str(), ERROR_FILENAME_EXCED_RANGE},
        {longForSocket.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const NameCase& test : cases) {
        HPIPESERVER server = 0;
        EXPECT_EQ(OsCreatePipeServer(test.name, &server), test.expected) << test.name;
        if (std::string(test.name).rfind("\\PIPE\\", 0) == 0) {
            char path[512];
            EXPECT_EQ(OsQueryObjectPath(test.name, path, sizeof path), test.expected) << test.name;
            HFILE client = 0;
            EXPECT_EQ(OpenClient(test.name, &client), test.expected) << test.name;
        }
    }
    EXPECT_TRUE(FolderEntries().empty());
    HFILE client = 0;
    ULONG action = 0;
    // Nobody serves the pipe yet, so this code shows that the access asked for is judged before
    // the server is looked for.
    EXPECT_EQ(
        DosOpen(VideoPipe, &client, &action, 0, 0, ClientFlags, OPEN_ACCESS_WRITEONLY, nullptr),
        ERROR_ACCESS_DENIED);
    HPIPESERVER server = 0;
    EXPECT_EQ(OsCreatePipeServer(VideoPipe, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OsAcceptPipeClient(0, 0, &client), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OsClosePipeServer(0x12345678), ERROR_INVALID_HANDLE);
    ASSERT_EQ(OsCreatePipeServer(VideoPipe, &server), NO_ERROR);
    EXPECT_EQ(OsClosePipeServer(server), NO_ERROR);
    // A closed server's handle must stay invalid, for a second close as well as for an accept.
    EXPECT_EQ(OsClosePipeServer(server), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OsAcceptPipeClient(server, 0, &client), ERROR_INVALID_HANDLE);
    // No path below the runtime folder fits in 8 bytes.
    char small[8];
    EXPECT_EQ(OsQueryObjectPath(VideoPipe, small, sizeof small), ERROR_BUFFER_OVERFLOW);
}

} // namespace
