// The world-server transport against the stand-in world server on 127.0.0.1.
#include "net/socklayer.h"
#include "net/transport.h"
#include "support/settings.h"
#include "support/trace.h"
#include "tests/net/login_request.h"
#include "tests/net/standin.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the client transport over real sockets and checks what reaches the incoming queue, the
// hooks, the log and the settings file. The fixture clears the two lists here, points the profile
// at a scratch directory and installs hooks and queues, then undoes this after the test. A test
// usually calls connectTo with server options, then runs passes with pumpUntil and drains the
// queue with takeIncoming; one test reads its frame by hand with tlDoRcv instead. The lists are
// global because the hooks are plain functions with no context argument.
std::vector<std::string> g_fatal;
std::vector<std::string> g_boxes;

void recordFatal(const char *text, int disconnect) {
    g_fatal.push_back(text ? text : "");
    // As the shell's fatal path does: the session ends here.
    if (disconnect) tlDisconnect();
}

void recordBox(const char *text, const char *caption) {
    g_boxes.push_back(std::string(caption) + "|" + text);
}

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after
// 256 bytes, so a piece shifted by anything but a multiple of 256 fails the comparison.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 7 + 3) & 0xFF);
    return s;
}

struct Received {
    uint16_t noid, number;
    std::string payload;
};

class TransportTest : public ::testing::Test {
protected:
    StandIn server;
    std::string dir;

    void SetUp() override {
        g_fatal.clear();
        g_boxes.clear();
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        osSetProfileDir(dir.c_str());
        iniSetDirectory(dir.c_str());
        osSetFatalExitHook(recordFatal);
        tlSetBoxHook(recordBox);
        msgClientQueuesInit();
        msgQueuesInit();
        tlInstall();
    }

    // Runs after a failed assertion too, so it puts back the process-wide state: queues, hooks,
    // trace switches and profile directory. The session ends before the queues are freed, and the
    // server stops last.
    void TearDown() override {
        tlDisconnect();
        tlShutdown();
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
        tlSetBoxHook(nullptr);
        osSetFatalExitHook(nullptr);
        traceSetDebugSwitch(0);
        traceClearBits(TRACE_WIRE);
        osSetProfileDir(nullptr);
        server.stop();
    }

    void connectTo(const std::vector<std::string> &args) {
        // The server goes first because its port is known only once it has started.
        ASSERT_TRUE(server.startWorld(dir + "/record.txt", args));
        tlSetServer("127.0.0.1", (uint32_t)server.port);
        ASSERT_EQ(0, tlInit());
        ASSERT_EQ(0, tlConnect());
    }

    // Runs idle passes until done() or the time is up (each pass waits a
    // little for the socket, so the loop never spins).
    bool pumpUntil(const std::function<bool()> &done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int pass = 0; pass < 200000 && std::chrono::steady_clock::now() < end; pass++) {
            msgSendNext();
            if (done()) return true;
            // Fetched anew in each pass, because a pass can reach the fatal hook, which may
            // disconnect and leave no socket to wait on.
            OsSocket s = tlSocketHandle();
            if (s != OS_INVALID_SOCKET) osSocketWait(s, 0, 2);
        }
        return done();
    }

    std::vector<Received> takeIncoming() {
        std::vector<Received> out;
        while (Message *m = msgQueuePop(msgIncoming)) {
            Received r{msgGetNoid(m), msgGetNumber(m), std::string(msgGetLength(m), '\0')};
            // An empty payload has no bytes to copy, so the read is skipped and the message still
            // counts as received.
            if (!r.payload.empty()) msgRead(m, 0, msgGetLength(m), &r.payload[0]);
            out.push_back(r);
            msgDispose(m);
        }
        return out;
    }

    static size_t incomingCount() { return msgQueueCount(msgIncoming); }
};

