// The resource-server connection and RPC client against the stand-in
// resource server on 127.0.0.1.
#include "net/rpc.h"
#include "net/socklayer.h"
#include "support/timer.h"
#include "tests/net/standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The hooks take no context argument, so what they record goes into globals. SetUp clears both
// lists, and tests that loop over several cases clear them again before each case, because the
// checks count entries from zero.
std::vector<std::string> g_fatal;
std::vector<std::string> g_boxes;
RpcFetch *g_fetch = nullptr; // what the fatal path closes, as the session's end does

// Safe to call with a null text, which is recorded as an empty string. g_fetch must be null or
// point at a live RpcFetch whenever this can run; with null the report is only recorded.
void recordFatal(const char *text, int disconnect) {
    g_fatal.push_back(text ? text : "");
    // The real fatal path ends the session, which stops the fetcher and
    // closes its connection, while the failing read may be on the stack.
    if (disconnect && g_fetch) g_fetch->close();
}

// Caption and text are joined with a bar, so one string comparison checks both, for example "RPC
// ERROR|RPC Error code: 6...".
void recordBox(const char *text, const char *caption) {
    g_boxes.push_back(std::string(caption) + "|" + text);
}

// Byte i is (i * 13 + 5) mod 256: 5, 18, 31, and at i = 20 it wraps, 265 giving 9. As 13 is odd
// the sequence repeats only after 256 bytes, so a piece that is lost, doubled or shifted by
// another distance shows up in a comparison. A shorter pattern is a prefix of a longer one.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 13 + 5) & 0xFF);
    return s;
}

// The status starts at -1, so a callback that never ran cannot pass for status 0 or 1.
struct Result {
    bool done = false;
    int status = -1;
};

void fetchDone(void *context, RpcFetch *, int status) {
    Result *r = static_cast<Result *>(context);
    r->done = true;
    r->status = status;
}

struct Reply {
    bool done = false;
    int status = -1;
    std::string bytes;
};

// Copies the bytes out during the callback, so a test can hand the same buffer to its next call
// and still check the earlier answer.
void replyDone(void *context, RpcClient *, int status, uint8_t *buffer, uint32_t length) {
    Reply *r = static_cast<Reply *>(context);
    r->done = true;
    r->status = status;
    r->bytes.assign(reinterpret_cast<char *>(buffer), length);
}

// Reads four bytes, highest first: 00 00 23 8C gives 9100. The caller makes sure that s holds at
// least at + 4 bytes. The unsigned pointer keeps bytes of 0x80 and above from being sign-extended.
uint32_t big32(const std::string &s, size_t at) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

class RpcTest : public ::testing::Test {
protected:
    StandIn server;
    std::string dir;

    void SetUp() override {
        g_fatal.clear();
        g_boxes.clear();
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        rpcClientSetUp(dir, recordFatal, recordBox);
        // Much larger than the other files, and left out of the fault settings, so it also serves
        // as the healthy fetch after a failed one. The temporary stream closes at the end of the
        // statement, so the file is complete before a test starts the server.
        std::ofstream(dir + "/a.img", std::ios::binary) << pattern(100000);
        for (const char *n : {"b.img", "c.img", "d.img", "e.img", "f.img", "g.img", "h.img"})
            std::ofstream(dir + "/" + n, std::ios::binary) << pattern(9000);
    }

    void TearDown() override {
        // A failed ASSERT leaves a test early, past its own reset of g_fetch, and the RpcFetch on
        // its stack is gone by now. Clearing the pointer first keeps a late fatal report from
        // closing a dead object.
        g_fetch = nullptr;
        rpcClientTearDown();
        server.stop();
    }

    void startServer(const std::vector<std::string> &knobs) {
        ASSERT_TRUE(server.startResources(dir, dir + "/requests.log", knobs));
    }

    // Delivers socket notifications and due timers until done() or the time
    // is up.
    static bool runUntil(const std::function<bool()> &done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The deadline is the usual end; the pass limit also stops the loop if polls keep
        // returning at once.
        for (int pass = 0; pass < 100000 && std::chrono::steady_clock::now() < end && !done(); pass++) {
            osNetPollNotifications(10);
            timerRunDue();
        }
        // Asked once more after the loop, so a condition met on the last pass still counts. False
        // means that the time ran out.
        return done();
    }

