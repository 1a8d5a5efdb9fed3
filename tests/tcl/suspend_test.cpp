// Suspension transparency: each script runs once straight and once with a
// wait at each resumable point (W marks them); the final state must be the
// same. The same points serve to kill a thread while it sleeps there (the
// sanitizer build checks that nothing leaks), and to end it with kill.

#include "expr_fixture.h"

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

namespace {

const char *const transparencyScripts[] = {
    // foreach and plain levels.
    "set r {}; W; foreach x {1 2 3} {W; append r $x; W}; W; append r .",
    // for, in each of its phases.
    "set r 0; for {W; set i 0} {$i < 4} {W; incr i} {W; incr r $i; W}; append r :$i",
    // break and continue after a resume.
    "set r {}; for {set i 0} {1} {incr i} {W; if {$i == 3} break; W; if {$i == 1} continue; append r $i}",
    "set r {}; foreach x {1 2 3 4} {W; if {$x == 3} break; append r $x}",
    // procedures keep their locals and level.
    "proc tp {a {b 2} args} {global r; set loc $a; W; append r $loc$b$args; W; append r [info level]}; "
    "set r {}; tp 1; W; tp 3 4 5",
    // catch with both variables, an error raised after a resume.
    "set r {}; catch {W; error boom; W} m rc; append r $m$rc; catch {W; set z ok} m rc; append r $m$rc",
    // uplevel into the caller before and after a wait.
    "proc tq {} {set loc 1; W; uplevel 1 {W; set u 5; W}; W; global r; set r $loc}; tq; append r $u",
    // Nesting: catch inside foreach inside a procedure, several levels deep.
    "proc tn {n} {global r; foreach x {a b} {catch {W; append r $n$x; W; if {$x == \"b\"} {error e}} m; W; "
    "append r $m}}; set r {}; tn 1; tn 2",
    // Expressions evaluated again after a resume (kept from before it).
    "set r {}; for {set i 0} {$i < 4} {incr i} {W; lappend r [expr {$i * 2 + ($i > 1 ? 1 : 0)}]; W}",
    // Recursion across suspensions.
    "proc tc {n} {global r; W; if {$n > 0} {incr r; tc [expr {$n - 1}]; W}}; set r 0; tc 4",
    // eval and case pass the suspension through.
    "set r {}; eval {W; append r e}; case a in a {W; append r c}; W; append r .",
    // while and if, resumable or passing through.
    "set i 0; set r {}; while {$i < 3} {W; incr i; append r $i}; if {$i == 3} {W; append r !}",
    // foreach iterates over the list as it was when it started.
    "set l {1 2 3}; set r {}; foreach x $l {W; set l {9 9 9 9}; append r $x}",
    // An error after a resume carries the same information.
    "set r {}; catch {foreach x {1 2} {W; error \"bad $x\"}} m; set r \"$m|$errorInfo\"",
};

// The script with "" at every W, or text at the one W numbered which
// (which < 0: at every W).
std::string variant(const std::string &script, int which, const std::string &text) {
    std::string out;
    int index = 0;
    for (char c : script) {
        if (c == 'W') {
            out += (which < 0 || which == index) ? text : "";
            index++;
        } else {
            out += c;
        }
    }
    return out;
}

// The script with every W numbered ("W 0", "W 1", ...): the procedure W
// waits at the marks that waitAt selects, so the script text (and with it
// the error information) is the same whether it waits or not.
std::string numbered(const std::string &script) {
    std::string out;
    int index = 0;
    for (char c : script) {
        if (c == 'W') {
            out += "W " + std::to_string(index++);
        } else {
            out += c;
        }
    }
    return out;
}

int markCount(const std::string &script) {
    int n = 0;
    for (char c : script) {
        n += (c == 'W');
    }
    return n;
}

class Suspend : public ExprTest {
protected:
    // Runs the script as a thread until it completes; gives r.
    std::string runToEnd(const std::string &script, int *code) {
        *code = scriptEval(script.c_str(), 0, nullptr);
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
    ASSERT_EQ(scriptEval("proc wc {} {global r; wait; append r p; error late}; set r {}; "
                         "catch wc m rc; append r $m$rc",
                         0, nullptr),
              TCL_OK);
    EXPECT_EQ(globalVar("r"), "");
    EXPECT_EQ(sleepers(), 1);
    idle();
    EXPECT_EQ(globalVar("r"), "plate1");
}

TEST_F(Suspend, KillAtEverySuspensionPointReleasesEverything) {
    for (const char *script : transparencyScripts) {
        int marks = markCount(script);
        for (int k = 0; k < marks; k++) {
            std::string waited = variant(script, k, "wait");
            ASSERT_EQ(scriptEval(waited.c_str(), 0, nullptr), TCL_OK) << waited;
            // The thread sleeps at the mark (earlier marks are empty) unless
            // the script never reaches it; end it while it sleeps there.
            if (sleepers() == 0) {
                continue;
            }
            ASSERT_EQ(sleepers(), 1) << waited;
            EXPECT_EQ(thrKillById(scriptThreadCounter()), 1) << waited;
            EXPECT_EQ(sleepers(), 0) << waited;
        }
    }
}

TEST_F(Suspend, SelfKillAtEveryPointEndsTheThreadAtOnce) {
    for (const char *script : transparencyScripts) {
        int marks = markCount(script);
        for (int k = 0; k < marks; k++) {
            // A wait first, so that some kills happen during a resume.
            std::string killed = "wait; " + variant(script, k, "set r killed; kill; set r after");
            ASSERT_EQ(scriptEval(killed.c_str(), 0, nullptr), TCL_OK) << killed;
            idle();
            EXPECT_EQ(sleepers(), 0) << killed;
            EXPECT_NE(globalVar("r"), "after") << killed;
        }
    }
    ASSERT_EQ(scriptEval("set r 1; kill; set r 2", 0, nullptr), TCL_OK);
    EXPECT_EQ(globalVar("r"), "1");
}

TEST_F(Suspend, ProcedureRenamedOrReplacedWhileSuspendedKeepsItsBody) {
    ASSERT_EQ(scriptEval("proc rp {a} {global r; wait; append r $a-done}; set r {}; rp x", 0, nullptr),
              TCL_OK);
    ASSERT_EQ(scriptEval("proc rq {} {global r; wait; append r q-done}; rq", 0, nullptr), TCL_OK);
    ASSERT_EQ(eval("rename rp {}; proc rq {} {error replaced}"), TCL_OK);
    idle();
    EXPECT_EQ(globalVar("r"), "x-doneq-done");
    EXPECT_EQ(eval("rq"), TCL_ERROR);
    EXPECT_EQ(result(), "replaced");
    // A call killed while suspended gives its count back with the record.
    ASSERT_EQ(scriptEval("proc rk {} {wait}; rk", 0, nullptr), TCL_OK);
    ASSERT_EQ(eval("rename rk {}"), TCL_OK);
    EXPECT_EQ(thrKillById(scriptThreadCounter()), 1);
}

TEST_F(Suspend, ForTestThatSuspendsEndsTheLoop) {
    // The condition cannot be resumed: the loop ends with the code of the
    // bracketed command once the thread resumes.
    ASSERT_EQ(scriptEval("set r {}; for {set i 0} {[wait; set i] < 3} {incr i} {append r $i}; append r end",
                         0, nullptr),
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
    ASSERT_EQ(scriptEval("for {} {[wait; set x 1]} {} {set never 1}", 0, nullptr), TCL_OK);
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
    Tcl_Interp *thread = scriptCloneInterp();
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
