// The chat pane's history, wrapping, scroll bookkeeping and text export;
// the chat log file, the connection clock and the notice program's command
// line.
#include "os/os.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/dbcs.h"
#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Six pixels a byte, so a double-byte character is twelve.
int measure6(void *context, const char *, int length) {
    // A non-null context is the caller's int and goes up by one per measurement, so a test can
    // tell which entries were wrapped again.
    if (context) ++*static_cast<int *>(context);
    return 6 * length;
}

// The entry borrows the string's buffer, so the string must outlive it; the tests keep a named
// copy for that. The cast to 16 bits limits the text to 65535 bytes, and fields not set here stay
// zero.
ChatEntry entryOf(const std::string &text, uint16_t type = CHAT_TYPE_SPEECH) {
    ChatEntry entry{};
    entry.text = const_cast<char *>(text.c_str());
    entry.textLength = (uint16_t)text.size();
    entry.type = type;
    return entry;
}

// Line offsets count from the display text, opening mark included, not from entry.text, so that
// text is built again here. Call afChatWrap first, and keep the display text within the 1024 byte
// buffer.
std::vector<std::string> linesOf(const ChatEntry &entry) {
    char display[1024];
    afChatDisplayText(&entry, display, sizeof display);
    std::vector<std::string> out;
    for (int i = 0; i < entry.lineCount; i++)
        out.push_back(std::string(display + entry.lines[i].offset, entry.lines[i].length));
    return out;
}

// Both lengths leave out the terminating NUL. An empty name makes a system line.
void add(const char *name, const char *text, uint16_t type) {
    afAddChatEntry(0, name, (uint16_t)std::strlen(name), text, (uint16_t)std::strlen(text), 1, 2, 0, type);
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The history, the shell and log procs and the connection clock are global, so they are reset
// before each test. Tests that add entries or replace procs belong on this fixture.
class ChatPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        afChatInit();
        chatResetShellProcs();
        chatLogResetProcs();
        afConnectTimeReset();
    }
    void TearDown() override {
        // Runs before the procs are reset, so a log the test left open is handled while the test's
        // own procs are still in place.
        userLogToggle(1);
        afChatFree();
        chatResetShellProcs();
        chatLogResetProcs();
    }
};

} // namespace

TEST(ChatWrap, BreaksAtBlanksBytesAndCharacters) {
    const struct {
        const char *text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        // Fits at w - 6: one line.
        {"short", 100, {"\"short\""}},
        // Breaks at the last blank before which the text fits in w - 12.
        {"hello world foo bar", 100, {"\"hello world", "foo bar\""}},
        // No blank: the longest byte length that fits in w - 12.
        {"abcdefghijklmnopqrstuvwxyz", 100, {"\"abcdefghijklm", "nopqrstuvwxyz\""}},
        // Korean without blanks: 14 bytes would end inside a character.
        {"가나다라마바사아자차", 100, {"\"가나다라마바", "사아자차\""}},
        {"a가나다라마바사아자차", 100, {"\"a가나다라마바", "사아자차\""}},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        ChatEntry entry = entryOf(text);
        afChatWrap(&entry, c.width, measure6, nullptr);
        EXPECT_EQ(linesOf(entry), c.lines) << c.text;
    }
    // Types mark their display text; types above 5 have none.
    const char *marks[] = {"\"x\"", "(x)", "<x>", "[x]", "[x]", "[x]", ""};
    for (uint16_t type = 0; type <= 6; type++) {
        std::string x = "x";
        ChatEntry entry = entryOf(x, type);
        char display[8];
        afChatDisplayText(&entry, display, sizeof display);
        EXPECT_STREQ(display, marks[type]) << type;
    }
}

TEST(ChatWrap, NoLineStartsInsideACharacterAndTheRestEndsInLineFifty) {
    // Narrow panes force breaks at every character.
    std::string korean;
    // Forty characters and two marks give at most 42 lines even at one character a line, so the
    // fifty line limit plays no part in this loop.
    for (int i = 0; i < 40; i++) korean += (i % 3 == 0) ? "a" : "한";
    for (int width = 20; width <= 60; width += 7) {
        ChatEntry entry = entryOf(korean);
        afChatWrap(&entry, width, measure6, nullptr);
        char display[256];
        int n = afChatDisplayText(&entry, display, sizeof display);
        // The extra element stays false, so a line starting at the very end fails the check
        // instead of reading past the vector.
        std::vector<bool> starts(n + 1, false);
        // Walks from the front, because a trail byte can't be told from a single-byte character
        // when looked at alone.
        for (int p = 0; p < n; p += dbcsCharLength(display + p)) starts[p] = true;
        int covered = 0;
        for (int i = 0; i < entry.lineCount; i++) {
            EXPECT_TRUE(starts[entry.lines[i].offset]) << width << " line " << i;
            covered += entry.lines[i].length;
        }
        EXPECT_EQ(covered, n) << width; // no blanks: every byte is on a line
    }
    // 302 bytes in a pane where a line holds one byte: 49 breaks and the rest.
    std::string many(300, 'x');
    ChatEntry entry = entryOf(many);
    // Width 20 leaves 8 pixels for a broken line, room for one 6 pixel byte.
    afChatWrap(&entry, 20, measure6, nullptr);
    ASSERT_EQ(entry.lineCount, CHAT_MAX_LINES);
    EXPECT_EQ(entry.lines[48].length, 1);
    EXPECT_EQ(entry.lines[49].offset, 49);
    // The last line takes all 253 remaining bytes, however far they run past the pane's width.
    EXPECT_EQ(entry.lines[49].length, 302 - 49);
}

