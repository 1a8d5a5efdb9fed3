// Suspension transparency: each script runs once straight and once with a
// wait at each resumable point (W marks them); the final state must be the
// same. Also procedures changed while suspended, conditions that cannot
// suspend, and the refusal of a wait inside a numeric argument.

#include "tests/tcl/expr_fixture.h"
#include "tests/tcl/suspend_scripts.h"

#include "support/settings.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace exprtest;
using namespace suspendscripts;

namespace {

class Suspend : public ExprTest {
protected:
    // Runs the script as a thread until it completes; gives r.
    std::string runToEnd(const std::string &script, int *code) {
        *code = runScript(script);
        idle();
        EXPECT_EQ(sleepers(), 0) << script;
        return globalVar("r");
    }
};

TEST_F(Suspend, SameFinalStateWithWaitsAtEveryResumablePoint) {
    ASSERT_EQ(eval("proc W {k} {global waitAt; if {$waitAt == \"all\" || $waitAt == $k} wait}"), TCL_OK);
    for (const char *script : transparencyScripts) {
        std::string text = numbered(script);
        Tcl_SetVar(interp, "waitAt", "none", TCL_GLOBAL_ONLY);
        int straightCode;
        std::string straight = runToEnd(text, &straightCode);
        ASSERT_EQ(straightCode, TCL_OK) << script << ": " << gPrinted;
        int marks = markCount(script);
        for (int k = -1; k < marks; k++) {
            std::string at = (k < 0) ? "all" : std::to_string(k);
            Tcl_SetVar(interp, "waitAt", at.c_str(), TCL_GLOBAL_ONLY);
            int code;
            gPrinted.clear();
            EXPECT_EQ(runToEnd(text, &code), straight) << text << " waiting at " << at;
            EXPECT_EQ(code, TCL_OK) << text;
            EXPECT_EQ(gPrinted, "") << text;
        }
    }
}

TEST_F(Suspend, WaitInsideProcedureInsideCatchResumesEveryLevel) {
    ASSERT_EQ(runScript("proc wc {} {global r; wait; append r p; error late}; set r {}; "
                        "catch wc m rc; append r $m$rc"),
              TCL_OK);
    EXPECT_EQ(globalVar("r"), "");
    EXPECT_EQ(sleepers(), 1);
    idle();
    EXPECT_EQ(globalVar("r"), "plate1");
}

TEST_F(Suspend, ProcedureRenamedOrReplacedWhileSuspendedKeepsItsBody) {
    ASSERT_EQ(runScript("proc rp {a} {global r; wait; append r $a-done}; set r {}; rp x"), TCL_OK);
    ASSERT_EQ(runScript("proc rq {} {global r; wait; append r q-done}; rq"), TCL_OK);
    ASSERT_EQ(eval("rename rp {}; proc rq {} {error replaced}"), TCL_OK);
    idle();
    EXPECT_EQ(globalVar("r"), "x-doneq-done");
    EXPECT_EQ(eval("rq"), TCL_ERROR);
    EXPECT_EQ(result(), "replaced");
    // A call killed while suspended gives its count back with the record.
    ASSERT_EQ(runScript("proc rk {} {wait}; rk"), TCL_OK);
    ASSERT_EQ(eval("rename rk {}"), TCL_OK);
    EXPECT_EQ(killThread(lastThreadId()), 1);
}

TEST_F(Suspend, ForTestThatSuspendsEndsTheLoop) {
    // The condition cannot be resumed: the loop ends with the code of the
    // bracketed command once the thread resumes.
    ASSERT_EQ(runScript("set r {}; for {set i 0} {[wait; set i] < 3} {incr i} {append r $i}; append r end"),
              TCL_OK);
    idle();
    EXPECT_EQ(globalVar("r"), "end");
}

TEST_F(Suspend, SuspendedConditionLeavesATraceLine) {
    // The abandoned construct is written to the debug log (category
    // 0x10000000) so that it can be found.
    const char *binary = getenv("TESS_BINARY_DIR");
    std::string dir = std::string(binary != nullptr ? binary : ".") + "/tclexpr-trace";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    std::string log = dir + "/dump.log";
    remove(log.c_str());
    std::string oldDir = iniGetDirectory();
    iniSetDirectory(dir.c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_UNEXPECTED);
    ASSERT_EQ(runScript("for {} {[wait; set x 1]} {} {set never 1}"), TCL_OK);
    traceClearBits(TRACE_UNEXPECTED);
    traceSetDebugSwitch(0);
    iniSetDirectory(oldDir.c_str());
    idle();
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("condition suspended"), std::string::npos) << text.str();
    EXPECT_EQ(globalVar("never"), "<unset>");
}

TEST_F(Suspend, NumericArgumentRefusesSuspension) {
    // A numeric argument read through Tcl_ExprLong cannot be resumed: the
    // wait is cancelled and the command fails; the thread goes on.
    long value = 0;
    Tcl_Interp *thread = coretest::newThread();
    EXPECT_EQ(Tcl_ExprLong(thread, "[wait] + 1", &value), TCL_ERROR);
    EXPECT_STREQ(thread->result, "Illegal TCL_WAIT returned Tcl_ExprLong()\n");
    EXPECT_EQ(sleepers(), 0);
    EXPECT_EQ(reinterpret_cast<Interp *>(thread)->pendingWaits, 0u);
    // A procedure that waits inside the argument: its frame goes with the
    // refused levels and the interpreter is back at global level.
    ASSERT_EQ(Tcl_Eval(thread, "proc pwait {a} {set loc $a; wait; return 5}"), TCL_OK);
    EXPECT_EQ(Tcl_ExprLong(thread, "[pwait 1] * 2", &value), TCL_ERROR);
    EXPECT_EQ(reinterpret_cast<Interp *>(thread)->framePtr, nullptr);
    EXPECT_EQ(reinterpret_cast<Interp *>(thread)->varFramePtr, nullptr);
    EXPECT_EQ(sleepers(), 0);
    EXPECT_EQ(Tcl_ExprLong(thread, "[pwait 1] * 2 + 0 * [info level]", &value), TCL_ERROR);
    EXPECT_EQ(Tcl_Eval(thread, "info level"), TCL_OK);
    EXPECT_STREQ(thread->result, "0");
    Tcl_DeleteInterp(thread, 0);
    idle();
}

} // namespace
