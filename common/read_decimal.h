// The decimal reader both programs use for the numbers of their options.
#pragma once
#include <cstdint>

// Reads the decimal number that begins one character after `position`: value = value * 10 + digit
// in 32 bits, wrapping without a check. No digits give 0. Stores the value and returns the
// position of the first character that is not a digit (possibly the terminating zero).
const char* ReadDecimal(const char* position, uint32_t* value);
