#include "tests/os2/test_support.h"
#include <signal.h>
#include <sys/wait.h>

namespace {

struct WayOut {
    const char* name;
    const char* way;    // what os2_dos_helper exit-list does
    int signal;         // sent once it is ready, 0 for none
    const char* output; // everything it prints
};

constexpr char ByExit[] = "first routine, reason 0\nsecond routine, reason 0\n";
constexpr char BySignal[] = "ready\nfirst routine, reason 3\nsecond routine, reason 3\n";

// Each way out runs the routines once, in their order, and the process ends with code 0.
const WayOut WaysOut[] = {
    {"DosExit", "exit", 0, ByExit},
    {"ReturnFromMain", "return", 0,
     "main returns\nfirst routine, reason 0\nsecond routine, reason 0\n"},
    {"DosExitThreadOnTheMainThread", "exit-thread", 0, ByExit},
    {"SIGINT", "signal", SIGINT, BySignal},
    {"SIGTERM", "signal", SIGTERM, BySignal},
    {"SIGHUP", "signal", SIGHUP, BySignal},
    // As the audio player: its play loop waits on the semaphore that its clean-up closes.
    {"SIGTERMWhileWaiting", "signal-while-waiting", SIGTERM,
     "ready\nclose while waited on: 301\nfirst routine, reason 3\nsecond routine, reason 3\n"},
};

void PrintTo(const WayOut& wayOut, std::ostream* out) {
    *out << wayOut.name;
}

class ExitList : public ::testing::TestWithParam<WayOut> {};

INSTANTIATE_TEST_SUITE_P(WaysOut, ExitList, ::testing::ValuesIn(WaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ExitList, RunsTheRoutinesOnceAndEndsWithCodeZero) {
    const WayOut& test = GetParam();
    HelperProcess helper({"exit-list", test.way});
    if (test.signal != 0) {
        ASSERT_EQ(helper.ReadLine(), "ready");
        helper.Signal(test.signal);
    }
    int status = 0;
    std::string output = helper.Finish(&status);
    EXPECT_EQ((test.signal != 0 ? "ready\n" : "") + output, test.output);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Before a routine is registered a signal ends the process as it always does, silently.
TEST(ExitListEmpty, ASignalEndsTheProcessAsWithoutTheLayer) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        HelperProcess helper({"exit-list", "none"});
        ASSERT_EQ(helper.ReadLine(), "ready");
        helper.Signal(signal);
        int status = 0;
        EXPECT_EQ(helper.Finish(&status), "");
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

struct WorkerCase {
    const char* way;
    int signal;
    bool workerStops;
};

// Once the list has begun, the other threads stop in the layer, as OS/2 stops them before it
// runs the list; a process that asks for it keeps them running.
TEST(ExitListWithWorker, OtherThreadsStopOnceTheListBegins) {
    const WorkerCase cases[] = {
        {"signal", SIGTERM, true},
        {"exit", 0, true},
        {"signal-keep-running", SIGTERM, false},
    };
    for (const WorkerCase& test : cases) {
        SCOPED_TRACE(test.way);
        HelperProcess helper({"exit-list-with-worker", test.way});
        if (test.signal != 0) {
            std::string line;
            while (!(line = helper.ReadLine()).empty() && line != "ready") {
            }
            ASSERT_EQ(line, "ready");
            helper.Signal(test.signal);
        }
        int status = 0;
        std::string output = helper.Finish(&status);
        size_t begins = output.find("routine begins\n");
        ASSERT_NE(begins, std::string::npos) << output;
        std::string fromRoutine = output.substr(begins);
        if (test.workerStops) {
            EXPECT_EQ(fromRoutine, "routine begins\nroutine ends\n");
        } else {
            size_t ends = fromRoutine.find("routine ends\n");
            ASSERT_NE(ends, std::string::npos) << fromRoutine;
            EXPECT_NE(fromRoutine.substr(0, ends).find("worker\n"), std::string::npos)
                << "the worker goes on during the routine";
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

void NeverRuns(ULONG) {
    ADD_FAILURE() << "a removed routine ran";
}

TEST(ExitListCalls, BadFunctionsAndRoutinesGiveFailureCodes) {
    EXPECT_EQ(DosExitList(EXLST_ADD, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, NeverRuns), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(0, NeverRuns), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosExitList(7, NeverRuns), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosExitList(EXLST_EXIT, nullptr), ERROR_INVALID_FUNCTION) << "not while running";
    EXPECT_EQ(DosExitList(EXLST_ADD | 0xFF00, NeverRuns), NO_ERROR);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, NeverRuns), NO_ERROR);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, NeverRuns), ERROR_INVALID_PARAMETER);
}

} // namespace
