// Outgoing requests: the login and avatar-login bytes, the one-byte and
// region requests, method calls, and the avatar choice that leads to the
// avatar login.
#include "tests/ui/session_fixture.h"

#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "support/trace.h"
#include "ui/avatar.h"
#include "ui/requests.h"
#include "ui/session.h"
#include "world/client.h"
#include "world/region.h"
#include "world/structcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace std::string_literals;

namespace {

// Answers the question about the system with fixed values, so the bytes of the login messages do
// not depend on the machine the tests run on.
class RequestTest : public SessionTest {
public:
    void SetUp() override {
        SessionTest::SetUp();
        sessionHooks()->systemSummary = [](uint32_t *platform, uint32_t *processor, uint32_t *arch,
                                           uint32_t *width, uint32_t *bits) {
            *platform = 2, *processor = 586, *arch = 0, *width = 1024, *bits = 32;
        };
    }
};

// Lets a list of bytes be written inline where a vector is needed; it does not reorder them.
std::vector<uint8_t> be(std::initializer_list<uint8_t> bytes) { return bytes; }

TEST_F(RequestTest, LoginRequestGoldenBytes) {
    clientDbVersion = 0x01020304;
    // 511 is 0x1FF, more than one byte can hold; it shows up in the message as the 0xFF at byte
    // 284.
    ASSERT_EQ(osWriteProfileString("BANDLE", "STATUS", "511", "tess32.ini"), 1);
    // Both texts are too long on purpose. The name is cut to 255 characters and the pass to 15, so
    // each field keeps a zero at its end.
    afSendLoginRequest(std::string(300, 'a').c_str(), "1234567890abcdefXYZ");
    // The status is stored outside the test object, so it is taken back; the next test relies on
    // finding none.
    osWriteProfileString("BANDLE", "STATUS", nullptr, "tess32.ini");
    std::vector<uint8_t> got = takeSent(10, 11);
    // The message is 256 bytes of name, 16 of pass and 16 of numbers.
    std::vector<uint8_t> want(288, 0);
    std::memset(&want[0], 'a', 255);                // byte 255 stays 0
    std::memcpy(&want[256], "1234567890abcde", 15); // byte 271 stays 0
    std::vector<uint8_t> tail = be({1, 2, 3, 4, 0, 0, 0, 2, 0, 116, 0x07, 0xDC, 0xFF, 2, 0, 0});
    std::copy(tail.begin(), tail.end(), want.begin() + 272);
    EXPECT_EQ(got, want);
    clientDbVersion = 0;
}

TEST_F(RequestTest, LoginRequestWithoutInstallStatus) {
    afSendLoginRequest("u", "p");
    std::vector<uint8_t> got = takeSent(10, 11);
    ASSERT_EQ(got.size(), 288u);
    // With no stored status its byte is 0, while the byte behind it is the same as in the full
    // message above.
    EXPECT_EQ(got[284], 0);
    EXPECT_EQ(got[285], 2);
}

TEST_F(RequestTest, AvatarLoginGoldenBytes) {
    // No region is sent as -1, which makes the four bytes from 32 on 0xFF.
    afLoginRegion = -1;
    afSendAvatarLogin(std::string(40, 'n').c_str());
    std::vector<uint8_t> want(72, 0);
    // The name field is 32 bytes and its last one stays zero, so 31 of the 40 letters are kept.
    std::memset(&want[0], 'n', 31);
    want[32] = want[33] = want[34] = want[35] = 0xFF;
    // 586 and 1024 do not fit in one byte and are sent as tenths, rounded down: 58 and 102.
    want[39] = 2, want[40] = 58, want[41] = 102, want[42] = 32; // NT, 586, 1024 px, 32 bits
    EXPECT_EQ(takeSent(10, 13), want);
    // A byte of its own for each position shows that the region goes out highest byte first.
    afLoginRegion = 0x01020304;
    afSendAvatarLogin("x");
    std::vector<uint8_t> got = takeSent(10, 13);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 32, got.begin() + 36), be({1, 2, 3, 4}));
}

