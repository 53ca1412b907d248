// What the layer's tests share: a fresh private runtime folder per test (the pipe and semaphore
// names are fixed, and ctest runs tests in parallel), and a helper process to talk to.
#pragma once
#include "os2/doscalls.h"
#include "os2/pipe_server.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Sets XDG_RUNTIME_DIR to a new folder of mode 0700 and removes it afterwards.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The Linux path or name that the layer maps an object name to.
    static std::string PathOf(const char* name);
    // The entries of the runtime folder, to show that nothing was made there.
    std::vector<std::string> FolderEntries() const;

    std::string folder;
};

// A name that a call must refuse, and the code it must give.
struct NameCase {
    const char* name;
    APIRET expected;
};

// Another user of the machine, with a runtime folder of its own.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    std::string runtimeFolder;
};

// os2_dos_helper with its standard output on a pipe; run as `user` when one is given.
class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::string>& arguments,
                           const OtherUser* user = nullptr);
    ~HelperProcess();
    // The next line of its output without the line end; empty when it ended or 10 s passed.
    std::string ReadLine();
    // Everything it writes until it ends, and its wait status.
    std::string Finish(int* status);
    void Signal(int signal) const;

private:
    bool ReadMore();

    pid_t process = -1;
    int output = -1;
    std::string pending;
};
