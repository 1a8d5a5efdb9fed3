// qdclock.dll through its import library: the tick callback on the caller's
// thread, the log lines, the log reader and the time texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/timer/qdclock_support.h"
#include "timer/qdclock.h"

using namespace qdtest;

namespace {

// One callback call: the two values it was passed, plus the thread and the system time seen inside
// the callback, which the test compares with them.
struct Tick {
    int64_t now;
    int64_t elapsed;
    DWORD thread;
    int64_t wall;
};
// Global because the callback gets no context argument through which it could reach the fixture.
// SetUp empties it for the next test.
std::vector<Tick> ticks;

int WINAPI recordTick(const int64_t *now, const int64_t *elapsed) {
    ticks.push_back({*now, *elapsed, GetCurrentThreadId(), (int64_t)time(nullptr)});
    return 0;
}

int64_t nowSeconds() { return (int64_t)time(nullptr); }

class Qdclock : public ::testing::Test {
protected:
    void SetUp() override { ticks.clear(); }
    // The running count and the handed-out log lines live in the library, not in the fixture. Some
    // tests end with lines still handed out, and without the free here the next test's
    // QD_timerGetLog would be refused.
    void TearDown() override {
        QD_timerFinish();
        QD_timerFreeLog();
    }
    ScratchDir dir;
    // Needs dir to be constructed already, so it has to be declared after it.
    std::string log = dir.path("t2log.txt");
};

// The client and other callers find the exports by their plain names.
TEST(QdclockExports, AreExportedUnderTheirPlainNames) {
    // GetModuleHandleW does not load anything: it finds the DLL because this program is linked to
    // its import library and so had it loaded at startup.
    HMODULE dll = GetModuleHandleW(L"qdclock.dll");
    ASSERT_NE(nullptr, dll) << "qdclock.dll is not loaded";
    for (const char *name : {"QD_timerInitialize", "QD_timerStart", "QD_timerFinish", "QD_timerGetLaps",
                             "QD_timerString", "QD_timerGetLog", "QD_timerFreeLog", "QD_timerEraseLog"}) {
        EXPECT_NE(nullptr, reinterpret_cast<void *>(GetProcAddress(dll, name))) << name;
    }
}

// ---------------------------------------------------------------------------
// Tick callback

TEST_F(Qdclock, TicksAboutOnceASecondOnTheCallersThreadOnlyWhileItDispatches) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, recordTick, nullptr, "tester"));
    // t0 and t0b enclose the moment of the start. The start time that a tick implies, now minus
    // elapsed, must lie between them.
    int64_t t0 = nowSeconds();
    ASSERT_EQ(1, QD_timerStart(1000));
    int64_t t0b = nowSeconds();

    // The timer belongs to this thread: nothing is called while it sleeps.
    Sleep(1600);
    // The sleep outlasts the 1000 ms interval, so a callback made from some other thread would
    // have been recorded by now.
    EXPECT_TRUE(ticks.empty());

    pumpFor(4200);
    ASSERT_GE(ticks.size(), 2u);
    // Around four ticks fit into 4200 ms, and one more may have been waiting since the sleep. The
    // bounds are wide so that a busy machine does not fail the test.
    EXPECT_LE(ticks.size(), 6u);
    int64_t last = 0;
    for (const Tick &t : ticks) {
        EXPECT_EQ(GetCurrentThreadId(), t.thread);
        // The library and the callback read the clock one after the other, so a second may turn
        // between the two readings.
        EXPECT_NEAR(t.wall, t.now, 1);
        EXPECT_GE(t.now - t.elapsed, t0) << "elapsed counts from the start";
        EXPECT_LE(t.now - t.elapsed, t0b) << "elapsed counts from the start";
        EXPECT_GE(t.elapsed, last);
        last = t.elapsed;
    }
    // The time asleep counts too: 1.6 s of sleep and 4.2 s of pumping make about 5.8 s since the
    // start, so the last tick is past 3 even when some ticks are late.
    EXPECT_GE(last, 3);
    EXPECT_NEAR(nowSeconds() - t0, QD_timerGetLaps(), 1);

    ASSERT_EQ(1, QD_timerFinish());
    // Cleared after the finish, so that whatever is found below arrived after it. The timer ids
    // are collected as well, since a timer that still runs shows up there even if it no longer
    // calls the callback.
    ticks.clear();
    std::vector<UINT_PTR> timers;
    pumpFor(2200, &timers);
    EXPECT_TRUE(ticks.empty()) << "no tick after QD_timerFinish";
    EXPECT_TRUE(timers.empty()) << "the timer still runs";
    EXPECT_EQ(0, QD_timerGetLaps());
}

