// Session notices, the world start and the keep-alive, over the engine
// fixture with recording client hooks.
#include "engine_fixture.h"

#include "os/os.h"
#include "resources/rm.h"
#include "support/strlist.h"
#include "support/timer.h"
#include "support/trace.h"
#include "world/client.h"
#include "world/session.h"

#include <string>
#include <vector>

using namespace wtest;

namespace {

struct Seen {
    std::vector<std::string> calls;
    uint16_t newAvatar = 0;
    uint32_t avatars = 0, slots = 0, mask = 0;
    std::string names[8];
    uint16_t ignoreScope = 0;
    std::vector<std::pair<uint32_t, int>> progress;
    int sessionState = -1;
    int keepAlives = 0;
    int commandsInits = 0;
    int regionNotices = 0;
};
Seen seen;
int connectedFlag = 1;
std::vector<std::string> fatals;

void be32(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

// A received message: host-order header, payload as it came.
Message *wireMessage(uint16_t noid, uint16_t number, const std::vector<uint8_t> &payload) {
    Message *m = msgNew((uint32_t)payload.size());
    msgSetNoid(m, noid);
    msgSetNumber(m, number);
    if (!payload.empty()) msgAppend(m, payload.data(), (uint32_t)payload.size());
    msgSetFlags(m, MSG_FROMWIRE);
    return m;
}

int notice(uint16_t number, const std::vector<uint8_t> &payload) {
    return msgSessionNotice(10, number, wireMessage(10, number, payload));
}

class SessionNoticeTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        seen = Seen{};
        connectedFlag = 1;
        clientResetHooks();
        ClientHooks *h = clientHooks();
        h->avatarChoice = [](uint16_t n, uint32_t a, uint32_t s, const char names[8][32], uint32_t m) {
            seen.calls.push_back("choice");
            seen.newAvatar = n, seen.avatars = a, seen.slots = s, seen.mask = m;
            for (int i = 0; i < 8; i++) seen.names[i] = names[i];
        };
        h->setIgnoreScope = [](uint16_t v) { seen.ignoreScope = v; };
        h->openUpdateProgress = [](uint32_t items, uint32_t) {
            seen.calls.push_back("open " + std::to_string(items));
        };
        h->updateProgress = [](uint32_t n, int flag) { seen.progress.push_back({n, flag}); };
        h->closeUpdateProgress = [] { seen.calls.push_back("close"); };
        h->openUpgradeProgress = [](uint32_t, uint32_t) { seen.calls.push_back("upgrade open"); };
        h->upgradeProgress = [](uint32_t n, int flag) { seen.progress.push_back({n, flag}); };
        h->receiveUpgradeChunk = [](const Message *, int last) {
            seen.calls.push_back(last ? "upgrade end" : "chunk");
        };
        h->closeUpgradeProgress = [] { seen.calls.push_back("upgrade close"); };
        h->setSessionState = [](int s) { seen.sessionState = s; };
        h->sendKeepAlive = [] { seen.keepAlives++; };
        h->clientCommandsInit = [] { seen.commandsInits++; };
        sessionNoticesInstall();
        dispatchHooks()->regionNotice = [](Message *m) {
            seen.regionNotices++;
            msgDispose(m);
            return 1;
        };
        msgPumpHooks()->tlIsConnected = [] { return connectedFlag; };
        fatals.clear();
        osSetFatalExitHook([](const char *text, int) { fatals.push_back(text ? text : ""); });
    }
    void TearDown() override {
        keepAliveReset();
        clientResetHooks();
        dispatchHooks()->worldRunning = nullptr;
        dispatchHooks()->sessionNotice = nullptr;
        dispatchHooks()->regionNotice = nullptr;
        msgResetPumpHooks();
        osSetFatalExitHook(nullptr);
        EngineTest::TearDown();
    }
};

std::vector<uint8_t> loginReply(uint32_t slots, uint32_t avatars) {
    std::vector<uint8_t> p(276, 0);
    p[1] = 1; // new-avatar flag
    p[4] = (uint8_t)(slots >> 24), p[7] = (uint8_t)slots;
    p[11] = (uint8_t)avatars;
    p[15] = 0x02; // slot 1 logged in
    std::memcpy(&p[18], "first", 5);
    std::memset(&p[18 + 32], 'x', 32); // no terminator in its field
    p[274] = 0x01, p[275] = 0x02;
    return p;
}

} // namespace

