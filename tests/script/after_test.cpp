// Tests of after on the timer queue with a replaceable clock, of while in
// a suspended script thread, and of exit, gets and puts through the script
// host's console hooks.

#include "script/host.h"
#include "script/thread.h"
#include "script/waits.h"
#include "support/settings.h"
#include "support/timer.h"
#include "support/trace.h"
#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t fakeNow = 1000;
uint32_t fakeClock(void) { return fakeNow; }

std::vector<std::string> printed;
std::vector<std::string> inputLines;

int recordPrint(const char *text) {
    printed.push_back(text);
    return (int)std::strlen(text);
}

int feedLine(char *buffer, int capacity) {
    if (inputLines.empty()) {
        buffer[0] = 0;
        return 0;
    }
    std::snprintf(buffer, (size_t)capacity, "%s", inputLines.front().c_str());
    inputLines.erase(inputLines.begin());
    return (int)std::strlen(buffer);
}

std::string global(const char *name) {
    const char *v = Tcl_GetVar(scriptCreateInterp(), name, TCL_GLOBAL_ONLY);
    return v ? v : "<unset>";
}

// One idle pass: due timers, then at most one ready thread.
void idlePass(uint32_t advance) {
    fakeNow += advance;
    timerRunDue();
    scriptService();
}

class AfterTest : public ::testing::Test {
protected:
    void SetUp() override {
        scriptCreateInterp();
        timerInit(fakeClock);
        printed.clear();
        inputLines.clear();
        scriptSetOutput(feedLine, recordPrint);
    }
    void TearDown() override {
        // Let anything left finish, then clear what the test made.
        for (int i = 0; i < 5; i++) {
            idlePass(100000);
        }
        thrKillAll();
        scriptEval("foreach v [info globals t_*] {global $v; unset $v}; "
                   "catch {rename tclerror {}}",
                   0, nullptr);
    }
    // Runs a script in a new thread, as the client does.
    int run(const char *script) { return scriptEval(script, 0, nullptr); }
};

TEST_F(AfterTest, UsageAndDelays) {
    struct {
        const char *script;
        const char *result;
    } cases[] = {
        {"after 100", ""},
        {"after -5", ""},
        {"catch {after x} m; set m", "expected integer but got \"x\"bad milliseconds value \"x\""},
        {"catch {after 1+1} m; set m", "expected integer but got \"1+1\"bad milliseconds value \"1+1\""},
        {"catch {after} m; set m", "wrong # args: should be \"after milliseconds ?command? ?arg arg ...?\""},
        {"after 10 {set t_x 1}", ""},
        // There are no identifiers and no cancel.
        {"catch {after cancel x} m; set m",
         "expected integer but got \"cancel\"bad milliseconds value \"cancel\""},
    };
    for (const auto &c : cases) {
        char *result = nullptr;
        EXPECT_EQ(scriptEval(c.script, 0, &result), TCL_OK) << c.script;
        EXPECT_STREQ(result ? result : "", c.result) << c.script;
        std::free(result);
    }
}

TEST_F(AfterTest, RunsOnALaterPassNotDuringTheCommand) {
    ASSERT_EQ(run("after 0 {set t_done 1}; set t_during [info exists t_done]"), TCL_OK);
    EXPECT_EQ(global("t_during"), "0");
    idlePass(0); // the same clock reading: not yet due
    EXPECT_EQ(global("t_done"), "<unset>");
    idlePass(1);
    EXPECT_EQ(global("t_done"), "1");
}

TEST_F(AfterTest, OrderOfScripts) {
    ASSERT_EQ(run("set t_o {}; after 20 {lappend t_o b}; after 10 {lappend t_o a}"), TCL_OK);
    idlePass(15);
    EXPECT_EQ(global("t_o"), "a");
    idlePass(10);
    EXPECT_EQ(global("t_o"), "a b");
    // Several words are joined; scripts due in one pass run in the order
    // they were scheduled, not by due time.
    ASSERT_EQ(run("set t_p {}; after 30 lappend t_p x; after 5 lappend t_p y"), TCL_OK);
    idlePass(100);
    EXPECT_EQ(global("t_p"), "x y");
}

