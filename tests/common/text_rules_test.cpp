/*
 * Tests the small text helpers for comparing without regard to case and for replacing control
 * characters when text is shown. Tables pair inputs with expected results and concentrate on the
 * bytes where a rule begins or ends.
 */
#include "common/text_rules.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PrefixCase {
    const char* text;
    const char* prefix;
    bool starts;
};

// The pairs [ and {, @ and `, C4 and E4 differ by 0x20 just as capital and small letters do, so
// folding by that bit without a range check would match them.
const PrefixCase PrefixCases[] = {
    {"Content-Length: 5", "content-length", true},
    {"CONTENT-TYPE", "content-type", true},
    {"content-typ", "content-type", false}, // shorter than the prefix
    {"Content_Type", "content-type", false},
    {"HTTP://camera", "http", true},
    {"", "", true},
    {"[", "{", false}, // the bytes next to the letters are not folded
    {"@", "`", false},
    {"\xC4", "\xE4", false}, // no folding beyond ASCII
};

TEST(TextRules, StartsWithCaselessFoldsAsciiLettersOnly) {
    for (const PrefixCase& example : PrefixCases) {
        EXPECT_EQ(StartsWithCaseless(example.text, std::strlen(example.text), example.prefix),
                  example.starts)
            << example.text << " / " << example.prefix;
    }
}

TEST(TextRules, StartsWithCaselessReadsNoFurtherThanTheLength) {
    // The fourth letter is there but lies beyond the given length, so it must not count.
    EXPECT_FALSE(StartsWithCaseless("rtsp", 3, "rtsp"));
    EXPECT_TRUE(StartsWithCaseless("RTSP://", 4, "rtsp"));
}

TEST(TextRules, SameCaselessFoldsBothSides) {
    EXPECT_TRUE(SameCaseless("CaMeRa.LAN", "cAmErA.lan", 10));
    EXPECT_FALSE(SameCaseless("camera1", "camera2", 7));
    // Six characters end before the digit that differs.
    EXPECT_TRUE(SameCaseless("camera1", "camera2", 6));
}

struct ShownCase {
    char byte;
    char shown;
};

// 1F and 20, 7E and 7F are the edges. Bytes from 80 up stay as they are, even where char is signed
// and they are negative.
const ShownCase ShownCases[] = {
    {'\0', '?'}, {'\t', '?'},   {'\n', '?'},      {'\x1B', '?'},    {'\x1F', '?'}, {' ', ' '},
    {'~', '~'},  {'\x7F', '?'}, {'\x80', '\x80'}, {'\xFF', '\xFF'}, {'a', 'a'},
};

TEST(TextRules, ControlCharactersAreShownAsQuestionMarks) {
    for (const ShownCase& example : ShownCases) {
        EXPECT_EQ(ShownCharacter(example.byte), example.shown) << int(example.byte);
        // A byte shown as something else is by that fact a control character, so the table needs
        // no third column.
        EXPECT_EQ(IsControlCharacter(example.byte), example.shown != example.byte);
    }
}

} // namespace
