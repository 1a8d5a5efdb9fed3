// Transport, socket layer and RPC wire helpers over fake sockets: the parts
// that need no server, run in both builds.
#include "net/rpc.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "support/settings.h"
#include "support/trace.h"
#include "tests/net/login_request.h"
#include "ui/launch.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_fatal;

void recordFatal(const char *text, int disconnect) {
    g_fatal.push_back(text ? text : "");
    if (disconnect) tlDisconnect();
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + 3) & 0xFF);
    return s;
}

// Where the settings file that the stop writes goes natively: a folder of
// the build tree (the Windows build keeps it in the prefix's Windows folder).
std::string scratchDir(const std::string &name) {
    const char *base = std::getenv("TESS_BINARY_DIR");
    std::string dir = std::string(base && *base ? base : ".") + "/net-unit";
#ifndef _WIN32
    // Natively each test case runs as a process of its own, side by side
    // with the others: each gets a directory of its own.
    dir += "-" + name + "-" + std::to_string((long)getpid());
#else
    (void)name;
#endif
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

TEST(SocketLayer, ErrorTextsByCode) {
    const struct {
        int code;
        const char *text;
    } table[] = {
        {10054, "Lumora99 서버와의 접속이 끊겼습니다."},
        {10061, "Lumora99 서버가 정지되었습니다."},
        {10065, "Lumora99 서버와의 접속 실패(FireWall로 접속되지 않았을 가능성이 있습니다.)"},
        {11001, "Name server Host Not Found"},
        {10035, "Operation would block"},
        {12345, "Unknown Error Code"},
    };
    for (const auto &row : table) EXPECT_STREQ(row.text, tlErrorText(row.code)) << row.code;
}

TEST(SocketLayer, SessionHostIsCutAtSixtyThreeBytesEvenWithoutATerminator) {
    ServerProfile profile;
    std::memset(profile.serveraddr, 'h', sizeof profile.serveraddr);
    profile.loginport = 9002;
    profile.rpcport = 9003;
    tlSetServer(&profile);
    EXPECT_EQ(std::string(63, 'h'), tlServerHost());
    EXPECT_EQ(9002, tlServerPort());
    tlClearServer();
}

TEST(RpcWire, ReplyNamesCompareWithinTheirSixtyFourBytes) {
    RpcReplyHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.name, "a.img", 5);
    EXPECT_TRUE(rpcReplyNames(&h, "a.img"));
    EXPECT_FALSE(rpcReplyNames(&h, "a.im"));
    EXPECT_FALSE(rpcReplyNames(&h, "a.img2"));
    // A name that fills the field without a terminator.
    std::string full(64, 'n');
    std::memcpy(h.name, full.data(), 64);
    EXPECT_TRUE(rpcReplyNames(&h, full.c_str()));
    EXPECT_TRUE(rpcReplyNames(&h, (full + "tail").c_str()));
    EXPECT_FALSE(rpcReplyNames(&h, std::string(63, 'n').c_str()));
}

} // namespace
namespace {

// A socket that takes at most 7 bytes a send and is writable only every
// other check: each fragment needs many passes.
std::string g_wire;
int g_checks = 0;
long fakeWaiting(OsSocket) { return 0; }
long fakeRecv(OsSocket, void *, size_t) { return 0; }
long fakeSend(OsSocket, const void *bytes, size_t count) {
    size_t n = count < 7 ? count : 7;
    g_wire.append(static_cast<const char *>(bytes), n);
    return (long)n;
}
int fakePoll(OsSocket, int *readable, int *writable) {
    *readable = 0;
    *writable = (++g_checks % 2) == 0;
    return 0;
}
int fakeWait(OsSocket, int, uint32_t) { return 1; }
int fakeError(void) { return 0; }
const TlSocketIo s_fakeIo = {fakeWaiting, fakeRecv, fakeSend, fakePoll, fakeWait, fakeError};
// Queues one message in wire form per payload size (number = size) as a
// fragment; gives the bytes they make on the wire. The transport reads a
// fragment's bytes from its message until the last byte is out: freeing it
// earlier shows under ASan.
std::string queueFragments(const std::vector<uint32_t> &sizes) {
    std::string wire;
    for (uint32_t size : sizes) {
        Message *m = msgNew(size);
        msgSetNoid(m, 20);
        msgSetNumber(m, (uint16_t)size);
        std::string payload = pattern(size);
        if (size) msgAppend(m, payload.data(), size);
        msgSetWireOrder(m, 1);
        wire.append(reinterpret_cast<char *>(msgGetBuffer(m)), msgGetWireSize(m));
        EXPECT_EQ(0, tlQueueFragment(msgGetBuffer(m), (uint16_t)msgGetWireSize(m), m));
    }
    return wire;
}
int connectedDialog(void) {
    tlSocketState()->created = true;
    return 0;
}

// A transport connected through the dialog hook over a fake socket.
class FakeWorld : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        osSetProfileDir(dir.c_str());
        osSetFatalExitHook(recordFatal);
        g_fatal.clear();
        msgClientQueuesInit();
        msgQueuesInit();
        tlInstall();
        tlSetDialogHook(connectedDialog);
        tlSetServer("127.0.0.1", 1);
        ASSERT_EQ(0, tlInit());
        ASSERT_EQ(0, tlConnect());
    }

    void TearDown() override {
        tlSetSocketIo(nullptr);
        tlSetDialogHook(nullptr);
        tlDisconnect();
        tlShutdown();
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
        tlClearServer();
        osSetFatalExitHook(nullptr);
        osSetProfileDir(nullptr);
    }
};

