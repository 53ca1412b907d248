/*
 * Checks where named pipes and semaphores live on disk and which runtime folders are refused. The
 * fixture points XDG_RUNTIME_DIR at a fresh folder, and the tests then change the variable, or the
 * folder's mode or owner, within the same process, so the layer has to look at both anew on each
 * use. ExpectRefused puts one bad setting through the pipe, semaphore and path calls and expects
 * the same code from all of them.
 */
#include "tests/os2/test_support.h"
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char VideoPipe[] = "\\PIPE\\Tepora\\Video";
constexpr char StopSignal[] = "\\SEM32\\Tepora\\Ctrl+C";

using RuntimeFolder = RuntimeFolderTest;

TEST_F(RuntimeFolder, NamesMapUnderTheRuntimeFolder) {
    EXPECT_EQ(PathOf(VideoPipe), folder + "/PIPE/Tepora/Video");
    // The prefix is accepted in either case but always maps to the upper-case folder; the rest of
    // the name keeps its case.
    EXPECT_EQ(PathOf("\\pipe\\Tepora\\Audio"), folder + "/PIPE/Tepora/Audio");
    EXPECT_EQ(PathOf(StopSignal), folder + "/SEM32/Tepora/Ctrl+C");
    EXPECT_EQ(PathOf("\\sem32\\Tepora\\Ctrl+C"), folder + "/SEM32/Tepora/Ctrl+C");
    setenv("XDG_RUNTIME_DIR", (folder + "/").c_str(), 1);
    EXPECT_EQ(PathOf(StopSignal), folder + "/SEM32/Tepora/Ctrl+C")
        << "a trailing / is the same folder";
}

// A named semaphore is a file of the user's own in the folder, and has no name elsewhere (as
// in the system-wide /dev/shm, where any user could take it first).
TEST_F(RuntimeFolder, ASemaphoreLivesInTheFolderOnly) {
    // Takes the random part of the folder's name: /tmp/os2-test.Ab12Cd gives Ab12Cd-Stop, which
    // nothing else in /dev/shm is likely to contain.
    std::string unique = folder.substr(folder.rfind('.') + 1) + "-Stop";
    std::string name = "\\SEM32\\Tepora\\" + unique;
    HEV semaphore = 0;
    ASSERT_EQ(DosCreateEventSem(name.c_str(), &semaphore, DC_SEM_SHARED, FALSE), NO_ERROR);
    struct stat status;
    ASSERT_EQ(lstat((folder + "/SEM32/Tepora/" + unique).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        // Searches within the path, as system semaphores have a prefix before their name there.
        EXPECT_EQ(entry.path().string().find(unique), std::string::npos) << entry.path();
    }
    EXPECT_EQ(DosCloseEventSem(semaphore), NO_ERROR);
    // Closing the only handle also removes the file.
    EXPECT_NE(lstat((folder + "/SEM32/Tepora/" + unique).c_str(), &status), 0);
}

// A plain TEST, because the fixture would set the variable again.
TEST(RuntimeFolderFallback, WithoutXdgRuntimeDirTheFolderIsAPrivateOneInTmp) {
    unsetenv("XDG_RUNTIME_DIR");
    std::string expected = "/tmp/os2-" + std::to_string(geteuid());
    char path[256];
    ASSERT_EQ(OsQueryObjectPath(VideoPipe, path, sizeof path), NO_ERROR);
    EXPECT_EQ(std::string(path), expected + "/PIPE/Tepora/Video");
    struct stat status;
    ASSERT_EQ(lstat(expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 0077, 0U);
}

// Every named object is refused in a runtime folder that others could tamper with, and
// nothing is made in it.
void ExpectRefused(const std::string& folder, APIRET expected) {
    HFILE client = 0;
    ULONG action = 0;
    EXPECT_EQ(
        DosOpen(VideoPipe, &client, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, 0x01A0, nullptr),
        expected);
    HPIPESERVER server = 0;
    EXPECT_EQ(OsCreatePipeServer(VideoPipe, &server), expected);
    HEV semaphore = 0;
    EXPECT_EQ(DosCreateEventSem(StopSignal, &semaphore, DC_SEM_SHARED, FALSE), expected);
    EXPECT_EQ(DosOpenEventSem(StopSignal, &semaphore), expected);
    char path[256];
    EXPECT_EQ(OsQueryObjectPath(StopSignal, path, sizeof path), expected);
    struct stat status;
    // Refusal has to come before any folder is made, so neither of the two may exist afterwards.
    EXPECT_NE(lstat((folder + "/PIPE").c_str(), &status), 0) << folder;
    EXPECT_NE(lstat((folder + "/SEM32").c_str(), &status), 0) << folder;
}

TEST_F(RuntimeFolder, AFolderThatOthersCanWriteIsRefused) {
    // 0720 lets only the group write and 0702 only the others; either bit alone must be enough for
    // a refusal.
    for (mode_t mode : {0777, 0720, 0702}) {
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        ExpectRefused(folder, ERROR_ACCESS_DENIED);
    }
}

TEST_F(RuntimeFolder, AFolderOfAnotherUserIsRefused) {
    // A group of -1 leaves the group as it is. Root could still write in the folder, so the
    // refusal has to rest on the owner.
    if (chown(folder.c_str(), geteuid() + 4242, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "giving the folder away needs root";
    }
    ExpectRefused(folder, ERROR_ACCESS_DENIED);
}

TEST_F(RuntimeFolder, ASettingThatIsNoPrivateFolderIsRefused) {
    std::string file = folder + "/file";
    // If creat fails, close gets -1 and fails too, so one assertion covers both.
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    setenv("XDG_RUNTIME_DIR", file.c_str(), 1);
    ExpectRefused(file, ERROR_ACCESS_DENIED);
    setenv("XDG_RUNTIME_DIR", (folder + "/missing").c_str(), 1);
    ExpectRefused(folder + "/missing", ERROR_PATH_NOT_FOUND);
    setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    ExpectRefused("relative/folder", ERROR_PATH_NOT_FOUND);
}

} // namespace
