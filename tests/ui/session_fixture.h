// Fixture of the session tests: the world engine fixture (a temporary
// store, queues, fake clock, recording bridge) with recording session
// hooks, a fatal-exit recorder, and the program and settings directory in
// the temporary directory.
#pragma once

#include "tests/world/engine_fixture.h"

#include <string>
#include <vector>

struct SessionLog {
    std::string rpcServer;
    int fetcherOpens = 0, fetcherStops = 0;
    std::vector<std::string> urls;
    int connects = 0;
    int connectResult = 0;
    int posts = 0;
};
extern SessionLog sessionLog;
extern std::vector<std::string> fatals;

class SessionTest : public wtest::EngineTest {
public:
    void SetUp() override;
    void TearDown() override;
    // Writes a file in the temporary directory; its path.
    std::string writeFile(const std::string &name, const std::string &text);
    // A Connect launch file with the given extra [Connect Info] lines.
    static std::string connectText(const std::string &extra, const std::string &world = "demo",
                                   const std::string &port = "8025");
    // Takes the first outgoing message of noid and number off the queue;
    // its payload (empty when there is none).
    std::vector<uint8_t> takeSent(uint16_t noid, uint16_t number);
    // Empties the outgoing queue and makes the queues usable again.
    void resetQueues();
};