TEST_F(AfterTest, ScriptRunsAtGlobalLevel) {
    ASSERT_EQ(run("proc t_pr {} {set t_local 1; after 1 {set t_where [info level]}}; t_pr"), TCL_OK);
    idlePass(5);
    EXPECT_EQ(global("t_where"), "0");
    scriptEval("rename t_pr {}", 0, nullptr);
}

TEST_F(AfterTest, ErrorGoesToTclerror) {
    ASSERT_EQ(run("proc tclerror {msg} {global t_bg; set t_bg $msg}; after 1 {error oops}"), TCL_OK);
    idlePass(5);
    EXPECT_EQ(global("t_bg"), "oops");
}

TEST_F(AfterTest, ErrorWithoutTclerrorGoesToErrorStreamAndTrace) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tclcmds_trace";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    iniSetDirectory(dir.string().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_TCL_RESULT);
    ASSERT_EQ(run("after 1 {error oops}"), TCL_OK);
    testing::internal::CaptureStderr();
    idlePass(5);
    std::string err = testing::internal::GetCapturedStderr();
    traceSetDebugSwitch(0);
    EXPECT_NE(err.find("oops\n\twhile executing\n\"error oops\""), std::string::npos) << err;
    std::stringstream text;
    {
        std::ifstream log(dir / "dump.log");
        text << log.rdbuf();
    }
    EXPECT_NE(text.str().find("ERROR: 1 Result: oops"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}

TEST_F(AfterTest, FailingTclerrorIsReported) {
    ASSERT_EQ(run("proc tclerror {msg} {error again}; after 1 {error oops}"), TCL_OK);
    testing::internal::CaptureStderr();
    idlePass(5);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tclerror failed to handle background error.\n"
                   "    Original error: oops\n"
                   "    Error in tclerror: again\n");
}

// The thread waits for a variable that its own after-script sets: the
// script runs while the thread is suspended and wakes it.
TEST_F(AfterTest, AfterInASuspendedThread) {
    ASSERT_EQ(run("after 10 {set t_go 1}; wait t_go; set t_finished yes"), TCL_OK);
    EXPECT_EQ(global("t_finished"), "<unset>");
    idlePass(20);
    idlePass(1);
    EXPECT_EQ(global("t_finished"), "yes");
}

// An after-script that itself waits, in a thread that has completed,
// suspends that interpreter; the scheduler finishes it (and ASan sees the
// interpreter released at the end).
TEST_F(AfterTest, AfterScriptThatWaits) {
    ASSERT_EQ(run("after 10 {wait; set t_a 1; wait; set t_late 1}"), TCL_OK);
    fakeNow += 20;
    timerRunDue();
    EXPECT_EQ(global("t_a"), "<unset>");
    scriptService();
    EXPECT_EQ(global("t_a"), "1");
    EXPECT_EQ(global("t_late"), "<unset>");
    scriptService();
    EXPECT_EQ(global("t_late"), "1");
}

// While the thread is suspended, its after-script runs in a thread of its
// own, which may wait too; both finish, each in its turn.
TEST_F(AfterTest, AfterScriptThatWaitsBesideASuspendedThread) {
    ASSERT_EQ(run("after 10 {wait; set t_side 1}; wait t_flag; set t_end 1"), TCL_OK);
    idlePass(20);
    EXPECT_EQ(global("t_side"), "1");
    EXPECT_EQ(global("t_end"), "<unset>");
    ASSERT_EQ(run("set t_flag 1"), TCL_OK);
    idlePass(1);
    EXPECT_EQ(global("t_end"), "1");
}

// Its errors are reported as well.
TEST_F(AfterTest, ErrorOfAScriptBesideASuspendedThread) {
    ASSERT_EQ(run("proc tclerror {msg} {global t_bg; set t_bg $msg}; "
                  "after 10 {error inside}; wait t_flag"),
              TCL_OK);
    idlePass(20);
    EXPECT_EQ(global("t_bg"), "inside");
}