// Every notice reads only what its payload holds: one byte short of the
// highest offset read, it is dropped; in full, it is handled.
TEST_F(SessionNoticeTest, ShortPayloadsAreDroppedFullOnesHandled) {
    struct Case {
        uint16_t number;
        size_t need;
    } cases[] = {{7, 8}, {8, 16}, {10, 16}, {12, 276}, {16, 8}, {17, 16}};
    for (const Case &c : cases) {
        seen = Seen{};
        std::vector<uint8_t> p(c.need - 1, 0);
        if (c.number == 16 || c.number == 7) p[3] = 1;
        EXPECT_EQ(notice(c.number, p), 1) << c.number;
        EXPECT_TRUE(seen.calls.empty() && seen.progress.empty()) << c.number;
    }
    EXPECT_EQ(notice(7, {0, 2, 0, 0, 0, 0, 1, 0}), 1);
    EXPECT_EQ(notice(16, {0, 0, 0, 2, 0, 0, 1, 0}), 1);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"upgrade open", "open 2"}));
    EXPECT_EQ(notice(11, {}), 0); // not a session notice: released, 0
}

TEST_F(SessionNoticeTest, LoginReplyHandsOverCountsNamesAndIgnoreScope) {
    ASSERT_EQ(notice(12, loginReply(0x01000003, 2)), 1);
    ASSERT_EQ(seen.calls, std::vector<std::string>{"choice"});
    EXPECT_EQ(seen.newAvatar, 1);
    EXPECT_EQ(seen.slots, 8u); // a huge slot count is held to the eight names
    EXPECT_EQ(seen.avatars, 2u);
    EXPECT_EQ(seen.mask, 2u);
    EXPECT_EQ(seen.names[0], "first");
    EXPECT_EQ(seen.names[1], std::string(31, 'x'));
    EXPECT_EQ(seen.ignoreScope, 0x0102);
    EXPECT_EQ(bridge.avatarChoices, 0); // the client hook, not the bridge's
}

TEST_F(SessionNoticeTest, LoginErrorEndsWithTheServersTextCutAtThePayload) {
    notice(15, {'b', 'a', 'd'});
    EXPECT_EQ(seen.sessionState, 0);
    notice(15, {});
    EXPECT_EQ(fatals, (std::vector<std::string>{"bad", kLoginErrorText}));
}

// Item-finished flags arrive one chunk late: a resource in one chunk is
// counted when the next chunk is reported.
TEST_F(SessionNoticeTest, UpdateChunksReportTheItemOneChunkLate) {
    auto chunk = [](uint32_t full, uint32_t n) {
        std::vector<uint8_t> p;
        be32(p, 0x00040063);
        be32(p, 2);
        be32(p, full);
        be32(p, n);
        p.resize(16 + n, 'a');
        return p;
    };
    notice(16, {0, 0, 0, 2, 0, 0, 0, 14});
    notice(17, chunk(4, 4));
    notice(17, chunk(10, 6)); // a first chunk of 6 of 10
    notice(17, chunk(0, 4));  // its last
    ASSERT_EQ(seen.progress.size(), 3u);
    EXPECT_EQ(seen.progress[0], std::make_pair(4u, 0));
    EXPECT_EQ(seen.progress[1], std::make_pair(6u, 1));
    EXPECT_EQ(seen.progress[2], std::make_pair(4u, 0));
    EXPECT_TRUE(fatals.empty());
    rmHandle *h = rm_get_locked(ResourceKey{0x00040063, RM_ANY_VERSION});
    ASSERT_NE(h, nullptr);
    rm_unlock_release(h);
}

// An update without items opens no dialog but still starts the world; a
// second update between regions does not start it again.
TEST_F(SessionNoticeTest, UpdateEndStartsTheWorldOnce) {
    dispatchHooks()->worldRunning = worldStarted;
    // Region messages before the world started are dropped.
    msgDispatch(wireMessage(0, 101, {}));
    EXPECT_EQ(seen.regionNotices, 0);
    notice(16, std::vector<uint8_t>(8, 0));
    notice(18, {});
    EXPECT_EQ(seen.calls, std::vector<std::string>{"close"});
    EXPECT_TRUE(worldStarted());
    EXPECT_EQ(clientState(), CLIENT_WORLD);
    notice(18, {});
    EXPECT_EQ(seen.commandsInits, 1);
    msgDispatch(wireMessage(0, 101, {}));
    EXPECT_EQ(seen.regionNotices, 1);
}

