/*
 * Gathers digits up to the first other character: "p80x" gives 80 and returns the position of "x".
 */
#include "common/read_decimal.h"

const char* ReadDecimal(const char* position, uint32_t* value) {
    uint32_t number = 0;
    // This character is skipped unread, so it must not be the terminating zero.
    ++position;
    while (*position >= '0' && *position <= '9') {
        number = number * 10u + static_cast<uint32_t>(*position - '0');
        ++position;
    }
    *value = number;
    return position;
}
