// Progress texts and state of the update and upgrade dialogs, and the
// upgrade writer's chunk checks.
#include "tests/ui/session_fixture.h"

#include "ui/progress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

TEST(ProgressText, RemainingTimeTable) {
    // total and left are bytes, elapsed is milliseconds. The first rows lie just under a
    // threshold, where no estimate is shown: 980001 left of 1000000 means 19999 done, or 1.9999
    // per cent.
    struct Case {
        const char *name;
        uint32_t total, left, elapsed;
        const char *text;
    } cases[] = {
        {"under 1024 bytes done", 100000, 100000 - 1023, 60000, ""},
        {"under 1.5 seconds", 1000000, 500000, 1499, ""},
        {"under 2 per cent", 1000000, 980001, 60000, ""},
        {"total of 0", 0, 0, 60000, ""},
        // 100 KB done in 10 s, 650 KB left: 65 s.
        {"minutes form", 750 * 1024, 650 * 1024, 10000, "     1:05"},
        // 10000 KB done in 100 s, 372500 KB left: 3725 s.
        {"hours form", 382500u * 1024, 372500u * 1024, 100000, "  1:02:05"},
    };
    for (const Case &c : cases) {
        // The old content shows that the rows without an estimate clear the buffer rather than
        // leave it alone. The texts with a time are padded on the left to nine characters, so both
        // forms end in the same column.
        char text[32] = "junk";
        progressTimeText(text, sizeof text, c.total, c.left, c.elapsed);
        EXPECT_STREQ(text, c.text) << c.name;
    }
}

TEST(ProgressText, PercentAndBarUse64BitArithmetic) {
    // 3000000000 bytes are done; times 100 that is far beyond 32 bits, so a 32-bit product would
    // wrap and give a wrong percentage.
    EXPECT_EQ(progressPercent(4000000000u, 1000000000u), 75u);
    EXPECT_EQ(progressBarWidth(4000000000u, 1000000000u, 200), 150);
    // A total of 0 counts as finished, which also keeps the division away from zero.
    EXPECT_EQ(progressPercent(0, 0), 100u);
    EXPECT_EQ(progressBarWidth(0, 0, 200), 200);
    EXPECT_EQ(progressPercent(1000, 2000), 0u); // more left than the total
    // Half of 101 is 50.5; the fraction is dropped.
    EXPECT_EQ(progressBarWidth(32768, 16384, 101), 50);
}

TEST(ProgressState, ItemsAndBytesLeft) {
    // Static, so that the hooks below can count in them without capturing anything. They keep
    // their values if the test is repeated in one process, hence the reset.
    static int activities, opened, closed;
    activities = opened = closed = 0;
    ProgressHooks *h = progressHooks();
    h->openDialog = [](int) { opened++; };
    h->closeDialog = [](int) { closed++; };
    h->activity = [] { activities++; };
    afOpenUpdateProgress(3, 1000);
    // The first number is bytes, the second finished items. The bytes left go 1000, 600, 200 and
    // then 0, stopping there because the unsigned count would otherwise wrap; the items go 3, 3,
    // 2, 1.
    afUpdateProgress(400, 0);
    afUpdateProgress(400, 1);
    afUpdateProgress(400, 1); // more than is left
    const ProgressState *s = afProgressState();
    EXPECT_EQ(s->left, 0u);
    EXPECT_EQ(s->itemsLeft, 1u);
    EXPECT_EQ(activities, 3);
    afCloseUpgradeProgress(); // not the open kind
    EXPECT_EQ(closed, 0);
    afCloseUpdateProgress();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    *h = ProgressHooks{};
}