TEST_F(Qdclock, SecondStartReplacesTheRunningTimer) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, recordTick, nullptr, nullptr));
    ASSERT_EQ(1, QD_timerStart(1000));
    ASSERT_EQ(1, QD_timerStart(1000));
    std::vector<UINT_PTR> timers;
    pumpFor(4500, &timers);
    // One timer gives four or five ticks here, two would give about eight.
    EXPECT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 6u);
    // The loop below reads timers[0], so an empty list has to stop the test here.
    ASSERT_FALSE(timers.empty());
    for (UINT_PTR id : timers) EXPECT_EQ(timers[0], id) << "two timers run";

    // One finish must be enough for two starts. Had the second start lost track of the first
    // timer, that one would go on sending messages during the 2200 ms below.
    ASSERT_EQ(1, QD_timerFinish());
    ticks.clear();
    timers.clear();
    pumpFor(2200, &timers);
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(timers.empty()) << "a timer was left running";
}

TEST_F(Qdclock, StartWithoutIntervalCountsWithoutTicks) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, recordTick, nullptr, nullptr));
    EXPECT_EQ(0, QD_timerGetLaps()) << "not counting yet";
    ASSERT_EQ(1, QD_timerStart(0));
    // Whole seconds are compared, so 1.5 s always shows at least 1: a start at 10.0 is read at
    // 11.5 and gives 1, a start at 10.9 is read at 12.4 and gives 2.
    pumpFor(1500);
    EXPECT_TRUE(ticks.empty());
    EXPECT_GE(QD_timerGetLaps(), 1);
    EXPECT_EQ(1, QD_timerFinish());
    EXPECT_EQ(0, QD_timerFinish()) << "already finished";
    EXPECT_EQ(0, QD_timerGetLaps());
}

// ---------------------------------------------------------------------------
// Log lines

TEST_F(Qdclock, StartAppendsAnOpenLineAndFinishCompletesIt) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    int64_t t0 = nowSeconds();
    ASSERT_EQ(1, QD_timerStart(0));
    int64_t t1 = nowSeconds();

    std::string open = readFile(log);
    ASSERT_EQ(53u, open.size());
    std::string user = userField("Lumora99");
    // The minute may turn between the two clock readings, so either text is right.
    EXPECT_TRUE(open == openLine(user, t0) || open == openLine(user, t1)) << open;
    EXPECT_EQ(std::string::npos, open.find('\0'));

    int64_t t2 = nowSeconds();
    ASSERT_EQ(1, QD_timerFinish());
    int64_t t3 = nowSeconds();
    std::string done = readFile(log);
    ASSERT_EQ(53u, done.size());
    // Finishing rewrites from offset 39 on: the end time at 39, a blank and the elapsed time at
    // 44, CR LF at 51. The line keeps its length, so lines after it do not move.
    EXPECT_EQ(open.substr(0, 39), done.substr(0, 39));
    std::string end = done.substr(39, 5);
    EXPECT_TRUE(end == clockText(t2) || end == clockText(t3)) << end;
    // Start and finish lie within a second or two: rounded up, at most a minute.
    std::string elapsed = done.substr(44, 7);
    EXPECT_TRUE(elapsed == " 000:00" || elapsed == " 000:01") << elapsed;
    EXPECT_EQ("\r\n", done.substr(51));

    // With no count running, a second finish returns 0 and must leave the completed line as it is.
    EXPECT_EQ(0, QD_timerFinish());
    EXPECT_EQ(done, readFile(log));
}

