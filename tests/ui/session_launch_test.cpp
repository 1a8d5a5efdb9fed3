// The launch file: the raw-text reader's rules, the loader's limits,
// afReadLaunchFile's codes, WinMain's helpers, the deletion rule and the
// login step.
#include "tests/ui/session_fixture.h"

#include "os/os.h"
#include "support/settings.h"
#include "ui/launch.h"
#include "ui/session.h"
#include "world/client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Builds a LaunchFile straight from memory, so the reader's rules can be tried without a file on
// disk. The buffer is one zeroed byte longer than the text: the copy leaves that byte as
// terminator while length does not count it. It comes from the heap because the tests hand the
// result to connectInfoFree.
LaunchFile fromText(const std::string &text) {
    LaunchFile f;
    f.length = (uint32_t)text.size();
    f.text = static_cast<char *>(std::calloc(text.size() + 1, 1));
    std::memcpy(f.text, text.data(), text.size());
    f.path = nullptr;
    return f;
}

// One lookup: the text, the section (brackets included) and key to find, the longest value
// allowed, and what is expected back. A code of 0 means found; value is then the text read, and ""
// in the rows that fail.
struct ReaderCase {
    const char *name;
    const char *text;
    const char *section;
    const char *key;
    uint32_t max;
    int code;
    const char *value;
};

