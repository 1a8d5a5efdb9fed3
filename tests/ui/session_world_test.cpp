// The session end to end against the stand-in world server serving the demo
// world, natively: the real transport, resource store, session notices and
// world start, driven by idle passes; observed from the server's record.
#include "client/compose.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "resources/rm.h"
#include "support/file.h"
#include "support/settings.h"
#include "support/timer.h"
#include "tests/net/standin.h"
#include "ui/bridge.h"
#include "ui/progress.h"
#include "ui/requests.h"
#include "ui/session.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The shell's bridge: only the block word matters here.
namespace {
uint32_t g_block = 0;
}
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t bits) { g_block |= bits; }
void afClearBlock(uint32_t bits) { g_block &= ~bits; }
uint32_t afGetBlock(void) { return g_block; }

namespace {

std::vector<std::string> g_fatal;
std::vector<std::string> g_progress;

struct Frame {
    uint16_t noid, number;
    std::string hex;
};

class SessionWorldTest : public ::testing::Test {
protected:
    StandIn server;
    std::string dir;

    void SetUp() override {
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        g_fatal.clear();
        g_progress.clear();
        osSetProfileDir(dir.c_str());
        iniSetDirectory(dir.c_str());
        std::filesystem::create_directories(dir + "/mag");
    }

    void TearDown() override {
        stopClient();
        osSetProfileDir(nullptr);
        iniSetDirectory("");
        server.stop();
    }

    // One client start: the store, the queues, the transport and the
    // session wired as the program does it.
    void startClient() {
        ioSetPaths((dir + "/mag").c_str(), (dir + "/mag").c_str(), dir.c_str());
        osSetFatalExitHook([](const char *text, int disconnect) {
            g_fatal.push_back(text ? text : "");
            if (disconnect) tlDisconnect();
        });
        tlSetBoxHook([](const char *, const char *) {});
        clientCompose();
        sessionInstall();
        SessionHooks *s = sessionHooks();
        s->tlSetServer = [](const ServerProfile *p) { tlSetServer(p->serveraddr, p->loginport); };
        s->tlInit = tlInit;
        s->tlConnect = tlConnect;
        ProgressHooks *p = progressHooks();
        p->openDialog = [](int kind) {
            g_progress.push_back(kind == PROGRESS_UPDATE ? "update open" : "upgrade open");
        };
        p->closeDialog = [](int) { g_progress.push_back("close"); };
        ASSERT_EQ(clientInit(nullptr), 1);
        running = true;
    }

    void stopClient() {
        if (!running) return;
        running = false;
        clientShutdown();
        afEndSession();
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
        clientResetHooks();
        sessionResetHooks();
        *progressHooks() = ProgressHooks{};
        *dispatchHooks() = DispatchHooks{};
        classTableClear();
        ioResetPaths();
        osSetFatalExitHook(nullptr);
        tlSetBoxHook(nullptr);
        afLoginRegion = -1;
    }

    void serve(const std::vector<std::string> &sets) {
        server.record = dir + "/record.txt";
        std::vector<std::string> args = {"--record",   server.record,
                                         "--scenario", sourceDir() + "/tools/demoworld/scenario.py",
                                         "--set",      "chunkdelay=0"};
        for (const std::string &s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        ASSERT_TRUE(server.start("worldsrv", args));
    }

    std::string launchFile(const std::string &extra = "avatarname=tester\n") {
        std::string path = dir + "/launch.ini";
        std::ofstream(path)
            << "[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=demo\nserveraddr=127.0.0.1\n"
            << "loginport=" << server.port << "\nrpcport=1\nacctname=demo\nonetimepass=once\n"
            << extra;
        return path;
    }

    // Idle passes until done() or the time is up; each pass waits a little
    // on the socket, as the shell's loop does.
    bool pumpUntil(const std::function<bool()> &done, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            msgPump();
            if (done()) return true;
            OsSocket s = tlSocketHandle();
            if (s != OS_INVALID_SOCKET) osSocketWait(s, 0, 5);
        }
        return done();
    }

    std::vector<Frame> record() {
        std::vector<Frame> out;
        std::istringstream in(readWholeFile(server.record));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Frame f{};
            fields >> f.noid >> f.number >> f.hex;
            out.push_back(f);
        }
        return out;
    }

    bool recorded(uint16_t number) {
        for (const Frame &f : record())
            if (f.noid == 10 && f.number == number) return true;
        return false;
    }

