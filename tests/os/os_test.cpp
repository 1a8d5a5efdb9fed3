/*
 * Exercises the replaceable clock and hooks of the platform layer, then the bytes of Korean
 * literals, type widths and the program's directory. Hooks installed by one test would stay in
 * force for the next, so the tests put the defaults back by passing null. The panic hook needs no
 * such step, because it is set only inside a death test's child process.
 */
#include "os/os.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>

static uint32_t fixedClock(void) { return 0xFFFFFFF0u; }

TEST(OsClock, ReplaceableClockIsUsedAndRestored) {
    osSetClock(fixedClock);
    EXPECT_EQ(osTickCount(), 0xFFFFFFF0u);
    osSetClock(nullptr);
    uint32_t a = osTickCount();
    uint32_t b = osTickCount();
    // The signed difference still works when the counter wraps between the calls: 0xFFFFFFFF minus
    // 1 is -2, while a plain a <= b would fail.
    EXPECT_LE((int32_t)(a - b), 0);
}

TEST(OsText, KoreanLiteralsAreCp949AtRunTime) {
    // "정보" is C1 A4 BA B8 in cp949.
    const char *s = "정보";
    // Two bytes for each of the two syllables; the same text in UTF-8 would have length 6.
    ASSERT_EQ(std::strlen(s), 4u);
    EXPECT_EQ((unsigned char)s[0], 0xC1);
    EXPECT_EQ((unsigned char)s[1], 0xA4);
    EXPECT_EQ((unsigned char)s[2], 0xBA);
    EXPECT_EQ((unsigned char)s[3], 0xB8);
}

TEST(OsWidths, LongIsNotAssumed) {
    EXPECT_EQ(sizeof(int32_t), 4u);
    EXPECT_GE(sizeof(void *), 4u);
}

#include <string>

static int g_pumped;

TEST(OsHooks, PumpDefaultsToNothingAndCanBeReplaced) {
    EXPECT_EQ(PumpPendingMessages(), 0);
    osSetPumpHook([]() { return ++g_pumped; });
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_EQ(PumpPendingMessages(), 2);
    osSetPumpHook(nullptr);
    EXPECT_EQ(PumpPendingMessages(), 0);
}

static std::string g_fatalText;
static int g_fatalDisconnect;

TEST(OsHooks, FatalExitReturnsAndIsRecorded) {
    afFatalExit("S2E malloc error!", 1); // the default records and returns
    EXPECT_STREQ(osLastFatalText(), "S2E malloc error!");
    osSetFatalExitHook([](const char *text, int disconnect) {
        g_fatalText = text;
        g_fatalDisconnect = disconnect;
    });
    afFatalExit("gone", 0);
    EXPECT_EQ(g_fatalText, "gone");
    EXPECT_EQ(g_fatalDisconnect, 0);
    osSetFatalExitHook(nullptr);
}

TEST(OsHooks, OutOfMemoryHook) {
    static int calls;
    outOfMemory(); // default: nothing
    osSetOutOfMemoryHook([]() { ++calls; });
    outOfMemory();
    EXPECT_EQ(calls, 1);
    osSetOutOfMemoryHook(nullptr);
}

TEST(OsHooksDeathTest, PanicEndsTheProcessAfterTheHook) {
    EXPECT_DEATH(panic("unable to alloc %d bytes", 12), "unable to alloc 12 bytes");
    EXPECT_DEATH(
        {
            osSetPanicHook([](const char *text) { std::fprintf(stderr, "hooked: %s\n", text); });
            panic("inconsistent");
        },
        "hooked: inconsistent");
}

TEST(OsProgram, DirectoryIsTheTestProgramsOwn) {
    char dir[1024];
    size_t n = osProgramDirectory(dir, sizeof dir);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::strlen(dir), n);
    EXPECT_NE(dir[n - 1], OS_PATH_SEP);
    std::string d(dir);
    EXPECT_NE(d.find("tests"), std::string::npos) << d;
    char tiny[2];
    // Two bytes cannot hold the path, so the result is 0 and the buffer an empty string, not a cut
    // path.
    EXPECT_EQ(osProgramDirectory(tiny, sizeof tiny), 0u);
    EXPECT_EQ(tiny[0], 0);
}
