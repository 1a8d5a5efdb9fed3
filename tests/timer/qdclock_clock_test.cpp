// The library's source built with a clock the test sets: long connections,
// the rounding of the elapsed time and the tick arguments, without waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/timer/qdclock_support.h"
#include "timer/qdclock.h"

using namespace qdtest;

namespace {
// Time that qdclockTestNow hands to the library. It stands still until a test assigns it, so
// elapsed times come out exact; SetUp puts it back to kBase.
int64_t fakeNow = 0;
}

extern "C" int64_t qdclockTestNow(void) { return fakeNow; }

namespace {

// 2026-12-18 11:22:33 UTC, away from any minute boundary.
const int64_t kBase = 1766056953;

class QdclockClock : public ::testing::Test {
protected:
    void SetUp() override { fakeNow = kBase; }
    // Ends a count that a test leaves running, as the tick test does with its 200 ms timer, before
    // the scratch directory is destroyed along with the fixture.
    void TearDown() override { QD_timerFinish(); }
    ScratchDir dir;
    // Must stay below dir: members are initialized in declaration order and this one calls
    // dir.path.
    std::string log = dir.path("t2log.txt");
};

TEST_F(QdclockClock, ElapsedTimeIsRoundedUpToWholeMinutes) {
    // Part minutes round up and the result stops at 999:59: 61 s gives 2 minutes, 3541 s gives 60
    // and so 001:00, while 3600000 s would be 1000:00 and is capped.
    const struct {
        int64_t seconds;
        const char *elapsed;
    } cases[] = {
        {0, "000:00"},    {1, "000:01"},       {59, "000:01"},      {60, "000:01"},
        {61, "000:02"},   {3540, "000:59"},    {3541, "001:00"},    {3600, "001:00"},
        {3601, "001:01"}, {3599880, "999:58"}, {3600000, "999:59"}, {40000000, "999:59"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        // The whole file is compared with one line, so the line of the previous case has to go
        // first.
        DeleteFileA(log.c_str());
        ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
        fakeNow = kBase;
        ASSERT_EQ(1, QD_timerStart(0));
        EXPECT_EQ(openLine(userField("Lumora99"), kBase), readFile(log));
        fakeNow = kBase + c.seconds;
        ASSERT_EQ(1, QD_timerFinish());
        EXPECT_EQ(doneLine(userField("Lumora99"), startText(kBase), clockText(kBase + c.seconds), c.elapsed),
                  readFile(log));
    }
}

TEST_F(QdclockClock, LapsCountFromTheStartAndAreZeroWhileStopped) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, QD_timerGetLaps());
    ASSERT_EQ(1, QD_timerStart(0));
    EXPECT_EQ(0, QD_timerGetLaps());
    fakeNow += 1234;
    EXPECT_EQ(1234, QD_timerGetLaps());
    // A second start counts from its own time.
    ASSERT_EQ(1, QD_timerStart(0));
    fakeNow += 5;
    EXPECT_EQ(5, QD_timerGetLaps());
    ASSERT_EQ(1, QD_timerFinish());
    EXPECT_EQ(0, QD_timerGetLaps());
}

struct Tick {
    int64_t now, elapsed;
};
std::vector<Tick> ticks;

int WINAPI recordTick(const int64_t *now, const int64_t *elapsed) {
    ticks.push_back({*now, *elapsed});
    return 0;
}

TEST_F(QdclockClock, TickPassesTheTimeAndTheSecondsSinceStart) {
    ticks.clear();
    ASSERT_EQ(1, QD_timerInitialize(nullptr, recordTick, nullptr, nullptr));
    ASSERT_EQ(1, QD_timerStart(200));
    fakeNow = kBase + 4321;
    // The 200 ms interval runs in real time although fakeNow stands still, so messages must be
    // pumped; the loop gives up after about 5 s.
    for (int i = 0; i < 50 && ticks.empty(); i++) pumpFor(100);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(kBase + 4321, ticks[0].now);
    EXPECT_EQ(4321, ticks[0].elapsed);
}

TEST_F(QdclockClock, SecondStartLeavesTheEarlierLineOpenAndCompletesItsOwn) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    ASSERT_EQ(1, QD_timerStart(0));
    fakeNow = kBase + 600;
    ASSERT_EQ(1, QD_timerStart(0));
    fakeNow = kBase + 720;
    ASSERT_EQ(1, QD_timerFinish());
    std::string user = userField("Lumora99");
    EXPECT_EQ(openLine(user, kBase) +
                  doneLine(user, startText(kBase + 600), clockText(kBase + 720), "000:02"),
              readFile(log));
}

} // namespace
