// The retry policy against a clock of the test's own: the pauses it waits before each try and
// the lines it tells, for sequences of endings and frames as sources give them.
#include "viewer/retry_policy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Time moves only when the policy sleeps or the test lets it pass.
class TestClock final : public PolicyClock {
public:
    void Sleep(ULONG milliseconds) override {
        pauses.push_back(milliseconds);
        now += milliseconds;
    }
    int64_t Milliseconds() override { return now; }

    std::vector<ULONG> pauses;
    int64_t now = 1000000;
};

constexpr SourceEnding Lost = {SourceFate::Again, nullptr, 1};
constexpr SourceEnding Unavailable = {SourceFate::Refused, "503 Service Unavailable", 503};
constexpr SourceEnding Unauthorized = {SourceFate::LoginRefused, "401 Unauthorized", 401};
constexpr SourceEnding Ended = {SourceFate::Ended, "the camera ended the stream", 5};

class RetryPolicyTest : public testing::Test {
protected:
    void SetUp() override { told_ = std::tmpfile(); }
    void TearDown() override { std::fclose(told_); }

    RetryPolicy Policy(bool pauseFirst = false) {
        return RetryPolicy("http://cam/", pauseFirst, clock_, told_);
    }
    // Tries to open, and the try ends so.
    void Try(RetryPolicy& policy, const SourceEnding& ending) {
        policy.PauseBeforeOpening();
        EXPECT_TRUE(policy.AfterEnding(ending));
    }
    // Tries to open, then frames are shown for `seconds`, one every 100 ms, until the ending.
    void Stream(RetryPolicy& policy, int seconds, const SourceEnding& ending) {
        policy.PauseBeforeOpening();
        for (int frame = 0; frame <= seconds * 10; ++frame) {
            policy.FrameShown();
            clock_.now += 100;
        }
        EXPECT_TRUE(policy.AfterEnding(ending));
    }
    std::string Told() {
        std::string text(4096, '\0');
        std::rewind(told_);
        text.resize(std::fread(text.data(), 1, text.size(), told_));
        return text;
    }

    TestClock clock_;
    std::FILE* told_ = nullptr;
};

TEST_F(RetryPolicyTest, DesignedSourcesAreTriedEvery20MsSilentlyUntilOver) {
    for (bool pauseFirst : {false, true}) {
        clock_.pauses.clear();
        RetryPolicy policy = Policy(pauseFirst);
        for (int attempt = 0; attempt < 4; ++attempt) {
            Try(policy, Lost);
        }
        Stream(policy, 1, Lost);
        policy.PauseBeforeOpening();
        EXPECT_FALSE(policy.AfterEnding(SourceEnding{SourceFate::Over, nullptr, 1}));
        std::vector<ULONG> expected(6, 20);
        expected[0] = pauseFirst ? 20 : 0;
        expected.erase(expected.begin(), expected.begin() + (pauseFirst ? 0 : 1));
        EXPECT_EQ(clock_.pauses, expected) << "pause first: " << pauseFirst;
    }
    EXPECT_EQ(Told(), "");
}

TEST_F(RetryPolicyTest, PauseGrowsAfterRefusalsTo2sAndAfterRefusedLoginsTo60s) {
    RetryPolicy refused = Policy();
    for (int attempt = 0; attempt < 9; ++attempt) {
        Try(refused, Unavailable);
    }
    RetryPolicy login = Policy();
    for (int attempt = 0; attempt < 14; ++attempt) {
        Try(login, Unauthorized);
    }
    login.PauseBeforeOpening();
    EXPECT_EQ(clock_.pauses,
              (std::vector<ULONG>{20,   40,    80,    160,   320,   640,  1280, 2000, //
                                  20,   40,    80,    160,   320,   640,  1280, 2560,
                                  5120, 10240, 20480, 40960, 60000, 60000}));
    EXPECT_EQ(Told(), "kelvano: http://cam/: 503 Service Unavailable\n"
                      "kelvano: http://cam/: 401 Unauthorized\n");
}

// A camera that shows one frame and then refuses again does not bring the pause back; ten
// seconds of frames do.
TEST_F(RetryPolicyTest, PauseDropsBackOnlyAfterFramesFlowedFor10s) {
    RetryPolicy policy = Policy();
    for (int attempt = 0; attempt < 4; ++attempt) {
        Try(policy, Unavailable);
    }
    Stream(policy, 0, Lost);
    Try(policy, Unavailable);
    Stream(policy, 9, Lost);
    Try(policy, Unavailable);
    Stream(policy, 10, Lost);
    Try(policy, Unavailable);
    Try(policy, Unavailable);
    policy.PauseBeforeOpening();
    EXPECT_EQ(clock_.pauses, (std::vector<ULONG>{20, 40, 80, 160, 20, 320, 20, 640, 20, 20, 40}));
}

// A frame and a failure in turn, every 3 s: each state is told once a minute, and a state
// that then lasts is told once its minute is over.
TEST_F(RetryPolicyTest, StatesThatAlternateAreToldAtMostOnceAMinute) {
    const SourceEnding failed = {SourceFate::Again, "Failed to connect", 7};
    RetryPolicy policy = Policy();
    for (int turn = 0; turn < 40; ++turn) {
        Try(policy, failed);
        Stream(policy, 0, Lost);
        clock_.now += 2860;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        Try(policy, failed);
    }
    const std::string failure = "kelvano: http://cam/: Failed to connect\n";
    const std::string receiving = "kelvano: http://cam/: receiving frames\n";
    EXPECT_EQ(Told(), failure + receiving + failure + receiving + failure);
}

TEST_F(RetryPolicyTest, CameraThatEndsItsStreamIsAFailureOnlyWithoutAFrame) {
    RetryPolicy policy = Policy();
    Stream(policy, 0, Ended);
    Stream(policy, 0, Ended);
    Try(policy, Ended);
    Try(policy, Ended);
    policy.PauseBeforeOpening();
    EXPECT_EQ(clock_.pauses, (std::vector<ULONG>{20, 20, 20, 40}));
    EXPECT_EQ(Told(), "kelvano: http://cam/: the camera ended the stream\n");
}

} // namespace
