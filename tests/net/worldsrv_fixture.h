// Fixture of the tests that run the client's session natively against the
// world-server stand-in serving the demo world: a scratch directory for the
// settings and the store, the server and its record, the session wired to
// the real transport as the program does it (the shell's bridge is the
// engine fixture's recording one), and the idle passes that drive it.
#pragma once

#include "tests/net/standin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One frame of the server's record: what the client sent.
struct RecordedFrame {
    uint16_t noid = 0, number = 0;
    std::string hex; // the payload as hex digits
};

class WorldServerTest : public ::testing::Test {
protected:
    StandIn server;
    std::string dir;
    bool running = false;
    // The texts of the client's fatal path, oldest first.
    static std::vector<std::string> fatals;

    void SetUp() override;
    void TearDown() override;
    // Starts the stand-in on the demo world's scenario, chunks without delay,
    // with each of sets as a --set option.
    void serve(const std::vector<std::string> &sets);
    // One client start: the store, the queues, the transport and the session
    // as the program wires them, with wireShell's additions, then clientInit.
    void startClient();
    // Ends the client started and resets what startClient wired.
    void stopClient();
    // Wiring a test adds before clientInit.
    virtual void wireShell() {}
    // A Connect launch file for the server, with extra [Connect Info] lines;
    // its path.
    std::string launchFile(const std::string &extra = "avatarname=tester\n");
    // Idle passes until done() or the time is up; each pass waits a little
    // on the socket, as the shell's loop does.
    bool pumpUntil(const std::function<bool()> &done, int ms = 10000);
    // Every frame of the record, in order.
    std::vector<RecordedFrame> record();
    // The payloads (hex) of the recorded frames of noid and number.
    std::vector<std::string> sent(uint16_t noid, uint16_t number);
};