TEST_F(TransportTest, FramesCutAtAwkwardPlacesArriveWholeAndInOrder) {
    connectTo({"--scenario", sourceDir() + "/tests/net/scenarios/split.py"});
    // Waiting for at least five and then asserting exactly five also catches a surplus frame that
    // is already queued.
    ASSERT_TRUE(pumpUntil([] { return incomingCount() >= 5; }));
    std::vector<Received> got = takeIncoming();
    ASSERT_EQ(5u, got.size());
    std::string range200;
    // Bytes 0 to 199 include zero and values above 127, so a step that treated the payload as text
    // would show up.
    for (int i = 0; i < 200; i++) range200 += (char)i;
    const Received want[] = {
        {10, 1, "abc"}, {10, 2, ""}, {0, 3, range200}, {5, 4, std::string(1000, 'x')}, {7, 5, ""},
    };
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(want[i].noid, got[i].noid) << i;
        EXPECT_EQ(want[i].number, got[i].number) << i;
        EXPECT_EQ(want[i].payload, got[i].payload) << i;
    }
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(TransportTest, LargePayloadTakesTwoReadsOfAtMost32767Bytes) {
    connectTo({"--scenario", sourceDir() + "/tests/net/scenarios/frames.py", "--set", "send=big"});
    OsSocket s = tlSocketHandle();
    // Wait, without a pass, until the whole frame is waiting.
    for (int i = 0; i < 500 && osSocketBytesWaiting(s) < 40008; i++) osSocketWait(s, 0, 10);
    ASSERT_EQ(40008, osSocketBytesWaiting(s));
    uint8_t *frame = nullptr;
    // Header first (the count is capped at 32767), then 32767 and 7233.
    EXPECT_EQ(32767, tlBytesReady());
    EXPECT_EQ(0, tlDoRcv(tlBytesReady(), &frame));
    EXPECT_EQ(0, tlDoRcv(tlBytesReady(), &frame));
    EXPECT_EQ(nullptr, frame);
    // 40008 - 8 - 32767 = 7233 is below the cap, so the third read completes the frame and returns
    // its whole length, header included.
    EXPECT_EQ(7233, tlBytesReady());
    ASSERT_EQ(40008, tlDoRcv(tlBytesReady(), &frame));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(pattern(40000), std::string(reinterpret_cast<char *>(frame) + 8, 40000));
    // No pass has run in this test, so the finished frame is handed over by hand to become a
    // message in the incoming queue.
    blockSplitMessages(frame, 40008);
    std::vector<Received> got = takeIncoming();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(40, got[0].number);
}

TEST_F(TransportTest, OversizeLengthEndsInTheFatalPathWithoutAllocating) {
    connectTo({"--scenario", sourceDir() + "/tests/net/scenarios/frames.py", "--set", "send=oversize"});
    ASSERT_TRUE(pumpUntil([] { return !g_fatal.empty(); }));
    EXPECT_EQ(std::string(TL_NETWORK_ERROR), g_fatal[0]);
    EXPECT_EQ(0u, incomingCount());
    // The session must be over by now: the pump answers -2 and the socket handle is gone.
    EXPECT_EQ(-2, tlPump());
    EXPECT_EQ(OS_INVALID_SOCKET, tlSocketHandle());
}

TEST_F(TransportTest, ServerClosingMidFrameEndsTheSessionCleanly) {
    connectTo({"--scenario", sourceDir() + "/tests/net/scenarios/frames.py", "--set", "send=cut", "--set",
               "close_at=50"});
    ASSERT_TRUE(pumpUntil([] { return !g_fatal.empty(); }));
    EXPECT_EQ(std::string(TL_NETWORK_ERROR), g_fatal[0]);
    ASSERT_EQ(1u, g_boxes.size());
    // recordBox joins caption and text with a bar. 10054 is the Winsock code for a connection
    // reset by the peer.
    EXPECT_EQ("A Connection Error Has Occurred|TCP error - Lumora99 서버와의 접속이 끊겼습니다. - code 10054",
              g_boxes[0]);
    // The part of the frame that did arrive must not surface as a message.
    EXPECT_EQ(0u, incomingCount());
    EXPECT_EQ(-2, tlPump());
}

