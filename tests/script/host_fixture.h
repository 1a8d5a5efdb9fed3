// Shared set-up of the tests of the waits and of threads run through the
// script host: one main interpreter through the script host, a replaceable
// clock, the print hook captured, and helpers that evaluate in a thread
// interpreter or run a script as a script thread until it completes.
#pragma once

#include "os/os.h"
#include "script/host.h"
#include "script/thread.h"
#include "script/waits.h"
#include "support/timer.h"
#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <string>

namespace hosttest {

// What the print hook received (error reports of threads, puts).
extern std::string gPrinted;
// The fake clock read by the timer queue (through osSetClock).
extern uint32_t gNow;

// Installs the capturing print hook (again after the thread hooks changed).
void installOutput();
// Value of a global variable, or "<unset>".
std::string globalVar(const char *name);
// Runs idle passes (due timers, then the script service) until no thread
// sleeps, at most limit passes; gives the number of passes.
int idle(int limit = 1000);
// Number of sleeping threads.
int sleepers();

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Evaluates in this test's thread interpreter.
    int eval(const std::string &script);
    std::string result() const { return interp->result; }
    Tcl_Interp *interp = nullptr;
};

} // namespace hosttest
