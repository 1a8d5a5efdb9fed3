/*
 * Tests timers against a clock that moves only when a test sets it. Entries are scheduled with a
 * delay, the clock is advanced, and timerRunDue calls the procedures of those past their time. The
 * procedures note their calls in shared variables, which the tests compare with the expected
 * order. Further tests reschedule, free or run a nested pass from inside a procedure, where an
 * entry could easily be fired or freed twice.
 */
#include "support/timer.h"

#include "os/os.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t g_now;
uint32_t fakeClock(void) { return g_now; }

std::vector<std::string> g_fired;
int g_pumps;

// The client data must point to a terminated string, since it is copied into the list of fired
// names.
void record(void *clientData, uint32_t) { g_fired.push_back(static_cast<const char *>(clientData)); }

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_fired.clear();
        g_pumps = 0;
        timerInit(fakeClock);
        // The hook returns its own call count, which lets a test recognise the value when
        // timerRunDue passes it on.
        osSetPumpHook([]() { return ++g_pumps; });
    }
    void TearDown() override {
        osSetPumpHook(nullptr);
        timerShutdown();
    }
};

TEST_F(TimerTest, DelayZeroFiresOneTickLaterNotAtTheDueTime) {
    TimerEntry *t = timerAlloc();
    // The due time is 1000 + 0, and an entry fires once the clock is past it, not when the two are
    // equal; so 1000 is too early and 1001 is enough.
    EXPECT_EQ(timerSchedule(t, 0, record, (void *)"a"), 1000u);
    timerRunDue();
    EXPECT_TRUE(g_fired.empty());
    g_now = 1001;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(timerIsScheduled(t));
    timerFree(t);
}

TEST_F(TimerTest, DueEntriesFireInSchedulingOrderNotDueOrder) {
    TimerEntry *a = timerAlloc(), *b = timerAlloc(), *c = timerAlloc();
    timerSchedule(a, 50, record, (void *)"a");
    timerSchedule(b, 10, record, (void *)"b");
    timerSchedule(c, 500, record, (void *)"c");
    // Scheduling a listed entry again replaces its due time, here 1050 by 1030, and puts it at the
    // end. At 1100 the pass meets b, c and a in that order and skips c, due at 1500.
    timerSchedule(a, 30, record, (void *)"a"); // moves a behind b
    g_now = 1100;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(timerIsScheduled(c));
    timerFree(a);
    timerFree(b);
    timerFree(c);
}

TEST_F(TimerTest, WrapOfTheClockNeitherFiresEarlyNorStalls) {
    struct Case {
        uint32_t scheduledAt, delay, checkedAt;
        bool fires;
    } cases[] = {
        {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, false}, // due wrapped to 0x10, clock not yet
        {0xFFFFFFF0u, 0x20, 0x00000010u, false}, // exactly due
        {0xFFFFFFF0u, 0x20, 0x00000011u, true},
        {0xFFFFFFF0u, 0x08, 0x00000005u, true},   // due before the wrap, clock after
        {0x7FFFFFF0u, 0x20, 0x80000011u, true},   // across the sign boundary
        {0x00000010u, 90000, 0x00000020u, false}, // an ordinary wait
    };
    // Due times wrap at 32 bits, so comparing them as plain numbers fails: 0xFFFFFFF0 + 0x20 is
    // 0x10, and 0xFFFFFFFF looks later. Taken as a signed difference, the clock is 17 ticks before
    // the due time.
    for (const Case &k : cases) {
        g_fired.clear();
        g_now = k.scheduledAt;
        TimerEntry *t = timerAlloc();
        timerSchedule(t, k.delay, record, (void *)"t");
        g_now = k.checkedAt;
        timerRunDue();
        EXPECT_EQ(!g_fired.empty(), k.fires)
            << std::hex << k.scheduledAt << " + " << k.delay << " at " << k.checkedAt;
        // In the cases that do not fire, the entry is still scheduled here, so freeing it has to
        // take it off the list before the next case.
        timerFree(t);
    }
}

TEST_F(TimerTest, QuietPassesDoNotHideEntriesScheduledLater) {
    TimerEntry *late = timerAlloc(), *early = timerAlloc();
    timerSchedule(late, 1000, record, (void *)"late");
    g_now += 10;
    timerRunDue();                                    // nothing due: the pass learns the earliest time
    // The first pass at 1010 finds 2000 as the earliest time. This entry is due at 1015, so
    // scheduling must lower a remembered time, or the pass at 1016 would skip it.
    timerSchedule(early, 5, record, (void *)"early"); // earlier than that
    g_now += 6;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"early"}));
    timerCancel(late); // cancelling the earliest keeps later ones firing
    TimerEntry *next = timerAlloc();
    timerSchedule(next, 20, record, (void *)"next");
    g_now += 21;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"early", "next"}));
    timerFree(late);
    timerFree(early);
    timerFree(next);
}