// Drives the upgrade writer with hand-made chunks and records the program start instead of running
// anything. The writer's state and the hooks live outside the test object, so they are reset
// before and after each test.
class UpgradeTest : public SessionTest {
public:
    void SetUp() override {
        SessionTest::SetUp();
        afResetUpgradeWriter();
        started.clear();
        // Stands in for starting the program: the two paths are kept, joined by a blank, and 1 is
        // returned.
        progressHooks()->runUpgrade = [](const char *exe, const char *dat) {
            started = std::string(exe) + " " + dat;
            return 1;
        };
    }
    void TearDown() override {
        afResetUpgradeWriter();
        *progressHooks() = ProgressHooks{};
        SessionTest::TearDown();
    }
    // One chunk of notice 8: the file, the file's announced length, the
    // chunk's offset, its data and the length it claims (its own by
    // default).
    static Message *chunk(uint32_t file, uint32_t total, uint32_t offset, const std::string &data,
                          uint32_t claimed = 0xFFFFFFFF) {
        std::vector<uint8_t> p;
        // Numbers go out highest byte first. Four of them, 16 bytes in all, stand before the data.
        auto be32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) p.push_back((uint8_t)(v >> s));
        };
        be32(file);
        be32(total);
        be32(offset);
        // 0xFFFFFFFF means the real length, so a test cannot claim that very value; the
        // huge-length row uses 0xFFFFFFF8 instead.
        be32(claimed == 0xFFFFFFFF ? (uint32_t)data.size() : claimed);
        p.insert(p.end(), data.begin(), data.end());
        Message *m = msgNew((uint32_t)p.size());
        msgAppend(m, p.data(), (uint32_t)p.size());
        return m;
    }
    // The writer gets the message for the length of the call only; it still belongs to the test,
    // which frees it. The 0 says that more may follow, while the end of the download is a null
    // message with 1.
    void receive(uint32_t file, uint32_t total, uint32_t offset, const std::string &data,
                 uint32_t claimed = 0xFFFFFFFF) {
        Message *m = chunk(file, total, offset, data, claimed);
        afReceiveUpgradeChunk(m, 0);
        msgFree(m);
    }
    void put(const char *name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // A file that does not exist reads as "", the same as an empty one.
    std::string read(const char *name) {
        std::ifstream f(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static std::string started;
};
std::string UpgradeTest::started;

TEST_F(UpgradeTest, ChunksAreAppendedAndTheUpgradeStarts) {
    // Longer than 65535 bytes, so the second chunk's offset does not fit in 16 bits.
    std::string big(70000, 'e');
    receive(0, 70004, 0, big);
    // A chunk continues its file at exactly the number of bytes written so far, here 70000. File 0
    // is the program and file 1 its data.
    receive(0, 70004, 70000, "tail");
    receive(1, 4, 0, "data");
    afReceiveUpgradeChunk(nullptr, 1);
    EXPECT_EQ(read("PATCHRUN.EXE"), big + "tail");
    EXPECT_EQ(read("PATCHRUN.DAT"), "data");
    EXPECT_EQ(started, (dir / "PATCHRUN.EXE").string() + " " + (dir / "PATCHRUN.DAT").string());
    EXPECT_EQ(fatals, std::vector<std::string>{""}); // the client ends after starting it
}

TEST_F(UpgradeTest, BadChunksEndTheClientAndWriteNothingMore) {
    // The data sent is the four bytes "abcd", and each row breaks one rule. Offset 8 of 12 would
    // fit the file but leaves a gap, as nothing is written yet. A length of 0xFFFFFFF8 plus the 16
    // bytes before the data wraps to 8 in 32 bits, so a check by such a sum would let it pass.
    struct Case {
        const char *name;
        uint32_t total;
        uint32_t offset;
        uint32_t claimed;
    } cases[] = {
        {"length beyond the payload", 8, 0, 9},
        {"offset ahead of the bytes written", 12, 8, 0xFFFFFFFF},
        {"huge length", 8, 0, 0xFFFFFFF8},
        {"past the announced file length", 3, 0, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        afResetUpgradeWriter();
        fatals.clear();
        started.clear();
        receive(0, c.total, c.offset, "abcd", c.claimed);
        // After a bad chunk the writer takes nothing more, not even one that begins at offset 0,
        // and the end of the download starts nothing.
        receive(0, c.total, 0, "more");
        afReceiveUpgradeChunk(nullptr, 1);
        // One entry in total: neither the later chunk nor the end reports the error again.
        EXPECT_EQ(fatals, std::vector<std::string>{kUpgradeSizeError}) << c.name;
        EXPECT_EQ(read("PATCHRUN.EXE"), "") << c.name;
        EXPECT_EQ(started, "") << c.name;
    }
}

// The end of the download starts PATCHRUN.EXE only when this run wrote it
// (and a data file it began) to the announced length: a program left in
// the directory by an earlier run, or one that arrived short, is never
// started.
TEST_F(UpgradeTest, OnlyFilesThisRunWroteWholeAreStarted) {
    struct Case {
        const char *name;
        // A plain function that is given the fixture, so that each row can send its own chunks
        // without a capture.
        void (*chunks)(UpgradeTest *);
        bool starts;
    } cases[] = {
        {"no chunk: a leftover program", [](UpgradeTest *) {}, false},
        {"only the data file", [](UpgradeTest *t) { t->receive(1, 4, 0, "data"); }, false},
        {"program short of its length", [](UpgradeTest *t) { t->receive(0, 10, 0, "exe"); }, false},
        {"data file short of its length",
         [](UpgradeTest *t) {
             t->receive(0, 3, 0, "exe");
             t->receive(1, 9, 0, "data");
         },
         false},
        {"another length announced midway",
         [](UpgradeTest *t) {
             t->receive(0, 6, 0, "exe");
             // The offset continues the file correctly; what differs is the announced length, 3
             // after 6, and that alone spoils the program.
             t->receive(0, 3, 3, "exe");
         },
         false},
        {"program whole, no data file", [](UpgradeTest *t) { t->receive(0, 3, 0, "exe"); }, true},
        {"an empty program", [](UpgradeTest *t) { t->receive(0, 0, 0, ""); }, true},
    };
    for (const Case &c : cases) {
        afResetUpgradeWriter();
        fatals.clear();
        started.clear();
        put("PATCHRUN.EXE", "left from an earlier run");
        c.chunks(this);
        afReceiveUpgradeChunk(nullptr, 1);
        EXPECT_EQ(!started.empty(), c.starts) << c.name;
        // A start ends the client with an empty text, a refusal with the size error, so there is
        // one entry either way.
        EXPECT_EQ(fatals, std::vector<std::string>{c.starts ? "" : kUpgradeSizeError}) << c.name;
    }
}

TEST_F(UpgradeTest, AFileNumberComingBackStartsItAnew) {
    receive(0, 5, 0, "first");
    receive(1, 3, 0, "dat");
    // File 1 came in between, so this is a new beginning of file 0: "again" replaces "first"
    // instead of being appended or refused.
    receive(0, 5, 0, "again");
    EXPECT_EQ(read("PATCHRUN.EXE"), "again");
    EXPECT_TRUE(fatals.empty());
    // The data file finished earlier still counts as whole, so the download can start.
    afReceiveUpgradeChunk(nullptr, 1);
    EXPECT_FALSE(started.empty());
}

} // namespace
