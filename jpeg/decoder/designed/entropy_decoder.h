// Huffman decoding of one MCU into dequantised coefficients.
#pragma once

// Decodes the next MCU of the scan in ScanBuffer into BlockBuffer (four blocks of dequantised
// coefficients in natural order, prescaled for the inverse DCT) and handles the restart marker
// due after it. Carries the bit position and the DC predictors in EntropyState. On a fault
// (a bit pattern that is no code, a coefficient past the end of its block, the scan data
// running out) sets DecodeStatus to 0 and returns at once.
void DecodeMcu();

// Takes the DequantTables of LumaTableSet and ChromaTableSet for the MCUs that follow; the
// marker parser calls it whenever it has set them.
void TakeDequantTables();
