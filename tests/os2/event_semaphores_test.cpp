/*
 * Exercises the event semaphore calls within one thread, between threads and between processes. A
 * parameterised fixture creates a semaphore before each of its tests and closes it afterwards, and
 * runs them once without a name and once with one. The tests about names start helper processes
 * that post to a name or hold it, and compare the return codes these print. The fixture closes its
 * semaphore exactly once, so each test has to leave it with a single open.
 */
#include "tests/os2/test_support.h"
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char StopSignal[] = "\\SEM32\\Tepora\\Ctrl+C";

// The post-count behaviour is the same for an unnamed semaphore and a "\SEM32\..." one.
class EventSemaphore : public RuntimeFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the semaphore exists only while the
        // base's set-up is in place.
        RuntimeFolderTest::SetUp();
        ASSERT_EQ(Create(FALSE), NO_ERROR);
    }
    void TearDown() override {
        // The handle is still 0 if Create failed; there is nothing to close then.
        if (semaphore != 0) {
            EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
        }
        RuntimeFolderTest::TearDown();
    }
    APIRET Create(BOOL posted) {
        return DosCreateEventSem(GetParam() ? StopSignal : nullptr, &semaphore, DC_SEM_SHARED,
                                 posted);
    }
    void Recreate(BOOL posted) {
        // The close has to come first: a name that is still held would give ERROR_DUPLICATE_NAME.
        // A failed ASSERT here leaves only this function, not the test that called it.
        ASSERT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
        ASSERT_EQ(Create(posted), NO_ERROR);
    }

    HEV semaphore = 0;
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, EventSemaphore, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(EventSemaphore, SeveralPostsThenOneResetGiveTheirCount) {
    // Starts at 99 so that the 0 below must have been written by the call, although it returns
    // ERROR_ALREADY_RESET.
    ULONG count = 99;
    EXPECT_EQ(DosResetEventSem(semaphore, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(DosPostEventSem(semaphore), NO_ERROR);
    // ERROR_ALREADY_POSTED is a notice and not a refusal: the post still counts, which is why
    // three posts give a count of 3.
    EXPECT_EQ(DosPostEventSem(semaphore), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosPostEventSem(semaphore), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosResetEventSem(semaphore, &count), NO_ERROR);
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(DosResetEventSem(semaphore, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0U);
}

TEST_P(EventSemaphore, AWaitEndsWithThePostOrTheTimeoutAndLeavesThePostInPlace) {
    EXPECT_EQ(DosWaitEventSem(semaphore, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(semaphore, 30), ERROR_TIMEOUT);
    std::thread poster([this] {
        // The delay gives the main thread time to be inside its wait when the post comes.
        DosSleep(50);
        DosPostEventSem(semaphore);
    });
    EXPECT_EQ(DosWaitEventSem(semaphore, SEM_INDEFINITE_WAIT), NO_ERROR);
    poster.join();
    // A wait does not consume the post. This one and the next return at once, and the reset
    // afterwards still finds a count of 1.
    EXPECT_EQ(DosWaitEventSem(semaphore, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(semaphore, 1000), NO_ERROR);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(semaphore, &count), NO_ERROR);
    EXPECT_EQ(count, 1U);
}

TEST_P(EventSemaphore, ASemaphoreCreatedPostedCountsOnePost) {
    Recreate(TRUE);
    EXPECT_EQ(DosWaitEventSem(semaphore, SEM_IMMEDIATE_RETURN), NO_ERROR);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(semaphore, &count), NO_ERROR);
    EXPECT_EQ(count, 1U);
}

TEST_P(EventSemaphore, ThePostCountStopsAt65535) {
    for (ULONG post = 0; post < 0xFFFF; ++post) {
        // The first post gives NO_ERROR and the later ones ERROR_ALREADY_POSTED, so the loop only
        // rules out the limit. It makes 65535 posts; the one after it is refused and leaves the
        // count at 0xFFFF.
        ASSERT_NE(DosPostEventSem(semaphore), ERROR_TOO_MANY_POSTS) << post;
    }
    EXPECT_EQ(DosPostEventSem(semaphore), ERROR_TOO_MANY_POSTS);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(semaphore, &count), NO_ERROR);
    EXPECT_EQ(count, 0xFFFFU);
}

// A second open keeps the semaphore while the test waits for the waiter to begin.
TEST_P(EventSemaphore, ClosingWhileAThreadWaitsIsBusy) {
    HEV target = semaphore;
    ASSERT_EQ(DosOpenEventSem(nullptr, &target), NO_ERROR);
    // Starts with a code that a successful wait does not return, so NO_ERROR at the end must come
    // from the waiter.
    std::atomic<APIRET> waited{ERROR_INVALID_FUNCTION};
    // The waiter takes the handle by value, because the loop below passes the address of target to
    // DosOpenEventSem while the waiter runs.
    std::thread waiter([&waited, target] { waited = DosWaitEventSem(target, 10000); });
    APIRET closed = NO_ERROR;
    // A close that succeeds means the waiter has not begun yet; it only took back the extra open,
    // which is then made again. Once the waiter is inside, the close gives ERROR_SEM_BUSY and both
    // opens remain. The loop gives up after 1000 tries of 2 ms each, about 2 s.
    for (int tries = 0; tries < 1000 && (closed = DosCloseEventSem(target)) == NO_ERROR; ++tries) {
        EXPECT_EQ(DosOpenEventSem(nullptr, &target), NO_ERROR);
        DosSleep(2);
    }
    EXPECT_EQ(closed, ERROR_SEM_BUSY);
    EXPECT_EQ(DosPostEventSem(target), NO_ERROR);
    waiter.join();
    EXPECT_EQ(waited, NO_ERROR);
    // Takes back the extra open; the fixture's own is left for TearDown.
    EXPECT_EQ(DosCloseEventSem(target), NO_ERROR);
}

// A closed handle fails from every call, also once its slot serves a new semaphore.
TEST_P(EventSemaphore, AClosedHandleIsInvalidHandleForEveryCall) {
    // Keeps the old handle's value, since Recreate overwrites the member with the new one.
    HEV closed = semaphore;
    Recreate(FALSE);
    ULONG count = 0;
    EXPECT_EQ(DosPostEventSem(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosResetEventSem(closed, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWaitEventSem(closed, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosOpenEventSem(nullptr, &closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosPostEventSem(semaphore), NO_ERROR) << "the new one is untouched";
}

// The audio player's buffer-event routine posts from the mixer's thread while its clean-up
// closes the semaphore: every post either counts or fails, and nothing else happens.
TEST_P(EventSemaphore, PostsRacingACloseEitherCountOrFail) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> posts{0};
        APIRET last = NO_ERROR;
        HEV target = semaphore;
        std::thread mixer([&] {
            // Posts without a break until the handle turns invalid. The count is not reset
            // meanwhile, so reaching the limit is an accepted result too.
            while ((last = DosPostEventSem(target)) != ERROR_INVALID_HANDLE) {
                EXPECT_TRUE(last == NO_ERROR || last == ERROR_ALREADY_POSTED ||
                            last == ERROR_TOO_MANY_POSTS)
                    << last;
                ++posts;
            }
        });
        // Waits until the mixer is well under way, so that the close falls among running posts and
        // not before the first.
        while (posts < 100) {
        }
        EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
        mixer.join();
        // last is an ordinary variable written by the mixer; it may be read here because join
        // comes first.
        EXPECT_EQ(last, ERROR_INVALID_HANDLE);
        // Gives the next round its semaphore, and after the last round the one that TearDown
        // closes.
        ASSERT_EQ(Create(FALSE), NO_ERROR);
    }
}

TEST(UnnamedEventSemaphore, OpeningByHandleNeedsAsManyCloses) {
    HEV semaphore = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &semaphore, 0, FALSE), NO_ERROR);
    HEV opened = semaphore;
    EXPECT_EQ(DosOpenEventSem(nullptr, &opened), NO_ERROR);
    // Opening by handle gives back the same handle and raises only the number of closes needed:
    // after the first close a post still works, after the second the handle is invalid.
    EXPECT_EQ(opened, semaphore);
    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(semaphore), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(semaphore), ERROR_INVALID_HANDLE);
}

using NamedEventSemaphore = RuntimeFolderTest;

TEST_F(NamedEventSemaphore, APostByAnotherProcessIsSeenAndClosingRemovesTheName) {
    HEV semaphore = 0;
    ASSERT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE), NO_ERROR);
    int status = 0;
    // The helper prints the return code of each call, 0 being NO_ERROR. Finish returns when it is
    // done, so the post has been made before the wait below.
    EXPECT_EQ(HelperProcess({"post", StopSignal}).Finish(&status), "open 0\npost 0\nclose 0\n");
    EXPECT_EQ(DosWaitEventSem(semaphore, 10000), NO_ERROR);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(semaphore, &count), NO_ERROR);
    EXPECT_EQ(count, 1U);

    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
    HEV opened = 0;
    EXPECT_EQ(DosOpenEventSem(StopSignal, &opened), ERROR_SEM_NOT_FOUND);
    // 187 is ERROR_SEM_NOT_FOUND. The helper goes on after the failed open, and its post and close
    // give 6, ERROR_INVALID_HANDLE.
    EXPECT_EQ(HelperProcess({"post", StopSignal}).Finish(&status), "open 187\npost 6\nclose 6\n");
}