TEST_F(RequestTest, OneByteAndRegionRequests) {
    // send is a plain function without arguments; the region request needs one and is therefore
    // wrapped in a lambda.
    struct Case {
        void (*send)();
        uint16_t noid, number;
        std::vector<uint8_t> payload;
    } cases[] = {
        {afSendKeepAlive, 10, 19, {0}},
        {afSendActivityNotice, 10, 20, {0}},
        {afSendReadyNotice, 10, 24, {0}},
        {afSendRegionCode, 0, 144, {4}},
        {[] { afSendGotoRegion(0xA1B2C3D4); }, 0, 113, {0xA1, 0xB2, 0xC3, 0xD4}},
        {msgSendSessionEnd, 10, 14, {0}},
    };
    // Has the pump believe in a connection, as this test does not make one. The hook would outlast
    // the test, so it is reset at the end.
    msgPumpHooks()->tlIsConnected = [] { return 1; };
    for (const Case &c : cases) {
        c.send();
        EXPECT_EQ(takeSent(c.noid, c.number), c.payload) << c.number;
    }
    msgResetPumpHooks();
}

// The one-time pass never reaches the debug sessionLog.
TEST_F(RequestTest, OneTimePassIsNotTraced) {
    traceSetDebugSwitch(1);
    // Every trace bit is set, so the check covers the most detailed output the login can produce.
    traceSetBits(0xFFFFFFFFu);
    std::string path = writeFile("p.ini", connectText("onetimepass=SeCrEtPaSs\n"));
    afRunLoginStep(path.c_str());
    traceClearBits(0xFFFFFFFFu);
    traceSetDebugSwitch(0);
    // Makes sure a login was really queued; without it the pass would be absent from the log for
    // the wrong reason.
    ASSERT_FALSE(takeSent(10, 11).empty());
    std::ifstream dump(dir / "dump.log");
    std::stringstream text;
    text << dump.rdbuf();
    // The log has to hold the line about the login first. Otherwise an empty or unwritten log
    // would pass the next check as well.
    EXPECT_NE(text.str().find("login request"), std::string::npos);
    EXPECT_EQ(text.str().find("SeCrEtPaSs"), std::string::npos);
}

// A socket that takes everything and is always writable; it keeps what
// went out.
std::string g_wire;
long wireWaiting(OsSocket) { return 0; }
long wireRecv(OsSocket, void *, size_t) { return 0; }
// Reports the full count as sent, so a message is not split by a short write on this socket.
long wireSend(OsSocket, const void *bytes, size_t count) {
    g_wire.append(static_cast<const char *>(bytes), count);
    return (long)count;
}
// Not readable but writable on each poll, so the transport is free to send and finds nothing to
// receive.
int wirePoll(OsSocket, int *readable, int *writable) {
    *readable = 0;
    *writable = 1;
    return 0;
}
int wireWait(OsSocket, int, uint32_t) { return 1; }
int wireError(void) { return 0; }
// The functions are matched to the fields by position, so their order has to follow the struct.
const TlSocketIo kWireIo = {wireWaiting, wireRecv, wireSend, wirePoll, wireWait, wireError};