TEST_F(TransportTest, SendsLargerThanTheSocketBuffersCompleteAcrossPasses) {
    // The server reads nothing for a while, so the buffers fill and sends
    // must go on over later passes.
    connectTo({"--set", "stall=1.5"});
    // 120 frames of 60000 bytes make 7,200,000 payload bytes. The total must exceed what the
    // socket buffers on both sides hold, or the blocked check below fails.
    const int count = 120;
    const size_t size = 60000;
    for (int i = 0; i < count; i++) {
        Message *m = msgNew((uint32_t)size);
        ASSERT_NE(nullptr, m);
        msgSetNoid(m, (uint16_t)(100 + i));
        msgSetNumber(m, 7);
        std::string payload = pattern(size);
        // The payloads would otherwise be identical; the index in the first byte, 0 to 119, tells
        // them apart and exposes swapped frames.
        payload[0] = (char)i;
        msgAppend(m, payload.data(), (uint32_t)size);
        ASSERT_EQ(1, msgSend(m));
    }
    bool blocked = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The condition doubles as a probe: it runs after each pass and remembers whether the
            // socket ever refused more data.
            if (!tlCanSend()) blocked = true;
            return !msgOutputPending();
        },
        30000));
    EXPECT_TRUE(blocked) << "the socket never filled: the test proves nothing";
    // Every frame arrived whole, in order.
    std::string want;
    for (int i = 0; i < count; i++) {
        std::string payload = pattern(size);
        payload[0] = (char)i;
        // A record line is noid, number and payload in hex; the first one begins "100 7 000a11".
        want += std::to_string(100 + i) + " 7 " + hexOf(payload) + "\n";
    }
    std::string got;
    // An empty output queue only means the bytes have left the client. The server may still be
    // reading and writing, so the record is read again until it is long enough or the tries run
    // out.
    for (int tries = 0; tries < 100 && got.size() < want.size(); tries++) {
        osSocketWait(tlSocketHandle(), 0, 50);
        got = readWholeFile(server.record);
    }
    // A plain truth check, since printing a mismatch would dump two strings of over 14 million
    // characters.
    EXPECT_TRUE(got == want) << "record has " << got.size() << " bytes, want " << want.size();
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(TransportTest, LoginDumpMasksTheOneTimePass) {
    connectTo({"--set", "silent=1"});
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_WIRE);
    std::string payload;
    ASSERT_EQ(1, msgSend(newLoginRequest(&payload)));
    ASSERT_TRUE(pumpUntil([] { return !msgOutputPending(); }));
    traceSetDebugSwitch(0);
    std::string log = readWholeFile(dir + "/dump.log");
    // This must be an assertion: readWholeFile gives an empty string for a missing log, and the
    // checks below that the secret is absent would then pass without proving anything.
    ASSERT_NE(std::string::npos, log.find("Lumet Raw fragment out (296 bytes):"));
    EXPECT_NE(std::string::npos, log.find("test")); // the log groups characters by four
    EXPECT_EQ(std::string::npos, log.find("SECR"));
    EXPECT_EQ(std::string::npos, log.find("53454352")); // "SECR" in hex
    EXPECT_NE(std::string::npos, log.find("****"));
    // The bytes on the wire are the real ones.
    ASSERT_TRUE(pumpUntil([&] { return readWholeFile(server.record).size() > 0; }));
    EXPECT_EQ("10 11 " + hexOf(payload) + "\n", readWholeFile(server.record));
}

TEST_F(TransportTest, ShutdownWritesTheServerSettings) {
    connectTo({});
    tlDisconnect();
    EXPECT_EQ(-2, tlPump());
    tlShutdown();
    char value[64];
    // The empty default makes a missing entry fail the comparison. The expected values are those
    // connectTo gave to tlSetServer.
    osGetProfileString(TL_SETTINGS_SECTION, "Port", "", value, sizeof value, TL_SETTINGS_FILE);
    EXPECT_EQ(std::to_string(server.port), value);
    osGetProfileString(TL_SETTINGS_SECTION, "Server", "", value, sizeof value, TL_SETTINGS_FILE);
    EXPECT_STREQ("127.0.0.1", value);
}

TEST_F(TransportTest, RefusedConnectionReportsAndTakesTheFatalPath) {
    // A port nobody listens on: start a server, note its port, stop it.
    ASSERT_TRUE(server.start("worldsrv", {}));
    int port = server.port;
    // stop waits for the child to exit, so its listening socket is closed before tlConnect tries
    // the port.
    server.stop();
    tlSetServer("127.0.0.1", (uint32_t)port);
    ASSERT_EQ(0, tlInit());
    // connectTo cannot be used here because it asserts that connecting succeeds. 10061 in the text
    // below is Winsock's connection refused.
    EXPECT_EQ(-2, tlConnect());
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("A Connection Error Has Occurred|TCP error - Lumora99 서버가 정지되었습니다. - code 10061",
              g_boxes[0]);
    ASSERT_EQ(1u, g_fatal.size());
    EXPECT_EQ(-2, tlPump());
}

} // namespace
