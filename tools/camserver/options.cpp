/*
 * Turns the command line into an Options value, or into an error message that names the option at
 * fault. ParseOptions splits each argument into name and value, looks the name up in kOptions and
 * runs that entry's handler, which checks the value and stores it; --frames goes its own way
 * because it takes any number of arguments. What several options must agree on is left to
 * CheckCombination, which runs after the last argument, so the order of options does not matter.
 * Seen carries to it what the stored values alone cannot tell. HidePassword goes over the
 * arguments separately and must run after parsing.
 */
#include "tools/camserver/options.h"

#include <arpa/inet.h>
#include <cstring>
#include <utility>

namespace {

// Which options appeared, for the checks that look at several at once.
struct Seen {
    // Counts uses of --pattern, --frames and --mjpeg, so the same one given twice is refused as
    // well.
    int sources = 0;
    bool alternateSize = false;
    // Needed because a quality that equals the default would look like one that was not given.
    bool quality = false;
    bool audioFormat = false;
    // Set by --user and --password alike. An empty password is allowed, so its text cannot show
    // that the option was used.
    bool credentials = false;
};

// Accepts digits only, without sign or blanks, and leaves `*value` alone on failure. An empty text
// is refused, which is what makes "--fps=" an error.
bool ParseNumber(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value) {
    uint64_t number = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        // Tested after every digit, so the number never grows past ten times the maximum plus 9
        // and cannot overflow 64 bits, however long the text is.
        if (number > maximum) {
            return false;
        }
    }
    if (number < minimum) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

// "WxH", width a multiple of 16 and height a multiple of 8, at most 1920 x 1080.
bool ParseSize(const char* text, FrameSize* size) {
    const char* cross = std::strchr(text, 'x');
    if (cross == nullptr) {
        return false;
    }
    std::string width(text, cross);
    uint32_t w = 0;
    uint32_t h = 0;
    // A second 'x' ends up in the height's text and fails there as a non-digit.
    if (!ParseNumber(width.c_str(), 16, 1920, &w) || !ParseNumber(cross + 1, 8, 1080, &h)) {
        return false;
    }
    // 1920x1080 passes, as 120 times 16 and 135 times 8; 650x480 does not, since 650 leaves 10.
    if (w % 16 != 0 || h % 8 != 0) {
        return false;
    }
    *size = {w, h};
    return true;
}

// Seconds with up to three decimals, kept as milliseconds.
bool ParseSeconds(const char* text, uint32_t* millis) {
    const char* point = std::strchr(text, '.');
    // Without a point the whole text is the seconds. ".5" is refused, because its empty whole part
    // is not a number; it has to be written "0.5".
    std::string whole = point == nullptr ? std::string(text) : std::string(text, point);
    uint32_t seconds = 0;
    // The limit keeps the result within 32 bits: 2000000.999 seconds are 2000000999 ms.
    if (!ParseNumber(whole.c_str(), 0, 2000000, &seconds)) {
        return false;
    }
    uint32_t fraction = 0;
    if (point != nullptr) {
        size_t digits = std::strlen(point + 1);
        // The digits are counted here because the number alone loses leading zeros: "05" and "5"
        // both read as 5 but mean 50 and 500 ms.
        if (digits < 1 || digits > 3 || !ParseNumber(point + 1, 0, 999, &fraction)) {
            return false;
        }
        // Scales to thousandths: for "1.5" the 5 becomes 50, then 500, which gives 1500 ms.
        for (; digits < 3; ++digits) {
            fraction *= 10;
        }
    }
    *millis = seconds * 1000 + fraction;
    // Zero is refused here and not earlier, since "0.25" has a whole part of 0.
    return *millis > 0;
}

// "N,N,...": chunk sizes from 1 byte to 1 MiB.
bool ParseSizeList(const char* text, std::vector<uint32_t>* sizes) {
    // A repeated option replaces the earlier list instead of adding to it.
    sizes->clear();
    std::string list = text;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // For the last item `comma` is npos and the length comes out far too large; substr then
        // stops at the end of the text.
        std::string item = list.substr(start, comma - start);
        uint32_t size = 0;
        // At most 64 sizes: the 65th is refused. An empty item, as in "1,,2", fails in
        // ParseNumber. A list that is accepted therefore has at least one size, and the HTTP
        // server takes a list that is not empty as the sign to use chunked coding.
        if (!ParseNumber(item.c_str(), 1, 1u << 20, &size) || sizes->size() == 64) {
            return false;
        }
        sizes->push_back(size);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// A boundary of 1 to 70 characters of RFC 2046, blanks left out.
bool IsBoundary(const std::string& text) {
    // The length is checked along with the characters, since a multipart boundary may have no more
    // than 70.
    return !text.empty() && text.size() <= 70 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789'()+_,-./:=?") == std::string::npos;
}

// A request target: "/" and visible characters.
bool IsPath(const std::string& text) {
    if (text.empty() || text[0] != '/') {
        return false;
    }
    // The served path is copied into the Location line of a 302 answer, so a blank or a line end
    // in it would break the header.
    for (char c : text) {
        if (c <= ' ' || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Visible characters and blanks; a user name also without a colon, which would end it.
bool IsCredential(const std::string& text, bool user) {
    for (char c : text) {
        // Quotes and backslashes stay out because Digest puts the user name into a quoted string,
        // where they would need escaping.
        if (c < ' ' || c >= 0x7F || c == '"' || c == '\\' || (user && c == ':')) {
            return false;
        }
    }
    // A password may be empty but a user name may not: CheckCombination takes an empty name to
    // mean that --user was not given.
    return !user || !text.empty();
}

// Looks for an exact match, letter case included, and leaves `*value` as it was when there is
// none. The array size is deduced, so a new name needs only a new row in its table.
template <typename Value, size_t N>
bool ParseName(const char* text, const std::pair<const char*, Value> (&names)[N], Value* value) {
    for (const auto& [name, named] : names) {
        if (std::strcmp(text, name) == 0) {
            *value = named;
            return true;
        }
    }
    return false;
}

constexpr std::pair<const char*, PartStyle> kPartStyles[] = {
    {"designed", PartStyle::Designed},
    {"short", PartStyle::Short},
    {"stamped", PartStyle::Stamped},
    {"unsized", PartStyle::Unsized},
};
// AuthScheme::None has no name here, so --auth cannot choose it.
constexpr std::pair<const char*, AuthScheme> kAuthSchemes[] = {
    {"basic", AuthScheme::Basic},
    {"digest", AuthScheme::Digest},
};

// What a handler gets to work with. `value` points into a string local to ParseOptions, so a
// handler that keeps the text has to copy it; for a switch it is empty.
struct Context {
    Options* options;
    Seen* seen;
    const char* value;
};

using Handler = bool (*)(const Context& c);

// One entry per option; `expects` names the value in error messages, nullptr for a switch.
struct OptionEntry {
    const char* name;
    // Also decides the parsing: with a text here the option uses up the next argument unless it
    // has a "=", with nullptr it refuses any value.
    const char* expects;
    // Returns false when the value is not acceptable; ParseOptions then builds the message from
    // `expects`.
    Handler handle;
};

// The result is always true, which a switch's handler must keep to: the message for a failed
// handler appends `expects`, and that is null for a switch.
bool Flag(bool* target) {
    *target = true;
    return true;
}

// The counterpart for the --no- switches of the transports, whose fields say what is served.
bool Unflag(bool* target) {
    *target = false;
    return true;
}

// The handlers store first and check afterwards in several entries, so a refused value can remain
// in the options. That does no harm as long as callers drop the options when ParseOptions fails,
// as main does. The range in each `expects` text is written by hand and has to be changed together
// with the numbers in its handler.
const OptionEntry kOptions[] = {
    {"--pattern", "a size WxH (multiples of 16x8, at most 1920x1080)",
     [](const Context& c) { return ++c.seen->sources, ParseSize(c.value, &c.options->pattern); }},
    {"--alt-size", "a size WxH (multiples of 16x8, at most 1920x1080)",
     [](const Context& c) {
         c.seen->alternateSize = true;
         return ParseSize(c.value, &c.options->alternateSize);
     }},
    {"--mjpeg", "a file name",
     [](const Context& c) {
         ++c.seen->sources;
         // Only this handler and TakeFramePaths set the source; --pattern merely counts itself and
         // stores its size.
         c.options->source = VideoSourceKind::Mjpeg;
         c.options->mjpegPath = c.value;
         return !c.options->mjpegPath.empty();
     }},
    {"--fps", "a number from 1 to 1000",
     [](const Context& c) { return ParseNumber(c.value, 1, 1000, &c.options->fps); }},
    {"--count", "a number from 1 to 4294967295",
     [](const Context& c) { return ParseNumber(c.value, 1, UINT32_MAX, &c.options->count); }},
    {"--duration", "seconds above 0 (up to three decimals)",
     [](const Context& c) { return ParseSeconds(c.value, &c.options->durationMillis); }},
    {"--quality", "a number from 1 to 100",
     [](const Context& c) {
         // Marked before the value is parsed, so CheckCombination can refuse the option next to
         // --frames or --mjpeg.
         c.seen->quality = true;
         return ParseNumber(c.value, 1, 100, &c.options->quality);
     }},
    {"--no-dht", nullptr, [](const Context& c) { return Flag(&c.options->noDht); }},
    {"--every-frame", nullptr, [](const Context& c) { return Flag(&c.options->everyFrame); }},
    {"--size-switch", "a number of frames from 1 to 4294967295",
     [](const Context& c) { return ParseNumber(c.value, 1, UINT32_MAX, &c.options->sizeSwitch); }},
    {"--close-after", "a number of frames from 1 to 4294967295",
     [](const Context& c) {
         return ParseNumber(c.value, 1, UINT32_MAX, &c.options->faults.closeAfter);
     }},
    {"--trickle", nullptr, [](const Context& c) { return Flag(&c.options->faults.trickle); }},
    {"--zero-length", nullptr,
     [](const Context& c) { return Flag(&c.options->faults.zeroLength); }},
    {"--oversize", nullptr, [](const Context& c) { return Flag(&c.options->faults.oversize); }},
    {"--junk", nullptr, [](const Context& c) { return Flag(&c.options->faults.junk); }},
    {"--corrupt", nullptr, [](const Context& c) { return Flag(&c.options->faults.corrupt); }},
    {"--cut", nullptr, [](const Context& c) { return Flag(&c.options->faults.cut); }},
    {"--stall", "seconds above 0 (up to three decimals)",
     [](const Context& c) { return ParseSeconds(c.value, &c.options->faults.stallMillis); }},
    {"--boundary", "1 to 70 letters, digits or '()+_,-./:=?",
     [](const Context& c) {
         c.options->parts.boundary = c.value;
         return IsBoundary(c.options->parts.boundary);
     }},
    {"--parts", "designed, short, stamped or unsized",
     [](const Context& c) { return ParseName(c.value, kPartStyles, &c.options->parts.style); }},
    {"--chunked", "chunk sizes N,N,... from 1 to 1048576",
     [](const Context& c) { return ParseSizeList(c.value, &c.options->httpStyle.chunkSizes); }},
    {"--auth", "basic or digest",
     [](const Context& c) { return ParseName(c.value, kAuthSchemes, &c.options->httpStyle.auth); }},
    {"--user", "a name without a colon, quote or backslash",
     [](const Context& c) {
         c.seen->credentials = true;
         c.options->httpStyle.user = c.value;
         return IsCredential(c.options->httpStyle.user, true);
     }},
    {"--password", "a text without a quote or backslash",
     [](const Context& c) {
         c.seen->credentials = true;
         c.options->httpStyle.password = c.value;
         return IsCredential(c.options->httpStyle.password, false);
     }},
    {"--path", "a path that begins with /",
     [](const Context& c) {
         c.options->httpStyle.path = c.value;
         return IsPath(c.options->httpStyle.path);
     }},
    {"--redirect", "a path that begins with /",
     [](const Context& c) {
         c.options->httpStyle.redirectFrom = c.value;
         return IsPath(c.options->httpStyle.redirectFrom);
     }},
    {"--no-video", nullptr, [](const Context& c) { return Unflag(&c.options->videoPipe); }},
    {"--no-audio", nullptr, [](const Context& c) { return Unflag(&c.options->audioPipe); }},
    {"--no-http", nullptr, [](const Context& c) { return Unflag(&c.options->http); }},
    {"--http-port", "a port from 0 to 65535",
     [](const Context& c) { return ParseNumber(c.value, 0, 65535, &c.options->httpPort); }},
    {"--http-bind", "a dotted IPv4 address",
     [](const Context& c) {
         // Used for the check only. The text itself is kept, and OpenHttpListener converts it
         // again.
         in_addr address;
         c.options->httpBind = c.value;
         return inet_pton(AF_INET, c.value, &address) == 1;
     }},
    {"--spawn", "a command",
     [](const Context& c) {
         c.options->spawn = c.value;
         // A command of nothing but blanks would leave no program to start.
         return c.options->spawn.find_first_not_of(" \t") != std::string::npos;
     }},
    {"--tone", "a frequency in Hz from 1 to 96000",
     [](const Context& c) {
         // The four options that describe the tone share this mark, because a WAV file brings its
         // own format.
         c.seen->audioFormat = true;
         return ParseNumber(c.value, 1, 96000, &c.options->toneHz);
     }},
    {"--rate", "samples per second from 8000 to 192000",
     [](const Context& c) {
         c.seen->audioFormat = true;
         return ParseNumber(c.value, 8000, 192000, &c.options->rate);
     }},
    {"--bits", "8 or 16",
     [](const Context& c) {
         c.seen->audioFormat = true;
         // Of the numbers from 8 to 16 only 8 and 16 are multiples of 8.
         return ParseNumber(c.value, 8, 16, &c.options->bits) && c.options->bits % 8 == 0;
     }},
    {"--channels", "1 or 2",
     [](const Context& c) {
         c.seen->audioFormat = true;
         return ParseNumber(c.value, 1, 2, &c.options->channels);
     }},
    {"--wav", "a file name",
     [](const Context& c) {
         c.options->wavPath = c.value;
         return !c.options->wavPath.empty();
     }},
    {"--help", nullptr, [](const Context& c) { return Flag(&c.options->help); }},
    {"--version", nullptr, [](const Context& c) { return Flag(&c.options->version); }},
};

// Compares whole names, so a shortened option is unknown. Returns nullptr when there is no such
// entry; --frames is not in the table and must be dealt with before.
const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& entry : kOptions) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

// Two dashes are needed, so behind --frames a name such as "-a.jpg" still counts as a file.
bool StartsOption(const char* argument) {
    return std::strncmp(argument, "--", 2) == 0;
}

// "--frames FILE..." takes every argument up to the next option ("--frames=FILE" one more).
int TakeFramePaths(int argc, const char* const* argv, int index, Options* options) {
    int taken = 0;
    // May take nothing at all, as in "--frames=a.jpg --fps 5", where the one path has already been
    // stored.
    while (index + taken < argc && !StartsOption(argv[index + taken])) {
        options->framePaths.push_back(argv[index + taken]);
        ++taken;
    }
    options->source = VideoSourceKind::Files;
    // The caller moves its index on by this number.
    return taken;
}

FrameSize HalfSize(FrameSize size) {
    // Dividing and multiplying again rounds down to a multiple: 640x480 gives 320x240, and a
    // height of 1080 gives 540 and then 536.
    uint32_t width = size.width / 2 / 16 * 16;
    uint32_t height = size.height / 2 / 8 * 8;
    // The smallest pattern, 16x8, would round to 0x0; it keeps its size instead.
    return {width < 16 ? 16 : width, height < 8 ? 8 : height};
}

// Reports the first rule that is broken and fills in the alternate size when none is. A scheme and
// a user name must come together, and a password without a scheme is caught through `seen`. The
// redirect is compared with ServedPath, so "--redirect /" without --path is refused too: it would
// send the client back to the same target.
bool CheckCombination(Options* options, const Seen& seen, std::string* error) {
    bool pattern = options->source == VideoSourceKind::Pattern;
    if (seen.sources > 1) {
        *error = "choose one source: --pattern, --frames or --mjpeg";
    } else if (!pattern && (options->sizeSwitch != 0 || seen.alternateSize || seen.quality)) {
        *error = "--size-switch, --alt-size and --quality apply to --pattern only";
    } else if (!options->wavPath.empty() && seen.audioFormat) {
        *error = "--tone, --rate, --bits and --channels cannot go with --wav";
    } else if (options->wavPath.empty() && options->toneHz * 2 >= options->rate) {
        *error = "--tone must stay below half the --rate";
    } else if ((options->httpStyle.auth != AuthScheme::None) != !options->httpStyle.user.empty() ||
               (seen.credentials && options->httpStyle.auth == AuthScheme::None)) {
        *error = "--auth wants --user (and --password), and they want --auth";
    } else if (!options->httpStyle.redirectFrom.empty() &&
               options->httpStyle.redirectFrom == ServedPath(options->httpStyle)) {
        *error = "--redirect wants a path other than the one served (--path)";
    } else if (!options->videoPipe && !options->audioPipe && !options->http &&
               options->spawn.empty()) {
        *error = "--no-video, --no-audio and --no-http leave nothing to serve";
    } else {
        // Width 0 means that --alt-size was not given, since ParseSize accepts nothing below 16.
        if (options->alternateSize.width == 0) {
            options->alternateSize = HalfSize(options->pattern);
        }
        return true;
    }
    return false;
}

} // namespace

// Overwrites the password in the argument memory itself, which is what the process list shows, so
// `argv` must be the writable array given to main. It recognises both spellings that ParseOptions
// accepts, "--password TEXT" and "--password=TEXT", and each occurrence of them.
void HidePassword(int argc, char** argv) {
    constexpr std::string_view option = "--password";
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        char* value = nullptr;
        if (argument == option && index + 1 < argc) {
            // Steps past the value as ParseOptions does, so a password that itself looks like an
            // option is not read as one.
            value = argv[++index];
        } else if (argument.substr(0, option.size() + 1) == "--password=") {
            // Eleven characters on, just behind the "=".
            value = argv[index] + option.size() + 1;
        }
        // Stops at the terminating zero, so the argument keeps its length and its neighbours are
        // not touched.
        for (; value != nullptr && *value != '\0'; ++value) {
            *value = '*';
        }
    }
}

// The target to send clients to. With no path set every target is served, and "/" stands for them.
std::string ServedPath(const HttpStyle& style) {
    return style.path.empty() ? "/" : style.path;
}

// Stops at the first argument that is wrong. `options` should come in with its defaults, because
// only the fields of options that appear are written.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    Seen seen;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // Split at the first "=" only, so "--password=a=b" has the value "a=b".
        size_t equals = argument.find('=');
        // Without a "=" the length is npos and the name is the whole argument.
        std::string name = argument.substr(0, equals);
        if (name == "-h") {
            name = "--help";
        }
        if (name == "--frames") {
            ++seen.sources;
            // "--frames=" with nothing behind it adds no empty path; the files may still follow as
            // separate arguments.
            if (equals != std::string::npos && equals + 1 < argument.size()) {
                options->framePaths.push_back(argument.substr(equals + 1));
            }
            // Leaves the index on the last path taken, and the loop's own step then moves on to
            // the next option.
            index += TakeFramePaths(argc, argv, index + 1, options);
            if (options->framePaths.empty()) {
                *error = "--frames wants one or more JPEG files or a folder";
                return false;
            }
            continue;
        }
        const OptionEntry* entry = FindOption(name);
        if (entry == nullptr) {
            *error = "unknown option '" + argument + "' (see --help)";
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (entry->expects != nullptr && index + 1 < argc) {
            // Taken whatever it looks like: in "--fps --count" the text "--count" becomes the
            // value, which ParseNumber then refuses. This also lets a password begin with dashes.
            value = argv[++index];
        } else if (entry->expects != nullptr) {
            *error = name + " wants " + entry->expects;
            return false;
        }
        // "--junk=" is refused as well, although its value is empty.
        if (entry->expects == nullptr && equals != std::string::npos) {
            *error = name + " takes no value";
            return false;
        }
        if (!entry->handle(Context{options, &seen, value.c_str()})) {
            *error = name + " wants " + entry->expects + ", not '" + value + "'";
            return false;
        }
    }
    // With --help or --version the combination does not matter, so it is not checked and the
    // alternate size is not filled in. Every single option must still have been valid.
    return options->help || options->version || CheckCombination(options, seen, error);
}

const char* HelpText() {
    // A raw string, so backslashes and quotes stand as they are printed, and a closing parenthesis
    // directly followed by a quote would end it. Defaults and limits are plain text here and do
    // not follow a change in the code.
    return R"(Usage: camserver [OPTION]...
A stand-in camera server. It publishes a video stream of JPEG frames on the named pipe
\PIPE\Tepora\Video, as an HTTP camera and, with --spawn, on a command's standard input, and
an audio stream on the named pipe \PIPE\Tepora\Audio. Ctrl+C ends it and removes its pipes.

Video source (one of them):
  --pattern WxH       a moving test picture: colour bars, a moving gradient and the frame
                      number (default 640x480; multiples of 16x8 up to 1920x1080),
                      compressed with libjpeg-turbo: baseline, 4:2:2, standard Huffman tables
  --frames FILE...    these files, sent unchanged in this order, looped
  --frames DIR        the *.jpg and *.jpeg files in DIR, in name order, looped
  --mjpeg FILE        a file of concatenated JPEG frames, looped
Video settings:
  --fps N             frames per second, 1 to 1000 (default 25)
  --count N           stop after N frames (default: no limit)
  --duration SECONDS  stop after that long, the audio stream included; decimals allowed
                      (default: no limit)
  --quality Q         JPEG quality of the pattern, 1 to 100 (default 85)
  --no-dht            strip the Huffman table (DHT) segments from every frame, as USB
                      webcams do (default: keep them)
  --size-switch N     switch the pattern between its size and --alt-size every N frames
                      (default: off)
  --alt-size WxH      the second size for --size-switch (default: half the pattern size,
                      rounded down to multiples of 16x8)
  --every-frame       send every frame to every client, in order: the source waits for
                      the slowest client (until it is dropped) and then sends the frames
                      it owes back to back, as a file read at its frame rate does, so a
                      client that cannot keep up falls ever further behind; the video
                      pipe and the command's standard input have room for 4 MB a client
                      has not read yet (default: a slow client skips to the newest frame)
Transports:
  --no-video          do not create the video pipe (default: create it)
  --no-audio          do not create the audio pipe (default: create it)
  --no-http           do not listen for HTTP clients (default: listen)
  --http-port N       the HTTP port; 0 picks a free one (default 14225)
  --http-bind ADDR    the IPv4 address to listen on (default 127.0.0.1, loopback only)
  --spawn 'CMD ARGS'  start CMD (split on blanks; no shell) with the video stream on its
                      standard input, create the stop signal \SEM32\Tepora\Ctrl+C, and end
                      when the signal is posted or CMD ends (default: none)
Audio (a sine tone unless --wav is given):
  --tone HZ           the tone's frequency, below half the rate (default 440)
  --rate N            samples per second, 8000 to 192000 (default 22050)
  --bits N            bits per sample, 8 or 16 (default 16)
  --channels N        1 or 2 (default 2)
  --wav FILE          a PCM WAV file instead of the tone, looped, in the file's own format
Fault injection, for testing clients (default: none). The faults marked * hit the 2nd, 4th,
6th, ... frame of every connection:
  --close-after N     close each connection after N frames
  --trickle           write the stream one byte per write
  --zero-length     * announce a length of 0 and send no data
  --oversize        * announce a length of 3000000, then send the frame as it is
  --junk            * put the 8 bytes "JUNKJUNK" in front of the part header
  --corrupt         * damage the frame's entropy-coded data (same length, markers kept)
  --cut             * send the part header and half of the data, then close the connection
  --stall SECONDS     after the first frame of each connection send nothing for that long,
                      then go on with the newest frame; decimals allowed
Camera styles, to answer as network cameras do (default: the stream described below):
  --boundary NAME     the multipart boundary (default kelvanoframe)
  --parts STYLE       the part header: designed (default), short ("--NAME", Content-type,
                      Content-length), stamped ("content-type", "CONTENT-LENGTH" and an
                      X-Timestamp field behind it) or unsized (Content-Type and X-Timestamp,
                      no length: the part ends at the next boundary); all but designed put
                      CR LF behind the data
  --chunked N,N,...   answer HTTP/1.1 with chunked transfer coding, chunks of these sizes in
                      turn, their borders anywhere in part headers and data (default: off)
  --auth SCHEME       basic or digest (MD5, qop auth): a request without the right
                      --user and --password gets 401 Unauthorized (default: none); a
                      Digest nonce lasts 5 minutes (then stale=true), each of its request
                      counts is let in once
  --user NAME         the user name for --auth
  --password TEXT     the password for --auth (default: empty); once read it is
                      overwritten in camserver's arguments, so the process list hides it
  --path PATH         serve the stream at this request target only, 404 Not Found
                      elsewhere (default: every target)
  --redirect PATH     answer a GET of PATH with 302 Found to the served path
  -h, --help          show this text and end
  --version           show the version and end

The video stream, the same on every transport: for each frame a part header, then the JPEG
data. The part header's bytes 0 to 61 are
  CR LF "--kelvanoframe" CR LF "Content-Type: image/jpeg" CR LF "Content-Length:" and three
  blanks; from byte 62 the length in decimal, then CR LF CR LF.
With --boundary or --parts the stream takes that layout on every transport.
Every client starts with the next frame's part header; a slow client skips frames, a stalled
  one holds up nobody else (but see --every-frame). Each pipe and the HTTP port serve up to
  64 clients at once; a client that takes no byte for 10 s is dropped, which frees its place
  (the command of --spawn is waited for).
HTTP: a GET of HTTP/1.0 or 1.1 ending in a blank line, or the 16 bytes "GET / HTTP:1.1" CR LF,
  is answered with a response header ("HTTP/1.0 200 OK", multipart/x-mixed-replace with the
  boundary kelvanoframe, more than 67 bytes, ending CR LF CR LF; HTTP/1.1 with --chunked) and
  the video stream. Anything else gets 400 Bad Request (or the 401, 404 or 302 of --auth,
  --path and --redirect); a request that does not end within 2 seconds gets 408. Up to 64
  unfinished requests wait apart from the streaming clients; one more answers the one that
  has waited longest with 408 at once.
The audio stream: a 36-byte WAVE header (RIFF size 0, a 16-byte "fmt " chunk at offset 12),
  then chunks of "data", a 32-bit little-endian length of at most 4096 and the PCM bytes,
  paced in real time from a lead of 100 ms; each client's stream starts at the beginning
  of the tone or the file.
On start one line says where the pipes are, which address and port listen, and what is sent;
  at the end one line says why the server stopped.
Exit status: 0 after a clean end (the source ended, --duration, Ctrl+C, the stop signal or the
  command ended), 1 when a pipe, port, file or command cannot be had, 2 for a bad command line.
See camserver(1).
)";
}