// A thread killed with scripts pending: they never run (and nothing of the
// deleted interpreter is touched; ASan checks that).
TEST_F(AfterTest, KilledThreadDropsItsScripts) {
    ASSERT_EQ(run("after 10 {set t_ran 1}; after 20 {set t_ran 2}; wait"), TCL_OK);
    thrKillAll();
    idlePass(50);
    EXPECT_EQ(global("t_ran"), "<unset>");
}

TEST_F(AfterTest, KillByThreadIdDropsScripts) {
    ASSERT_EQ(run("after 10 {set t_ran 1}; set t_id [thread_id]; wait t_never"), TCL_OK);
    ASSERT_EQ(run("kill $t_id"), TCL_OK);
    idlePass(50);
    EXPECT_EQ(global("t_ran"), "<unset>");
}

// A thread that ends itself after a resume, with a script pending.
TEST_F(AfterTest, SelfKilledThreadDropsItsScripts) {
    ASSERT_EQ(run("after 100 {set t_ran 1}; wait; kill"), TCL_OK);
    idlePass(1);
    idlePass(1);
    idlePass(500);
    EXPECT_EQ(global("t_ran"), "<unset>");
}

// The script of a suspended thread ends that thread: nothing of it is
// touched afterwards, and its other scripts are dropped.
TEST_F(AfterTest, AfterScriptKillsItsOwnSuspendedThread) {
    ASSERT_EQ(run("set t_id [thread_id]; after 10 {kill $t_id; set t_k 1}; "
                  "after 20 {set t_ran 1}; wait t_never"),
              TCL_OK);
    idlePass(15);
    EXPECT_EQ(global("t_k"), "1");
    idlePass(50);
    EXPECT_EQ(global("t_ran"), "<unset>");
    EXPECT_EQ(Gwaiting->count, 0u);
}

TEST_F(AfterTest, InfoThreadsListsSleepers) {
    char *result = nullptr;
    ASSERT_EQ(run("after 100 {set t_a 1}; wait t_done"), TCL_OK);
    uint32_t id = scriptThreadCounter();
    ASSERT_EQ(scriptEval("info threads", 0, &result), TCL_OK);
    char expected[200];
    std::snprintf(expected, sizeof expected, "Sleeping Threads:\n  %u = t: 1 w: 1 v: t_done rv: (none)\n",
                  id);
    EXPECT_STREQ(result, expected);
    std::free(result);
    // A second sleeper, without variable names, in the order they slept.
    ASSERT_EQ(run("wait"), TCL_OK);
    uint32_t second = scriptThreadCounter();
    result = nullptr;
    ASSERT_EQ(scriptEval("info threads", 0, &result), TCL_OK);
    std::snprintf(expected, sizeof expected,
                  "Sleeping Threads:\n  %u = t: 1 w: 1 v: t_done rv: (none)\n"
                  "  %u = t: 0 w: 1 v: (none) rv: (none)\n",
                  id, second);
    EXPECT_STREQ(result, expected);
    std::free(result);
}

TEST_F(AfterTest, WhileResumesInsideTheSameIteration) {
    ASSERT_EQ(run("set t_n 0; set i 0; while {$i < 3} {incr i; wait; incr t_n}; "
                  "set t_i $i"),
              TCL_OK);
    for (int pass = 0; pass < 3; pass++) {
        EXPECT_EQ(global("t_i"), "<unset>");
        idlePass(1);
    }
    EXPECT_EQ(global("t_n"), "3");
    EXPECT_EQ(global("t_i"), "3");
}

TEST_F(AfterTest, WhileAfterResumeBreaksAndFails) {
    ASSERT_EQ(run("catch {while 1 {wait; break}} t_m t_r"), TCL_OK);
    idlePass(1);
    EXPECT_EQ(global("t_r"), "0");
    EXPECT_EQ(global("t_m"), "");
    ASSERT_EQ(run("catch {while 1 {wait\nerror late}} t_m t_r; "
                  "set t_info $errorInfo"),
              TCL_OK);
    idlePass(1);
    EXPECT_EQ(global("t_r"), "1");
    EXPECT_EQ(global("t_m"), "late");
    EXPECT_NE(global("t_info").find("\n\t(\"while\" body line 2)"), std::string::npos) << global("t_info");
}