// The login request's pass goes out on the wire; once written, the
// message's bytes are wiped before its memory is given back. The test
// lends the queued message a buffer of its own (not freed with the
// message) to look at it after the transport is done with it.
TEST_F(RequestTest, LoginRequestIsWipedOnceSent) {
    // Marks the socket as created without opening a real one, which lets tlConnect succeed with no
    // server.
    tlSetDialogHook([] {
        tlSocketState()->created = true;
        return 0;
    });
    tlSetServer("127.0.0.1", 1);
    ASSERT_EQ(tlInit(), 0);
    ASSERT_EQ(tlConnect(), 0);
    // Set before the first byte is sent, so that the whole request ends up in g_wire.
    tlSetSocketIo(&kWireIo);
    g_wire.clear();
    afSendLoginRequest("acct", "SeCrEtPaSs");
    Message *m = msgQueuePop(msgOutgoing);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(msgGetWireSize(m), MSG_HEADER_SIZE + LOGIN_REQUEST_SIZE);
    // Copied with the header in front, because the buffer holds the message as it goes on the
    // wire.
    std::vector<uint8_t> lent(msgGetBuffer(m), msgGetBuffer(m) + msgGetWireSize(m));
    // Freed by hand, since the message is about to lose its pointer to it.
    std::free(msgGetBuffer(m));
    msgSetBuffer(m, lent.data());
    // Marks the buffer as not the message's own. Without the flag, freeing the message would also
    // free memory that belongs to the vector.
    msgAddFlags(m, MSG_BORROWED);
    msgQueueAppend(msgOutgoing, m);
    // Sends until both the queue and the transport are empty. The limit of 100 turns a stuck
    // transport into a failed size check below instead of an endless loop.
    for (int pass = 0; pass < 100 && (msgQueueCount(msgOutgoing) || tlOutputPending()); pass++) msgSendNext();
    ASSERT_EQ(g_wire.size(), MSG_HEADER_SIZE + LOGIN_REQUEST_SIZE);
    // The pass lies 256 bytes into the payload, behind the header, and is readable here: it is the
    // memory that is wiped, not what was sent.
    EXPECT_EQ(g_wire.substr(MSG_HEADER_SIZE + 256, 10), "SeCrEtPaSs");
    msgSendNext(); // the transport lets go of the written fragment
    EXPECT_FALSE(tlOutputPending());
    // The whole buffer is expected to be zero, header and account name included, not just the
    // pass.
    EXPECT_EQ(lent, std::vector<uint8_t>(lent.size(), 0));
    // The io table and the hook are global to the transport, so they are taken out before it is
    // shut down and reset.
    tlSetSocketIo(nullptr);
    tlSetDialogHook(nullptr);
    tlDisconnect();
    tlShutdown();
    tlReset();
}

TEST_F(RequestTest, ApiMessageIsLaidOutByItsLayout) {
    // The layout is stored under the message number combined with 0x00040000. It asks for two
    // zero-terminated texts, a four-byte length and then that many bytes of data.
    storeText(0x00040000u | 114, "b s app; b s tag; b u4 len; b c data, len;;");
    // The zero in the middle shows that the data is counted and does not end at a zero like the
    // texts.
    const uint8_t bytes[] = {'x', 0, 'y'};
    afSendApiMessage("app", "tag", 3, bytes);
    std::vector<uint8_t> want = {'a', 'p', 'p', 0, 't', 'a', 'g', 0, 0, 0, 0, 3, 'x', 0, 'y'};
    EXPECT_EQ(takeSent(0, 114), want);
    // A null tag is sent as an empty text, a single zero, and the length 0 follows with no data.
    afSendApiMessage("app", nullptr, 0, bytes);
    EXPECT_EQ(takeSent(0, 114), (std::vector<uint8_t>{'a', 'p', 'p', 0, 0, 0, 0, 0, 0}));
    // A null app, or null data with a length of 3, sends nothing at all.
    afSendApiMessage(nullptr, "tag", 3, bytes);
    afSendApiMessage("app", "tag", 3, nullptr);
    EXPECT_TRUE(takeSent(0, 114).empty());
}

TEST_F(RequestTest, MethodCallIsQueuedForTheAvatarAndBlocks) {
    storeText(0x00040000u | 1687, "b u4 direction;;");
    // The method call is addressed to this noid. It is a global, so it is put back to 0 at the
    // end.
    PlayerActor = 1000;
    afSendDirection(3);
    // The call waits in the local queue and not in the outgoing one.
    Message *m = msgQueuePop(msgLocal);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(msgGetNoid(m), 1000);
    EXPECT_EQ(msgGetNumber(m), 1687);
    // The flag marks a payload in the machine's own byte order, which is why the direction can be
    // copied out as it is.
    EXPECT_TRUE(msgGetFlags(m) & MSG_COOKED);
    uint32_t direction = 0;
    std::memcpy(&direction, msgGetData(m), 4);
    EXPECT_EQ(direction, 3u);
    msgFree(m);
    EXPECT_EQ(wtest::bridge.block, 0x02u);
    // Without a layout nothing is queued and the block is left alone.
    wtest::bridge.block = 0;
    // No layout was stored for this call, so there is nothing to build the message from.
    afSendType(1);
    EXPECT_EQ(msgQueuePop(msgLocal), nullptr);
    EXPECT_EQ(wtest::bridge.block, 0u);
    PlayerActor = 0;
}

