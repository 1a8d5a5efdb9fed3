/*
 * Runs the session code without a browser, fetcher or real connection. SetUp points settings and
 * profiles at the test's own directory and replaces the outside calls with hooks that record into
 * sessionLog and fatals, which the tests then read. TearDown ends the session first, while those
 * hooks are still in place, and only then resets them. The helpers write connect files and take
 * messages off the outgoing queue.
 */
#include "tests/ui/session_fixture.h"

#include "os/os.h"
#include "support/settings.h"
#include "ui/requests.h"
#include "ui/session.h"

#include <fstream>

// Global because the hooks are lambdas without captures. SetUp empties both records for each test.
SessionLog sessionLog;
std::vector<std::string> fatals;

void SessionTest::SetUp() {
    EngineTest::SetUp();
    sessionLog = SessionLog{};
    fatals.clear();
    iniSetDirectory(dir.string().c_str());
    osSetProfileDir(dir.string().c_str());
    // Records the text of a fatal exit, so a test can check it.
    osSetFatalExitHook([](const char *text, int) { fatals.push_back(text ? text : ""); });
    sessionResetHooks();
    SessionHooks *h = sessionHooks();
    h->rpcSetServer = [](const char *host, uint32_t port) {
        sessionLog.rpcServer = std::string(host) + ":" + std::to_string(port);
    };
    h->rsOpenFetcher = [](const ServerProfile *) { sessionLog.fetcherOpens++; };
    h->rsStopFetcher = [] { sessionLog.fetcherStops++; };
    h->webOpenURL = [](const char *url, int32_t window, int32_t mode) {
        sessionLog.urls.push_back(std::string(url) + " " + std::to_string(window) + " " +
                                  std::to_string(mode));
        return 7;
    };
    h->tlInit = [] { return 0; };
    h->tlConnect = [] {
        sessionLog.connects++;
        // Read at the time of the call, so a test sets the result before it connects.
        return sessionLog.connectResult;
    };
    h->postStarted = [] { sessionLog.posts++; };
    afLoginRegion = -1;
}

void SessionTest::TearDown() {
    afEndSession();
    sessionResetHooks();
    netClearStarted();
    osSetFatalExitHook(nullptr);
    osSetProfileDir(nullptr);
    iniSetDirectory("");
    afLoginRegion = -1;
    EngineTest::TearDown();
}

std::string SessionTest::writeFile(const std::string &name, const std::string &text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The extra lines come last and so belong to [Connect Info], unless they open a section of their
// own.
std::string SessionTest::connectText(const std::string &extra, const std::string &world,
                                     const std::string &port) {
    return "[Message]\r\nmessagetype=Connect\r\n[Connect Info]\r\nworldname=" + world +
           "\r\nserveraddr=127.0.0.1\r\nloginport=" + port + "\r\nrpcport=8026\r\nacctname=acct\r\n" + extra;
}

// Takes the first message with this noid and number off the queue and returns its payload. The
// others are put back in their old order. An empty result means either no match or a match without
// payload.
std::vector<uint8_t> SessionTest::takeSent(uint16_t noid, uint16_t number) {
    Queue *kept = msgQueueNew();
    std::vector<uint8_t> payload;
    bool found = false;
    while (Message *m = msgQueuePop(msgOutgoing)) {
        const uint8_t *b = msgGetBuffer(m);
        // The header is read byte by byte, high byte first: two for the noid, two for the number
        // and four for the length.
        uint16_t n = (uint16_t)(b[0] << 8 | b[1]), num = (uint16_t)(b[2] << 8 | b[3]);
        uint32_t len = (uint32_t)b[4] << 24 | (uint32_t)b[5] << 16 | (uint32_t)b[6] << 8 | b[7];
        if (!found && n == noid && num == number) {
            payload.assign(b + 8, b + 8 + len);
            found = true;
            msgFree(m);
        } else {
            msgQueueAppend(kept, m);
        }
    }
    while (Message *m = msgQueuePop(kept)) msgQueueAppend(msgOutgoing, m);
    msgQueueDestroy(kept);
    return payload;
}

void SessionTest::resetQueues() {
    while (Message *m = msgQueuePop(msgOutgoing)) msgFree(m);
    msgQueuesInit();
}