TEST_F(Qdclock, FinishBeforeStartWritesNothing) {
    writeFile(log, "kept\r\n");
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    // The return value 0 tells the caller that nothing was running. The unchanged file also shows
    // that initializing does not write to the log.
    EXPECT_EQ(0, QD_timerFinish());
    EXPECT_EQ("kept\r\n", readFile(log));
}

TEST_F(Qdclock, StartEndsAnUnterminatedLastLineFirst) {
    const struct {
        // Tells a missing file from an empty one, as both have "" before. The one-byte log is a
        // case of its own because it is shorter than the CR LF that should end it.
        bool exists;
        const char *before;
        const char *kept;
    } cases[] = {
        {false, "", ""},
        {true, "", ""},
        {true, "a", "a\r\n"},
        {true, "abc", "abc\r\n"},
        {true, "abc\r\n", "abc\r\n"},
        {true, "abc\r\ndef", "abc\r\ndef\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("before: ") + c.before);
        DeleteFileA(log.c_str());
        if (c.exists) writeFile(log, c.before);
        ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
        int64_t t0 = nowSeconds();
        ASSERT_EQ(1, QD_timerStart(0));
        std::string after = readFile(log);
        std::string kept = c.kept;
        // Stops the test on a wrong size, because the substr calls below rely on the length.
        ASSERT_EQ(kept.size() + 53, after.size());
        EXPECT_EQ(kept, after.substr(0, kept.size()));
        std::string line = after.substr(kept.size());
        std::string user = userField("Lumora99");
        // Accepts the next second too, as it may turn between reading t0 and the start.
        EXPECT_TRUE(line == openLine(user, t0) || line == openLine(user, t0 + 1)) << line;
        ASSERT_EQ(1, QD_timerFinish());
        // The end time sits 39 bytes into the new line, wherever that begins: after
        // "abc\r\ndef\r\n", which is 10 bytes, it is at offset 49.
        EXPECT_NE("??:??", readFile(log).substr(kept.size() + 39, 5));
    }
}

TEST_F(Qdclock, FinishCompletesItsOwnLineWhenAnotherClientAppendedAfterIt) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    ASSERT_EQ(1, QD_timerStart(0));
    std::string ours = readFile(log);
    std::string other = openLine(userField("Other"), nowSeconds());
    // Rewriting the file with a second line at its end has the same result as another client
    // appending one during our connection.
    writeFile(log, ours + other);

    ASSERT_EQ(1, QD_timerFinish());
    std::string after = readFile(log);
    // Two lines of 53 bytes. Our line is no longer the last, so finishing has to go by the place
    // where it was written and not by the end of the file.
    ASSERT_EQ(106u, after.size());
    EXPECT_EQ(ours.substr(0, 39), after.substr(0, 39));
    EXPECT_NE("??:??", after.substr(39, 5));
    EXPECT_EQ(other, after.substr(53)) << "the other client's line was touched";
}

