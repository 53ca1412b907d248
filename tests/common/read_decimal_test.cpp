#include "common/read_decimal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct DecimalCase {
    const char* text; // the character before the number comes first, as the option letter does
    uint32_t value;
    size_t stop; // offset of the first non-digit
};

const DecimalCase Cases[] = {
    {"p8080", 8080, 5},
    {"p14225/h", 14225, 6},
    {"p", 0, 1},          // no digits at all
    {"p/h", 0, 1},        // stops at once on the next option
    {".", 0, 1},          // an empty number behind a dot
    {"a192.168", 192, 4}, // stops at the dot
    {"p01024", 1024, 6},  // leading zero
    {"p4294967295", 4294967295u, 11},
    {"p4294967296", 0, 11}, // wraps at 2^32
    {"p4294968320", 1024, 11},
    {"v4294967306", 10, 11},
    {"x99999999999999999999", 1661992959u, 21}, // wraps many times over
    {"p12 34", 12, 3},
};

TEST(ReadDecimal, ReadsWrapsAndStopsAtFirstNonDigit) {
    for (const DecimalCase& c : Cases) {
        uint32_t value = 0xDEADBEEF;
        const char* stop = ReadDecimal(c.text, &value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(stop - c.text), c.stop) << c.text;
    }
}

TEST(ReadDecimal, StopsOnTheTerminatingZero) {
    const char text[] = "p65535";
    uint32_t value = 0;
    const char* stop = ReadDecimal(text, &value);
    EXPECT_EQ(value, 65535u);
    EXPECT_EQ(*stop, '\0');
    EXPECT_EQ(stop, text + std::strlen(text));
}

} // namespace
