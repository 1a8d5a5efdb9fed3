// The idle pass against recording fakes of the transport, the dispatcher,
// the script host, the image fetcher, the block state and the region.
#include "world/msgqueue.h"

#include "os/os.h"
#include "support/settings.h"
#include "support/timer.h"
#include "support/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Its address differs between runs (address randomisation) and names
// private temporary directories.
int s_unique;

// Shared record of what the fakes saw and what they answer. The hooks are lambdas without
// captures, so they can reach test state only through a global. The defaults describe an idle,
// connected, writable transport with nothing blocked and no reply awaited.
struct World {
    uint16_t awaited = 0;
    uint32_t block = 0;
    std::map<uint16_t, uint32_t> objects; // noid -> state bits
    uint16_t player = 0;
    std::vector<std::string> calls; // everything the pass did, in order
    // Numbers alone, for tests that check only dispatch order; the calls list holds the same
    // dispatches mixed with the other steps.
    std::vector<uint16_t> dispatched;
    int tlPumpResult = 0;
    bool canSend = true;
    bool connected = true;
    std::vector<uint16_t> fragments; // numbers handed to the transport
    int pumps = 0;
    int nestedPumpCalls = 0;
    bool reenter = false;
};
World w;

// Clock read by the timer module. SetUp does not reset it, so its value carries over from test to
// test and only differences matter.
uint32_t g_now = 1000;

void installFakes() {
    MsgPumpHooks *h = msgPumpHooks();
    h->tlPump = []() {
        w.calls.push_back("tlPump");
        return w.tlPumpResult;
    };
    h->tlCanSend = []() { return (int)w.canSend; };
    // The fake takes ownership as the transport does: it frees the message, so the number has to
    // be recorded first. It also checks that the bytes handed over are the message's own buffer at
    // its full wire size.
    h->tlQueueFragment = [](const uint8_t *bytes, uint16_t length, Message *owner) {
        EXPECT_EQ(bytes, owner->buffer);
        EXPECT_EQ(length, msgGetWireSize(owner));
        w.calls.push_back("fragment");
        w.fragments.push_back(msgGetNumber(owner));
        msgFree(owner);
        return 0;
    };
    h->tlIsConnected = []() { return (int)w.connected; };
    h->tlFlush = []() {
        w.calls.push_back("flush");
        return 0;
    };
    h->tlDisconnect = []() { w.calls.push_back("disconnect"); };
    h->tlShutdown = []() { w.calls.push_back("shutdown"); };
    h->keepAliveArm = []() { w.calls.push_back("keepAlive"); };
    h->thrAwaitedReply = []() { return w.awaited; };
    h->msgDispatch = [](Message *m) {
        w.calls.push_back("dispatch " + std::to_string(msgGetNumber(m)));
        w.dispatched.push_back(msgGetNumber(m));
        // Ends the wait as a real dispatch would, either by the awaited number or by the failure
        // notice. Without this the next pass would still see a wait and hold back the local queue.
        if (msgGetNumber(m) == w.awaited || msgGetNumber(m) == MSG_REPLY_FAILED) w.awaited = 0;
        msgDispose(m);
    };
    h->scriptService = []() { w.calls.push_back("scriptService"); };
    h->rsPoll = []() {
        w.calls.push_back("rsPoll");
        return 0;
    };
    h->afGetBlock = []() { return w.block; };
    h->afClearBlock = [](uint32_t bits) {
        w.calls.push_back("clearBlock " + std::to_string(bits));
        w.block &= ~bits;
    };
    // Returns 0 and leaves the state unwritten for an object that is not in the map, which is how
    // a test expresses an absent target.
    h->objectState = [](uint16_t object, uint32_t *state) {
        auto it = w.objects.find(object);
        if (it == w.objects.end()) return 0;
        *state = it->second;
        return 1;
    };
    h->playerActor = []() { return w.player; };
}

