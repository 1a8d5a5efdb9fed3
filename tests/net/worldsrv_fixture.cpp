// The session against the world-server stand-in: start, wiring and teardown.
#include "tests/net/worldsrv_fixture.h"

#include "client/compose.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "support/file.h"
#include "support/settings.h"
#include "tests/world/engine_fixture.h"
#include "ui/progress.h"
#include "ui/requests.h"
#include "ui/session.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/msgqueue.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

// Carries a test through a whole client session against a demo world served by a child process.
// The test calls serve first, because launchFile writes the server's port, then startClient, which
// wires the hooks and runs clientInit, then pumpUntil to run passes. record and sent read back
// what the server logged. stopClient undoes the wiring, so that the next test in the same process
// does not inherit it.
std::vector<std::string> WorldServerTest::fatals;

void WorldServerTest::SetUp() {
    dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The list is static and outlives the fixture object, so texts from an earlier test must be
    // dropped.
    fatals.clear();
    wtest::bridge = wtest::BridgeLog{};
    osSetProfileDir(dir.c_str());
    iniSetDirectory(dir.c_str());
    std::filesystem::create_directories(dir + "/mag");
}

void WorldServerTest::TearDown() {
    // The client stops first, while its server and its profile directory are still there.
    stopClient();
    osSetProfileDir(nullptr);
    iniSetDirectory("");
    server.stop();
}

void WorldServerTest::serve(const std::vector<std::string> &sets) {
    std::vector<std::string> args = {"--scenario", sourceDir() + "/tools/demoworld/scenario.py", "--set",
                                     "chunkdelay=0"};
    std::vector<std::string> more = setOptions(sets);
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(server.startWorld(dir + "/record.txt", args));
}

void WorldServerTest::startClient() {
    ioSetPaths((dir + "/mag").c_str(), (dir + "/mag").c_str(), dir.c_str());
    // The hook is a plain function pointer, so the lambda can capture nothing; that is why fatals
    // is static.
    osSetFatalExitHook([](const char *text, int disconnect) {
        fatals.push_back(text ? text : "");
        if (disconnect) tlDisconnect();
    });
    tlSetBoxHook([](const char *, const char *) {});
    clientCompose();
    sessionInstall();
    SessionHooks *s = sessionHooks();
    s->tlSetServer = [](const ServerProfile *p) { tlSetServer(p->serveraddr, p->loginport); };
    s->tlInit = tlInit;
    s->tlConnect = tlConnect;
    // Runs after the standard hooks are set, so a test can replace them as well as add to them,
    // and before clientInit, which starts with the result.
    wireShell();
    ASSERT_EQ(clientInit(nullptr), 1);
    running = true;
}

void WorldServerTest::stopClient() {
    if (!running) return;
    // Cleared before the work, so when a test has stopped the client itself, the call from
    // TearDown does nothing.
    running = false;
    // The client shuts down while its hooks and queues still exist; only then are they freed and
    // reset.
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

std::string WorldServerTest::launchFile(const std::string &extra) {
    std::string path = dir + "/launch.ini";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the path is returned. extra comes last and so falls under [Connect Info].
    std::ofstream(path)
        << "[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=demo\nserveraddr=127.0.0.1\n"
        << "loginport=" << server.port << "\nrpcport=1\nacctname=demo\nonetimepass=once\n"
        << extra;
    return path;
}

bool WorldServerTest::pumpUntil(const std::function<bool()> &done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        msgPump();
        if (done()) return true;
        OsSocket s = tlSocketHandle();
        if (s != OS_INVALID_SOCKET) osSocketWait(s, 0, 5);
    }
    // A last check after the deadline, so a condition met during the final wait still counts.
    return done();
}

std::vector<RecordedFrame> WorldServerTest::record() {
    std::vector<RecordedFrame> out;
    std::istringstream in(readWholeFile(server.record));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        RecordedFrame f;
        // Fields split at white space: "10 11 0a0b" gives noid 10, number 11 and hex "0a0b". An
        // empty payload leaves hex empty.
        fields >> f.noid >> f.number >> f.hex;
        out.push_back(f);
    }
    return out;
}

std::vector<std::string> WorldServerTest::sent(uint16_t noid, uint16_t number) {
    std::vector<std::string> out;
    // The record is read afresh on each call, so a later call can return more frames; repeated
    // payloads are all kept, in order.
    for (const RecordedFrame &f : record())
        if (f.noid == noid && f.number == number) out.push_back(f.hex);
    return out;
}