TEST_F(RequestTest, LocalCommandCarriesItsNumberNatively) {
    Message *m = afMakeLocalCommand(11, 0xF002, 0x0102);
    ASSERT_NE(m, nullptr);
    uint16_t command = 0;
    std::memcpy(&command, msgGetData(m), 2);
    // Written in network order, the two bytes would read back as 0x0201 on a little-endian
    // machine.
    EXPECT_EQ(command, 0x0102);
    EXPECT_EQ(msgGetNumber(m), 0xF002);
    msgFree(m);
}

// ---- object queries and the method calls that depend on them ----

// The region (noid 0, class 20), the own avatar (1000), a place (77) and a
// class-39 object inside the place; their scripts' answers to "@obj noid
// field" come from the array answers(noid,field), and every question is
// recorded in asked.
class QueryTest : public RequestTest {
public:
    void SetUp() override {
        RequestTest::SetUp();
        // The classes of the objects that world() puts into the region. The texts after them are
        // the layouts of the method calls these tests expect; a call without one is not queued.
        storeClass(20, 4, {}, wtest::kObjectDef);
        storeClass(21, 4, {}, wtest::kObjectDef);
        storeClass(39, 4, {}, wtest::kObjectDef);
        storeClass(100, 4, {}, wtest::kObjectDef);
        storeText(0x00040000u | 102, "b u4 exitDir;;");
        storeText(0x00040000u | 2004, "b s coords;;");
        storeText(0x00040000u | 1586, "b u2 target;;");
        storeText(0x00040000u | 4101, "b u2 home; b s address;;");
        // An answer "error TEXT" makes the script fail with TEXT.
        eval("proc @obj {noid field} {\n"
             "  global asked answers\n  lappend asked \"$noid $field\"\n"
             "  set a $answers($noid,$field)\n"
             "  if {[string match {error *} $a]} {error [string range $a 6 end]}\n"
             "  return $a\n"
             "}");
    }
    void TearDown() override {
        PlayerActor = 0;
        RequestTest::TearDown();
    }
    // Fills the region with or without the region object and the avatar. The place 77 and the sign
    // 78 inside it are there in either case, so the tests can take away just the object that a
    // query asks.
    void world(bool region, bool avatar = true) {
        std::vector<wtest::ObjectSpec> objects;
        if (region) objects.push_back({20, 0, 0, 0, 0, 0, 0, "here"});
        if (avatar) objects.push_back({21, 1000, 0, 0, 0, 0, 0, "me"});
        objects.push_back({100, 77, 0, 0, 5, 0, 0, "place"});
        objects.push_back({39, 78, 77, 0, 0, 0, 0, "sign"});
        fillRegion(objects);
    }
    // Sets answers(key) for each "noid,field" = text; an absent key makes
    // the script fail (no result).
    void answer(std::initializer_list<std::pair<const char *, const char *>> pairs) {
        // The catch is needed because unset fails when there is no array yet. Emptying asked makes
        // it show only the questions that come after this call.
        eval("catch {unset answers}; set asked {}");
        // The braces keep an answer such as "1 0 2 0" together as one value.
        for (const auto &p : pairs) eval(std::string("set answers(") + p.first + ") {" + p.second + "}");
    }
    std::string asked() {
        std::string r;
        eval("set asked", &r);
        return r;
    }
    // The next queued method call: noid, number and wire payload; noid
    // 0xFFFF when none is queued.
    struct Call {
        uint16_t noid = 0xFFFF, number = 0;
        std::vector<uint8_t> payload;
    };
    // Takes one call off the local queue and turns its payload into wire form, so that the tests
    // compare bytes that do not depend on the machine.
    Call takeCall() {
        Call c;
        Message *m = msgQueuePop(msgLocal);
        if (!m) return c;
        c.noid = msgGetNoid(m);
        c.number = msgGetNumber(m);
        EXPECT_TRUE(msgGetFlags(m) & MSG_COOKED);
        // From here on the returned message is the one that is read and freed.
        Message *wire = prep4wire(m);
        if (wire) c.payload.assign(msgGetData(wire), msgGetData(wire) + msgGetLength(wire));
        msgFree(wire);
        return c;
    }
};

