// The search for the WAVE stream header on the freshly opened audio pipe.
#pragma once

// Reads up to the first "RIFF" header with a RIFF size of 0 into StreamHeader. False when a
// read failed (its code is printed) or the stream ended first.
bool FindStreamHeader();
// Takes bits per sample, samples per second and channels out of StreamHeader, untested: the
// mixer set-up refuses what it cannot play.
void TakeStreamFormat();