class IdlePass : public ::testing::Test {
protected:
    // Order matters: the record is cleared first, and the hooks are reset before the fakes go in,
    // since a later reset would remove them again. The queues are then created empty for each
    // test.
    void SetUp() override {
        w = World();
        msgQueuesFree();
        msgResetPumpHooks();
        installFakes();
        msgClientQueuesInit();
        msgQueuesInit();
        timerInit([]() { return g_now; });
        osSetPumpHook([]() {
            w.pumps++;
            if (w.reenter) {
                w.nestedPumpCalls++;
                msgPump(); // the 100 ms timer inside a nested pump
            }
            return 0;
        });
    }
    void TearDown() override {
        osSetPumpHook(nullptr);
        msgQueuesFree();
        msgResetPumpHooks();
        timerShutdown();
    }
    // Builds a message without payload. The caller owns it until it is queued, sent or freed.
    static Message *make(uint16_t noid, uint16_t number) {
        Message *m = msgNew(0);
        msgSetNoid(m, noid);
        msgSetNumber(m, number);
        return m;
    }
    static void receive(uint16_t noid, uint16_t number) { msgQueueAppend(msgIncoming, make(noid, number)); }
    static void local(uint16_t noid, uint16_t number) { msgQueueAppend(msgLocal, make(noid, number)); }
};

// The first pass takes 777 from behind 500 and 501, then 900 from the local queue, then 500 from
// the network, leaving 501, 502 and 901. Dispatching 777 cleared the wait, so the second pass has
// no reply step and adds just 901 and 501.
TEST_F(IdlePass, AtMostThreeDispatchesReplyThenLocalThenNetwork) {
    receive(20, 500);
    receive(21, 501);
    receive(22, 777); // the awaited reply, behind others
    receive(23, 502);
    local(20, 900);
    local(20, 901);
    w.awaited = 777;
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{777, 900, 500}));
    EXPECT_EQ(w.pumps, 3); // a nested pump after each dispatch
    EXPECT_EQ(msgQueueCount(msgIncoming), 2u);
    EXPECT_EQ(msgQueueCount(msgLocal), 1u);
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{777, 900, 500, 901, 501}));
}

// Reply 300 goes out although its target, object 5, is busy, because the reply step ignores the
// busy bit. The network step honours it and passes over 100 and 101 to reach 102. Once object 5 is
// free, 100 leads again, so skipped messages keep their place.
TEST_F(IdlePass, ReplyOvertakesMessagesToABusyObject) {
    w.objects[5] = OBJ_BUSY_BIT;
    receive(5, 100);
    receive(5, 101);
    receive(6, 102);
    receive(5, 300);
    w.awaited = 300;
    msgProcessIncoming();
    // The reply goes first; then the first message whose target is not busy.
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{300, 102}));
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched.size(), 2u); // object 5 is still busy
    w.objects[5] = 0;
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{300, 102, 100}));
}

// Both messages carry number 70. The first is marked incomplete and must be passed over; the
// second is taken although 1234 is awaited and object 0 is busy, which shows that it leaves
// through the reply step and not the network step.
TEST_F(IdlePass, NoReplyNoticeEndsAWaitAndIncompleteMessagesAreSkipped) {
    Message *placeholder = make(0, 70);
    placeholder->flags |= MSG_INCOMPLETE;
    msgQueueAppend(msgIncoming, placeholder);
    w.objects[0] = OBJ_BUSY_BIT; // keeps the network step off the region
    receive(0, 70);
    w.awaited = 1234;
    msgProcessIncoming();
    ASSERT_FALSE(w.dispatched.empty());
    EXPECT_EQ(w.dispatched[0], 70);
    EXPECT_EQ(msgQueueCount(msgIncoming), 1u); // the placeholder stays
    EXPECT_TRUE(msgQueuePeek(msgIncoming)->flags & MSG_INCOMPLETE);
}

// Each row gives a block state and whether the local and network queues are served under it. With
// AF_BLOCK_ALL and AF_BLOCK_ALLOW_LOCAL together, for example, the pass dispatches 33 and 10 but
// leaves 20. AF_BLOCK_LOCAL alone holds back neither queue.
TEST_F(IdlePass, BlockStateDecidesWhichQueuesAreServed) {
    struct Case {
        uint32_t block;
        bool local, network;
    } cases[] = {
        {0, true, true},
        {AF_BLOCK_WAIT, false, true},
        {AF_BLOCK_ALL, false, false},
        {AF_BLOCK_ALL | AF_BLOCK_ALLOW_LOCAL, true, false},
        {AF_BLOCK_WAIT | AF_BLOCK_ALLOW_LOCAL, true, true},
        {AF_BLOCK_LOCAL, true, true},
    };
    for (const Case &c : cases) {
        w.dispatched.clear();
        // Blocked rows leave messages behind, so the queues are rebuilt for every row. The awaited
        // number is set again below because the dispatch fake cleared it.
        msgQueuesFree();
        msgClientQueuesInit();
        msgQueuesInit();
        local(1, 10);
        receive(2, 20);
        receive(3, 33);
        w.awaited = 33;
        w.block = c.block;
        msgProcessIncoming();
        std::vector<uint16_t> expected = {33}; // the reply, whatever the block state
        if (c.local) expected.push_back(10);
        if (c.network) expected.push_back(20);
        EXPECT_EQ(w.dispatched, expected) << std::hex << c.block;
    }
}