TEST_F(QueryTest, ObjectQueriesAskTheirObjectAndReadTheAnswer) {
    world(true);
    PlayerActor = 1000;
    // Filled with 7, which is in none of the answers, so an untouched entry can be told from a
    // written one.
    int32_t exits[4] = {7, 7, 7, 7};
    answer({{"0,validExits", "1 0 2 0"}});
    EXPECT_EQ(afGetValidExits(exits), 0);
    EXPECT_EQ(asked(), "{0 validExits}");
    EXPECT_EQ(std::vector<int32_t>(exits, exits + 4), (std::vector<int32_t>{1, 0, 2, 0}));
    // Not four numbers, or a failing script (whose error text is no
    // answer): left as it was.
    for (const char *text : {"1 2 3", "error 1 0 2 0"}) {
        // The failing script's text holds four good numbers on purpose: they would be taken if the
        // error were mistaken for an answer.
        answer({{"0,validExits", text}});
        int32_t kept[4] = {7, 7, 7, 7};
        // The result is still 0: it says that the object was there to ask, not that the answer was
        // usable.
        EXPECT_EQ(afGetValidExits(kept), 0) << text;
        EXPECT_EQ(std::vector<int32_t>(kept, kept + 4), (std::vector<int32_t>{7, 7, 7, 7})) << text;
    }

    int32_t orientation = 9;
    answer({{"0,orientation", "3"}});
    EXPECT_EQ(afGetOrientation(&orientation), 0);
    EXPECT_EQ(asked(), "{0 orientation}");
    EXPECT_EQ(orientation, 3);
    // This differs from the exits: without an answer the orientation is overwritten with 0 instead
    // of being left alone.
    answer({}); // no answer: 0
    EXPECT_EQ(afGetOrientation(&orientation), 0);
    EXPECT_EQ(orientation, 0);

    // The mood: a digit 0 to 3 is taken and cached; anything else gives the
    // cached one.
    struct MoodCase {
        const char *answer;
        int32_t mood;
    } moods[] = {{"2", 2}, {"3 happy", 3}, {"7", 3}, {"x", 3}, {"error 1 failed", 3}, {"0", 0}};
    for (const MoodCase &c : moods) {
        // A value that no row expects, so a call that writes nothing is noticed.
        int32_t mood = -5;
        answer({{"1000,mood", c.answer}});
        EXPECT_EQ(afGetMood(&mood), 0) << c.answer;
        EXPECT_EQ(asked(), "{1000 mood}") << c.answer;
        EXPECT_EQ(mood, c.mood) << c.answer;
    }

    // The container of the first class-39 object.
    EXPECT_EQ(afFindClassContainer(), 77);
}

TEST_F(QueryTest, ObjectQueriesWithoutTheirObjectAnswer0xFFFFAndLeaveTheOutput) {
    world(false, false);
    PlayerActor = 1000;
    // Good answers are ready for each query, so the failures below can come only from the absent
    // objects.
    answer({{"0,validExits", "1 1 1 1"}, {"0,orientation", "2"}, {"1000,mood", "1"}});
    int32_t exits[4] = {7, 7, 7, 7}, orientation = 9, mood = 9;
    EXPECT_EQ(afGetValidExits(exits), 0xFFFF);
    EXPECT_EQ(afGetOrientation(&orientation), 0xFFFF);
    EXPECT_EQ(afGetMood(&mood), 0xFFFF);
    // Without the object, its script is not asked at all.
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(std::vector<int32_t>(exits, exits + 4), (std::vector<int32_t>{7, 7, 7, 7}));
    EXPECT_EQ(orientation, 9);
    EXPECT_EQ(mood, 9);
    // The sign has to go first, since it would still be found. With only a class-100 object left
    // the answer is 0.
    objListClear(regionCurrent);
    fillRegion({{100, 5, 0, 0, 0, 0, 0, "no sign"}});
    EXPECT_EQ(afFindClassContainer(), 0);
}

