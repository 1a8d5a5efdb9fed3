// The session end to end against the stand-in world server serving the demo
// world, natively: the real transport, resource store, session notices and
// world start, driven by idle passes; observed from the server's record.
#include "tests/net/worldsrv_fixture.h"
#include "ui/progress.h"
#include "ui/session.h"
#include "world/class.h"
#include "world/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_progress;

class SessionWorldTest : public WorldServerTest {
protected:
    void SetUp() override {
        WorldServerTest::SetUp();
        g_progress.clear();
    }

    void wireShell() override {
        ProgressHooks *p = progressHooks();
        p->openDialog = [](int kind) {
            g_progress.push_back(kind == PROGRESS_UPDATE ? "update open" : "upgrade open");
        };
        p->closeDialog = [](int) { g_progress.push_back("close"); };
    }

    bool recorded(uint16_t number) { return !sent(10, number).empty(); }
};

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
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !fatals.empty(); }));
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("launch file to world start, full update: %lld ms\n", (long long)ms);
    ASSERT_TRUE(fatals.empty()) << fatals[0];
    EXPECT_EQ(g_progress, (std::vector<std::string>{"update open", "close"}));
    EXPECT_FALSE(std::ifstream(dir + "/launch.ini").good());
    // The class of the demo region came through the store.
    EXPECT_NE(classLoad(20), nullptr);
    stopClient();
    ASSERT_TRUE(pumpUntil([&] { return recorded(14); }, 3000));
    std::vector<RecordedFrame> first = record();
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
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !fatals.empty(); }));
    EXPECT_TRUE(fatals.empty());
    EXPECT_TRUE(g_progress.empty()); // no items: no dialog
    std::vector<RecordedFrame> second = record();
    ASSERT_GT(second.size(), before);
    EXPECT_EQ(second[before].number, 11);
    EXPECT_EQ(second[before].hex, loginHex(stored));
}

TEST_F(SessionWorldTest, KeepAliveGoesOutAfterTheServersInterval) {
    serve({"keepalive=1"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return recorded(19); }, 5000));
    EXPECT_TRUE(fatals.empty());
}

TEST_F(SessionWorldTest, LoginErrorEndsWithTheServersText) {
    serve({"loginerror=no entry"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return !fatals.empty(); }));
    EXPECT_EQ(fatals[0], "no entry");
    EXPECT_FALSE(worldStarted());
}

// A chunk claiming more bytes than it carries ends the client through the
// fatal path; the next start repairs the store and takes the update whole.
TEST_F(SessionWorldTest, BadChunkEndsCleanlyAndTheNextStartRepairs) {
    serve({"badchunk=1", "chunk=64"});
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return !fatals.empty(); }));
    EXPECT_NE(fatals[0].find("Error updating resource"), std::string::npos) << fatals[0];
    EXPECT_FALSE(worldStarted());
    stopClient();
    server.stop();
    serve({"chunk=64"});
    fatals.clear();
    startClient();
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    ASSERT_TRUE(pumpUntil([] { return worldStarted() != 0 || !fatals.empty(); }));
    EXPECT_TRUE(fatals.empty()) << fatals[0];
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
    EXPECT_EQ(fatals.back(), kLoginFailedText);
}

} // namespace