using TransportSend = FakeWorld;

TEST_F(TransportSend, PartialSendsKeepEveryFragmentWholeAndInOrder) {
    tlSetSocketIo(&s_fakeIo);
    g_wire.clear();
    std::string want = queueFragments({20u, 300u, 0u, 1u});
    for (int pass = 0; pass < 1000 && tlOutputPending(); pass++) ASSERT_EQ(0, tlPump());
    EXPECT_FALSE(tlOutputPending());
    EXPECT_EQ(want, g_wire);
}

} // namespace

namespace {

// A socket with room for roomPerPass bytes from each poll on: a send takes
// what fits, one that finds no room would block. Records the sends made in a
// pass after one that came back short.
long g_room = 0, g_roomPerPass = 0;
int g_roomPolls = 0, g_roomWaits = 0, g_passSends = 0, g_sendsAfterShort = 0;
bool g_shortThisPass = false;
long roomSend(OsSocket, const void *bytes, size_t count) {
    if (g_shortThisPass) g_sendsAfterShort++;
    g_passSends++;
    if (g_room == 0) {
        g_shortThisPass = true;
        return -1;
    }
    long n = (long)count < g_room ? (long)count : g_room;
    g_room -= n;
    g_wire.append(static_cast<const char *>(bytes), (size_t)n);
    if (n < (long)count) g_shortThisPass = true;
    return n;
}
int roomPoll(OsSocket, int *readable, int *writable) {
    g_roomPolls++;
    g_room = g_roomPerPass;
    g_passSends = 0;
    g_shortThisPass = false;
    *readable = 0;
    *writable = 1;
    return 0;
}
int roomWait(OsSocket, int, uint32_t) { return ++g_roomWaits, g_room > 0 ? 1 : 0; }
int roomError(void) { return OS_EWOULDBLOCK; }
const TlSocketIo s_roomIo = {fakeWaiting, fakeRecv, roomSend, roomPoll, roomWait, roomError};

// The fragments' trace goes to dump.log in the test's directory.
class TransportRoom : public FakeWorld {
protected:
    void SetUp() override {
        FakeWorld::SetUp();
        tlSetSocketIo(&s_roomIo);
        g_wire.clear();
        g_roomPolls = g_roomWaits = g_sendsAfterShort = 0;
        iniSetDirectory(dir.c_str());
    }

    void TearDown() override {
        traceSetDebugSwitch(0);
        traceClearBits(TRACE_WIRE);
        iniSetDirectory("");
        FakeWorld::TearDown();
    }

    void startTrace() {
        std::remove((dir + "/dump.log").c_str());
        traceSetDebugSwitch(1);
        traceSetBits(TRACE_WIRE);
    }