// A live creator keeps its name; one that was killed leaves a name that may be made again.
TEST_F(NamedEventSemaphore, ANameIsDuplicateWhileItsCreatorLivesOnly) {
    HEV semaphore = 0;
    {
        HelperProcess holder({"hold", StopSignal});
        // Reading the holder's lines makes sure that the name exists before this process tries to
        // create it.
        ASSERT_EQ(holder.ReadLine(), "create 0");
        ASSERT_EQ(holder.ReadLine(), "ready");
        EXPECT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE),
                  ERROR_DUPLICATE_NAME);
        // SIGKILL cannot be caught, so the holder gets no chance to remove its name.
        holder.Signal(SIGKILL);
        int status = 0;
        // Waits for the holder's end; before that its name could still count as held by a live
        // creator.
        holder.Finish(&status);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    ASSERT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE), NO_ERROR);
    HEV second = 0;
    // The name is a duplicate within the creating process too, not just for other processes.
    EXPECT_EQ(DosCreateEventSem(StopSignal, &second, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(DosWaitEventSem(semaphore, 0), ERROR_TIMEOUT) << "a fresh semaphore, not posted";
    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
}

// Another user, however early it comes, has its own names in its own folder: it can neither
// make, open nor hold ours. A file of another's where our name would be is refused, not used.
TEST_F(NamedEventSemaphore, AnotherUserCanNeitherMakeNorOpenNorBlockTheName) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    std::string ownFolder = folder + ".nobody";
    ASSERT_EQ(mkdir(ownFolder.c_str(), 0700), 0);
    ASSERT_EQ(chown(ownFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Both are the same other user: the squatter works in a folder of its own, the intruder is
    // pointed at the folder of this test.
    OtherUser squatter{nobody->pw_uid, nobody->pw_gid, ownFolder};
    OtherUser intruder{nobody->pw_uid, nobody->pw_gid, folder};
    {
        // Stays alive to the end of the block, so the same name is held in the other folder while
        // this process creates its own.
        HelperProcess early({"hold", StopSignal}, &squatter);
        ASSERT_EQ(early.ReadLine(), "create 0");
        HelperProcess inOurs({"hold", StopSignal}, &intruder);
        // 5 is ERROR_ACCESS_DENIED: the other user cannot create a name in this folder.
        EXPECT_EQ(inOurs.ReadLine(), "create 5");

        HEV semaphore = 0;
        ASSERT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE), NO_ERROR);
        int status = 0;
        EXPECT_EQ(HelperProcess({"post", StopSignal}, &intruder).Finish(&status),
                  "open 5\npost 6\nclose 6\n");
        // A timeout shows that the intruder's attempt left no post on the semaphore.
        EXPECT_EQ(DosWaitEventSem(semaphore, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
        EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
    }
    std::filesystem::remove_all(ownFolder);

    std::string path = PathOf(StopSignal);
    // Puts an empty file where the name would be, and the next line gives it to the other user.
    // close returns 0 only if open succeeded, so one check covers both.
    ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0666)), 0);
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    HEV semaphore = 0;
    EXPECT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosOpenEventSem(StopSignal, &semaphore), ERROR_ACCESS_DENIED);
    EXPECT_EQ(semaphore, 0U);
    struct stat status;
    // The refused calls must not have taken over or filled the file: its owner is unchanged and
    // its size still 0.
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody->pw_uid) << "the file is left as it was";
    EXPECT_EQ(status.st_size, 0);
}