    // Runs one fetch to its end and returns the callback's status. It gives -1 when start refuses
    // and -2 when no callback came within ms, which keeps a hung fetch apart from one that failed
    // by itself.
    int fetch(RpcFetch &f, const char *name, int ms = 5000) {
        Result r;
        if (f.start("127.0.0.1", (uint16_t)server.port, name, &r, fetchDone) != 0) return -1;
        if (!runUntil([&] { return r.done; }, ms)) return -2;
        return r.status;
    }
};

TEST_F(RpcTest, PingAndLoginPort) {
    startServer({"loginport=9100", "ping_error=7"});
    RpcClient client;
    uint8_t reply[8];
    Reply ping, port;
    // The ping answer is one 32-bit number, hence 4 bytes; the login port answer is two, an error
    // code and then the port, hence 8.
    ASSERT_EQ(0, client.rpcCall("127.0.0.1", (uint16_t)server.port, RPC_OP_PING, nullptr, 0, reply, 4, &ping,
                                replyDone));
    ASSERT_TRUE(runUntil([&] { return ping.done; }));
    EXPECT_EQ(0, ping.status);
    EXPECT_EQ(7u, big32(ping.bytes, 0));
    // The same connection carries the next call.
    ASSERT_EQ(0, client.rpcCall("127.0.0.1", (uint16_t)server.port, RPC_OP_LOGIN_PORT, nullptr, 0, reply, 8,
                                &port, replyDone));
    ASSERT_TRUE(runUntil([&] { return port.done; }));
    EXPECT_EQ(0, port.status);
    EXPECT_EQ(0u, big32(port.bytes, 0));
    EXPECT_EQ(9100u, big32(port.bytes, 4));
    client.rpcClose();
    EXPECT_EQ("0.", readWholeFile(server.record).substr(0, 2));
}