TEST(ChatWrap, TheDisplayTextOfALongestEntryStaysIn16BitsOnACharacter) {
    // 65535 bytes with a double-byte character across the display text's
    // limit (65533 bytes inside the marks): the character goes whole.
    std::string text = std::string(65532, 'a') + "가b";
    // 65532 + 2 + 1 bytes is exactly 65535, the largest length the 16 bit field holds.
    ChatEntry entry = entryOf(text);
    ASSERT_EQ(entry.textLength, 65535);
    // Larger than any 16 bit length, so the cut comes from the display text's own limit and not
    // from the buffer.
    std::vector<char> display(70000);
    int n = afChatDisplayText(&entry, display.data(), (int)display.size());
    // The double-byte character would end at byte 65534, one past the limit of 65533. It is
    // dropped, and the 'b' behind it goes too, which leaves 65534 bytes with the marks.
    EXPECT_EQ(std::string(display.data(), n), "\"" + std::string(65532, 'a') + "\"");
    // Wrapping it: a width that holds the whole text gives one line of it.
    afChatWrap(&entry, 10000000, measure6, nullptr);
    ASSERT_EQ(entry.lineCount, 1);
    EXPECT_EQ(entry.lines[0].length, 65534);
}

TEST_F(ChatPaneTest, HistoryKeeps250NewestAndRewrapsOnlyOnWidthChange) {
    for (int i = 0; i < 251; i++) add("n", std::to_string(i).c_str(), 0);
    EXPECT_EQ(afChatEntryCount(), CHAT_HISTORY_MAX);
    Queue *history = afChatHistory();
    // New entries go in at the head, so the 251st pushes "0" off the tail. The cast relies on the
    // queue links coming first in ChatEntry.
    EXPECT_STREQ(reinterpret_cast<ChatEntry *>(history->head)->text, "250");
    EXPECT_STREQ(reinterpret_cast<ChatEntry *>(history->tail)->text, "1");

    int calls = 0;
    afChatWrapAll(300, measure6, &calls);
    EXPECT_GT(calls, 0);
    calls = 0;
    afChatWrapAll(300, measure6, &calls);
    EXPECT_EQ(calls, 0); // nothing new
    add("n", "new", 0);
    afChatWrapAll(300, measure6, &calls);
    // Each text here fits on one line and costs one measurement, so the count equals the number of
    // entries wrapped.
    EXPECT_EQ(calls, 1); // only the new entry
    calls = 0;
    afChatWrapAll(200, measure6, &calls);
    EXPECT_EQ(calls, CHAT_HISTORY_MAX); // all of them
}

TEST_F(ChatPaneTest, AllTextLeavesWhispersOutAndNamesTheSystem) {
    add("Kim", "hello", CHAT_TYPE_SPEECH);
    add("", "you arrived", 3);
    add("Lee", "secret", CHAT_TYPE_WHISPER);
    add("박", "안녕", CHAT_TYPE_THOUGHT);
    char *all = afChatGetAllText();
    ASSERT_NE(all, nullptr);
    // An entry without a name is listed as <system>, and one more line end closes the text.
    EXPECT_STREQ(all, "Kim: hello\r\n<system>: you arrived\r\n박: 안녕\r\n\r\n");
    // The caller owns the returned text and releases it with free.
    std::free(all);
    afChatFree();
    // Without a history the result is null, not an empty string. TearDown calls afChatFree again,
    // so a second call has to be harmless.
    EXPECT_EQ(afChatGetAllText(), nullptr);
}

