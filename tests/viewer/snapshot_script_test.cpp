// RunSnapshotScript against a stand-in interpreter that answers as it is told and a stand-in
// message box that records what it would show: what the script is called with, when a box is
// shown and with what text, and when the result is released.
#include "os2/pmwin.h"
#include "os2/rexx.h"
#include "viewer/snapshot_script.h"
#include "viewer/viewer_state.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the next RexxStart does: its return code and the result it leaves.
struct Answer {
    APIRET returned;
    char* text;
    ULONG length;
};

struct StartCall {
    LONG argumentCount;
    RXSTRING argument;
    std::string programName;
    LONG callType;
    RXSTRING resultGiven;
};

struct BoxCall {
    HWND parent, owner;
    std::string text, caption;
    ULONG style;
};

Answer NextAnswer;
APIRET ReleaseAnswer = 0;
std::vector<StartCall> StartCalls;
std::vector<BoxCall> BoxCalls;
std::vector<PVOID> Released;

class SnapshotScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(WindowTitle, "/n video");
        StartCalls.clear();
        BoxCalls.clear();
        Released.clear();
        ReleaseAnswer = 0;
    }

    void RunWith(Answer answer) {
        NextAnswer = answer;
        RunSnapshotScript();
    }
};

TEST_F(SnapshotScriptTest, RunsTheScriptInTheCurrentFolderAsACommandWithItsArgumentOmitted) {
    RunWith({0, nullptr, 0});
    ASSERT_EQ(StartCalls.size(), 1u);
    EXPECT_EQ(StartCalls[0].argumentCount, 1);
    EXPECT_EQ(StartCalls[0].argument.strptr, nullptr);
    EXPECT_EQ(StartCalls[0].argument.strlength, 0u);
    EXPECT_EQ(StartCalls[0].programName, "./kelvano.cmd");
    EXPECT_EQ(StartCalls[0].callType, RXCOMMAND);
}

TEST_F(SnapshotScriptTest, ShowsTheResultByItsLengthAndReleasesIt) {
    // No zero byte ends the text: the box must show the four bytes and nothing behind them.
    char text[] = {'d', 'o', 'n', 'e', 'X', 'Y', 'Z'};
    RunWith({0, text, 4});
    ASSERT_EQ(BoxCalls.size(), 1u);
    EXPECT_EQ(BoxCalls[0].parent, HWND_DESKTOP);
    EXPECT_EQ(BoxCalls[0].owner, HWND_DESKTOP);
    EXPECT_EQ(BoxCalls[0].text, "done");
    EXPECT_EQ(BoxCalls[0].caption, "/n video");
    EXPECT_EQ(BoxCalls[0].style, 0x4030u);
    EXPECT_EQ(Released, std::vector<PVOID>{text});
    // Released, so the next run starts without a result.
    RunWith({0, nullptr, 0});
    EXPECT_EQ(StartCalls[1].resultGiven.strptr, nullptr);
}

TEST_F(SnapshotScriptTest, ShowsNoMoreOfALongResultThanTheBoxHolds) {
    std::string text(5000, 'x');
    RunWith({0, text.data(), 5000});
    ASSERT_EQ(BoxCalls.size(), 1u);
    EXPECT_EQ(BoxCalls[0].text, std::string(4095, 'x'));
}

TEST_F(SnapshotScriptTest, NoBoxWithoutAScriptOrWithoutAResultText) {
    char empty[] = {'X'};
    struct Case {
        const char* what;
        Answer answer;
        std::vector<PVOID> released;
    } cases[] = {
        {"the script failed or is not there", {static_cast<APIRET>(-3), nullptr, 0}, {}},
        {"the script returned nothing", {0, nullptr, 0}, {}},
        {"the script returned an empty string", {0, empty, 0}, {empty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Released.clear();
        RunWith(c.answer);
        EXPECT_TRUE(BoxCalls.empty());
        EXPECT_EQ(Released, c.released);
    }
}

TEST_F(SnapshotScriptTest, AResultThatCannotBeReleasedIsHandedToTheNextRunWithLengthZero) {
    char text[] = {'o', 'k'};
    ReleaseAnswer = ERROR_INVALID_ADDRESS;
    RunWith({0, text, 2});
    ReleaseAnswer = 0;
    char next[] = {'n', 'e', 'w'};
    RunWith({0, next, 3});
    ASSERT_EQ(StartCalls.size(), 2u);
    EXPECT_EQ(StartCalls[1].resultGiven.strptr, text);
    EXPECT_EQ(StartCalls[1].resultGiven.strlength, 0u);
    ASSERT_EQ(BoxCalls.size(), 2u);
    EXPECT_EQ(BoxCalls[1].text, "new");
    EXPECT_EQ(Released, (std::vector<PVOID>{text, next}));
}

} // namespace

APIRET RexxStart(LONG argumentCount, PRXSTRING arguments, PCSZ programName, std::nullptr_t, PCSZ,
                 LONG callType, std::nullptr_t, SHORT*, PRXSTRING result) {
    StartCalls.push_back({argumentCount, arguments[0], programName, callType, *result});
    if (NextAnswer.returned == 0) {
        result->strptr = NextAnswer.text;
        result->strlength = NextAnswer.length;
    }
    return NextAnswer.returned;
}

APIRET RexxFreeMemory(PVOID memory) {
    Released.push_back(memory);
    return ReleaseAnswer;
}

ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, USHORT, ULONG style) {
    BoxCalls.push_back({parent, owner, text, caption, style});
    return MBID_OK;
}