// The rows that fail show how literal the matching is: a blank, another case or a character before
// the key makes it a different key. In "[A]\nu=x[y\nk=1\n" the section ends at the bracket inside
// x[y, so the k=1 behind it is not found.
const ReaderCase kReaderCases[] = {
    {"value to end of line", "[Message]\nmessagetype=Connect\nx=1\n", "[Message]", "messagetype", 15, 0,
     "Connect"},
    {"value to end of text", "[Message]\r\nmessagetype=Teleport", "[Message]", "messagetype", 15, 0,
     "Teleport"},
    {"key after CR", "[Message]\rmessagetype=OpenURL\r", "[Message]", "messagetype", 15, 0, "OpenURL"},
    {"first section occurrence", "[A]\nk=1\n[A]\nk=2\n", "[A]", "k", 15, 0, "1"},
    {"first key occurrence", "[A]\nk=1\nk=2\n", "[A]", "k", 15, 0, "1"},
    {"key needs a line start", "[A]\nxk=1\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"indented key", "[A]\n k=1\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"blanks around equals", "[A]\nk = 1\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"key with case", "[A]\nK=1\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"section with case", "[a]\nk=1\n", "[A]", "k", 15, LAUNCH_NO_SECTION, ""},
    {"bracket in a value ends the section", "[A]\nu=x[y\nk=1\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"key in the next section", "[A]\nj=1\n[B]\nk=2\n", "[A]", "k", 15, LAUNCH_NO_KEY, ""},
    {"value at its maximum", "[A]\nk=123456789012345\n", "[A]", "k", 15, 0, "123456789012345"},
    {"value over its maximum is refused", "[A]\nk=1234567890123456\n", "[A]", "k", 15, LAUNCH_TOO_LONG, ""},
    {"empty value", "[A]\nk=\n", "[A]", "k", 15, 0, ""},
};

TEST(LaunchReader, RulesTable) {
    for (const ReaderCase &c : kReaderCases) {
        LaunchFile f = fromText(c.text);
        char buffer[64];
        // Filled with a letter so that a row expecting "" passes only if the reader itself wrote
        // the terminator, on failure as well as for an empty value.
        std::memset(buffer, 'z', sizeof buffer);
        // The maximum counts characters without the terminator: with 15, fifteen digits are
        // returned whole, while sixteen give LAUNCH_TOO_LONG and an empty buffer instead of a
        // shortened value.
        EXPECT_EQ(connectInfoGetString(&f, c.section, c.key, buffer, c.max), c.code) << c.name;
        EXPECT_STREQ(buffer, c.value) << c.name;
        connectInfoFree(&f);
    }
}

TEST(LaunchReader, OverlongKeyAndNumbers) {
    LaunchFile f = fromText("[A]\nn=42\nbad=4x\n");
    char buffer[16];
    // A key of 255 characters is reported like one that is absent, with no code of its own.
    EXPECT_EQ(connectInfoGetString(&f, "[A]", std::string(255, 'k').c_str(), buffer, 15), LAUNCH_NO_KEY);
    int32_t n = 0;
    EXPECT_EQ(connectInfoGetInt(&f, "[A]", "n", &n), 0);
    EXPECT_EQ(n, 42);
    // The whole value has to be a number: 4x is not read as 4. The refusal shares its code with an
    // overlong value, so a caller cannot tell the two apart by the code.
    EXPECT_EQ(connectInfoGetInt(&f, "[A]", "bad", &n), LAUNCH_TOO_LONG);
    connectInfoFree(&f);
}

// Adds nothing to the session fixture; it gives these tests a suite name of their own.
class LaunchTest : public SessionTest {};

TEST_F(LaunchTest, LoadAcceptsExactly4096Bytes) {
    std::string body = "[Message]\nmessagetype=Connect\n";
    // The two real lines take 30 bytes, so 4066 filler bytes bring the file to exactly 4096, the
    // largest size that loads.
    std::string path = writeFile("a.ini", body + std::string(4096 - body.size(), 'x'));
    LaunchFile f;
    EXPECT_EQ(connectInfoLoad(&f, ("\"" + path + "\"").c_str()), 0); // quotes removed
    EXPECT_EQ(f.length, 4096u);
    EXPECT_STREQ(f.path, path.c_str());
    connectInfoFree(&f);
    // The same file with one byte more is refused as a whole, not cut down to the limit.
    writeFile("a.ini", body + std::string(4097 - body.size(), 'x'));
    EXPECT_EQ(connectInfoLoad(&f, path.c_str()), 1);
    // A path of 280 characters and a file that does not exist give the same 1 as the oversized
    // file, so the result tells only that the load failed.
    EXPECT_EQ(connectInfoLoad(&f, std::string(280, 'p').c_str()), 1);
    EXPECT_EQ(connectInfoLoad(&f, (dir / "missing.ini").string().c_str()), 1);
}

// The text is a std::string, not a pointer, because several rows build theirs with connectText.
struct CodeCase {
    const char *name;
    std::string text;
    int code;
};

TEST_F(LaunchTest, ReadLaunchFileCodes) {
    // A file without a messagetype has its own code, while an unknown type and a bad Connect field
    // share LAUNCH_BAD_CONNECT. The fields are tried just past their limits: 16 characters where a
    // onetimepass of 15 is accepted in the next test, and the ports 0 and 65536 on either side of
    // 1 to 65535.
    const CodeCase cases[] = {
        {"no messagetype", "[Connect Info]\nworldname=w\n", LAUNCH_NO_TYPE},
        {"messagetype compared with case", "[Message]\nmessagetype=connect\n", LAUNCH_BAD_CONNECT},
        {"unknown messagetype", "[Message]\nmessagetype=Dance\n", LAUNCH_BAD_CONNECT},
        {"missing onetimepass", connectText(""), LAUNCH_BAD_CONNECT},
        {"onetimepass of 16", connectText("onetimepass=1234567890123456\n"), LAUNCH_BAD_CONNECT},
        {"worldname of 64", connectText("onetimepass=p\n", std::string(64, 'w')), LAUNCH_BAD_CONNECT},
        {"port 0", connectText("onetimepass=p\n", "demo", "0"), LAUNCH_BAD_CONNECT},
        {"port 65536", connectText("onetimepass=p\n", "demo", "65536"), LAUNCH_BAD_CONNECT},
        {"port not a number", connectText("onetimepass=p\n", "demo", "80a"), LAUNCH_BAD_CONNECT},
    };
    for (const CodeCase &c : cases) {
        std::string path = writeFile("launch.ini", c.text);
        EXPECT_EQ(afReadLaunchFile(path.c_str()), c.code) << c.name;
        // A refused file must not leave a half-filled record behind, since a record that is set
        // stands for a running session.
        EXPECT_EQ(SessionRecord, nullptr) << c.name;
        // connectInfoRun reduces the different codes to a plain -1.
        EXPECT_EQ(connectInfoRun(path.c_str()), -1) << c.name;
    }
    EXPECT_EQ(afReadLaunchFile((dir / "none.ini").string().c_str()), LAUNCH_NOT_LOADED);
}

TEST_F(LaunchTest, ConnectFillsTheRecordAndStartsTheSession) {
    // Fifteen characters are the longest onetimepass that is taken, the counterpart of the
    // 16-character row above. The text names no loginregion, which the record shows as -1 below.
    std::string path =
        writeFile("launch.ini", connectText("onetimepass=123456789012345\navatarname=tester\n"));
    ASSERT_EQ(afReadLaunchFile(path.c_str()), 0);
    // An assertion rather than an expectation, because the lines after it read through the
    // pointer.
    ASSERT_NE(SessionRecord, nullptr);
    EXPECT_STREQ(SessionRecord->worldname, "demo");
    EXPECT_STREQ(SessionRecord->profile.serveraddr, "127.0.0.1");
    EXPECT_EQ(SessionRecord->profile.loginport, 8025u);
    EXPECT_EQ(SessionRecord->profile.rpcport, 8026u);
    EXPECT_STREQ(SessionRecord->acctname, "acct");
    EXPECT_STREQ(SessionRecord->onetimepass, "123456789012345");
    EXPECT_STREQ(SessionRecord->avatarname, "tester");
    EXPECT_EQ(SessionRecord->loginregion, -1);
    EXPECT_EQ(sessionLog.rpcServer, "127.0.0.1:8026");
    EXPECT_EQ(sessionLog.fetcherOpens, 1);
    // Ending the session drops the record and stops the fetcher that the Connect file opened, so
    // opens and stops balance at one.
    afEndSession();
    EXPECT_EQ(SessionRecord, nullptr);
    EXPECT_EQ(sessionLog.fetcherStops, 1);
}

TEST_F(LaunchTest, TeleportAndOpenURL) {
    std::string path =
        writeFile("t.ini", "[Message]\nmessagetype=Teleport\n[Connect Info]\nloginregion=4711\n");
    EXPECT_EQ(afReadLaunchFile(path.c_str()), 0);
    // A Teleport file turns into a region request, number 113 to noid 0, with the region as four
    // bytes, highest first: 4711 is 0x1267. It starts no session, so the record stays null.
    std::vector<uint8_t> goTo = takeSent(0, 113);
    EXPECT_EQ(goTo, (std::vector<uint8_t>{0, 0, 0x12, 0x67}));
    EXPECT_EQ(SessionRecord, nullptr);
    path = writeFile("u.ini", "[Message]\nmessagetype=OpenURL\nmessagedata=http://x/y\n");
    EXPECT_EQ(afReadLaunchFile(path.c_str()), 7); // the browser call's result
    EXPECT_EQ(sessionLog.urls, std::vector<std::string>{"http://x/y -1 3"});
}

// These helpers are more lenient than the reader above: section, key and messagetype are written
// here in another case and are still found.
TEST_F(LaunchTest, WinMainHelpers) {
    std::string path =
        writeFile("w.ini", "[message]\nMESSAGETYPE=TelePort\n[connect info]\nworldname=LongWorldName\n");
    char buffer[64];
    // The size counts the terminator, so 9 leaves room for eight characters. A name that does not
    // fit is cut here, not refused, and the result is still 1.
    EXPECT_EQ(GetWorldTitle(path.c_str(), 9, buffer, WORLD_TITLE_CLASS), 1);
    EXPECT_STREQ(buffer, "LongWorl"); // 8 bytes
    EXPECT_EQ(GetWorldTitle(path.c_str(), sizeof buffer, buffer, WORLD_TITLE_CAPTION), 1);
    EXPECT_STREQ(buffer, "Lumora99 - LongWorldName");
    EXPECT_EQ(IsTeleportRequest(path.c_str()), 1);
    EXPECT_EQ(GetLoginRegion(path.c_str()), 0); // absent: 0 here, -1 in the record
    // A text that is not a region number gives -1, which WinMain never posts.
    const struct {
        // The largest region taken is 2147483647. Anything beyond it, with a sign in front or with
        // a letter behind the digits is refused as a whole, so 12x does not become 12.
        const char *text;
        int32_t region;
    } regions[] = {{"0", 0},  {"2147483647", 0x7FFFFFFF}, {"4294967295", -1}, {"12x", -1}, {"-5", -1},
                   {"+5", -1}};
    for (const auto &r : regions) {
        std::string g = writeFile("r.ini", std::string("[Connect Info]\nloginregion=") + r.text + "\n");
        EXPECT_EQ(GetLoginRegion(g.c_str()), r.region) << r.text;
    }
    std::string empty = writeFile("e.ini", "[Message]\nmessagetype=Connect\n");
    // Without a worldname the result is 0, yet the buffer is filled with the default title, so the
    // caller can use it either way.
    EXPECT_EQ(GetWorldTitle(empty.c_str(), sizeof buffer, buffer, WORLD_TITLE_CAPTION), 0);
    EXPECT_STREQ(buffer, "Lumora99");
    EXPECT_EQ(IsTeleportRequest(empty.c_str()), 0);
    // No launch file at all: the default class, no teleport.
    EXPECT_EQ(GetWorldTitle("", 9, buffer, WORLD_TITLE_CLASS), 0);
    EXPECT_STREQ(buffer, "Lumora99");
    EXPECT_EQ(IsTeleportRequest(""), 0);
}

// WinMain hands the helpers the command line as it came: a bare name is
// the file in the program directory (not the current one), for reading
// and for deleting.
TEST_F(LaunchTest, WinMainHelpersTakeABareNameInTheProgramDirectory) {
    // If both directories were the same, a lookup in the current one would succeed too and the
    // test would prove nothing.
    ASSERT_NE(std::filesystem::current_path(), dir);
    std::string path = writeFile(
        "bare.ini", "[Message]\nmessagetype=Teleport\n[Connect Info]\nworldname=Bare\nloginregion=31\n");
    char buffer[64];
    EXPECT_EQ(GetWorldTitle("bare.ini", sizeof buffer, buffer, WORLD_TITLE_CLASS), 1);
    EXPECT_STREQ(buffer, "Bare");
    EXPECT_EQ(GetWorldTitle("\"bare.ini\"", sizeof buffer, buffer, WORLD_TITLE_CAPTION), 1);
    EXPECT_STREQ(buffer, "Lumora99 - Bare");
    EXPECT_EQ(IsTeleportRequest("bare.ini"), 1);
    // This call has to come last of the four, because reading the region of a Teleport file also
    // deletes it.
    EXPECT_EQ(GetLoginRegion("bare.ini"), 31);
    EXPECT_FALSE(std::ifstream(path).good());
    path = writeFile("kept.ini", connectText("onetimepass=p\n"));
    EXPECT_EQ(afDisposeLaunchFile("kept.ini"), 1);
    EXPECT_FALSE(std::ifstream(path).good());
}

// The login reads the file that is deleted after it: a bare name is the
// program directory's, never a same-named file in the current directory.
TEST_F(LaunchTest, TheLoginReadsAndDeletesOneFileForABareName) {
    std::string here = (std::filesystem::current_path() / "same.ini").string();
    // The decoy has a type the login cannot use, so reading it by mistake would make the step
    // fail. The temporary stream closes at the end of the statement, which puts the text on disk
    // before the login runs.
    std::ofstream(here) << "[Message]\nmessagetype=Other\n";
    std::string path = writeFile("same.ini", connectText("onetimepass=p\n"));
    EXPECT_EQ(afRunLoginStep("same.ini"), 0);
    EXPECT_EQ(sessionLog.connects, 1);
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(std::ifstream(here).good());
    // This file lies outside the temporary directory, so the test removes it itself.
    std::remove(here.c_str());
}

TEST_F(LaunchTest, OnlyALaunchFileIsDeletedAndSaveivfileKeepsIt) {
    struct Case {
        const char *name;
        std::string text;
        bool deleted;
    } cases[] = {
        {"connect", connectText("onetimepass=p\n"), true},
        {"teleport", "[Message]\nmessagetype=Teleport\n", true},
        {"kept by saveivfile TRUE", connectText("onetimepass=p\n") + "[special]\nsaveivfile=TRUE\n", false},
        {"not a launch file", "[Message]\nmessagetype=Other\n", false},
        {"no messagetype", "just text\n", false},
    };
    for (const Case &c : cases) {
        std::string path = writeFile("d.ini", c.text);
        afDisposeLaunchFile(path.c_str());
        // Whether the file is still there is judged by trying to open it.
        EXPECT_EQ(!std::ifstream(path).good(), c.deleted) << c.name;
    }
    std::string path = writeFile("g.ini", "[Message]\nmessagetype=Teleport\n[Connect Info]\nloginregion=9\n");
    EXPECT_EQ(GetLoginRegion(path.c_str()), 9);
    EXPECT_FALSE(std::ifstream(path).good()); // handed over: deleted too
}

TEST_F(LaunchTest, LoginStepSendsTheLoginAndDeletesTheFile) {
    std::string path = writeFile("l.ini", connectText("onetimepass=secret\n"));
    EXPECT_EQ(afRunLoginStep(path.c_str()), 0);
    EXPECT_EQ(afSessionStarted, 1);
    EXPECT_EQ(sessionLog.connects, 1);
    EXPECT_EQ(sessionLog.posts, 1);
    EXPECT_EQ(clientState(), CLIENT_QUEUES);
    std::vector<uint8_t> login = takeSent(10, 11);
    // The size is asserted first because the next line reads at byte 256, where the pass begins
    // behind the account name.
    ASSERT_EQ(login.size(), 288u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&login[256])), "secret");
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(fatals.empty());
}

