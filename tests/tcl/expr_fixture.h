// Shared set-up of the expression, control-command, procedure and
// suspension tests, in the interpreter alone: the main interpreter and
// thread interpreters of tests/tcl/core_fixture.h, and a small table of the
// interpreter's upward hooks standing in for the script threads:
//   wait           yields: the thread sleeps until idle() resumes it
//   print          captured in gPrinted
// and one test command:
//   tid            result: the thread id of the interpreter
// idle() replays a sleeping thread's saved levels through the interpreter's
// resume procedures (tcl/tclResume.h), innermost first, the way the
// script threads' scheduler does.
#pragma once

#include "tcl/tclInt.h"
#include "tcl/tclResume.h"
#include "tests/tcl/core_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace exprtest {

// What the print hook received, and the error reports of the threads that
// runScript and idle ran ("error: TEXT\n").
extern std::string gPrinted;

// Value of a global variable, or "<unset>".
std::string globalVar(const char *name);
// Runs a script in a new thread interpreter: gives its code (TCL_OK when it
// sleeps); a thread that fails reports its result to gPrinted.
int runScript(const std::string &script);
// The id of the thread runScript made last.
uint32_t lastThreadId();
// Resumes the earliest sleeping thread once a pass until none sleeps, at
// most limit passes; gives the number of passes.
int idle(int limit = 1000);
// Number of sleeping threads.
int sleepers();
// Ends a sleeping thread where it sleeps (its interpreter deleted by
// force); 0 when no thread of that id sleeps.
int killThread(uint32_t threadId);

class ExprTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Evaluates in this test's thread interpreter.
    int eval(const std::string &script);
    std::string result() const { return interp->result; }
    Tcl_Interp *interp = nullptr;
};

} // namespace exprtest
