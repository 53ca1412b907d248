// The copy of a frame's entropy-coded data that both entropy decoders read.
#pragma once
#include <cstdint>

// Number of bytes of entropy-coded data in ScanBuffer after the last CopyScan.
extern uint32_t ScanDataLength;

// Copies the entropy-coded data [data, end) into ScanBuffer without the zero bytes stuffed behind
// each FF data byte, so the entropy decoders never have to look for them, sets ScanDataLength and
// clears ScanBufferSlack bytes behind the copy. Data longer than the decode limits allow is a fault
// (ScanTooLarge) and leaves ScanBuffer as it was.
void CopyScan(const uint8_t* data, const uint8_t* end);
