/*
 * Checks how the camera server's command line becomes an Options value, and which command lines
 * are turned down. The tests go through Parse, which supplies the program name and returns the
 * result, the options and the error text together. They cover the defaults, both ways of writing a
 * value, the limits and forbidden combinations, and the agreement between the help text and the
 * parser.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/camserver/options.h"

namespace {

// The options mean something only when ok is true; otherwise error holds the message for the user.
struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

// Puts a program name in front, since ParseOptions gets the argument list as main does. The list
// is taken by value, so the insertion leaves the caller's table alone.
Parsed Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "camserver");
    Parsed parsed;
    parsed.ok = ParseOptions(static_cast<int>(arguments.size()), arguments.data(), &parsed.options,
                             &parsed.error);
    return parsed;
}

TEST(CamserverOptions, DefaultsWithoutArguments) {
    Parsed parsed = Parse({});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Options& o = parsed.options;
    EXPECT_EQ(o.source, VideoSourceKind::Pattern);
    EXPECT_EQ(o.pattern.width, 640u);
    EXPECT_EQ(o.pattern.height, 480u);
    EXPECT_EQ(o.alternateSize.width, 320u);
    EXPECT_EQ(o.alternateSize.height, 240u);
    EXPECT_EQ(o.fps, 25u);
    EXPECT_EQ(o.count, 0u);
    EXPECT_EQ(o.durationMillis, 0u);
    EXPECT_EQ(o.quality, 85u);
    EXPECT_EQ(o.httpPort, 14225u);
    EXPECT_EQ(o.httpBind, "127.0.0.1");
    EXPECT_EQ(o.toneHz, 440u);
    EXPECT_EQ(o.rate, 22050u);
    EXPECT_EQ(o.bits, 16u);
    EXPECT_EQ(o.channels, 2u);
    EXPECT_TRUE(o.videoPipe && o.audioPipe && o.http);
}

TEST(CamserverOptions, ValuesInBothSpellings) {
    // Values come both behind an equals sign and as the next argument, and switches such as --cut
    // stand without one. 1920 and 1000 are the upper limits for width and frame rate, as the
    // refusals further down show.
    Parsed parsed =
        Parse({"--pattern=1920x1080", "--fps", "1000", "--duration", "2.5", "--size-switch=3",
               "--alt-size", "16x8", "--close-after", "4", "--cut", "--every-frame"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.pattern.width, 1920u);
    EXPECT_EQ(parsed.options.pattern.height, 1080u);
    EXPECT_EQ(parsed.options.fps, 1000u);
    // Seconds on the command line are kept as milliseconds: 2.5 becomes 2500.
    EXPECT_EQ(parsed.options.durationMillis, 2500u);
    EXPECT_EQ(parsed.options.sizeSwitch, 3u);
    EXPECT_EQ(parsed.options.alternateSize.width, 16u);
    EXPECT_EQ(parsed.options.faults.closeAfter, 4u);
    EXPECT_TRUE(parsed.options.faults.cut);
    EXPECT_TRUE(parsed.options.everyFrame);
    EXPECT_FALSE(Parse({}).options.everyFrame);
}

TEST(CamserverOptions, FramesTakeEveryArgumentUpToTheNextOption) {
    // The list of paths has no count or end mark; it ends at --fps, which must then still be read
    // as an option with its own value.
    Parsed parsed = Parse({"--frames", "a.jpg", "b.jpg", "dir", "--fps", "5"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.source, VideoSourceKind::Files);
    EXPECT_EQ(parsed.options.framePaths, (std::vector<std::string>{"a.jpg", "b.jpg", "dir"}));
    EXPECT_EQ(parsed.options.fps, 5u);
}

TEST(CamserverOptions, SpawnKeepsTheCommandText) {
    // The command with its blank is a single argument and must not be split. Turning off all three
    // outputs is accepted here because something is spawned; the same switches alone are refused
    // below.
    Parsed parsed = Parse({"--spawn", "kelvano /s", "--no-video", "--no-audio", "--no-http"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.spawn, "kelvano /s");
}

TEST(CamserverOptions, RefusesBadCommandLines) {
    // Many rows sit just past a limit: port 65536, quality 101, a chunk of 1048577 bytes, which is
    // 2^20 + 1. 1936 is 121 times 16, so only its size can rule it out. 1.2345 seconds is finer
    // than a millisecond. Others are valid by themselves but clash, such as --quality with
    // ready-made frames or --rate with a WAV file. A colon in the user name is refused because it
    // separates user and password in the credentials.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--fps"},
        {"--fps", "0"},
        {"--fps", "1001"},
        {"--fps", "25x"},
        {"--pattern", "650x480"},   // width not a multiple of 16
        {"--pattern", "640x484"},   // height not a multiple of 8
        {"--pattern", "1936x1080"}, // too wide
        {"--pattern", "640"},
        {"--quality", "101"},
        {"--http-port", "65536"},
        {"--duration", "0"},
        {"--duration", "1.2345"},
        {"--bits", "12"},
        {"--channels", "3"},
        {"--tone", "11025"}, // not below half of 22050
        {"--frames"},
        {"--frames", "a.jpg", "--mjpeg", "b.mjpeg"},
        {"--mjpeg", "b.mjpeg", "--size-switch", "2"},
        {"--frames", "a.jpg", "--quality", "50"},
        {"--wav", "a.wav", "--rate", "44100"},
        {"--no-video", "--no-audio", "--no-http"},
        {"--trickle=1"},
        {"--spawn", "  "},
        {"--http-bind", "localhost"},
        {"--http-bind", "127.0.0.256"},
        {"--stall", "0"},
        {"--boundary", ""},
        {"--boundary", "two words"},
        {"--boundary", "b12345678901234567890123456789012345678901234567890123456789012345678901"},
        {"--parts", "long"},
        {"--chunked", "0"},
        {"--chunked", "1,,2"},
        {"--chunked", "1048577"},
        {"--auth", "bearer", "--user", "a"},
        {"--auth", "basic"},                // no user
        {"--user", "a", "--password", "b"}, // no --auth
        {"--auth", "digest", "--user", "a:b"},
        {"--auth", "basic", "--user", "a", "--password", "say \"hi\""},
        {"--path", "video.cgi"},
        {"--redirect", "/a b"},
        {"--redirect", "/"}, // the served path itself
        {"--path", "/cam", "--redirect", "/cam"},
    };
    for (const auto& arguments : cases) {
        Parsed parsed = Parse(arguments);
        // The second argument is printed only where there is one, as some rows consist of a lone
        // option.
        EXPECT_FALSE(parsed.ok) << arguments[0] << (arguments.size() > 1 ? arguments[1] : "");
        // A refusal has to come with a message, or the user would not learn what was wrong.
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(CamserverOptions, CameraStyles) {
    // The password may hold a blank and a colon, unlike the user name, because the first colon
    // already ends the user. The path may carry a query, and the chunk sizes keep their order.
    Parsed parsed =
        Parse({"--boundary", "my-Boundary_1", "--parts", "unsized", "--chunked", "1,7,300",
               "--auth", "digest", "--user", "ann", "--password", "se cret:1", "--path",
               "/?action=stream", "--redirect", "/old", "--stall", "15"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Options& o = parsed.options;
    EXPECT_EQ(o.parts.boundary, "my-Boundary_1");
    EXPECT_EQ(o.parts.style, PartStyle::Unsized);
    EXPECT_EQ(o.httpStyle.chunkSizes, (std::vector<uint32_t>{1, 7, 300}));
    EXPECT_EQ(o.httpStyle.auth, AuthScheme::Digest);
    EXPECT_EQ(o.httpStyle.user, "ann");
    EXPECT_EQ(o.httpStyle.password, "se cret:1");
    EXPECT_EQ(ServedPath(o.httpStyle), "/?action=stream");
    EXPECT_EQ(o.httpStyle.redirectFrom, "/old");
    // Like the duration, given in seconds and kept in milliseconds.
    EXPECT_EQ(o.faults.stallMillis, 15000u);

    const Options defaults = Parse({}).options;
    EXPECT_EQ(defaults.parts.boundary, "kelvanoframe");
    EXPECT_EQ(defaults.parts.style, PartStyle::Designed);
    EXPECT_TRUE(defaults.httpStyle.chunkSizes.empty());
    EXPECT_EQ(defaults.httpStyle.auth, AuthScheme::None);
    // Without --path the root is served, which is why redirecting from "/" alone is refused above.
    EXPECT_EQ(ServedPath(defaults.httpStyle), "/");
    EXPECT_EQ(defaults.faults.stallMillis, 0u);
}

TEST(CamserverOptions, HelpNamesEveryOption) {
    // The names are listed by hand, so a new option has to be added here to be covered.
    for (const char* name :
         {"--pattern",  "--frames",      "--mjpeg",   "--fps",         "--count",
          "--duration", "--quality",     "--no-dht",  "--size-switch", "--alt-size",
          "--no-video", "--no-audio",    "--no-http", "--http-port",   "--http-bind",
          "--spawn",    "--tone",        "--rate",    "--bits",        "--channels",
          "--wav",      "--close-after", "--trickle", "--zero-length", "--oversize",
          "--junk",     "--corrupt",     "--cut",     "--stall",       "--boundary",
          "--parts",    "--chunked",     "--auth",    "--user",        "--password",
          "--path",     "--redirect",    "--help",    "--version",     "--every-frame"}) {
        EXPECT_NE(std::string(HelpText()).find(name), std::string::npos) << name;
        // Given alone, an option may still fail for want of a value or a partner; the test only
        // demands that the parser knows the name.
        std::vector<const char*> arguments = {name};
        Parsed parsed = Parse(arguments);
        EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << name;
    }
}

} // namespace
