// The processor's name, for the benchmarks' headings.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

// The processor's name, as the kernel reports it.
inline std::string ProcessorName() {
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    char line[256];
    std::string name = "unknown processor";
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
        const char* colon = std::strchr(line, ':');
        if (std::strncmp(line, "model name", 10) == 0 && colon != nullptr) {
            name = colon + 2;
            name.erase(name.find_last_not_of('\n') + 1);
            break;
        }
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    return name;
}
