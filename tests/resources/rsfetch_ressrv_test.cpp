// The image fetcher over the real resource-server client against the
// stand-in resource server: the demo world's image fetched, converted by the
// image type handlers and stored; each of the server's fault knobs ending in
// the right state, with the fetch of another image working afterwards.
#include "tests/net/standin.h"

#include "net/rpc.h"
#include "net/socklayer.h"
#include "os/os.h"
#include "resources/image.h"
#include "resources/rsglue.h"
#include "tests/resources/rs_queue.h"
#include "support/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_fatal;

void recordFatal(const char *text, int) { g_fatal.push_back(text ? text : ""); }
void ignoreBox(const char *, const char *) {}

class RessrvFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fatal.clear();
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        images = dir + "/images";
        std::string cmd = "python3 " + sourceDir() + "/tools/demoworld/extimages.py " + images;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        rpcClientSetUp(dir, recordFatal, ignoreBox);
        rpcSetReplyTimeout(1500);
        rsSetStoreDirectory((dir + "/wsres").c_str());
        rsWireNeighbours();
        rsSetFetchTimeouts(60000, 200);
        rsInit();
    }
    void TearDown() override {
        rsShutdown();
        *rsRpcOps() = RsRpcOps{};
        *rsTypeOps() = RsTypeOps{};
        rsSetFetchTimeouts(60000, 2000);
        rsSetStoreDirectory(nullptr);
        rpcClientTearDown();
        server.stop();
    }
    void startServer(const std::vector<std::string> &knobs) {
        ASSERT_TRUE(server.startResources(images, dir + "/requests.log", knobs));
        rsOpenFetcher("Demo World", "127.0.0.1", (uint16_t)server.port);
    }
    // Runs idle passes (fetcher steps, socket notifications, timers) until
    // done() or the time is up.
    static bool runUntil(const std::function<bool()> &done, int ms = 8000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !done()) {
            rsPoll();
            osNetPollNotifications(10);
            timerRunDue();
        }
        return done();
    }
    // The answer of the store for a name once the queue has settled.
    int fetch(const std::string &name) {
        rsRequestFetch(name.c_str(), "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
        runUntil([&] {
            std::vector<std::string> q = rsQueuedNames();
            return std::find(q.begin(), q.end(), name) == q.end();
        });
        RStoreRecord *r = nullptr;
        int answer = rsGetEntry(&r, name.c_str(), "Demo World", 1);
        if (answer == RS_OK) rsReleaseEntry(r);
        return answer;
    }
    StandIn server;
    std::string dir, images;
};

TEST_F(RessrvFetchTest, DemoImageIsFetchedConvertedAndStored) {
    startServer({"split=*", "trickle=*", "trickle_size=700"});
    ASSERT_EQ(fetch("DemoLamp.img"), RS_OK);
    RStoreRecord *r = nullptr;
    ASSERT_EQ(rsGetEntry(&r, "DemoLamp.img", "Demo World", 1), RS_OK);
    const ImageInfo *info = static_cast<const ImageInfo *>(rsEntryData(r));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->celCount, 1u);
    rsReleaseEntry(r);
    EXPECT_TRUE(g_fatal.empty());
    // Next start: from the store, no request reaches the server.
    rsShutdown();
    rsInit();
    rsOpenFetcher("Demo World", "127.0.0.1", (uint16_t)server.port);
    std::string before = readWholeFile(server.record);
    ASSERT_EQ(rsGetEntry(&r, "DemoLamp.img", "Demo World", 1), RS_OK);
    EXPECT_NE(rsEntryData(r), nullptr);
    rsReleaseEntry(r);
    runUntil([] { return false; }, 300);
    EXPECT_EQ(readWholeFile(server.record), before);
}

// Each knob spoils the fetch of DemoLamp.img; the fetch of Other.img that
// follows works. Dropped requests leave the queue at once; failed
// connections (which also end the session through the fatal path) and
// replies that never come leave the request queued to be asked for again.
TEST_F(RessrvFetchTest, FaultKnobsEndInTheRightState) {
    struct Case {
        const char *knob;
        bool dropped;
        bool fatal;
    } const cases[] = {
        {"error=DemoLamp.img", true, false},    {"wrongname=DemoLamp.img", true, false},
        {"oversize=DemoLamp.img", true, false}, {"cut=DemoLamp.img", false, true},
        {"silent=DemoLamp.img", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.knob);
        rsShutdown();
        rsInit();
        g_fatal.clear();
        server.stop();
        startServer({c.knob});
        std::string copy = images + "/Other.img";
        ASSERT_EQ(std::system(("cp " + images + "/DemoLamp.img " + copy).c_str()), 0);
        rsRequestFetch("DemoLamp.img", "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
        if (c.dropped) {
            EXPECT_TRUE(runUntil([] { return rsQueuedNames().empty(); }));
        } else {
            // The request goes back to waiting once the connection failed.
            // A failed connection shows at once; a silent server after the
            // client's reply time-out.
            runUntil([] { return !g_fatal.empty(); }, 2500);
            runUntil([] { return false; }, 100);
            EXPECT_EQ(rsQueuedNames(), std::vector<std::string>{"DemoLamp.img"});
        }
        EXPECT_EQ(!g_fatal.empty(), c.fatal);
        RStoreRecord *r = nullptr;
        EXPECT_EQ(rsGetEntry(&r, "DemoLamp.img", "Demo World", 1), RS_NO_ENTRY);
        // The next fetch works (the spoiled one may be asked for again first).
        EXPECT_EQ(fetch("Other.img"), RS_OK);
    }
}

} // namespace
