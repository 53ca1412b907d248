// keljpeg: command-line access to the project's own JPEG codec.
#include <cstdio>
#include <cstring>

#include "common/standard_options.h"
#include "tools/keljpeg/subcommands.h"

namespace {

// One entry serves both the dispatch in main and the usage line, so a new subcommand needs only a
// row in the table below, besides its help text.
struct Subcommand {
    const char* name;
    const char* arguments;
    int (*run)(int argumentCount, char** arguments);
};

constexpr Subcommand Subcommands[] = {
    {"decode", "IN.jpg OUT.bmp | IN.jpg... OUTDIR", RunDecodeCommand},
    {"encode", "IN.bmp OUT.jpg", RunEncodeCommand},
};

constexpr char HelpText[] = R"(Usage: keljpeg decode IN.jpg OUT.bmp
       keljpeg decode IN.jpg... OUTDIR
       keljpeg encode IN.bmp OUT.jpg
The camera viewer's own JPEG codec on the command line.

  decode       decode frames as the viewer does and write each as the viewer's Snapshot
               bitmap; several frames are decoded in order, the tables carried from one
               to the next, into OUTDIR/NAME.bmp
  encode       encode a 24-bit uncompressed BMP as Snapshot encodes the picture on show
  --help       show this text and end
  --version    show the version and end

Exit status: 0 done, 1 a file that could not be converted, 2 a usage error. See keljpeg(1).
)";

} // namespace

// Puts all forms on one line, with a space before the first and "; " before each later one.
// Returns 2, the exit status of a usage error, for callers to pass on.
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
    if (AnswerStandardOption(argc, argv, "keljpeg", HelpText)) {
        return 0;
    }
    if (argc >= 2) {
        for (const Subcommand& subcommand : Subcommands) {
            if (std::strcmp(argv[1], subcommand.name) == 0) {
                // Skips the program and subcommand names: `keljpeg encode a.bmp b.jpg` has argc 4
                // and hands over 2 arguments, starting at a.bmp.
                return subcommand.run(argc - 2, argv + 2);
            }
        }
    }
    // Both a missing and an unknown subcommand end here.
    return PrintUsage();
}