TEST_F(SessionNoticeTest, KeepAliveFiresAfterAnIntervalOfSilence) {
    Message *m = nullptr;
    // Before any interval from the server nothing is armed.
    m = msgNew(1);
    uint8_t zero = 0;
    msgAppend(m, &zero, 1);
    msgSend(m);
    EXPECT_EQ(keepAliveDue(), 0u);
    notice(10, {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(keepAliveDue(), fakeNow + 30000);
    // A message 20 s later postpones the keep-alive to 30 s after it.
    fakeNow += 20000;
    timerRunDue();
    m = msgNew(1);
    msgAppend(m, &zero, 1);
    msgSend(m);
    fakeNow += 30000;
    timerRunDue();
    EXPECT_EQ(seen.keepAlives, 0);
    fakeNow += 1; // timers fire once their time has passed
    timerRunDue();
    EXPECT_EQ(seen.keepAlives, 1);
    // A second interval message re-arms the one entry, never a second one.
    notice(10, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    notice(10, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    fakeNow += 5001;
    timerRunDue();
    EXPECT_EQ(seen.keepAlives, 2);
    // Not connected: nothing is sent and nothing re-armed.
    connectedFlag = 0;
    keepAliveArm();
    fakeNow += 5001;
    timerRunDue();
    EXPECT_EQ(seen.keepAlives, 2);
    EXPECT_EQ(keepAliveDue(), 0u);
    // Interval 0 switches it off: later messages arm nothing.
    connectedFlag = 1;
    notice(10, std::vector<uint8_t>(16, 0));
    keepAliveArm();
    EXPECT_EQ(keepAliveDue(), 0u);
}

// At shutdown the fragments already with the transport go first, then the
// outgoing queue; the session end is the last frame, and a second shutdown
// does nothing.
TEST_F(SessionNoticeTest, SessionEndIsTheLastFrameAndShutdownRunsOnce) {
    static std::vector<uint16_t> numbers;
    static int shutdowns;
    numbers.clear();
    shutdowns = 0;
    MsgPumpHooks *p = msgPumpHooks();
    p->tlQueueFragment = [](const uint8_t *bytes, uint16_t, Message *owner) {
        numbers.push_back((uint16_t)(bytes[2] << 8 | bytes[3]));
        msgFree(owner);
        return 0;
    };
    p->tlShutdown = [] { shutdowns++; };
    uint8_t zero = 0;
    Message *m = msgNew(1);
    msgSetNoid(m, 10);
    msgSetNumber(m, 20);
    msgAppend(m, &zero, 1);
    msgSend(m);
    msgSendSessionEnd();
    msgQueuesShutdown();
    msgQueuesShutdown();
    EXPECT_EQ(numbers, (std::vector<uint16_t>{20, 14}));
    EXPECT_EQ(shutdowns, 1);
}

// The client-local point message: the object drawn at (x, y) gets
// "pointAt noid x y kind"; no object there, or a payload short of its five
// values, runs nothing.
TEST_F(SessionNoticeTest, PointMessageRunsPointAtForTheObjectThere) {
    static std::vector<std::string> hits;
    clientHooks()->hitTest = [](int16_t x, int16_t y) -> uint16_t {
        hits.push_back(std::to_string(x) + "," + std::to_string(y));
        return x == 5 ? 1234 : 0xFFFF;
    };
    eval("proc pointAt {args} {global pointed; lappend pointed $args}");
    struct Case {
        const char *name;
        std::vector<uint16_t> values;
        const char *hit;     // what the hit test was asked, "" for nothing
        const char *pointed; // the script lines run
    } cases[] = {
        {"an object there", {5, 0xFFFD, 0, 0, 1}, "5,-3", "{1234 5 -3 1}"},
        {"nothing there", {6, 2, 0, 0, 0}, "6,2", ""},
        {"short payload", {5, 2, 0, 0}, "", ""},
    };
    for (const Case &c : cases) {
        hits.clear();
        eval("set pointed {}");
        Message *m = msgNew((uint32_t)(c.values.size() * 2));
        msgSetNoid(m, NOID_CLIENT);
        msgSetNumber(m, 0xF001);
        msgSetFlags(m, MSG_COOKED);
        msgAppend(m, c.values.data(), (uint32_t)(c.values.size() * 2));
        handlePointAt(m);
        msgFree(m);
        EXPECT_EQ(hits.empty() ? std::string() : hits[0], c.hit) << c.name;
        std::string pointed;
        eval("set pointed", &pointed);
        EXPECT_EQ(pointed, c.pointed) << c.name;
    }
}

// clientInit prepares the queues and the store once; called again, it does
// nothing and gives 0.
TEST_F(SessionNoticeTest, ClientInitRunsOnce) {
    static int rsInits;
    rsInits = 0;
    clientHooks()->rsInit = [] { rsInits++; };
    uint32_t mask = traceGetMask();
    // Undo what the fixture prepared: clientInit does it itself.
    msgQueuesFree();
    rm_shutdown();
    timerShutdown();
    EXPECT_EQ(clientInit([]() -> uint32_t { return fakeNow; }), 1);
    EXPECT_TRUE(fatals.empty()) << fatals[0];
    EXPECT_EQ(rsInits, 1);
    EXPECT_EQ(clientState(), CLIENT_STORE);
    EXPECT_NE(msgIncoming, nullptr);
    EXPECT_NE(msgOutgoing, nullptr);
    Queue *incoming = msgIncoming;
    setClientState(CLIENT_QUEUES);
    EXPECT_EQ(clientInit(nullptr), 0);
    EXPECT_EQ(rsInits, 1);
    EXPECT_EQ(clientState(), CLIENT_QUEUES); // left as it was
    EXPECT_EQ(msgIncoming, incoming);
    lstringDestroy();
    traceClearBits(0xFFFFFFFFu);
    traceSetBits(mask);
}
