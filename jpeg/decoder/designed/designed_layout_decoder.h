// The decoder's designed path: the one layout the viewer was made for, bit-exact.
#pragma once
#include <cstdint>

// Decodes the frame [start, end), whose headers ReadFrameHeaders took as the designed layout
// (IsDesignedLayout), into `bitmap`: the marker parser, then the 16 x 8 MCUs from the top of the
// picture down, each through DecodeMcu, InverseDct and the colour conversion. Stops at the first
// fault, with DecodeStatus 0 and the reason recorded.
void DecodeDesignedLayout(const uint8_t* start, const uint8_t* end, uint8_t* bitmap);