// if and switch keep no state: a body that suspends resumes inside the
// body, and its result becomes the command's.
TEST_F(AfterTest, IfAndSwitchBodiesResume) {
    ASSERT_EQ(run("catch {if 0 {} else {wait; set x 7}} t_if; "
                  "catch {switch -glob ab a* {wait; set y 8}} t_sw"),
              TCL_OK);
    EXPECT_EQ(global("t_if"), "<unset>");
    idlePass(1);
    EXPECT_EQ(global("t_if"), "7");
    EXPECT_EQ(global("t_sw"), "<unset>");
    idlePass(1);
    EXPECT_EQ(global("t_sw"), "8");
}

// Killing a thread suspended inside while releases the saved loop (ASan
// reports a leak otherwise).
TEST_F(AfterTest, KillInsideWhile) {
    ASSERT_EQ(run("while 1 {wait}"), TCL_OK);
    thrKillAll();
}

// A condition of if or while that suspends ends the construct: on
// resumption the suspended command's result goes to the level above, the
// guarded body never runs, and a trace line marks the place.
TEST_F(AfterTest, SuspendedConditionEndsTheConstruct) {
    const char *scripts[] = {
        "catch {if {[wait] == {}} {set t_x 1}; set t_y 1} t_r; set t_m done",
        "catch {while {[wait] == {}} {set t_x 1}; set t_y 1} t_r; set t_m done",
    };
    auto dir = std::filesystem::temp_directory_path() / "tess-cond-trace";
    std::filesystem::create_directories(dir);
    std::string oldDir = iniGetDirectory();
    iniSetDirectory(dir.string().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_UNEXPECTED);
    for (const char *script : scripts) {
        std::filesystem::remove(dir / "dump.log");
        ASSERT_EQ(run(script), TCL_OK) << script;
        EXPECT_EQ(global("t_m"), "<unset>") << script;
        for (int i = 0; i < 3; i++) idlePass(10);
        EXPECT_EQ(global("t_m"), "done") << script;
        EXPECT_EQ(global("t_x"), "<unset>") << script;
        EXPECT_EQ(global("t_y"), "1") << script;
        std::ifstream log(dir / "dump.log");
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_NE(text.str().find("condition suspended"), std::string::npos) << script;
        scriptEval("foreach v [info globals t_*] {global $v; unset $v}", 0, nullptr);
    }
    traceClearBits(TRACE_UNEXPECTED);
    traceSetDebugSwitch(0);
    iniSetDirectory(oldDir.c_str());
    std::filesystem::remove_all(dir);
}

// Places that cannot suspend refuse a command that tries to: a sort
// comparison and a variable trace. The thread goes on with an error instead.
TEST_F(AfterTest, CommandsThatCannotSuspendRefuse) {
    const char *refused = "Illegal TCL_WAIT returned ParseNestedCmd()\n";
    struct {
        const char *script;
        const char *message;
    } cases[] = {
        {"proc t_cmp {a b} {wait; return 0}; catch {lsort -command t_cmp {b a}} t_m; set t_m", refused},
        {"proc t_tr {a b c} {wait}; trace variable t_v w t_tr; catch {set t_v 1} t_m; set t_m",
         "can't set \"t_v\": Illegal TCL_WAIT returned ParseNestedCmd()\n"},
    };
    for (const auto &c : cases) {
        char *result = nullptr;
        EXPECT_EQ(scriptEval(c.script, 0, &result), TCL_OK) << c.script;
        EXPECT_STREQ(result ? result : "", c.message) << c.script;
        std::free(result);
        EXPECT_EQ(Gwaiting->count, 0u) << c.script;
    }
    EXPECT_EQ(global("t_x"), "<unset>");
    scriptEval("rename t_cmp {}; rename t_tr {}", 0, nullptr);
}

