/*
 * Scans the arguments in order and stops at the first exact match, so at most one of the two
 * answers is printed.
 */
#include "common/standard_options.h"

#include <cstdio>
#include <cstring>

bool AnswerStandardOption(int count, const char* const* arguments, const char* program,
                          const char* helpText, const char* libraries) {
    // Index 0, the program's own name by convention, is not compared.
    for (int index = 1; index < count; ++index) {
        if (std::strcmp(arguments[index], "--help") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(arguments[index], "--version") == 0) {
            PrintVersion(program, libraries);
            return true;
        }
    }
    return false;
}

void PrintVersion(const char* program, const char* libraries) {
    std::printf("%s %s\n", program, KEL_VERSION);
    // Null, the default in both declarations, leaves out the second line.
    if (libraries != nullptr) {
        std::printf("%s\n", libraries);
    }
}