// Copies by length, so zeros inside the text and at its end are kept.
std::vector<uint8_t> bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// What each method call queues (target, number and its pairs as laid out on
// the wire by the number's layout) and gives back, under each condition.
TEST_F(QueryTest, MethodCallsTable) {
    world(true);
    // Null exits or orientation mean that the script has no answer. A walk returns the value of
    // the exit it takes, 5 for exit 2 in "0 0 5 0", and a closed exit returns 0. Relative walks
    // wrap around the four exits: one step on from 3 is 0, one step back from 0 is 3. The player
    // 15 is the ghost, which has no home address or target.
    struct Case {
        const char *name;
        int32_t player;
        const char *exits, *orientation;
        int (*call)();
        int result;
        uint16_t noid, number; // 0xFFFF: nothing queued
        std::vector<uint8_t> payload;
    } cases[] = {
        {"walk through an open exit",
         1000,
         "0 0 5 0",
         "0",
         [] { return afWalkExit(2); },
         5,
         0,
         102,
         {0, 0, 0, 2}},
        {"walk through a closed exit", 1000, "0 0 5 0", "0", [] { return afWalkExit(1); }, 0, 0xFFFF, 0, {}},
        {"walk without an answer", 1000, nullptr, "0", [] { return afWalkExit(0); }, 0, 0xFFFF, 0, {}},
        {"walk one step from orientation 3",
         1000,
         "4 0 0 0",
         "3",
         [] { return afWalkExitRelative(1); },
         4,
         0,
         102,
         {0, 0, 0, 0}},
        {"walk one step back from orientation 0",
         1000,
         "0 0 0 6",
         "0",
         [] { return afWalkExitRelative(-1); },
         6,
         0,
         102,
         {0, 0, 0, 3}},
        {"ghost's coordinates reset", 15, nullptr, nullptr, afSendCoordsReset, 0, 15, 2004,
         bytes("0 0 0\0"s)},
        {"no reset for an avatar", 1000, nullptr, nullptr, afSendCoordsReset, 0, 0xFFFF, 0, {}},
        {"the avatar targets itself", 1000, nullptr, nullptr, afSendTarget, 0, 1000, 1586, {0x03, 0xE8}},
        {"no target for the ghost", 15, nullptr, nullptr, afSendTarget, 0, 0xFFFF, 0, {}},
        {"home address of a place", 1000, nullptr, nullptr, [] { return afSetHomeAddress("Main St 1", 77); },
         0, 77, 4101, bytes("\0\0Main St 1\0"s)},
        {"no home address for the ghost",
         15,
         nullptr,
         nullptr,
         [] { return afSetHomeAddress("Main St 1", 77); },
         0xFFFF,
         0xFFFF,
         0,
         {}},
        {"no home address for noid 0",
         1000,
         nullptr,
         nullptr,
         [] { return afSetHomeAddress("Main St 1", 0); },
         0xFFFF,
         0xFFFF,
         0,
         {}},
    };
    for (const Case &c : cases) {
        PlayerActor = c.player;
        wtest::bridge.block = 0;
        // Answers from the row before would otherwise be used in a row that should have none.
        eval("catch {unset answers}");
        if (c.exits) eval(std::string("set answers(0,validExits) {") + c.exits + "}");
        if (c.orientation) eval(std::string("set answers(0,orientation) {") + c.orientation + "}");
        EXPECT_EQ(c.call(), c.result) << c.name;
        Call got = takeCall();
        EXPECT_EQ(got.noid, c.noid) << c.name;
        if (c.noid == 0xFFFF) {
            // A call that was not queued must not leave the client waiting for it.
            EXPECT_EQ(wtest::bridge.block & 0x02u, 0u) << c.name;
            continue;
        }
        EXPECT_EQ(got.number, c.number) << c.name;
        EXPECT_EQ(got.payload, c.payload) << c.name;
        EXPECT_EQ(wtest::bridge.block & 0x02u, 0x02u) << c.name; // a method call waits
        EXPECT_EQ(takeCall().noid, 0xFFFF) << c.name;            // one call only
    }
}