// A connection that failed or was cancelled takes the failure path and
// queues no login on the dead transport.
TEST_F(LaunchTest, LoginStepFailurePath) {
    // connect is the result the recording connection gives. The bad file is kept because its type
    // does not mark it as a launch file. The Teleport file is valid and is used up, but it opens
    // no session to log in with, so the step fails all the same.
    struct Case {
        const char *name;
        std::string text;
        int connect;
        bool fileKept;
    } cases[] = {
        {"connection failed", connectText("onetimepass=p\n"), -1, false},
        {"bad launch file", "[Message]\nmessagetype=Nope\n", 0, true},
        {"teleport as first client", "[Message]\nmessagetype=Teleport\n[Connect Info]\nloginregion=1\n", 0,
         false},
    };
    for (const Case &c : cases) {
        // The failure in the round before left the network stopped, so the queues are made usable
        // again first.
        resetQueues();
        fatals.clear();
        sessionLog.connectResult = c.connect;
        std::string path = writeFile("f.ini", c.text);
        EXPECT_EQ(afRunLoginStep(path.c_str()), -1) << c.name;
        EXPECT_EQ(fatals, std::vector<std::string>{kLoginFailedText}) << c.name;
        EXPECT_TRUE(takeSent(10, 11).empty()) << c.name;
        EXPECT_EQ(netIsStarted(), 0) << c.name;
        EXPECT_EQ(sessionLog.posts, 1) << c.name;
        EXPECT_EQ(std::ifstream(path).good(), c.fileKept) << c.name;
        // The session ends with the failure: its record (and pass) is gone.
        EXPECT_EQ(SessionRecord, nullptr) << c.name;
        // The log lasts for the whole test, so the count is cleared for the next round to expect
        // one post again.
        sessionLog.posts = 0;
        afEndSession();
    }
}

} // namespace
