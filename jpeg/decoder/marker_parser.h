// The marker segments in front of a frame's entropy-coded data.
#pragma once
#include <cstdint>

// Number of bytes of entropy-coded data in ScanBuffer after the last ParseMarkers. The parser
// copies the data without the zero bytes stuffed behind each FF data byte, so the entropy
// decoder never has to look for them, and clears ScanBufferSlack bytes behind it.
extern uint32_t ScanDataLength;

// Copies the entropy-coded data [data, end) into ScanBuffer as described above and sets
// ScanDataLength; a fault when it is longer than the scan buffer.
void CopyScan(const uint8_t* data, const uint8_t* end);

// Walks the segments of the frame [start, end): frame size (SOF0), dequantisation tables (DQT)
// and restart interval (DRI), then copies the scan (after SOS) into ScanBuffer. Segments of any
// other kind or layout are skipped by their length. Sets DecodeStatus to 0 when no
// three-component SOS is found or a segment it reads passes `end`. Reads nothing outside the frame.
void ParseMarkers(const uint8_t* start, const uint8_t* end);
