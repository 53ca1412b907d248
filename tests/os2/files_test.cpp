/*
 * Runs the OS/2 file, handle and memory calls against real files, pipes and heap memory, and
 * compares the return codes, the action and the byte counts they report. FileTest makes its own
 * folder the current directory, so a bare name given to DosOpen and the same name given to a C++
 * stream reach one file, and each side can check what the other wrote. The handle tests cast pipe
 * descriptors straight to HFILE and so depend on a handle being the descriptor's own number.
 */
#include "tests/os2/test_support.h"
#include <climits>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The snapshot files' open: create or replace, write-only, deny read and write, sequential.
constexpr ULONG ReplaceFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG WriteMode = 0x0191;
// Reading a file that must exist.
constexpr ULONG ExistingFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG ReadMode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;

// Bare names land in the current directory: each test works in its own.
class FileTest : public RuntimeFolderTest {
protected:
    // The base class runs first because `folder` is needed for chdir, and the old directory is
    // saved before it is left.
    void SetUp() override {
        RuntimeFolderTest::SetUp();
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    // Leaves the folder before the base class's TearDown runs, so the process no longer stands in
    // it by then.
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        RuntimeFolderTest::TearDown();
    }
    // A missing file gives an empty string just as an empty one does, so only a comparison with
    // non-empty text also proves that the file exists.
    static std::string Contents(const char* name) {
        std::ifstream file(name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next call opens it.
    static void WriteFile(const char* name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    char previous[PATH_MAX];
};

// Opens `name` as a snapshot file is opened, writes `text` and closes it; gives the action.
ULONG WriteSnapshot(const char* name, const std::string& text) {
    // The checks here are EXPECT and not ASSERT because a fatal assertion can only return from a
    // void function.
    HFILE file = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(name, &file, &action, 0, FILE_NORMAL, ReplaceFlags, WriteMode, nullptr),
              NO_ERROR);
    ULONG written = 0;
    EXPECT_EQ(DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &written), NO_ERROR);
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(DosClose(file), NO_ERROR);
    return action;
}

// The second text has 6 bytes and the first 36, so an open that did not cut the file would leave
// 30 old bytes behind "BM new". Reading the first one by its full path shows that the bare name
// landed in the test's folder.
TEST_F(FileTest, ReplaceIfExistsMakesTheFileOrCutsTheOldOneToTheNewContents) {
    EXPECT_EQ(WriteSnapshot("kelvano.bmp", "a longer file from the last snapshot"), FILE_CREATED);
    EXPECT_EQ(Contents((folder + "/kelvano.bmp").c_str()), "a longer file from the last snapshot");
    EXPECT_EQ(WriteSnapshot("kelvano.bmp", "BM new"), FILE_TRUNCATED);
    EXPECT_EQ(Contents("kelvano.bmp"), "BM new");
}

TEST_F(FileTest, OpenExistingReadsTheFileToItsEndAndRefusesWrites) {
    WriteFile("frame.jpg", "JPEG");
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(
        DosOpen("frame.jpg", &file, &action, 0, FILE_NORMAL, ExistingFlags, ReadMode, nullptr),
        NO_ERROR);
    EXPECT_EQ(action, FILE_EXISTED);
    char buffer[16];
    // A read of 16 bytes from a file of 4 succeeds with a count of 4, and the next one succeeds
    // with 0: the end of the file is shown by the count and not by an error.
    ULONG actual = 0;
    EXPECT_EQ(DosRead(file, buffer, sizeof buffer, &actual), NO_ERROR);
    EXPECT_EQ(std::string(buffer, actual), "JPEG");
    EXPECT_EQ(DosRead(file, buffer, sizeof buffer, &actual), NO_ERROR);
    EXPECT_EQ(actual, 0U);
    EXPECT_EQ(DosWrite(file, "x", 1, &actual), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosClose(file), NO_ERROR);
    EXPECT_EQ(Contents("frame.jpg"), "JPEG");
}

TEST_F(FileTest, OpenFailuresGiveTheirCodesAndCreateNothing) {
    ASSERT_EQ(mkdir("folder", 0700), 0);
    WriteFile("existing", "x");
    const std::string tooLong(PATH_MAX, 'n');
    // Well below PATH_MAX in total but longer than the 255 bytes that common file systems allow
    // one name, so this row meets a different limit from `tooLong` and must give the same code.
    const std::string longComponent(300, 'n');
    struct Case {
        const char* name;
        ULONG flags;
        ULONG mode;
        APIRET expected;
    };
    const Case cases[] = {
        {"missing.jpg", ExistingFlags, ReadMode, ERROR_FILE_NOT_FOUND},
        {"no-folder/kelvano.bmp", ReplaceFlags, WriteMode, ERROR_PATH_NOT_FOUND},
        {"existing", OPEN_ACTION_CREATE_IF_NEW, WriteMode, ERROR_OPEN_FAILED},
        {"folder", ExistingFlags, ReadMode, ERROR_ACCESS_DENIED},
        {"", ExistingFlags, ReadMode, ERROR_INVALID_NAME},
        {tooLong.c_str(), ReplaceFlags, WriteMode, ERROR_FILENAME_EXCED_RANGE},
        {longComponent.c_str(), ReplaceFlags, WriteMode, ERROR_FILENAME_EXCED_RANGE},
        {"new", 0, WriteMode, ERROR_INVALID_PARAMETER},
        {"new", 0x0003, WriteMode, ERROR_INVALID_PARAMETER},
        {"new", ReplaceFlags, 0x0003, ERROR_INVALID_PARAMETER},
    };
    for (const Case& test : cases) {
        HFILE file = 12345;
        ULONG action = 0;
        EXPECT_EQ(
            DosOpen(test.name, &file, &action, 0, FILE_NORMAL, test.flags, test.mode, nullptr),
            test.expected)
            << test.name;
    }
    HFILE file = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(nullptr, &file, &action, 0, 0, ExistingFlags, ReadMode, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpen("existing", nullptr, &action, 0, 0, ExistingFlags, ReadMode, nullptr),
              ERROR_INVALID_PARAMETER);
    // Just "folder" and "existing", made above, may be there; a refused open that still created
    // its file would raise the count.
    EXPECT_EQ(FolderEntries().size(), 2U);
}

TEST(Handles, BadHandlesAndArgumentsGiveFailureCodes) {
    // Opening a pipe and closing both ends yields a number that was a valid handle a moment ago
    // and is now stale.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    close(ends[1]);
    char buffer[4];
    ULONG actual = 0;
    // The last two values have the top bit set, so they turn negative when converted to a 32-bit
    // int descriptor.
    for (HFILE handle :
         {static_cast<HFILE>(ends[0]), HFILE{99999}, HFILE{0x80000000}, HFILE{0xFFFFFFFF}}) {
        EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, &actual), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosWrite(handle, buffer, sizeof buffer, &actual), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosClose(handle), ERROR_INVALID_HANDLE);
    }
    // Handles 0 and 1 are normally open, so it is the null pointer that must be refused.
    EXPECT_EQ(DosRead(0, buffer, sizeof buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosWrite(1, nullptr, 4, &actual), ERROR_INVALID_PARAMETER);
}

// A process that would die of SIGPIPE could not report the failure at all.
TEST(Handles, WritingToAReaderThatHasGoneIsBrokenPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    ULONG actual = 0;
    EXPECT_EQ(DosWrite(static_cast<HFILE>(ends[1]), "lost", 4, &actual), ERROR_BROKEN_PIPE);
    EXPECT_EQ(actual, 0U);
    EXPECT_EQ(DosClose(static_cast<HFILE>(ends[1])), NO_ERROR);
}

TEST(Memory, FreeMemReleasesMallocedMemoryAndRefusesNull) {
    // The call takes over the malloc'd block, so nothing here frees it. Null is an error, unlike
    // with free().
    EXPECT_EQ(DosFreeMem(malloc(16)), NO_ERROR);
    EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
}

} // namespace
