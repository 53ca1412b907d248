// LatePictures over a stream of stamps and arrival times, in milliseconds.
#include "media/late_pictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both times are in milliseconds here; the test multiplies them by 1000 for IsLate.
struct Arrival {
    int64_t stamp, now;
    bool late;
};

struct LateCase {
    const char* what;
    std::vector<Arrival> arrivals;
};

// What counts is now minus stamp, compared with the delay learned so far. In the held-up case the
// first picture sets 1000; 1400 - 80 = 1320 is late, while 1203 - 200 = 1003 is not. The cases
// place the limit between 150 ms over (5270 - 120 against 5000, kept) and 160 ms over (1100 - 80
// against 860, late).
const LateCase Cases[] = {
    {"steady pictures with a little jitter are never late",
     {{0, 5000, false}, {40, 5060, false}, {80, 5085, false}, {120, 5270, false}}},
    {"a stamp far from the arrival clock is the stream's own delay",
     {{900000, 10, false}, {900040, 50, false}}},
    {"pictures held up behind a slow one are late until the viewer has caught up",
     {{0, 1000, false},
      {40, 1040, false},
      {80, 1400, true},
      {120, 1401, true},
      {160, 1402, true},
      {200, 1203, false}}},
    {"a picture that comes sooner than any before sets the delay afresh",
     {{0, 1000, false}, {40, 900, false}, {80, 1100, true}, {120, 1020, false}}},
    {"a delay that stays longer than a second becomes the stream's own",
     {{0, 1000, false},
      {40, 1400, true},
      {800, 2200, true},
      {1440, 2840, false},
      {1480, 2880, false}}},
};

TEST(LatePictures, ShowsThePicturesThatKeepUpAndDropsTheOnesHeldUp) {
    for (const LateCase& c : Cases) {
        SCOPED_TRACE(c.what);
        // A new rule for each case, because the learned delay carries over from call to call.
        LatePictures rule;
        for (const Arrival& arrival : c.arrivals) {
            EXPECT_EQ(rule.IsLate(arrival.stamp * 1000, arrival.now * 1000), arrival.late)
                << "stamp " << arrival.stamp;
        }
    }
}

TEST(LatePictures, ANewConnectionLearnsItsOwnDelay) {
    LatePictures rule;
    EXPECT_FALSE(rule.IsLate(0, 1'000'000));
    // The delay is now 1,460,000 against the 1,000,000 learned from the first picture, 460 ms
    // more.
    EXPECT_TRUE(rule.IsLate(40'000, 1'500'000));
    rule.Restart();
    // The delay here is 8,960,000, and the next picture has exactly the same, so neither is late.
    EXPECT_FALSE(rule.IsLate(40'000, 9'000'000));
    EXPECT_FALSE(rule.IsLate(80'000, 9'040'000));
}

} // namespace
