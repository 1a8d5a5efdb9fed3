// Shared set-up of the evaluator tests: one main interpreter per process
// (it owns the process-wide tables), thread interpreters made like the
// script host makes them, and a few test commands:
//   log text ...   appends its words (and a "|") to a log the tests read
//   echo word ...  result: the words joined by blanks
//   words w ...    result: each word in angle brackets, <w1><w2>...
//   code n ?text?  gives result code n with the result text
//   tw             yields: registers a yield sleeper and gives TCL_WAIT
//   twerr msg      waits like tw; the resume gives TCL_ERROR with msg
//   twv            waits like tw, resumed with the result "woken"
//   tkill          ends its own thread (killed, TCL_WAIT, no sleeper)
//   trestart       calls thrRestartReady from inside a script
//   gev script     Tcl_GlobalEval of the script
#pragma once

#include "script/thread.h"
#include "support/timer.h"
#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace coretest {

extern std::string gLog;
// What threads passed to the print hook (their error reports).
extern std::string gPrinted;

// The main interpreter (created on first use).
Tcl_Interp *mainInterp();
// A thread interpreter with empty per-interpreter state.
Tcl_Interp *newThread();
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

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace coretest