// Two separate conditions hold the local queue: a reply still awaited, and the wait bit on the
// player's own object. Network message 20 is served during the first, so a pending reply does not
// stall the network queue.
TEST_F(IdlePass, LocalQueueWaitsForAnAwaitedReplyAndTheAvatar) {
    local(1, 10);
    receive(2, 20);
    w.awaited = 99; // not here yet
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{20}));
    w.awaited = 0;
    w.player = 7;
    w.objects[7] = USER_WAIT_BIT; // the user's own chore is running
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{20}));
    w.objects[7] = 0;
    msgProcessIncoming();
    EXPECT_EQ(w.dispatched, (std::vector<uint16_t>{20, 10}));
}

// The bit is set again before the second pass to show that clearing depends on the current state,
// not on a change from full to empty.
TEST_F(IdlePass, EmptyServableLocalQueueClearsItsBlockBitEveryPass) {
    w.block = AF_BLOCK_LOCAL;
    msgProcessIncoming();
    EXPECT_EQ(w.block, 0u);
    w.block = AF_BLOCK_LOCAL;
    msgProcessIncoming();
    EXPECT_EQ(w.block, 0u);
    w.block = AF_BLOCK_LOCAL | AF_BLOCK_WAIT; // not servable: left alone
    msgProcessIncoming();
    EXPECT_EQ(w.block, AF_BLOCK_LOCAL | AF_BLOCK_WAIT);
}

TEST_F(IdlePass, PassRunsItsStepsOnceInOrderAndNeverNests) {
    // Static so that the timer lambda, which cannot capture, can set it. It is reset on the next
    // line because a static keeps its value if the test is repeated in one process.
    static bool fired;
    fired = false;
    TimerEntry *t = timerAlloc();
    timerSchedule(
        t, 0,
        [](void *, uint32_t) {
            fired = true;
            w.calls.push_back("timer");
        },
        nullptr);
    // Moves the clock beyond the timer's due time so that it fires within this pass.
    g_now += 10;
    receive(2, 20);
    w.reenter = true; // every nested pump calls msgPump again
    msgPump();
    EXPECT_TRUE(fired);
    // A nested msgPump that got past the guard would add a second set of entries here. The
    // clearBlock entry appears although no block bit was set: the empty local queue triggers the
    // call regardless.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"tlPump", "clearBlock 2", "dispatch 20", "timer",
                                                 "scriptService", "rsPoll"}));
    // Proves that nesting was really attempted, so the single set of steps above is not an
    // accident.
    EXPECT_GT(w.nestedPumpCalls, 0);
    timerFree(t);
    // After the pass the guard is down again.
    w.calls.clear();
    w.reenter = false;
    msgPump();
    EXPECT_EQ(w.calls.front(), "tlPump");
}

