// --help and --version, the two options that every program on Linux answers. Each is taken
// only as a whole argument, so that the slash options, whose letters may stand anywhere in an
// argument, keep their meaning.
#pragma once

// Prints `helpText` for a "--help" argument, the version line for a "--version" argument
// (whichever comes first) on standard output, and returns true; false when neither is given.
// `libraries`, when given, is printed as a second line of the version: the libraries that the
// program's protocols come from, with their versions.
bool AnswerStandardOption(int count, const char* const* arguments, const char* program,
                          const char* helpText, const char* libraries = nullptr);

// Prints "PROGRAM VERSION" on standard output, and the libraries' line when there is one.
void PrintVersion(const char* program, const char* libraries = nullptr);
