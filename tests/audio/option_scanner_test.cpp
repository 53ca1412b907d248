/*
 * Runs ScanOptions over a table of command lines and compares the device name and volume it leaves
 * in the globals AmpMixerName and VolumeLevel. The arguments of a case are passed one at a time,
 * in order, so a later option can override an earlier one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "audio/option_scanner.h"
#include "audio/player_state.h"

namespace {

struct OptionCase {
    std::initializer_list<const char*> arguments;
    const char* device;
    ULONG volume;
};

TEST(ScanOptions, SetsDeviceAndVolumeAsTheCommandLineSays) {
    // 4294967306 is 2^32 + 10, of which a 32-bit volume keeps 10.
    const OptionCase cases[] = {
        {{}, "Ampmix00", 0},
        {{"/a5"}, "Ampmix05", 0},
        {{"/a9"}, "Ampmix08", 0},
        {{"/a12"}, "Ampmix08", 0},
        {{"/a"}, "Ampmix00", 0},
        {{"/v150"}, "Ampmix00", 100},
        {{"/v"}, "Ampmix00", 0},
        {{"/V50"}, "Ampmix00", 0},
        {{"/A3"}, "Ampmix00", 0},
        {{"/a2/v80"}, "Ampmix02", 80},
        {{"x/a2", "junk", "/v80"}, "Ampmix02", 80},
        {{"/a3", "/a4"}, "Ampmix04", 0},
        {{"/v4294967306"}, "Ampmix00", 10},
        {{"//a3"}, "Ampmix03", 0},
        {{"/a", "7"}, "Ampmix00", 0},
    };
    for (const OptionCase& options : cases) {
        // Both globals outlive a case, so they are reset before the next.
        std::strcpy(AmpMixerName, "Ampmix00");
        VolumeLevel = 0;
        testing::Message trace;
        for (const char* argument : options.arguments) {
            trace << "[" << argument << "] ";
            ScanOptions(argument);
        }
        SCOPED_TRACE(trace);
        EXPECT_STREQ(AmpMixerName, options.device);
        EXPECT_EQ(VolumeLevel, options.volume);
    }
}

} // namespace