// The view click goes to the local queue as five native 16-bit values for
// the client itself; it is never sent.
TEST_F(RequestTest, ViewClickIsQueuedForTheClient) {
    // The third argument ends up last: the values are queued as -2, 300, 0, 0, 1. As an unsigned
    // 16-bit value the -2 reads 0xFFFE.
    afSendViewClick(-2, 300, 1, 0, 0);
    Message *m = msgQueuePop(msgLocal);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(msgGetNoid(m), NOID_CLIENT);
    EXPECT_EQ(msgGetNumber(m), 0xF001);
    EXPECT_TRUE(msgGetFlags(m) & MSG_COOKED);
    // Asserted before the copy below, which takes ten bytes from the payload.
    ASSERT_EQ(msgGetLength(m), 10u);
    uint16_t v[5];
    std::memcpy(v, msgGetData(m), sizeof v);
    EXPECT_EQ(std::vector<uint16_t>(v, v + 5), (std::vector<uint16_t>{0xFFFE, 300, 0, 0, 1}));
    msgFree(m);
    EXPECT_EQ(wtest::bridge.block & 0x02u, 0x02u);
    EXPECT_EQ(msgQueueCount(msgOutgoing), 0u);
}

// ---- avatar choice ----

struct Shown {
    // What the hooks saw last: the kind of dialog, with " closed" added once it is closed, and the
    // list or the prefilled name it was given.
    std::string kind;
    AvatarChoiceList list{};
    std::string prefill;
};
// Global because the hooks are lambdas without a capture and have no other way to reach it.
Shown shown;

class AvatarTest : public RequestTest {
public:
    void SetUp() override {
        RequestTest::SetUp();
        shown = Shown{};
        AvatarDialogHooks *h = avatarDialogHooks();
        h->showChoice = [](const AvatarChoiceList *l) {
            shown.kind = "choice";
            // The list is copied, so the tests can look at it after the call that showed it has
            // returned.
            shown.list = *l;
        };
        h->showNameEntry = [](const char *p) {
            shown.kind = "entry";
            shown.prefill = p;
        };
        h->closeDialog = [] { shown.kind += " closed"; };
    }
    void TearDown() override {
        *avatarDialogHooks() = AvatarDialogHooks{};
        RequestTest::TearDown();
    }
    // Fills the slots from the first one on. Clearing them beforehand leaves the rest empty and,
    // with at most 31 characters copied, keeps a zero at the end of each name.
    void names(std::initializer_list<const char *> list) {
        std::memset(slots, 0, sizeof slots);
        int i = 0;
        for (const char *n : list) std::strncpy(slots[i++], n, 31);
    }
    std::string loggedInAs() {
        std::vector<uint8_t> p = takeSent(10, 13);
        return p.empty() ? "<none>" : std::string(reinterpret_cast<char *>(p.data()));
    }
    char slots[8][32];
};

