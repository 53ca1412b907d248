/*
 * Gives the tests a private runtime folder and a second process to talk to. A helper inherits the
 * folder through XDG_RUNTIME_DIR unless it runs as another user with a folder of its own. Its
 * standard output arrives through a pipe and gathers in pending, from which ReadLine takes single
 * lines and Finish takes all the rest.
 */
#include "tests/os2/test_support.h"
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

void RuntimeFolderTest::SetUp() {
    char pattern[] = "/tmp/os2-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

void RuntimeFolderTest::TearDown() {
    // A test may have changed the folder's mode, and emptying it needs the owner's full rights.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder);
}

std::string RuntimeFolderTest::PathOf(const char* name) {
    char path[512];
    APIRET result = OsQueryObjectPath(name, path, sizeof path);
    EXPECT_EQ(result, NO_ERROR) << name;
    return result == NO_ERROR ? path : "";
}

std::vector<std::string> RuntimeFolderTest::FolderEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        entries.push_back(entry.path().string());
    }
    return entries;
}

namespace {

// In the child before exec: the other user's folder, groups and user, or the end.
void BecomeUser(const OtherUser& user) {
    setenv("XDG_RUNTIME_DIR", user.runtimeFolder.c_str(), 1);
    // The order matters: once setuid has given up root, the groups can no longer be changed. Any
    // failure ends the child, so the helper never runs with the wrong identity.
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
        _exit(126);
    }
}

} // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& arguments, const OtherUser* user) {
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe: " << errno;
        return;
    }
    process = fork();
    if (process == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        if (user != nullptr) {
            BecomeUser(*user);
        }
        std::vector<char*> argv;
        std::string program = OS2_DOS_HELPER;
        argv.push_back(program.data());
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails.
        _exit(127);
    }
    // While the parent held a write end, the helper's exit would not show as the end of the
    // output.
    close(ends[1]);
    output = ends[0];
}

HelperProcess::~HelperProcess() {
    // Finish leaves -1 here, and kill with -1 would signal every process it may reach.
    if (process > 0) {
        kill(process, SIGKILL);
        waitpid(process, nullptr, 0);
    }
    if (output >= 0) {
        close(output);
    }
}

// Appends what the helper writes next; false when it has ended or 10 s passed.
bool HelperProcess::ReadMore() {
    pollfd waiting = {output, POLLIN, 0};
    char buffer[256];
    ssize_t got = poll(&waiting, 1, 10000) == 1 ? read(output, buffer, sizeof buffer) : 0;
    if (got <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<size_t>(got));
    return true;
}

std::string HelperProcess::ReadLine() {
    size_t end = std::string::npos;
    // One read may bring part of a line or several lines; what follows the first newline stays in
    // pending for the next call.
    while ((end = pending.find('\n')) == std::string::npos) {
        if (!ReadMore()) {
            return "";
        }
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
}

std::string HelperProcess::Finish(int* status) {
    while (ReadMore()) {
    }
    // This wait has no time limit, so the helper must be ending by itself or have been signalled.
    waitpid(process, status, 0);
    process = -1;
    std::string all;
    all.swap(pending);
    return all;
}

void HelperProcess::Signal(int signal) const {
    kill(process, signal);
}