TEST_F(Qdclock, FinishLeavesALogAloneWhenItsLineIsGone) {
    std::string user = userField("Lumora99");
    const struct {
        const char *what;
        // The fields are tried in order: remove deletes the log, otherwise a cutTo of 0 or more
        // keeps that many bytes, otherwise the replacement is written. A cut at 40 leaves one byte
        // of the end time. The last two replacements are long enough to hold a line at the old
        // place, so the length alone cannot tell that ours is gone: one has its end time filled
        // in, the other has another user.
        bool remove;
        int cutTo; // -1: replace by `replacement`
        std::string replacement;
    } cases[] = {
        {"erased", true, 0, ""},
        {"cut inside the line", false, 40, ""},
        {"replaced by a shorter log", false, -1, "abc\r\n"},
        {"replaced by a completed line", false, -1, doneLine(user, "2026/01/02 03:04", "05:06", "002:02")},
        {"replaced by lines of another user", false, -1,
         openLine(userField("Other"), nowSeconds()) + openLine(userField("Other"), nowSeconds())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(log.c_str());
        ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
        ASSERT_EQ(1, QD_timerStart(0));
        std::string expected;
        if (c.remove) {
            DeleteFileA(log.c_str());
        } else if (c.cutTo >= 0) {
            expected = readFile(log).substr(0, c.cutTo);
            writeFile(log, expected);
        } else {
            expected = c.replacement;
            writeFile(log, expected);
        }
        // Returns 1 although no line was completed: the result tells that a count was ended, not
        // that the log was written.
        EXPECT_EQ(1, QD_timerFinish());
        if (c.remove) {
            EXPECT_FALSE(fileExists(log)) << "finishing recreated an erased log";
        } else {
            EXPECT_EQ(expected, readFile(log));
        }
    }
}

TEST_F(Qdclock, ALogThatCannotBeOpenedAtStartIsNotWrittenAtFinish) {
    std::string earlier = doneLine(userField("Lumora99"), "2026/01/02 03:04", "05:06", "002:02");
    writeFile(log, earlier);
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    // Another program holds the log without sharing it while the clock starts.
    HANDLE lock =
        CreateFileA(log.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A share mode of 0 makes other attempts to open the file fail until the handle is closed.
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    EXPECT_EQ(1, QD_timerStart(0)) << "the count runs without a log";
    // Closed before the finish, so the log can be opened again by then. The finish must therefore
    // know that its start wrote no line, or it would write over the earlier one.
    CloseHandle(lock);
    EXPECT_EQ(earlier, readFile(log));
    EXPECT_EQ(1, QD_timerFinish());
    EXPECT_EQ(earlier, readFile(log)) << "the earlier line was overwritten";
}

TEST_F(Qdclock, UserFieldIsCutAndPadded) {
    // No user and an empty user differ: null gives a fixed six-byte text, "" gives 20 blanks. The
    // field ends at 20 bytes: 19 letters and a two-byte character make 21, so both its bytes go
    // and a blank fills the place, while 18 letters and such a character fit exactly. In the last
    // case the second byte is 0x41, a plain letter by itself, so the character is known by its
    // first byte.
    const struct {
        const char *user; // null: none given
        std::string field;
    } cases[] = {
        {nullptr, std::string("\xB9\xCC\xC1\xA4\xC0\xC7") + std::string(14, ' ')},
        {"Lumora99", "Lumora99            "},
        {"", std::string(20, ' ')},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        // A double-byte character that would straddle the end is left out whole.
        {"abcdefghijklmnopqrs\xB0\xA1", "abcdefghijklmnopqrs "},
        {"abcdefghijklmnopqr\xB0\xA1z", "abcdefghijklmnopqr\xB0\xA1"},
        {"abcdefghijklmnopqrs\x81\x41", "abcdefghijklmnopqrs "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user ? c.user : "(none)");
        DeleteFileA(log.c_str());
        ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), c.user));
        ASSERT_EQ(1, QD_timerStart(0));
        ASSERT_EQ(1, QD_timerFinish());
        EXPECT_EQ(c.field, readFile(log).substr(0, 20));
    }
}

TEST_F(Qdclock, NoLogPathWritesNoLog) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, nullptr, "Lumora99"));
    ASSERT_EQ(1, QD_timerStart(0));
    EXPECT_EQ(1, QD_timerFinish());
    // Starts at -1 so that the 0 below shows that the call wrote it even though there is no log.
    int32_t count = -1;
    char **lines = nullptr;
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, nullptr));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, QD_timerEraseLog());

    // A path too long for the log is not cut to some other file's name.
    std::string longPath = dir.path(std::string(600, 'x').c_str());
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, longPath.c_str(), "Lumora99"));
    ASSERT_EQ(1, QD_timerStart(0));
    EXPECT_EQ(1, QD_timerFinish());
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, nullptr));
}

// ---------------------------------------------------------------------------
// Time texts

