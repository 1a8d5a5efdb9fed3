// Set-up of the script-thread tests: the evaluator tests' interpreters and
// commands (tests/tcl/core_fixture.h) with the script threads' hooks
// installed, and test commands that wait:
//   tw             yields: registers a yield sleeper and gives TCL_WAIT
//   twerr msg      waits like tw; the resume gives TCL_ERROR with msg
//   twv            waits like tw, resumed with the result "woken"
//   tkill          ends its own thread (killed, TCL_WAIT, no sleeper)
//   trestart       calls thrRestartReady from inside a script
#pragma once

#include "script/thread.h"
#include "support/timer.h"
#include "tests/tcl/core_fixture.h"

#include <string>

namespace coretest {

// What threads passed to the print hook (their error reports).
extern std::string gPrinted;

// Runs every ready sleeper until none is left (at most limit passes).
int runSleepers(int limit = 1000);
// Number of sleepers on Gwaiting.
int sleeperCount();

struct Result {
    int code;
    std::string text;
};

// Evaluates a script in a new thread, then idles until it completes; gives
// the final code and result (as the thread's last level left them).
Result runThread(const std::string &script, int *suspensions = nullptr);

class ThreadFixture : public CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace coretest