// A name whose creator has gone is not found, whatever it left behind.
TEST_F(NamedEventSemaphore, TheNameOfACreatorThatWasKilledIsNotFound) {
    HelperProcess holder({"hold", StopSignal});
    ASSERT_EQ(holder.ReadLine(), "create 0");
    int status = 0;
    // The name works while its creator lives, so the failure after the kill must come from the
    // creator's end.
    EXPECT_EQ(HelperProcess({"post", StopSignal}).Finish(&status), "open 0\npost 0\nclose 0\n");
    holder.Signal(SIGKILL);
    holder.Finish(&status);
    HEV semaphore = 0;
    EXPECT_EQ(DosOpenEventSem(StopSignal, &semaphore), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(semaphore, 0U);
}

TEST_F(NamedEventSemaphore, BadNamesHandlesAndArgumentsGiveFailureCodes) {
    // 7 characters of prefix and 300 more make 307. The name is well formed and only too long, so
    // it gets a code of its own.
    const std::string longName = "\\SEM32\\" + std::string(300, 'n');
    const NameCase cases[] = {
        {"", ERROR_INVALID_NAME},
        {"\\SEM32\\", ERROR_INVALID_NAME},
        {"\\SEM32\\Tepora\\", ERROR_INVALID_NAME},
        {"\\SEM32\\..", ERROR_INVALID_NAME},
        {"\\SEM32\\Tepora/Ctrl+C", ERROR_INVALID_NAME},
        {"\\PIPE\\Tepora\\Ctrl+C", ERROR_INVALID_NAME},
        {"Tepora\\Ctrl+C", ERROR_INVALID_NAME},
        {longName.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const NameCase& test : cases) {
        HEV semaphore = 0;
        EXPECT_EQ(DosCreateEventSem(test.name, &semaphore, DC_SEM_SHARED, FALSE), test.expected)
            << test.name;
        EXPECT_EQ(DosOpenEventSem(test.name, &semaphore), test.expected) << test.name;
        // Neither failed call may leave anything in the handle.
        EXPECT_EQ(semaphore, 0U);
    }
    // The refused names have left no file behind.
    EXPECT_TRUE(FolderEntries().empty());

    HEV semaphore = 0;
    ULONG count = 0;
    EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateEventSem(nullptr, &semaphore, 0x10, FALSE), ERROR_INVALID_PARAMETER);
    // The posted argument must be TRUE or FALSE; another non-zero value is refused and not taken
    // as TRUE.
    EXPECT_EQ(DosCreateEventSem(nullptr, &semaphore, 0, 7), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpenEventSem(StopSignal, nullptr), ERROR_INVALID_PARAMETER);
    // A name goes with a handle of 0, and a handle with a null name. Giving both is refused,
    // although the name alone is well formed.
    semaphore = 5;
    EXPECT_EQ(DosOpenEventSem(StopSignal, &semaphore), ERROR_INVALID_PARAMETER);
    // None of these values came from a create or open call, and each call has to reject them by
    // itself.
    for (HEV bad : {HEV{0}, HEV{0xFFFFFFFF}, HEV{0x00000040}, HEV{0x12345601}}) {
        EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosResetEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosWaitEventSem(bad, 0), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE) << bad;
    }
    ASSERT_EQ(DosCreateEventSem(nullptr, &semaphore, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosResetEventSem(semaphore, nullptr), ERROR_INVALID_PARAMETER);
    // The failed reset has not harmed the semaphore, which still closes normally.
    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
}

} // namespace
