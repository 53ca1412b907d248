// The designed layout's view of a frame's marker segments.
#pragma once
#include <cstdint>

// For the frame [start, end) whose headers ReadFrameHeaders has just read and taken: sets the
// frame geometry (FrameWidth, FrameHeight, FramePixelCount), the DequantTable of LumaTableSet
// and ChromaTableSet from quantisation tables 0 and 1, RestartInterval (and RestartCountdown
// when the frame has a DRI segment), and copies the scan into ScanBuffer (CopyScan), which sets
// DecodeStatus to 0 when the scan is larger than the decode limits allow.
void ParseMarkers(const uint8_t* start, const uint8_t* end);
