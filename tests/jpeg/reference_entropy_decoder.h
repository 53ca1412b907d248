// A second entropy decoder for the tests: the bit reader of the design taken literally, one
// byte per refill into a 32-bit buffer, the decode lookups for every code. The decoder's own
// DecodeMcu must agree with it MCU by MCU: coefficients, reader state, restart handling, faults.
#pragma once

void ReferenceDecodeMcu();