TEST_F(AvatarTest, DecisionsTable) {
    // count is the number of slots, and bit i of mask says that the avatar in slot i is logged in.
    // A single avatar is logged in directly when no new one can be made, either because newFlag is
    // 0 or because it fills the one slot; with a second slot free the choice is shown. No avatar
    // with newFlag set sends an empty name.
    struct Case {
        const char *name;
        uint16_t newFlag;
        uint32_t avatars, count;
        std::initializer_list<const char *> names;
        uint32_t mask;
        const char *login;  // avatar login sent, or "<none>"
        const char *dialog; // "", "choice" or "entry"
        const char *fatal;  // "" or the text
    } cases[] = {
        {"one avatar, one slot, new allowed", 1, 1, 1, {"solo"}, 0, "solo", "", ""},
        {"one avatar, no new", 0, 1, 3, {"", "solo"}, 0, "solo", "", ""},
        {"one avatar already in", 0, 1, 1, {"solo"}, 1, "<none>", "", "이미 로그인되었습니다."},
        {"one avatar, no name", 0, 1, 2, {"", ""}, 0, "<none>", "", "시스템 오류:아바타 일람 생성 실패"},
        {"no avatar, new allowed", 1, 0, 2, {}, 0, "", "", ""},
        {"no avatar, no new", 0, 0, 2, {}, 0, "<none>", "", "아바타를 작성하지 않으면 로그인할 수 없습니다."},
        {"no slots", 0, 2, 0, {"typed"}, 0, "<none>", "entry", ""},
        {"two avatars", 1, 2, 2, {"a", "b"}, 0, "<none>", "choice", ""},
        {"one avatar, two slots, new allowed", 1, 1, 2, {"a"}, 0, "<none>", "choice", ""},
    };
    for (const Case &c : cases) {
        shown = Shown{};
        fatals.clear();
        names(c.names);
        afShowAvatarChoice(c.newFlag, c.avatars, c.count, slots, c.mask);
        EXPECT_EQ(loggedInAs(), c.login) << c.name;
        EXPECT_EQ(shown.kind, c.dialog) << c.name;
        // The row's text is compared with the first fatal, or with "" when there was none.
        EXPECT_EQ(fatals.empty() ? std::string() : fatals[0], c.fatal) << c.name;
    }
}

TEST_F(AvatarTest, ChoiceListDisablesLoggedInAndTheNewButtonWhenFull) {
    // The count passed below is 3, so slots 0 to 2 are looked at. The empty slot 1 is skipped,
    // which leaves "a" and "b" as items 0 and 1 of the list.
    names({"a", "", "b", "c"});
    afShowAvatarChoice(1, 3, 3, slots, 0x1); // slot 0 logged in; three avatars fill three slots
    ASSERT_EQ(shown.kind, "choice");
    EXPECT_EQ(shown.list.count, 2); // slot 3 lies beyond the slot count
    EXPECT_STREQ(shown.list.names[0], "a");
    EXPECT_EQ(shown.list.enabled[0], 0);
    // Item 0 is disabled, so the selection starts on the first one that can be chosen.
    EXPECT_EQ(shown.list.selected, 1);
    EXPECT_TRUE(shown.list.newButton);
    EXPECT_FALSE(shown.list.newEnabled);
    // Choosing a disabled item does nothing; an enabled one logs in.
    afAvatarDialogCommand(1, "a", 0);
    EXPECT_EQ(loggedInAs(), "<none>");
    // Command 1 with an enabled name sends the avatar login and closes the dialog.
    afAvatarDialogCommand(1, "b", 1);
    EXPECT_EQ(loggedInAs(), "b");
    EXPECT_EQ(shown.kind, "choice closed");
    // Command 3 is the cancel, which ends the client with a message of its own.
    afAvatarDialogCommand(3, nullptr, 0);
    EXPECT_EQ(fatals, std::vector<std::string>{"로그인이 취소되었습니다."});
}

TEST_F(AvatarTest, LaunchFileAvatarLogsInDirectlyUnlessLoggedIn) {
    // The file names both the avatar and a region, so reading it first decides what the later call
    // does with the two avatars.
    std::string path = writeFile("a.ini", connectText("onetimepass=p\navatarname=b\nloginregion=77\n"));
    ASSERT_EQ(afReadLaunchFile(path.c_str()), 0);
    names({"a", "b"});
    afShowAvatarChoice(0, 2, 2, slots, 0);
    std::vector<uint8_t> p = takeSent(10, 13);
    ASSERT_EQ(p.size(), 72u);
    EXPECT_STREQ(reinterpret_cast<char *>(p.data()), "b");
    // The region takes bytes 32 to 35, highest first, so a small number such as 77 sits in the
    // last one.
    EXPECT_EQ(p[35], 77); // the launch file's region
    EXPECT_EQ(shown.kind, "");
    // The same call with bit 1 set: "b" is already logged in, so the name in the file is not used
    // and the choice appears with that item disabled.
    afShowAvatarChoice(0, 2, 2, slots, 0x2);
    EXPECT_EQ(loggedInAs(), "<none>");
    EXPECT_EQ(shown.kind, "choice");
    EXPECT_EQ(shown.list.enabled[1], 0);
}

} // namespace