TEST_F(AfterTest, PutsGoesToThePrintHook) {
    struct {
        const char *script;
        std::vector<std::string> out;
    } cases[] = {
        {"puts hello", {"hello", "\n"}},
        {"puts -nonewline hello", {"hello"}},
        {"puts stdout hello", {"hello", "\n"}},
        {"puts stdout hello nonew", {"hello"}},
        {"puts -nonewline stdout hello", {"hello"}},
    };
    for (const auto &c : cases) {
        printed.clear();
        EXPECT_EQ(run(c.script), TCL_OK) << c.script;
        EXPECT_EQ(printed, c.out) << c.script;
    }
    struct {
        const char *script;
        const char *message;
    } errors[] = {
        {"puts stdout hello now", "bad argument \"now\": should be \"nonewline\""},
        {"puts -nonewline", "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
        {"puts a b c d", "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
    };
    for (const auto &e : errors) {
        char *result = nullptr;
        EXPECT_EQ(scriptEval(e.script, 0, &result), TCL_ERROR) << e.script;
        EXPECT_STREQ(result, e.message);
        std::free(result);
    }
}

TEST_F(AfterTest, GetsReadsThroughTheInputHook) {
    inputLines = {"first line"};
    char *result = nullptr;
    ASSERT_EQ(scriptEval("list [gets t_line] $t_line", 0, &result), TCL_OK);
    EXPECT_STREQ(result, "10 {first line}");
    std::free(result);
    // Nothing supplied: an empty line.
    result = nullptr;
    ASSERT_EQ(scriptEval("list [gets t_line] $t_line", 0, &result), TCL_OK);
    EXPECT_STREQ(result, "0 {}");
    std::free(result);
    for (const char *s : {"gets", "gets a b"}) {
        result = nullptr;
        EXPECT_EQ(scriptEval(s, 0, &result), TCL_ERROR);
        EXPECT_STREQ(result, "wrong # args: should be \"gets ?varName?\"");
        std::free(result);
    }
}

TEST(TclCmdsExit, EndsTheProcess) {
    EXPECT_EXIT(scriptEval("exit", 0, nullptr), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scriptEval("exit 3", 0, nullptr), ::testing::ExitedWithCode(3), "");
    char *result = nullptr;
    EXPECT_EQ(scriptEval("exit x", 0, &result), TCL_ERROR);
    EXPECT_STREQ(result, "expected integer but got \"x\"");
    std::free(result);
    result = nullptr;
    EXPECT_EQ(scriptEval("exit 1 2", 0, &result), TCL_ERROR);
    EXPECT_STREQ(result, "wrong # args: should be \"exit ?returnCode?\"");
    std::free(result);
}

TEST(TclCmdsNames, ErrorAndSignalNames) {
    errno = ENOENT;
    EXPECT_STREQ(Tcl_ErrnoId(), "ENOENT");
    errno = ERANGE;
    EXPECT_STREQ(Tcl_ErrnoId(), "ERANGE");
    errno = 0;
    EXPECT_STREQ(Tcl_ErrnoId(), "unknown error");
    EXPECT_STREQ(Tcl_SignalId(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(Tcl_SignalMsg(SIGABRT), "SIGABRT");
    EXPECT_STREQ(Tcl_SignalMsg(SIGFPE), "floating-point exception");
    EXPECT_STREQ(Tcl_SignalMsg(9999), "unknown signal");
    EXPECT_STREQ(Tcl_SignalId(9999), "unknown signal");
    Tcl_Interp *interp = scriptCloneInterp();
    errno = EACCES;
    std::string msg = Tcl_PosixError(interp);
    std::string code = Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY);
    EXPECT_EQ(code.rfind("POSIX EACCES ", 0), 0u) << code;
    EXPECT_NE(code.find(msg), std::string::npos);
    Tcl_DeleteInterp(interp, 1);
}

} // namespace