TEST(QdclockString, FormatsHoursAndMinutes) {
    // Here part minutes are dropped, unlike in the log lines: 59 s gives 000:00 and 3725 s gives
    // 001:02. With clamp the text stops at 999:59, so 3600000 s shows as that; without it the
    // hours grow to 1000:00 and the text is longer than six characters. A negative time with clamp
    // gives 000:00.
    const struct {
        int64_t seconds;
        int clamp;
        const char *text;
    } cases[] = {
        {0, 0, "000:00"},       {59, 0, "000:00"},       {60, 1, "000:01"},       {3599, 0, "000:59"},
        {3725, 0, "001:02"},    {86400, 1, "024:00"},    {3599999, 1, "999:59"},  {3599940, 0, "999:59"},
        {3600000, 1, "999:59"}, {3600000, 0, "1000:00"}, {36000000, 1, "999:59"}, {36000000, 0, "10000:00"},
        {-5, 1, "000:00"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.text, QD_timerString(c.seconds, c.clamp)) << c.seconds << " clamp " << c.clamp;
    }
}

// ---------------------------------------------------------------------------
// Log reader

// A completed line of user "u<n>" with an elapsed time derived from n, and
// its elapsed seconds; every seventh line is still open and counts 0.
std::string sampleLine(int n, int64_t *seconds) {
    // For n = 1 this gives user u0001 and 037:01, or 133260 s. The clock times 10:00 and 11:00 are
    // the same in all lines and do not fit the elapsed time, so a total worked out from them would
    // be wrong. The numbered user makes a list shifted by one line show up.
    char user[16];
    snprintf(user, sizeof user, "u%04d", n);
    if (n % 7 == 3) {
        *seconds = 0;
        return userField(user) + " 2026/12/18 10:00~ ??:??       \r\n";
    }
    int hours = (n * 37) % 1000, minutes = n % 60;
    *seconds = hours * 3600 + minutes * 60;
    char elapsed[16];
    snprintf(elapsed, sizeof elapsed, "%03d:%02d", hours, minutes);
    return doneLine(userField(user), "2026/12/18 10:00", "11:00", elapsed);
}

TEST_F(Qdclock, GetLogReadsTheWholeLinesAtTheEndOfALongLog) {
    // 600 lines are 31800 bytes; the reader takes the last 26500 of them.
    const struct {
        const char *what;
        bool unterminatedLast; // one more completed line without CR LF
        int firstListed;
    } cases[] = {
        {"lines end at the file's end", false, 100},
        {"last line without CR LF", true, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        std::vector<std::string> all;
        std::vector<int64_t> secs;
        for (int i = 0; i < 600; i++) {
            int64_t s;
            all.push_back(sampleLine(i, &s));
            secs.push_back(s);
            text += all.back();
        }
        if (c.unterminatedLast) {
            int64_t s;
            std::string last = sampleLine(600, &s);
            // Keeps the 51 bytes before CR LF. 600 % 7 is 5, so this is a completed line and its
            // time counts in the total.
            all.push_back(last.substr(0, 51));
            secs.push_back(s);
            text += all.back();
        }
        ASSERT_GT(text.size(), 26500u);
        writeFile(log, text);
        ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));

        int32_t count = 0;
        char **lines = nullptr;
        int64_t total = -1;
        // 1 tells that older lines were left out; a log read whole gives 0.
        ASSERT_EQ(1, QD_timerGetLog(&count, &lines, &total)) << "the log is longer than what was read";
        int expectedCount = (int)all.size() - c.firstListed;
        ASSERT_EQ(500, expectedCount);
        ASSERT_EQ(expectedCount, count);
        int64_t expectedTotal = 0;
        for (int i = 0; i < count; i++) {
            const std::string &want = all[c.firstListed + i];
            // The lines come back as strings without their CR LF, hence 51 characters.
            ASSERT_EQ(want.substr(0, 51), std::string(lines[i])) << "line " << i;
            expectedTotal += secs[c.firstListed + i];
        }
        EXPECT_EQ(expectedTotal, total);
        // Without this the second case's QD_timerGetLog would be refused.
        EXPECT_EQ(1, QD_timerFreeLog());
    }
}