TEST(ChatPaneLayout, BalloonPlacesAndScrollBar) {
    // Speech and thought balloons are centred on x and then moved by the offset: 200 - 60 / 2 =
    // 170, or 180 with offset 10. At x 500 the left side would be 470 and the right 530, so it
    // moves to 512 - 60 = 452. A balloon wider than the pane starts at 0, and whispers and types 3
    // and 4 ignore x.
    const struct {
        uint16_t type;
        int x, bw, pane, offset, left;
    } cases[] = {
        {CHAT_TYPE_SPEECH, 200, 60, 512, 0, 170},
        {CHAT_TYPE_THOUGHT, 200, 60, 512, 10, 180},
        {CHAT_TYPE_SPEECH, 500, 60, 512, 0, 452}, // pushed left to end at the pane's edge
        {5, 10, 60, 512, 0, 0},                   // never left of the pane
        {CHAT_TYPE_SPEECH, 200, 600, 512, 0, 0},
        {CHAT_TYPE_WHISPER, 200, 60, 512, 0, 0},
        {3, 200, 60, 512, 0, 0},
        {4, 200, 60, 512, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(afChatBalloonLeft(c.type, c.x, c.bw, c.pane, c.offset), c.left) << c.type;

    // The maximum is the total less what is visible, and the position moves by as much as the
    // maximum grows. That keeps a bar at the bottom there (6 to 7) and holds the same lines in
    // view for a user who scrolled up (2 to 3).
    ChatScrollBar bar{0, 0, 0};
    afChatUpdateScrollBar(&bar, 5, 5);
    EXPECT_EQ(bar.enabled, 0);
    afChatUpdateScrollBar(&bar, 10, 4);
    EXPECT_EQ(bar.enabled, 1);
    EXPECT_EQ(bar.maximum, 6);
    EXPECT_EQ(bar.position, 6); // the newest at the bottom
    afChatUpdateScrollBar(&bar, 11, 4);
    EXPECT_EQ(bar.position, 7); // still at the bottom
    bar.position = 2;           // the user scrolled up
    afChatUpdateScrollBar(&bar, 12, 4);
    EXPECT_EQ(bar.maximum, 8);
    EXPECT_EQ(bar.position, 3);
    // Returns 1 when the scroll value changes and 0 when it is already set.
    EXPECT_EQ(afSetChatScroll(5), 1);
    EXPECT_EQ(afSetChatScroll(5), 0);
    // The scroll value outlives this test, which has no fixture to reset it.
    afSetChatScroll(0);
}

namespace {
std::string g_askPath;
// Hands out a fresh malloc'd copy, never g_askPath's own buffer. An empty g_askPath gives null,
// which stands for a cancelled choice.
char *askFixed() { return g_askPath.empty() ? nullptr : strdup(g_askPath.c_str()); }
time_t fixedTime() { return 1797658460; } // 2026-12-19 05:34:20 UTC
} // namespace

TEST_F(ChatPaneTest, ChatLogAppendsHeaderAndEntries) {
    // std::rand is not seeded here and may repeat from run to run; the time keeps the directory
    // names apart.
    auto dir = std::filesystem::temp_directory_path() / ("tess_chatlog_" + std::to_string(std::rand()) + "_" +
                                                         std::to_string((long long)std::time(nullptr)));
    std::filesystem::create_directories(dir);
    auto path = dir / "h_261219.LOG";
    {
        // The inner block closes the stream, so the old text is on disk before the log opens the
        // same file.
        std::ofstream old(path, std::ios::binary);
        old << "earlier\r\n";
    }
    chatLogProcs()->askName = askFixed;
    chatLogProcs()->now = fixedTime;
    EXPECT_EQ(userLogWrite("x", 1), 0); // no log yet
    g_askPath.clear();
    EXPECT_EQ(userLogToggle(0), 0); // cancelled
    g_askPath = path.string();
    EXPECT_EQ(userLogToggle(0), 1);
    add("Kim", "hello", CHAT_TYPE_SPEECH);
    add("", "notice", 3);
    // Toggle returns 1 for started, 2 for stopped and 0 when no log was opened. Entries reach the
    // file as a side effect of afAddChatEntry, so the next line must leave no trace.
    EXPECT_EQ(userLogToggle(0), 2); // a second toggle stops
    add("Kim", "not logged", CHAT_TYPE_SPEECH);
    // The calendar text of the local time, as strftime writes it.
    time_t t = fixedTime();
    const struct tm *local = std::localtime(&t);
    char month[16], clock[32], calendar[64];
    // Split around the day, which is padded with a blank instead of a zero. Going through
    // localtime keeps the expected text right in any time zone.
    std::strftime(month, sizeof month, "%a %b", local);
    std::strftime(clock, sizeof clock, "%H:%M:%S %Y", local);
    std::snprintf(calendar, sizeof calendar, "%s %2d %s", month, local->tm_mday, clock);
    EXPECT_EQ(readFile(path), std::string("earlier\r\n/*----- 로그 기록 시작 시간") + calendar +
                                  " -----*/\r\nKim: hello\r\n<system>: notice\r\n");
    // A path that cannot be opened starts no log.
    g_askPath = dir.string();
    EXPECT_EQ(userLogToggle(0), 0);
    EXPECT_EQ(userLogPath(), nullptr);
    std::filesystem::remove_all(dir);

    char proposal[32];
    std::strftime(proposal, sizeof proposal, "h_%y%m%d.log", std::localtime(&t));
    EXPECT_EQ(userLogProposedName(fixedTime()), proposal);
    // Only a final ".log", in any case, counts as the extension. Other names are extended, not
    // replaced, and "log" without a dot is a plain name.
    const struct {
        const char *in, *out;
    } names[] = {{"chat.txt", "chat.txt.LOG"},
                 {"chat.log", "chat.log"},
                 {"chat.LoG", "chat.LoG"},
                 {"log", "log.LOG"},
                 {"", ".LOG"}};
    for (const auto &n : names) EXPECT_EQ(userLogWithExtension(n.in), n.out);
}

namespace {
// The procs take no context argument, so what they record goes into globals that the test clears
// first.
std::vector<std::string> g_clock, g_runs;
void recordClock(const char *text) { g_clock.push_back(text); }
void recordRun(const char *, const char *line) { g_runs.push_back(line); }
int noColorMap(uint8_t *, int) { return -1; }
// Index i becomes 100 + i, so an expected colour shows directly which entry was picked.
int colorMap(uint8_t *indexes, int max) {
    for (int i = 0; i < max && i < 4; i++) indexes[i] = (uint8_t)(100 + i);
    return 4;
}
} // namespace

TEST_F(ChatPaneTest, ConnectionClockTextAndHourlyNotice) {
    g_clock.clear();
    g_runs.clear();
    chatLogProcs()->setClockText = recordClock;
    chatLogProcs()->runProgram = recordRun;
    chatShellProcs()->colorMap = colorMap;
    // Ticks carry elapsed seconds and the clock rounds down to whole minutes: 61 gives 00:01 and
    // 3599 gives 00:59.
    afConnectTimeTick(0);
    afConnectTimeTick(61);
    afConnectTimeTick(3599);
    EXPECT_EQ(afChatEntryCount(), 0);
    afConnectTimeTick(3600);
    afConnectTimeTick(3660);
    EXPECT_EQ(g_clock,
              (std::vector<std::string>{"약 00:00", "약 00:01", "약 00:59", "약 01:00", "약 01:01"}));
    // One notice for the hour: the tick at 3660 falls in the same hour and adds none.
    ASSERT_EQ(afChatEntryCount(), 1);
    const ChatEntry *e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
    EXPECT_STREQ(e->text, "약 1 시간 경과했습니다.");
    EXPECT_EQ(e->nameLength, 0);
    EXPECT_EQ(e->type, 3);
    EXPECT_EQ(e->x, -1);
    EXPECT_EQ(e->y, -1);
    EXPECT_EQ(e->foreground, 101); // system balloons: colours 1 and 2
    EXPECT_EQ(e->background, 102);
    // Before a world exists the notice goes to the notice program.
    chatShellProcs()->colorMap = noColorMap;
    afConnectTimeTick(7200);
    // A size of one also shows that the notice at 3600 went to the history alone and started no
    // program.
    ASSERT_EQ(g_runs.size(), 1u);
    // Only the end of the line is compared, since the directory in front depends on where the
    // program runs.
    EXPECT_NE(g_runs[0].find("CRASHNOTE.EXE\" 약 2 시간 경과했습니다."), std::string::npos) << g_runs[0];
}

TEST(CrashNote, QuotedPathAndTextCutOnACharacter) {
    char sep[2] = {OS_PATH_SEP, 0};
    std::string prefix = std::string("\"/prog dir") + sep + "CRASHNOTE.EXE\" ";
    EXPECT_EQ(crashNoteCommandLine("/prog dir", "bye"), prefix + "bye");
    std::string korean;
    for (int i = 0; i < 100; i++) korean += "가";
    // The limit of 110 bytes covers the text alone, not the quoted path. It holds 55 double-byte
    // characters exactly; with an 'a' in front the 55th would be split, so the text stops at 1 +
    // 108 = 109 bytes.
    EXPECT_EQ(crashNoteCommandLine("/prog dir", korean.c_str()), prefix + korean.substr(0, 110));
    EXPECT_EQ(crashNoteCommandLine("/prog dir", ("a" + korean).c_str()),
              prefix + "a" + korean.substr(0, 108));
    std::string ascii(200, 'z');
    EXPECT_EQ(crashNoteCommandLine("/prog dir", ascii.c_str()), prefix + ascii.substr(0, 110));
}
