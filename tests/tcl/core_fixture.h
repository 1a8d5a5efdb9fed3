// Shared set-up of the evaluator tests, in the interpreter alone: one main
// interpreter per process (it owns the process-wide tables), thread
// interpreters made the way the script host makes them, and a few test
// commands:
//   log text ...   appends its words (and a "|") to a log the tests read
//   echo word ...  result: the words joined by blanks
//   words w ...    result: each word in angle brackets, <w1><w2>...
//   code n ?text?  gives result code n with the result text
//   gev script     Tcl_GlobalEval of the script
#pragma once

#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace coretest {

extern std::string gLog;

// The main interpreter (created on first use).
Tcl_Interp *mainInterp();
// A thread interpreter with empty per-interpreter state.
Tcl_Interp *newThread();

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
};

} // namespace coretest