    bool running = false;
};

std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string loginHex(uint32_t version) {
    std::string p(288, '\0');
    p.replace(0, 4, "demo");
    p.replace(256, 4, "once");
    const unsigned char tail[] = {(unsigned char)(version >> 24),
                                  (unsigned char)(version >> 16),
                                  (unsigned char)(version >> 8),
                                  (unsigned char)version,
                                  0,
                                  0,
                                  0,
                                  2,
                                  0,
                                  116,
                                  0x07,
                                  0xDC,
                                  0,
                                  2};
    p.replace(272, sizeof tail, reinterpret_cast<const char *>(tail), sizeof tail);
    return hexOf(p);
}

// Logs in, takes the update into the store, starts the world; a second
// start reports the new store version and gets no update; the session end
// is the last frame of each run.
TEST_F(SessionWorldTest, LoginUpdateWorldStartAndAnUpToDateSecondStart) {
    serve({"chunk=40"});
    startClient();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !g_fatal.empty(); }));
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("launch file to world start, full update: %lld ms\n", (long long)ms);
    ASSERT_TRUE(g_fatal.empty()) << g_fatal[0];
    EXPECT_EQ(g_progress, (std::vector<std::string>{"update open", "close"}));
    EXPECT_FALSE(std::ifstream(dir + "/launch.ini").good());
    // The class of the demo region came through the store.
    EXPECT_NE(classLoad(20), nullptr);
    stopClient();
    ASSERT_TRUE(pumpUntil([&] { return recorded(14); }, 3000));
    std::vector<Frame> first = record();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].number, 11);
    EXPECT_EQ(first[0].hex, loginHex(0));
    EXPECT_EQ(first[1].number, 13);
    EXPECT_EQ(first[1].hex.substr(0, 12), hexOf("tester"));
    EXPECT_EQ(first.back().number, 14);
    EXPECT_EQ(first.back().hex, "00");

    size_t before = first.size();
    g_progress.clear();
    startClient();
    // The store reports the newest version it took (the demo world's
    // versions rise from 2).
    uint32_t stored = clientDbVersion;
    EXPECT_GT(stored, 2u);
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !g_fatal.empty(); }));
    EXPECT_TRUE(g_fatal.empty());
    EXPECT_TRUE(g_progress.empty()); // no items: no dialog
    std::vector<Frame> second = record();
    ASSERT_GT(second.size(), before);
    EXPECT_EQ(second[before].number, 11);
    EXPECT_EQ(second[before].hex, loginHex(stored));
}

TEST_F(SessionWorldTest, KeepAliveGoesOutAfterTheServersInterval) {
    serve({"keepalive=1"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return recorded(19); }, 5000));
    EXPECT_TRUE(g_fatal.empty());
}

TEST_F(SessionWorldTest, LoginErrorEndsWithTheServersText) {
    serve({"loginerror=no entry"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return !g_fatal.empty(); }));
    EXPECT_EQ(g_fatal[0], "no entry");
    EXPECT_FALSE(worldStarted());
}

// A chunk claiming more bytes than it carries ends the client through the
// fatal path; the next start repairs the store and takes the update whole.
TEST_F(SessionWorldTest, BadChunkEndsCleanlyAndTheNextStartRepairs) {
    serve({"badchunk=1", "chunk=64"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return !g_fatal.empty(); }));
    EXPECT_NE(g_fatal[0].find("Error updating resource"), std::string::npos) << g_fatal[0];
    EXPECT_FALSE(worldStarted());
    stopClient();
    server.stop();
    serve({"chunk=64"});
    g_fatal.clear();
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !g_fatal.empty(); }));
    EXPECT_TRUE(g_fatal.empty()) << g_fatal[0];
    EXPECT_NE(classLoad(21), nullptr);
}

TEST_F(SessionWorldTest, UnreachableServerTakesTheFailurePath) {
    serve({});
    int port = server.port;
    server.stop();
    startClient();
    std::string path = dir + "/launch.ini";
    std::ofstream(path)
        << "[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=demo\nserveraddr=127.0.0.1\n"
        << "loginport=" << port << "\nrpcport=1\nonetimepass=once\n";
    EXPECT_EQ(afRunLoginStep(path.c_str()), -1);
    EXPECT_EQ(g_fatal.back(), kLoginFailedText);
}

} // namespace
