// The end of a restart interval, for both entropy decoders.
#pragma once
#include <cstdint>

enum class RestartMarker {
    Taken,     // a marker (any number): the predictors start again at 0
    Missing,   // no marker where one is due: decoding goes on with the bits at hand
    DataEnded, // the data ends before a marker could be looked for
};

struct RestartCheck {
    RestartMarker outcome;
    uint32_t position;   // in bits from the start of ScanBuffer: where decoding goes on
    uint32_t bytesTaken; // Missing: the bytes a byte-wise reader has taken by then
};

// Looks for the marker due once the interval's last MCU ended `position` bits into the scan in
// ScanBuffer. A coder pads the last byte before the marker with one bits, so the marker is the
// next two whole bytes; each FF fill byte in front of it shows as FF FF and is dropped, with it
// eight bits of the reader's (the byte-wise reader drops the eight oldest bits it holds). A
// marker found resets the DC predictors in EntropyState; its padding goes with it.
RestartCheck TakeRestartMarker(uint32_t position);
