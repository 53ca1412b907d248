// The menu commands, carried out by the receiver thread between frames.
#pragma once
#include "os2/os2types.h"

// Snapshot: the picture on show as "kelvano.bmp" and as "kelvano.jpg", then the Snapshot script
// (snapshot_script.h).
void TakeSnapshot();
// Testshot: a frame's JPEG data, exactly as it arrived, as "kelvano.raw".
void SaveTestshot(const BYTE* first, const BYTE* end);
