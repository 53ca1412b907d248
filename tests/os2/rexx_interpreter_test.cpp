// The REXX layer against the real interpreter: scripts written to a fresh folder, run as
// commands, their results carried back with their lengths.
#include "os2/rexx.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs short REXX scripts through RexxStart and checks the three things that come back: the call's
// own code, the script's numeric return code and its result string. Run writes the script into a
// fresh folder and leaves the last two in the fixture, where the tests read them. TearDown frees
// the result once, so a test keeps to one run that yields a string.
class RexxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/os2-rexx-test-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (result.strptr != nullptr) {
            EXPECT_EQ(RexxFreeMemory(result.strptr), 0u);
        }
        std::system(("rm -rf " + folder).c_str());
    }

    // Writes the script and runs it with these arguments; the interpreter's return code.
    LONG Run(const std::string& script, std::vector<RXSTRING> arguments = {{0, nullptr}}) {
        std::string path = folder + "/script.cmd";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the interpreter opens it.
        std::ofstream(path) << script << "\n";
        return static_cast<LONG>(RexxStart(static_cast<LONG>(arguments.size()), arguments.data(),
                                           path.c_str(), nullptr, nullptr, RXCOMMAND, nullptr,
                                           &returnCode, &result));
    }

    // Takes the length given, so zero bytes inside the result survive; strptr must not be null.
    std::string ResultText() const { return std::string(result.strptr, result.strlength); }

    std::string folder;
    SHORT returnCode = 0;
    RXSTRING result{0, nullptr};
};

struct ResultCase {
    const char* script;
    bool returnsString; // false: no result at all
    std::string expected;
};

class ScriptResults : public RexxTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ScriptResults, AreCarriedBackByTheirLength) {
    ASSERT_EQ(Run(GetParam().script), 0);
    if (!GetParam().returnsString) {
        EXPECT_EQ(result.strptr, nullptr);
    } else {
        // An empty string is still a result: "return ''" needs a pointer with length 0, whereas
        // "exit" gives no pointer at all.
        ASSERT_NE(result.strptr, nullptr);
        EXPECT_EQ(ResultText(), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rexx, ScriptResults,
    ::testing::Values(ResultCase{"return 'done'", true, "done"}, ResultCase{"return ''", true, ""},
                      ResultCase{"exit", false, ""}, ResultCase{"say 'no result'", false, ""},
                      // A command, and the one omitted argument is no argument.
                      ResultCase{"parse source . how .\nreturn how arg() arg(1, 'E')", true,
                                 "COMMAND 0 0"},
                      ResultCase{"return 'a' || '00'x || 'b'", true, std::string("a\0b", 3)}));

TEST_F(RexxTest, TheArgumentGoesInByItsLength) {
    char text[] = "abc\0def-not-this";
    // The 7 bytes are "abc", the zero and "def". Stopping at the zero would give length 3, and
    // running on to the end of the array would give more than 7.
    ASSERT_EQ(Run("return length(arg(1)) arg()", {{7, text}}), 0);
    EXPECT_EQ(ResultText(), "7 1");
}

TEST_F(RexxTest, ANumberReturnedIsAlsoTheReturnCode) {
    // The 0 says that the interpreter ran the script; the 7 is the script's own and arrives both
    // as a number and as text.
    ASSERT_EQ(Run("exit 7"), 0);
    EXPECT_EQ(returnCode, 7);
    EXPECT_EQ(ResultText(), "7");
}

TEST_F(RexxTest, AMissingScriptOrASyntaxErrorIsAREXXErrorWithoutResult) {
    std::string missing = folder + "/missing.cmd";
    RXSTRING argument{0, nullptr};
    // Called directly, because Run would create the script first.
    EXPECT_LT(static_cast<LONG>(RexxStart(1, &argument, missing.c_str(), nullptr, nullptr,
                                          RXCOMMAND, nullptr, &returnCode, &result)),
              0);
    EXPECT_EQ(result.strptr, nullptr);
    EXPECT_LT(Run("x = ("), 0);
    EXPECT_EQ(result.strptr, nullptr);
}

TEST_F(RexxTest, ACommandWithMoreThanOneArgumentIsRefusedUnrun) {
    std::vector<RXSTRING> arguments(2, RXSTRING{0, nullptr});
    // The script would leave a file behind if it ran, so the missing file proves that the refusal
    // came before the start.
    EXPECT_GT(Run("call lineout '" + folder + "/ran', 'ran'", arguments), 0);
    EXPECT_NE(access((folder + "/ran").c_str(), F_OK), 0);
}

} // namespace
