// The encoder's entropy coder: quantises the four transformed blocks of one MCU and appends
// their DC differences and AC run/size symbols, with the standard Huffman codes, to ScanBuffer.
#pragma once

// Codes BlockBuffer (Y0, Y1, Cb, Cr) with the DC predictors, position and pending bits of
// EntropyState, and leaves them there for the next MCU.
void EncodeMcu();

// The same with the plain loops, with the AVX2, BMI1 and BMI2 instructions, and with AVX-512 for
// the quantisation as well.
void EncodeMcuPortable();
void EncodeMcuAvx2();
void EncodeMcuAvx512();