TEST_F(IdlePass, OneOutgoingMessageMovesPerPassWhenTheSocketIsWritable) {
    w.connected = false;
    w.tlPumpResult = -2;
    for (uint16_t n : {1, 2, 3}) EXPECT_EQ(msgSend(make(11, n)), 1);
    // Each msgSend arms the keep-alive when it queues, even while disconnected.
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "keepAlive"), 3);
    for (int i = 0; i < 3; ++i) msgSendNext();
    EXPECT_TRUE(w.fragments.empty()); // queued while disconnected
    w.connected = true;
    w.tlPumpResult = 0;
    w.canSend = false;
    msgSendNext();
    EXPECT_TRUE(w.fragments.empty());
    w.canSend = true;
    msgSendNext();
    EXPECT_EQ(w.fragments, (std::vector<uint16_t>{1}));
    // Three more calls for two remaining messages: the last finds the queue empty and must do
    // nothing.
    msgSendNext();
    msgSendNext();
    msgSendNext();
    EXPECT_EQ(w.fragments, (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(IdlePass, SentMessagesAreInWireOrderAndTooLargeOnesAreRefused) {
    EXPECT_EQ(msgSend(make(11, 0x0102)), 1);
    Message *queued = msgQueuePeek(msgOutgoing);
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->flags & MSG_WIREORDER);
    // Number 0x0102 lies high byte first at offsets 2 and 3; a little-endian host would otherwise
    // hold 02 01.
    EXPECT_EQ(queued->buffer[2], 0x01);
    EXPECT_EQ(queued->buffer[3], 0x02);

    Message *big = make(11, 5);
    // 70000 bytes exceed 65535, the largest length a 16-bit field can hold.
    std::vector<uint8_t> payload(70000, 1);
    ASSERT_EQ(msgAppend(big, payload.data(), (uint32_t)payload.size()), 1);
    EXPECT_EQ(msgSend(big), 0); // the fragment length is 16 bits
    EXPECT_EQ(msgQueueCount(msgOutgoing), 1u);
}

TEST_F(IdlePass, SendBeforeTheQueuesExistLeavesTheMessageWithTheCaller) {
    msgQueuesFree();
    Message *m = make(11, 1);
    EXPECT_EQ(msgSend(m), 0);
    EXPECT_EQ(msgGetNumber(m), 1); // still ours
    msgFree(m);
}

TEST_F(IdlePass, OutgoingTraceLine) {
    auto dir =
        std::filesystem::temp_directory_path() /
        ("tess_found_msgout_" + std::to_string(osTickCount()) + "_" + std::to_string((uintptr_t)&s_unique));
    std::filesystem::create_directories(dir);
    iniSetDirectory(dir.string().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_MSG_OUT);
    msgSend(make(11, 19));
    // Tracing is switched off before the log is read, so later messages add nothing to it.
    traceClearBits(0xFFFFFFFF);
    traceSetDebugSwitch(0);
    FILE *f = std::fopen((dir / "dump.log").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[128] = {};
    // Reads one byte less than the zeroed buffer holds, which keeps the text terminated for the
    // comparison.
    std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    EXPECT_STREQ(line, "MSG OUT: msg: 19 (0x13), noid: 11 (0xb)\n\r\n");
    iniSetDirectory("");
    std::filesystem::remove_all(dir);
}

TEST_F(IdlePass, ShutdownWritesWhatIsQueuedBeforeClosing) {
    msgSend(make(10, 14));
    msgSend(make(10, 15));
    // Drops the keep-alive entries recorded by the two sends, leaving only what shutdown does.
    w.calls.clear();
    msgQueuesShutdown();
    // Shutdown drains the whole queue in one call, unlike msgSendNext, which moves one message at
    // a time.
    EXPECT_EQ(w.fragments, (std::vector<uint16_t>{14, 15}));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"fragment", "fragment", "flush", "disconnect", "shutdown"}));
    EXPECT_EQ(msgBlockQueue, nullptr);
}

// Without a connection the queued message is not handed over, and flush and disconnect are skipped
// too.
TEST_F(IdlePass, ShutdownWhileDisconnectedOnlyShutsTheTransportDown) {
    w.connected = false;
    msgSend(make(10, 14));
    w.calls.clear();
    msgQueuesShutdown();
    EXPECT_TRUE(w.fragments.empty());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"shutdown"}));
}

// Only the busy bit makes a target unready, whatever other bits are set with it. A waiting object,
// or one the region does not know, still accepts messages.
TEST_F(IdlePass, TargetReadiness) {
    w.objects[4] = OBJ_BUSY_BIT | 1;
    w.objects[5] = USER_WAIT_BIT;
    Message *toBusy = make(4, 1), *toIdle = make(5, 1), *toAbsent = make(6, 1);
    EXPECT_FALSE(msgTargetReady(toBusy));
    EXPECT_TRUE(msgTargetReady(toIdle));
    EXPECT_TRUE(msgTargetReady(toAbsent));
    msgFree(toBusy);
    msgFree(toIdle);
    msgFree(toAbsent);
    EXPECT_EQ(msgLinkReady(), 1);
    EXPECT_EQ(msgOutputPending(), 0);
    msgSend(make(1, 1));
    EXPECT_EQ(msgOutputPending(), 1);
}

} // namespace
