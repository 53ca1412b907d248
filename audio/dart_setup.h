// Setting the amplifier-mixer up for direct audio, and taking it down again.
#pragma once

// Opens the device, sets it up for the stream's format, has it allocate the buffers and
// creates BufferEvent. A failing MCI step prints its text and ends the process.
void SetUpDart();
// Closes BufferEvent, frees the buffers, ends direct audio and closes the device: every step,
// whatever came before, each failing MCI step printing its text.
void TearDownDart();