    std::string traceLog() {
        std::ifstream in(dir + "/dump.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int countOf(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};

TEST_F(TransportRoom, AWritablePassSendsQueuedFragmentsWhileTheSocketTakesThemWhole) {
    // 401 bytes on the wire: they fit one gathered send.
    const std::vector<uint32_t> small = {20, 300, 0, 1, 40};
    // 9050 bytes: the first two too big to gather, the last three gathered.
    const std::vector<uint32_t> large = {3000, 3000, 3000, 0, 10};
    const struct {
        const char *what;
        const std::vector<uint32_t> &sizes;
        long room; // bytes the socket takes a pass
        int firstPassSends;
    } table[] = {
        {"small, room for all", small, 1L << 20, 1},
        {"small, room ends with the first", small, 28, 1},
        {"small, room ends inside the second", small, 100, 1},
        {"small, room for less than the first", small, 7, 1},
        {"large, room for all", large, 1L << 20, 3},
        {"large, room ends with the first", large, 3008, 2}, // the second send would block
        {"large, room ends inside the second", large, 3108, 2},
    };
    for (const auto &row : table) {
        g_roomPerPass = row.room;
        g_wire.clear();
        g_sendsAfterShort = g_roomWaits = 0;
        startTrace();
        std::string want = queueFragments(row.sizes);
        const long total = (long)want.size();
        int passes = 0;
        while (passes < 1000 && tlOutputPending()) {
            ASSERT_EQ(0, tlPump()) << row.what;
            passes++;
            if (passes == 1) {
                EXPECT_EQ(row.firstPassSends, g_passSends) << row.what;
            }
            // Each pass fills the room it has: the rest waits, bytes intact.
            long sent = passes * row.room < total ? passes * row.room : total;
            ASSERT_EQ(want.substr(0, (size_t)sent), g_wire) << row.what << ", pass " << passes;
            // A short send drops what the pass's poll said: the next check
            // looks again, and finds the socket full.
            if (sent < total) {
                EXPECT_FALSE(tlCanSend()) << row.what;
            }
        }
        EXPECT_EQ((total + row.room - 1) / row.room, passes) << row.what;
        EXPECT_EQ(0, g_sendsAfterShort) << row.what;
        EXPECT_FALSE(tlOutputPending()) << row.what;
        // Each fragment is traced once, however many sends and passes it took.
        traceSetDebugSwitch(0);
        EXPECT_EQ((int)row.sizes.size(), countOf(traceLog(), "Lumet Raw fragment out")) << row.what;
    }
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(TransportRoom, AGatheredLoginRequestIsTracedWithItsPassMasked) {
    g_roomPerPass = 100;
    std::string want = queueFragments({5});
    std::string payload;
    Message *login = newLoginRequest(&payload);
    msgSetWireOrder(login, 1);
    want.append(reinterpret_cast<char *>(msgGetBuffer(login)), msgGetWireSize(login));
    ASSERT_EQ(0, tlQueueFragment(msgGetBuffer(login), (uint16_t)msgGetWireSize(login), login));
    want += queueFragments({7});
    startTrace();
    for (int pass = 0; pass < 100 && tlOutputPending(); pass++) ASSERT_EQ(0, tlPump());
    traceSetDebugSwitch(0);
    EXPECT_EQ(want, g_wire);
    std::string log = traceLog();
    EXPECT_EQ(3, countOf(log, "Lumet Raw fragment out"));
    EXPECT_EQ(1, countOf(log, "Lumet Raw fragment out (296 bytes):"));
    EXPECT_NE(std::string::npos, log.find("test"));
    EXPECT_EQ(std::string::npos, log.find("SECR"));
    EXPECT_EQ(std::string::npos, log.find("53454352")); // "SECR" in hex
    EXPECT_NE(std::string::npos, log.find("****"));
}

TEST_F(TransportRoom, AMessageAPassCostsOnePollAndOneSend) {
    g_roomPerPass = 1L << 20;
    const int count = 50;
    std::string want;
    for (int i = 0; i < count; i++) {
        Message *m = msgNew(16);
        msgSetNoid(m, 20);
        msgSetNumber(m, (uint16_t)i);
        msgAppend(m, "0123456789abcdef", 16);
        ASSERT_EQ(1, msgSend(m));
        want.append(reinterpret_cast<char *>(msgGetBuffer(m)), msgGetWireSize(m));
    }
    // A pass as the main loop makes it: the pump step, then the loop's
    // pending-output checks. One message moves to the transport a pass and
    // goes out on the next; a send that took every byte leaves the socket
    // known writable, so no pass checks it again.
    int passes = 0;
    while (passes < 1000 && msgOutputPending()) {
        msgSendNext();
        msgOutputPending();
        passes++;
    }
    EXPECT_EQ(count + 1, passes);
    EXPECT_EQ(passes, g_roomPolls);
    EXPECT_EQ(0, g_roomWaits);
    EXPECT_EQ(want, g_wire);
}

TEST(SocketLayerSettings, KeysAreReadOnlyWhenTheSessionHasNotSetTheServer) {
    std::string dir = scratchDir("Settings");
    osSetProfileDir(dir.c_str());
    osSetFatalExitHook(recordFatal);
    osWriteProfileString(TL_SETTINGS_SECTION, nullptr, nullptr, TL_SETTINGS_FILE);
    osWriteProfileString(TL_SETTINGS_SECTION, "Server", "world.example", TL_SETTINGS_FILE);
    tlClearServer();
    ASSERT_EQ(0, tlWinsockStart());
    EXPECT_STREQ("world.example", tlServerHost());
    EXPECT_EQ(8025, tlServerPort()); // no Port key
    tlWinsockStop();
    tlSetServer("10.1.2.3", 9001);
    ASSERT_EQ(0, tlWinsockStart());
    EXPECT_STREQ("10.1.2.3", tlServerHost());
    EXPECT_EQ(9001, tlServerPort());
    tlWinsockStop();
    // The stop wrote the session's server back.
    char value[64];
    osGetProfileString(TL_SETTINGS_SECTION, "Port", "", value, sizeof value, TL_SETTINGS_FILE);
    EXPECT_STREQ("9001", value);
    tlClearServer();
    osSetFatalExitHook(nullptr);
    osSetProfileDir(nullptr);
}

// Counts the socket calls of an idle, connected transport.
int g_polls = 0, g_otherCalls = 0;
long idleWaiting(OsSocket) { return ++g_otherCalls, 0; }
long idleRecv(OsSocket, void *, size_t) { return ++g_otherCalls, 0; }
long idleSend(OsSocket, const void *, size_t) { return ++g_otherCalls, 0; }
int idlePoll(OsSocket, int *readable, int *writable) {
    g_polls++;
    *readable = 0;
    *writable = 1;
    return 0;
}
int idleWait(OsSocket, int, uint32_t) { return ++g_otherCalls, 1; }
int idleError(void) { return 0; }
const TlSocketIo s_idleIo = {idleWaiting, idleRecv, idleSend, idlePoll, idleWait, idleError};

using TransportIdle = FakeWorld;

TEST_F(TransportIdle, AnIdlePassCostsOnePollAndNothingElse) {
    tlSetSocketIo(&s_idleIo);
    // A pass as the main loop makes it: the pump step, then the loop's
    // pending-output checks before and after its work.
    for (int pass = 0; pass < 100; pass++) {
        msgSendNext();
        EXPECT_FALSE(msgOutputPending());
        EXPECT_FALSE(msgOutputPending());
    }
    EXPECT_EQ(100, g_polls);
    EXPECT_EQ(0, g_otherCalls);
    // A send that takes less than it was given found the buffer full: the
    // next check looks again.
    const uint8_t byte = 0;
    EXPECT_EQ(0, tlSendRawFragment(&byte, 1));
    EXPECT_TRUE(tlCanSend());
    EXPECT_EQ(2, g_otherCalls); // the send and a fresh writability check
    EXPECT_TRUE(tlCanSend());
    EXPECT_EQ(2, g_otherCalls);
}

} // namespace

namespace {

// The resource connection's sends over a scripted socket and clock: a wait
// that finds room costs roomAfterMs of the clock, one that finds none before
// its time-out costs the whole time-out; a send takes at most sendTakes bytes,
// or refuses (sendError) the first refusals times (-1: every time).
struct SendScript {
    uint32_t roomAfterMs;
    long sendTakes;
    int sendError;
    int refusals;
};
const SendScript *g_script = nullptr;
uint32_t g_clock = 0;
int g_sends = 0, g_sendError = 0;
std::vector<std::string> g_sendBoxes;
uint32_t scriptClock(void) { return g_clock; }
int scriptWait(OsSocket, int, uint32_t timeoutMs) {
    if (g_script->roomAfterMs >= timeoutMs) {
        g_clock += timeoutMs;
        return 0;
    }
    g_clock += g_script->roomAfterMs;
    return 1;
}
long scriptSend(OsSocket, const void *bytes, size_t count) {
    // A send loop without an end fails here instead of hanging the test.
    if (++g_sends > 100000) return g_sendError = 10099, -1;
    if (g_script->refusals < 0 || g_sends <= g_script->refusals) return g_sendError = g_script->sendError, -1;
    size_t n = count < (size_t)g_script->sendTakes ? count : (size_t)g_script->sendTakes;
    g_wire.append(static_cast<const char *>(bytes), n);
    return (long)n;
}
int scriptError(void) { return g_sendError; }
const TlSocketIo s_scriptIo = {fakeWaiting, fakeRecv, scriptSend, fakePoll, scriptWait, scriptError};
void recordSendBox(const char *text, const char *) { g_sendBoxes.push_back(text); }

TEST(TcpSend, TheWholeSendHasOneDeadline) {
    const std::string timedOut = "TCP error - Timeout - code 10060";
    const struct {
        const char *what;
        SendScript script;
        int rc;
        const char *box; // null: none
        uint32_t clock;  // where the clock ends
    } table[] = {
        {"room reported, bytes refused for ever",
         {100, 64, OS_EWOULDBLOCK, -1},
         TCP_SEND_FAILED,
         timedOut.c_str(),
         TCP_SEND_WAIT_MS},
        {"no room", {60000, 64, 0, 0}, TCP_SEND_FAILED, timedOut.c_str(), TCP_SEND_WAIT_MS},
        // Each wait is short of the limit; together they pass it.
        {"room every 4 s, 3 bytes a send",
         {4000, 3, 0, 0},
         TCP_SEND_FAILED,
         timedOut.c_str(),
         TCP_SEND_WAIT_MS},
        {"refused three times, then taken", {10, 64, OS_EWOULDBLOCK, 3}, TCP_OK, nullptr, 40},
        {"taken in pieces", {10, 3, 0, 0}, TCP_OK, nullptr, 70},
        {"reset",
         {10, 64, 10054, -1},
         TCP_SEND_FAILED,
         "TCP error - Lumora99 서버와의 접속이 끊겼습니다. - code 10054",
         10},
    };
    osSetFatalExitHook(recordFatal);
    tlSetBoxHook(recordSendBox);
    tlSetSocketIo(&s_scriptIo);
    osSetClock(scriptClock);
    const std::string bytes = pattern(20);
    for (const auto &row : table) {
        g_script = &row.script;
        g_clock = 5000; // any start
        g_sends = g_sendError = 0;
        g_wire.clear();
        g_fatal.clear();
        g_sendBoxes.clear();
        TcpConnection *c = new TcpConnection();
        c->socket = 5;
        c->closed = 0;
        c->state = 1;
        EXPECT_EQ(row.rc, c->tcpSend(bytes.data(), (uint32_t)bytes.size())) << row.what;
        EXPECT_EQ(row.clock, g_clock - 5000) << row.what;
        if (row.rc == TCP_OK) {
            EXPECT_EQ(bytes, g_wire) << row.what;
            EXPECT_TRUE(g_sendBoxes.empty()) << row.what;
            EXPECT_TRUE(g_fatal.empty()) << row.what;
        } else {
            ASSERT_EQ(1u, g_sendBoxes.size()) << row.what;
            EXPECT_EQ(row.box, g_sendBoxes[0]) << row.what;
            EXPECT_EQ(1u, g_fatal.size()) << row.what;
        }
        delete c;
    }
    osSetClock(nullptr);
    tlSetSocketIo(nullptr);
    tlSetBoxHook(nullptr);
    osSetFatalExitHook(nullptr);
}

} // namespace

namespace {

// A world socket that fails in one way on the first pass, for the ends of a
// connection: each must run the session's end once.
enum EndFault { END_OVERSIZE, END_READ_ERROR, END_PEER_CLOSED, END_COUNT_ERROR, END_POLL_ERROR };
EndFault g_endFault;
int g_sessionEnds = 0;
void countSessionEnd(void) { g_sessionEnds++; }
long endWaiting(OsSocket) { return g_endFault == END_COUNT_ERROR ? -1 : 8; }
long endRecv(OsSocket, void *buffer, size_t count) {
    if (g_endFault == END_READ_ERROR) return -1;
    if (g_endFault == END_PEER_CLOSED) return 0;
    // A header whose length is 2 MiB.
    const uint8_t header[8] = {0, 1, 0, 2, 0, 0x20, 0, 0};
    size_t n = count < 8 ? count : 8;
    std::memcpy(buffer, header, n);
    return (long)n;
}
int endPoll(OsSocket, int *readable, int *writable) {
    *readable = 1;
    *writable = 1;
    return g_endFault == END_POLL_ERROR ? -1 : 0;
}
int endError(void) { return 10054; }
const TlSocketIo s_endIo = {endWaiting, endRecv, fakeSend, endPoll, fakeWait, endError};

TEST(TransportEnd, EachEndOfAConnectionEndsTheSessionOnce) {
    std::string dir = scratchDir("End");
    osSetProfileDir(dir.c_str());
    osSetFatalExitHook(recordFatal); // disconnects, as the shell's fatal path does
    msgClientQueuesInit();
    msgQueuesInit();
    tlSetDialogHook(connectedDialog);
    tlSetDisconnectHook(countSessionEnd);
    tlSetServer("127.0.0.1", 1);
    ASSERT_EQ(0, tlInit());
    const struct {
        EndFault fault;
        const char *what;
    } table[] = {
        {END_OVERSIZE, "length over the limit"}, {END_READ_ERROR, "read error"},
        {END_PEER_CLOSED, "peer closed"},        {END_COUNT_ERROR, "count of waiting bytes failed"},
        {END_POLL_ERROR, "poll failed"},
    };
    for (const auto &row : table) {
        g_endFault = row.fault;
        g_sessionEnds = 0;
        g_fatal.clear();
        ASSERT_EQ(0, tlConnect()) << row.what;
        tlSetSocketIo(&s_endIo);
        EXPECT_GT(0, tlPump()) << row.what;
        EXPECT_EQ(1, g_sessionEnds) << row.what;
        ASSERT_EQ(1u, g_fatal.size()) << row.what;
        EXPECT_STREQ(TL_NETWORK_ERROR, g_fatal[0].c_str()) << row.what;
        // The connection is closed: a later disconnect (shutdown's) does nothing.
        EXPECT_EQ(-2, tlPump()) << row.what;
        EXPECT_EQ(0, tlDisconnect()) << row.what;
        EXPECT_EQ(1, g_sessionEnds) << row.what;
        tlSetSocketIo(nullptr);
    }
    // A connection closed on purpose ends its session once too.
    g_sessionEnds = 0;
    ASSERT_EQ(0, tlConnect());
    tlDisconnect();
    tlDisconnect();
    EXPECT_EQ(1, g_sessionEnds);
    tlSetDisconnectHook(nullptr);
    tlSetDialogHook(nullptr);
    tlShutdown();
    tlReset();
    msgQueuesFree();
    tlClearServer();
    osSetFatalExitHook(nullptr);
    osSetProfileDir(nullptr);
}

} // namespace

namespace {

TEST(RpcTimeout, ThirtySecondsUnlessTheSettingSaysOtherwise) {
    std::string dir = scratchDir("RpcTimeout");
    osSetProfileDir(dir.c_str());
    rpcSetReplyTimeout(0);
    const struct {
        const char *setting; // null: no key
        uint32_t ms;
    } table[] = {
        {nullptr, 30000u},
        {"1", 1000u},
        {"45", 45000u},
        {"0", 30000u},
        {"-5", 30000u},
        {"soon", 30000u},
        // Far past what the timer queue holds: its longest, not a wrapped one.
        {"99999999", RPC_REPLY_TIMEOUT_MAX_S * 1000u},
    };
    for (const auto &row : table) {
        osWriteProfileString(TL_SETTINGS_SECTION, "RpcTimeout", row.setting, TL_SETTINGS_FILE);
        EXPECT_EQ(row.ms, rpcReplyTimeout()) << (row.setting ? row.setting : "no key");
    }
    // A time-out set by the program wins over the setting.
    osWriteProfileString(TL_SETTINGS_SECTION, "RpcTimeout", "7", TL_SETTINGS_FILE);
    rpcSetReplyTimeout(400);
    EXPECT_EQ(400u, rpcReplyTimeout());
    rpcSetReplyTimeout(0);
    EXPECT_EQ(7000u, rpcReplyTimeout());
    osWriteProfileString(TL_SETTINGS_SECTION, "RpcTimeout", nullptr, TL_SETTINGS_FILE);
    osSetProfileDir(nullptr);
}

} // namespace