TEST_F(Qdclock, GetLogReadsAShortLogWholeAndSkipsEmptyLines) {
    int64_t s1, s2;
    // The initializers run in order, so the 0 of the open line in s2 is replaced by the seconds of
    // done2. The total is 133260 + 266520 = 399780.
    std::string done1 = sampleLine(1, &s1), open3 = sampleLine(3, &s2), done2 = sampleLine(2, &s2);
    // done1 already ends in CR LF, so the one added after it makes an empty line, like the one
    // after "first". The unterminated "tail" still counts as a line.
    writeFile(log, "first\r\n\r\n" + done1 + "\r\n" + open3 + done2 + "tail");
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    int32_t count = 0;
    char **lines = nullptr;
    int64_t total = -1;
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, &total));
    ASSERT_EQ(5, count);
    EXPECT_STREQ("first", lines[0]);
    EXPECT_EQ(done1.substr(0, 51), lines[1]);
    EXPECT_EQ(open3.substr(0, 51), lines[2]);
    EXPECT_EQ(done2.substr(0, 51), lines[3]);
    EXPECT_STREQ("tail", lines[4]);
    EXPECT_EQ(s1 + s2, total);
}

TEST_F(Qdclock, GetLogCountsTheConnectionsThisLibraryWrote) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(1, QD_timerStart(0));
        ASSERT_EQ(1, QD_timerFinish());
    }
    ASSERT_EQ(1, QD_timerStart(0)); // still open
    int32_t count = 0;
    char **lines = nullptr;
    int64_t total = -1;
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, &total));
    ASSERT_EQ(3, count);
    for (int i = 0; i < count; i++) EXPECT_EQ(51u, strlen(lines[i]));
    // Each finished connection took at most a second or two: 0 or 1 minute.
    EXPECT_GE(total, 0);
    // Two finished lines of at most 60 s each; the open one adds nothing.
    EXPECT_LE(total, 120);
    EXPECT_EQ(0, total % 60);
    // The elapsed time begins at offset 45, so its colon is at 48. An open line still has a blank
    // there.
    EXPECT_EQ(' ', lines[2][48]);
    EXPECT_EQ(':', lines[0][48]);
}

TEST_F(Qdclock, GetLogHandsOutOneSetAtATime) {
    writeFile(log, "one\r\ntwo\r\n");
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    EXPECT_EQ(0, QD_timerFreeLog()) << "nothing handed out yet";
    int32_t count = 0;
    char **lines = nullptr;
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, nullptr));
    ASSERT_EQ(2, count);
    char **first = lines;

    int32_t count2 = -1;
    // Starts with a valid pointer, so the null below shows that the refused call cleared it.
    char **lines2 = first;
    EXPECT_EQ(0, QD_timerGetLog(&count2, &lines2, nullptr));
    EXPECT_EQ(0, count2) << "refused while lines are handed out";
    EXPECT_EQ(nullptr, lines2);
    EXPECT_STREQ("two", first[1]) << "the handed-out lines stay valid";

    EXPECT_EQ(1, QD_timerFreeLog());
    EXPECT_EQ(0, QD_timerFreeLog());
    // Once the set is freed, the same log can be read again.
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, nullptr));
    EXPECT_EQ(2, count);
    EXPECT_EQ(1, QD_timerFreeLog());
}

TEST_F(Qdclock, GetLogWithoutAFileGivesNoLines) {
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    int32_t count = -1;
    // A marker that is not null and is not dereferenced; it shows that the call sets the pointer
    // even when there is no file.
    char **lines = reinterpret_cast<char **>(1);
    int64_t total = -1;
    EXPECT_EQ(0, QD_timerGetLog(&count, &lines, &total));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, lines);
    EXPECT_EQ(0, total);
    // An empty result hands nothing out, so there is nothing to free.
    EXPECT_EQ(0, QD_timerFreeLog());
}

TEST_F(Qdclock, EraseLogDeletesTheFile) {
    writeFile(log, "one\r\n");
    ASSERT_EQ(1, QD_timerInitialize(nullptr, nullptr, log.c_str(), "Lumora99"));
    EXPECT_EQ(1, QD_timerEraseLog());
    EXPECT_FALSE(fileExists(log));
    EXPECT_EQ(0, QD_timerEraseLog());
}

} // namespace
