/*
 * Searches each argument for a slash followed by `a` or `v` and stores the capped number in the
 * player's state, so a later option overrides an earlier one.
 */
#include "audio/option_scanner.h"

#include <algorithm>
#include <cstdint>

#include "audio/player_state.h"
#include "common/read_decimal.h"

namespace {

constexpr uint32_t HighestDevice = 8;
constexpr uint32_t HighestVolume = 100;
// The place of the device digit in "Ampmix00".
constexpr int DeviceDigit = 7;

} // namespace

void ScanOptions(const char* text) {
    while (*text != '\0') {
        if (*text++ != '/') {
            continue;
        }
        uint32_t value = 0;
        if (*text == 'a') {
            text = ReadDecimal(text, &value);
            // The cap keeps the number to one digit: 12 becomes 8 and gives "Ampmix08".
            AmpMixerName[DeviceDigit] = static_cast<char>('0' + std::min(value, HighestDevice));
        } else if (*text == 'v') {
            text = ReadDecimal(text, &value);
            VolumeLevel = std::min(value, HighestVolume);
        }
    }
}
