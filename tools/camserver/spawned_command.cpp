/*
 * Splits a command text into words, starts it with a pipe as its standard input, and polls for its
 * end. StartCommand leaves the writing end and the process id in the SpawnedCommand, and
 * CommandEnded later uses that id. The caller owns the writing end, which nothing here closes
 * after a successful start.
 */
#include "tools/camserver/spawned_command.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    size_t position = 0;
    // For "a  b" the words start at 0 and 3; after the last word `end` is npos, which ends the
    // search. Blank text gives no words, while StartCommand needs at least one.
    while ((position = command.find_first_not_of(" \t", position)) != std::string::npos) {
        size_t end = command.find_first_of(" \t", position);
        words.push_back(command.substr(position, end - position));
        position = end;
    }
    return words;
}

namespace {

// The server blocks its stop signals and ignores SIGPIPE; the command starts afresh.
void ResetSignals(posix_spawnattr_t* attributes) {
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    // Without these flags the spawn would disregard both signal sets; blocked and ignored signals
    // would then pass on to the command.
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace

bool StartCommand(const std::vector<std::string>& words, SpawnedCommand* command,
                  std::string* error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> arguments;
    for (const std::string& word : words) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // The duplicate at descriptor 0 does not inherit close-on-exec, so it survives into the
    // command, unlike the pipe's original ends.
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    // Listening sockets inherited by the command would outlive the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attributes);
    ResetSignals(&attributes);
    int result = posix_spawnp(&command->process, arguments[0], &actions, &attributes,
                              arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Once the server's copy of the reading end is gone, writing fails after the command closes
    // its input, instead of blocking on a full pipe.
    close(ends[0]);
    if (result != 0) {
        close(ends[1]);
        *error = "cannot start " + words[0] + ": " + std::strerror(result);
        return false;
    }
    command->input = ends[1];
    return true;
}

bool CommandEnded(const SpawnedCommand& command, std::string* description) {
    int status = 0;
    // WNOHANG makes this a poll that gives 0 while the command runs. Success also reaps the
    // process, so only one call can return true.
    if (waitpid(command.process, &status, WNOHANG) != command.process) {
        return false;
    }
    if (WIFSIGNALED(status)) {
        *description = "signal " + std::to_string(WTERMSIG(status));
    } else {
        *description = "exit code " + std::to_string(WEXITSTATUS(status));
    }
    return true;
}
