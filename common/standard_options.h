// --help and --version, the two options that every program on Linux answers. Each is taken
// only as a whole argument, so that the slash options, whose letters may stand anywhere in an
// argument, keep their meaning.
#pragma once

// Prints `helpText` for a "--help" argument, the version line for a "--version" argument
// (whichever comes first) on standard output, and returns true; false when neither is given.
bool AnswerStandardOption(int count, const char* const* arguments, const char* program,
                          const char* helpText);

// Prints "PROGRAM VERSION" on standard output.
void PrintVersion(const char* program);
