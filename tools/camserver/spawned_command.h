// --spawn: a command started with the video stream on its standard input.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// Splits the command text on blanks and tabs; no shell sees it, so quotes, "$" and ";" are
// ordinary characters of the words.
std::vector<std::string> SplitCommand(const std::string& command);

struct SpawnedCommand {
    pid_t process = -1;
    int input = -1; // the writing end of the command's standard input
};

// Starts the command (looked up on PATH) with a pipe as its standard input, no other
// descriptor of the server, and default signal handling.
bool StartCommand(const std::vector<std::string>& words, SpawnedCommand* command,
                  std::string* error);

// True once the command has ended; `*description` then says how ("exit code 0",
// "signal 15").
bool CommandEnded(const SpawnedCommand& command, std::string* description);