TEST_F(TimerTest, SelfReschedulingEntryFiresOncePerPass) {
    // Static because the procedure has no captures and must still reach the entry to schedule it
    // again.
    static TimerEntry *self;
    static int fires;
    fires = 0;
    self = timerAlloc();
    timerSchedule(
        self, 0,
        [](void *, uint32_t) {
            ++fires;
            // The new due time equals the current clock, so the entry is not yet past it and waits
            // for the next pass. Otherwise one pass would go on firing it without end.
            timerSchedule(self, 0, self->proc, nullptr);
        },
        nullptr);
    for (int pass = 1; pass <= 3; ++pass) {
        g_now += 5;
        timerRunDue();
        EXPECT_EQ(fires, pass);
    }
    timerFree(self);
}

TEST_F(TimerTest, CancelAndRunDueOnAnEmptyList) {
    TimerEntry *t = timerAlloc();
    timerCancel(t); // not listed: only the due time
    EXPECT_EQ(t->due, 0u);
    timerSchedule(t, 5, record, (void *)"x");
    timerCancel(t);
    EXPECT_FALSE(timerIsScheduled(t));
    g_now += 100;
    // An empty list still runs the pump: its first call returns 1, and that becomes the result of
    // the pass.
    EXPECT_EQ(timerRunDue(), 1); // the pump's result
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(g_pumps, 1);
    timerFree(t);
    timerFree(nullptr);
    EXPECT_EQ(timerSchedule(nullptr, 1, record, nullptr), 0u);
}

TEST_F(TimerTest, AutoFreeEntriesAreFreedOnceWhateverTheProcedureDoes) {
    // Runs under the sanitizers: a double free or a leak fails the build.
    static TimerEntry *rearmed;
    TimerEntry *plain = timerAlloc();
    timerSetAutoFree(plain);
    timerSchedule(plain, 1, record, (void *)"plain");

    TimerEntry *freesItself = timerAlloc();
    timerSetAutoFree(freesItself);
    // This procedure frees its own entry, so the pass must not touch or free the entry again after
    // the call returns. It records no name, which is why two names are expected below.
    timerSchedule(
        freesItself, 1, [](void *self, uint32_t) { timerFree(static_cast<TimerEntry *>(self)); }, nullptr);
    // The procedure receives the client data held by the entry when it fires, so the entry can be
    // set as its own argument after scheduling.
    freesItself->clientData = freesItself;

    rearmed = timerAlloc();
    timerSetAutoFree(rearmed);
    timerSchedule(
        rearmed, 1,
        [](void *, uint32_t) {
            g_fired.push_back("rearmed");
            static bool once = false;
            // The entry is scheduled again on the first call alone. After the second call it is no
            // longer listed, so the pass frees it and the test has nothing to release.
            if (!once) {
                once = true;
                timerSchedule(rearmed, 1, rearmed->proc, nullptr); // stays alive
            }
        },
        nullptr);

    g_now += 10;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"plain", "rearmed"}));
    EXPECT_TRUE(timerIsScheduled(rearmed));
    g_now += 10;
    timerRunDue();
    EXPECT_EQ(g_fired, (std::vector<std::string>{"plain", "rearmed", "rearmed"}));
}

TEST_F(TimerTest, NestedPassFromAProcedureFiresNothingTwice) {
    static int count;
    count = 0;
    TimerEntry *a = timerAlloc(), *b = timerAlloc();
    TimerProc proc = [](void *, uint32_t) {
        ++count;
        // The call for a runs a pass that fires b, whose own nested pass finds nothing left. The
        // count of 2 requires that an entry leaves the list before its procedure is called and
        // that the outer pass does not go on to a stale b.
        timerRunDue(); // a nested pump inside a timer procedure
    };
    timerSchedule(a, 1, proc, nullptr);
    timerSchedule(b, 1, proc, nullptr);
    g_now += 10;
    timerRunDue();
    EXPECT_EQ(count, 2);
    timerFree(a);
    timerFree(b);
}

TEST_F(TimerTest, ForEachWalksTheList) {
    TimerEntry *a = timerAlloc(), *b = timerAlloc();
    timerSchedule(a, 1, record, nullptr);
    timerSchedule(b, 1, record, nullptr);
    int n = 0;
    timerForEach(
        [](Queue *, QueueElement *, void *ctx) {
            ++*static_cast<int *>(ctx);
            // Returning 0 lets the walk go on to the next entry; the count of 2 depends on it.
            return 0;
        },
        &n);
    EXPECT_EQ(n, 2);
    timerFree(a);
    timerFree(b);
}

} // namespace
