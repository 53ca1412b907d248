// keljpeg: command-line access to the project's own JPEG codec.
#include <cstdio>
#include <cstring>

#include "tools/keljpeg/subcommands.h"

namespace {

struct Subcommand {
    const char* name;
    const char* arguments;
    int (*run)(int argumentCount, char** arguments);
};

constexpr Subcommand Subcommands[] = {
    {"decode", "IN.jpg OUT.bmp | IN.jpg... OUTDIR", RunDecodeCommand},
    {"encode", "IN.bmp OUT.jpg", RunEncodeCommand},
};

} // namespace

int PrintUsage() {
    std::fputs("usage:", stderr);
    const char* separator = " ";
    for (const Subcommand& subcommand : Subcommands) {
        std::fprintf(stderr, "%skeljpeg %s %s", separator, subcommand.name, subcommand.arguments);
        separator = "; ";
    }
    std::fputc('\n', stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const Subcommand& subcommand : Subcommands) {
            if (std::strcmp(argv[1], subcommand.name) == 0) {
                return subcommand.run(argc - 2, argv + 2);
            }
        }
    }
    return PrintUsage();
}