TEST_F(RpcTest, FetchReadsHeaderAndDataInPieces) {
    startServer({});
    RpcFetch f;
    ASSERT_EQ(RPC_FETCH_OK, fetch(f, "a.img"));
    EXPECT_EQ(0u, f.header.error_code);
    EXPECT_EQ(2u, f.header.version);
    ASSERT_EQ(100000u, f.header.size);
    EXPECT_EQ(pattern(100000), std::string(reinterpret_cast<char *>(f.data), 100000));
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(RpcTest, EachFaultGivesItsStatusAndTheNextCallWorks) {
    // Each fault is tied to one file name, so a.img stays unaffected. nope.img needs no setting:
    // SetUp writes no such file.
    startServer({"split=b.img", "trickle=c.img", "trickle_size=700", "error=d.img", "wrongname=e.img",
                 "oversize=f.img", "cut=g.img", "silent=h.img"});
    // Must stay well below the 5000 ms that fetch waits, or h.img would end with -2 and not with
    // RPC_FETCH_FAILED.
    rpcSetReplyTimeout(400);
    const struct {
        const char *name;
        int status;
        bool fatal; // a socket failure: reported, the session ends
    } table[] = {
        {"b.img", RPC_FETCH_OK, false},           // header in 40 + 36 bytes
        {"c.img", RPC_FETCH_OK, false},           // data trickled
        {"d.img", RPC_FETCH_SERVER_ERROR, false}, // error code 3, no data
        {"nope.img", RPC_FETCH_SERVER_ERROR, false},
        {"e.img", RPC_FETCH_FAILED, false}, // names another resource
        {"f.img", RPC_FETCH_FAILED, false}, // size over the limit
        {"g.img", RPC_FETCH_FAILED, true},  // closed before all data
        {"h.img", RPC_FETCH_FAILED, false}, // never answered
    };
    for (const auto &row : table) {
        g_fatal.clear();
        g_boxes.clear();
        RpcFetch f;
        // Set before the fetch, so that the fatal report for g.img closes this very object while
        // its read is failing.
        g_fetch = &f;
        EXPECT_EQ(row.status, fetch(f, row.name)) << row.name;
        if (row.status == RPC_FETCH_OK) {
            EXPECT_EQ(pattern(9000), std::string((char *)f.data, f.header.size));
        }
        if (row.status == RPC_FETCH_SERVER_ERROR) {
            EXPECT_NE(0u, f.header.error_code) << row.name;
        }
        // Checked before the second fetch, so a report can only belong to the fault in this row.
        EXPECT_EQ(row.fatal, !g_fatal.empty()) << row.name;
        if (row.fatal) {
            ASSERT_EQ(1u, g_boxes.size());
            EXPECT_EQ("A Connection Error Has Occurred|TCP error - Lumora99 서버와의 접속이 끊겼습니다. - "
                      "code 10054",
                      g_boxes[0]);
        }
        // The same client goes on working.
        EXPECT_EQ(RPC_FETCH_OK, fetch(f, "a.img")) << "after " << row.name;
        // Cleared while f is still alive; f goes out of scope at the end of the pass.
        g_fetch = nullptr;
        f.close();
        // The socket table has a single entry, so a connection left open here would make the next
        // row's fetch fail to open.
        EXPECT_EQ(nullptr, tcpOpenConnection());
    }
}

TEST_F(RpcTest, StatesAndTheOneEntrySocketTable) {
    // No request is answered, which holds the call pending while the test feeds in notifications
    // by hand.
    startServer({"silent=*"});
    RpcClient client;
    uint8_t reply[4];
    Reply r;
    ASSERT_EQ(0, client.rpcCall("127.0.0.1", (uint16_t)server.port, RPC_OP_PING, nullptr, 0, reply, 4, &r,
                                replyDone));
    EXPECT_EQ(RPC_PENDING, client.state);
    // Reading more is refused with 3 while a call is pending.
    EXPECT_EQ(3, client.rpcReadMore(reply, 4, &r, replyDone));
    TcpConnection *second = new TcpConnection();
    EXPECT_EQ(TCP_TABLE_FULL, second->openTCP("127.0.0.1", (uint16_t)server.port));
    // Deleting the connection that was turned away must leave the table entry alone: the next step
    // still takes the first connection's socket from it.
    delete second;
    // A notification other than read or close reads nothing.
    tcpSocketEvent(tcpOpenConnection()->socket, OS_NOTIFY_CONNECT);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("Read complete errro|Didn't get FD_READ", g_boxes[0]);
    // The stray notification left the connection as it was, so the pending call can still be
    // failed by the next one.
    EXPECT_EQ(2, client.connection->state);
    // A read notification carrying an error fails the call.
    tcpSocketEvent(tcpOpenConnection()->socket, OS_NOTIFY_READ | (10054u << 16));
    // No polling is needed: the event runs the callback before it returns. The error code sits in
    // the upper 16 bits of the notification, as in a WinSock lParam.
    EXPECT_TRUE(r.done);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(RPC_CLOSED, client.state);
    EXPECT_EQ(nullptr, tcpOpenConnection());
    EXPECT_EQ(1u, g_fatal.size());
}

TEST_F(RpcTest, RefusedConnectionGivesOneAfterTheReport) {
    // Started only to obtain a port number that has no listener once the server stops. The port is
    // copied before the stop.
    ASSERT_TRUE(server.start("ressrv", {}));
    int port = server.port;
    server.stop();
    RpcClient client;
    uint8_t reply[4];
    Reply r;
    // The refusal comes back from the call itself, so box and fatal report are checked without
    // running the loop.
    EXPECT_EQ(1,
              client.rpcCall("127.0.0.1", (uint16_t)port, RPC_OP_PING, nullptr, 0, reply, 4, &r, replyDone));
    EXPECT_EQ(TCP_OPEN_FAILED, client.lastError);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("A Connection Error Has Occurred|TCP error - Lumora99 서버가 정지되었습니다. - code 10061",
              g_boxes[0]);
    EXPECT_EQ(1u, g_fatal.size());
}

TEST_F(RpcTest, DiagnosticCallsShowTheirAnswers) {
    // Sizes run from 1000 for test0.res to 10000 for test9.res, the last size that the box
    // reports.
    for (int i = 0; i < 10; i++)
        std::ofstream(dir + "/test" + std::to_string(i) + ".res", std::ios::binary)
            << pattern(1000 * (i + 1));
    startServer({"ping_error=7", "loginport=9100"});
    rpcSetServer("127.0.0.1", (uint32_t)server.port);
    ASSERT_EQ(0, rpcPing());
    // Each diagnostic call waits for its box before the next starts, which also fixes the order of
    // g_boxes.
    ASSERT_TRUE(runUntil([] { return g_boxes.size() == 1; }));
    ASSERT_EQ(0, rpcGetLoginPort());
    ASSERT_TRUE(runUntil([] { return g_boxes.size() == 2; }));
    ASSERT_EQ(0, rpcTestFetch(1));
    ASSERT_TRUE(runUntil([] { return g_boxes.size() == 3; }));
    // The first code is the call's own result, the second is what the server sent, here the 7 from
    // ping_error.
    EXPECT_EQ("Ping reply received|Error Code: 0\r\nServer Error Code: 7\r", g_boxes[0]);
    EXPECT_EQ(
        "Get Login Port reply received|Error Code: 0\r\nServer error code: 0\r\nServer login port: 9100\r\n",
        g_boxes[1]);
    EXPECT_EQ("Freeing resource data|How many: 10\r\nlast resource size: 10000\r\n", g_boxes[2]);
    // One request named all ten.
    std::string log = readWholeFile(server.record);
    EXPECT_NE(std::string::npos, log.find(" 48 test0.res test1.res test2.res test3.res test4.res test5.res "
                                          "test6.res test7.res test8.res test9.res\n"));
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(RpcTest, ReplyTimeOutComesFromTheSetting) {
    startServer({"silent=h.img"});
    osWriteProfileString(TL_SETTINGS_SECTION, "RpcTimeout", "1", TL_SETTINGS_FILE);
    RpcFetch f;
    auto start = std::chrono::steady_clock::now();
    // Well short of the 30 s default.
    EXPECT_EQ(RPC_FETCH_FAILED, fetch(f, "h.img", 5000));
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The lower bound shows that the fetch really waited for about the one second set above. The
    // upper bound lies in fetch, which would have returned -2 after 5000 ms.
    EXPECT_LE(900, waited.count());
    EXPECT_EQ(RPC_CLOSED, f.client.state);
    EXPECT_TRUE(g_fatal.empty());
    EXPECT_EQ(RPC_FETCH_OK, fetch(f, "a.img"));
}

TEST_F(RpcTest, TestFetchFailsOnAReplyThatNamesNothingAskedFor) {
    for (int i = 0; i < 10; i++)
        std::ofstream(dir + "/test" + std::to_string(i) + ".res", std::ios::binary)
            << pattern(1000 * (i + 1));
    std::ofstream(dir + "/Head.Sock.img", std::ios::binary) << pattern(500);
    // With many = 1 the ten test files are fetched and index 3 is misnamed, so the box shows 3 and
    // 1000 * (3 + 1) = 4000 bytes. With many = 0 Head.Sock.img alone is fetched: index 0, 500
    // bytes.
    startServer({"wrongname=test3.res,Head.Sock.img"});
    rpcSetServer("127.0.0.1", (uint32_t)server.port);
    const struct {
        int many;
        const char *box;
    } table[] = {
        // Three replies read, the fourth names "wrong-name".
        {1, "RPC ERROR|RPC Error code: 6\r\nWhich one: 3\r\nsize: 4000\r\naddr: 0x0\r\n"},
        {0, "RPC ERROR|RPC Error code: 6\r\nWhich one: 0\r\nsize: 500\r\naddr: 0x0\r\n"},
    };
    for (const auto &row : table) {
        g_boxes.clear();
        ASSERT_EQ(0, rpcTestFetch(row.many));
        ASSERT_TRUE(runUntil([] { return !g_boxes.empty(); })) << row.many;
        EXPECT_EQ(row.box, g_boxes[0]);
        // Nothing more is read from the failed connection.
        runUntil([] { return g_boxes.size() > 1; }, 200);
        // The wait before this normally runs its full 200 ms, as its condition is a second box
        // that must not come.
        EXPECT_EQ(1u, g_boxes.size());
        EXPECT_EQ(nullptr, tcpOpenConnection());
    }
    // The next call works.
    g_boxes.clear();
    ASSERT_EQ(0, rpcPing());
    ASSERT_TRUE(runUntil([] { return !g_boxes.empty(); }));
    // This server was started without ping_error, so its code is 0.
    EXPECT_EQ("Ping reply received|Error Code: 0\r\nServer Error Code: 0\r", g_boxes[0]);
    EXPECT_TRUE(g_fatal.empty());
}

} // namespace
