// camserver: the stand-in camera server. See `camserver --help`.
#include <cstdio>

#include "common/standard_options.h"
#include "tools/camserver/camera_server.h"
#include "tools/camserver/options.h"

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "camserver: %s\n", error.c_str());
        return 2;
    }
    // Comes after ParseOptions, which needs the real password and has stored its own copy, and
    // before anything else runs, so the argument is readable only briefly.
    HidePassword(argc, argv);
    if (options.help) {
        std::fputs(HelpText(), stdout);
        return 0;
    }
    if (options.version) {
        PrintVersion("camserver");
        return 0;
    }
    return RunCameraServer(options);
}
