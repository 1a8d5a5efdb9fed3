// The script debugger driven as a user drives it: scripts run through the
// script host, debugger commands come from a scripted input hook, and what
// the debugger prints is captured from the print hook.

#include "script/debugger.h"
#include "script/host.h"
#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

std::deque<std::string> gInput;
std::string gOutput;
std::string gErrors;
std::vector<int> gCapacities;

int InputHook(char *buffer, int capacity) {
    gCapacities.push_back(capacity);
    if (gInput.empty()) {
        buffer[0] = 0;
        return 0;
    }
    std::string line = gInput.front();
    gInput.pop_front();
    size_t n = std::min(line.size(), static_cast<size_t>(capacity - 1));
    memcpy(buffer, line.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int PrintHook(const char *text) {
    gOutput += text;
    return static_cast<int>(strlen(text));
}

int ErrorHook(const char *text) {
    gErrors += text;
    return static_cast<int>(strlen(text));
}

bool commandExists(const char *name) {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(scriptCreateInterp(), name, &info) != 0;
}

class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tcl_Interp *main = scriptCreateInterp();
        dbgRegisterCommand(main);
        scriptSetOutput(InputHook, PrintHook);
        scriptSetErrorHook(ErrorHook);
        // Global variables are shared by every thread: start each test
        // without the ones earlier tests left.
        ASSERT_EQ(scriptEval("foreach v [info globals] {\n"
                             "    if {[lsearch {tcl_precision tcl_interactive} $v] < 0} {unset $v}\n"
                             "}",
                             0, nullptr),
                  TCL_OK);
        clear();
    }

    void TearDown() override {
        // Back to the state at start: breakpoints gone, default display,
        // debugger off. b and w are never stopped at; the stop before
        // "debug 0" reads no input and lets it run.
        gInput.clear();
        scriptEval("debug 1\nb -\nw -width 75 -compress 0\ndebug 0", 0, nullptr);
        EXPECT_FALSE(commandExists("s"));
        scriptSetErrorHook(nullptr);
        scriptSetOutput(nullptr, nullptr);
    }

    static void clear() {
        gInput.clear();
        gOutput.clear();
        gErrors.clear();
        gCapacities.clear();
    }

    // Runs the script as a script thread with the given debugger input;
    // gives what the debugger printed. Every input line must be used.
    static std::string run(const std::string &script, std::vector<std::string> input,
                           int expectedCode = TCL_OK) {
        gOutput.clear();
        gInput.assign(input.begin(), input.end());
        int code = scriptEval(script.c_str(), 0, nullptr);
        EXPECT_EQ(code, expectedCode) << gErrors;
        EXPECT_TRUE(gInput.empty()) << "unused input: " << gInput.front();
        return gOutput;
    }

    static std::string globalVar(const char *name) {
        const char *value = Tcl_GetVar(scriptCreateInterp(), name, TCL_GLOBAL_ONLY);
        return value != nullptr ? value : "<unset>";
    }
};

TEST_F(DebuggerTest, UsageErrors) {
    const char *scripts[] = {"debug", "debug -now 1 2"};
    for (const char *script : scripts) {
        gErrors.clear();
        EXPECT_EQ(scriptEval(script, 0, nullptr), TCL_ERROR) << script;
        EXPECT_EQ(gErrors, "error: usage: [[-now] 1|0]\n") << script;
    }
    EXPECT_FALSE(commandExists("s"));
}

TEST_F(DebuggerTest, StepNextLevelNextReturnContinue) {
    std::string out = run("proc p {a} {\n"
                          "    set x $a\n"
                          "    set y [expr {$x + 1}]\n"
                          "    return $y\n"
                          "}\n"
                          "debug 1\n"
                          "set r [p 5]\n"
                          "set done yes\n",
                          {"s\n", "N\n", "n\n", "r\n", "c\n"});
    // The bracketed call runs (and stops) before the set that takes its
    // value; N skips the nested expr; r stops back at the caller's level.
    EXPECT_EQ(out, "2: p 5\ndbg2> "
                   "3: set x 5\ndbg3> "
                   "3: set y 6\ndbg3> "
                   "3: return 6\ndbg3> "
                   "1: set r 6\ndbg1> ");
    EXPECT_EQ(globalVar("r"), "6");
    EXPECT_EQ(globalVar("done"), "yes");
}

TEST_F(DebuggerTest, NextStepsOverProcedureStepEntersIt) {
    const std::string script = "proc q {} {set a 1; set b 2}\n"
                               "debug 1\n"
                               "q\n"
                               "set z 3\n";
    EXPECT_EQ(run(script, {"n\n", "c\n"}), "1: q\ndbg1> 1: set z 3\ndbg1> ");
    EXPECT_EQ(run(script, {"s\n", "n\n", "c\n"}), "1: q\ndbg1> 2: set a 1\ndbg2> 2: set b 2\ndbg2> ");
}

TEST_F(DebuggerTest, NextStopsAtNestedCommandsOfTheSameFrame) {
    // Unlike N, n stops at a command substituted inside the current frame.
    EXPECT_EQ(run("debug 1\nset a 1\nset b [expr 2]\n", {"n\n", "n\n", "c\n"}),
              "1: set a 1\ndbg1> 2: expr 2\ndbg2> 1: set b 2\ndbg1> ");
}

TEST_F(DebuggerTest, EmptyLineRepeatsLastStepWithItsCount) {
    std::string script = "debug 1\n";
    for (int i = 1; i <= 8; i++) {
        script += "set a " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(run(script, {"s 3\n", "\n", "c\n"}), "1: set a 1\ndbg1> 1: set a 4\ndbg1> 1: set a 7\ndbg1> ");
}

TEST_F(DebuggerTest, WhereUpDownMoveTheView) {
    std::string out = run("proc inner {v} {set w $v}\n"
                          "proc outer {} {inner 7}\n"
                          "debug 1\n"
                          "outer\n",
                          {"s\n", "s\n", "w\n", "u\n", "w\n", "set v\n", "u\n", "u\n", "w\n", "d\n", "d\n",
                           "set v\n", "d\n", "u #0\n", "w\n", "c\n"});
    EXPECT_EQ(out, "1: outer\ndbg1> "
                   "2: inner 7\ndbg2> "
                   "3: set w 7\ndbg3> "
                   // w
                   " 0: application\n 1: outer\n*2: inner 7\n 3: set w 7\n"
                   "dbg3> dbg3> "
                   // w after u
                   " 0: application\n*1: outer\n 2: inner 7\n 3: set w 7\n"
                   "dbg3> can't read \"v\": no such variable\n"
                   "\twhile executing\n\"set v\"\n"
                   "dbg3> dbg3> already at top level\n"
                   "dbg3> *0: application\n 1: outer\n 2: inner 7\n 3: set w 7\n"
                   "dbg3> dbg3> dbg3> 7\n"
                   "dbg3> bad level \"1\"\n"
                   "dbg3> dbg3> *0: application\n 1: outer\n 2: inner 7\n 3: set w 7\n"
                   "dbg3> ");
    EXPECT_EQ(globalVar("w"), "<unset>");
}

TEST_F(DebuggerTest, ReturnAtGlobalLevelAsksAgain) {
    EXPECT_EQ(run("debug 1\nset a 1\nset b 2\n", {"r\n", "c\n"}),
              "1: set a 1\ndbg1> nowhere to return to\ndbg1> ");
}

TEST_F(DebuggerTest, GlobBreakpointStopsAndPrintsItself) {
    std::string out = run("debug 1\nset a 1\nincr a\nset b 2\nincr a\nset c 3\n",
                          {"b -glob {set b*}\n", "c\n", "b\n", "c\n"});
    EXPECT_EQ(out, "1: set a 1\ndbg1> 0\ndbg1> "
                   "breakpoint 0: -glob \"set b*\" \n1: set b 2\ndbg1> "
                   "breakpoint 0: -glob \"set b*\" \ndbg1> ");
    EXPECT_EQ(globalVar("c"), "3");
}

TEST_F(DebuggerTest, RegexpBreakpointFillsMatchVariables) {
    std::string out =
        run("debug 1\nset a 1\nincr a 5\nset b 2\n",
            {"b -re {^incr ([a-z]+) ([0-9]+)$}\n", "c\n", "set dbg(0)\n", "set dbg(2)\n", "c\n"});
    EXPECT_EQ(out, "1: set a 1\ndbg1> 0\ndbg1> "
                   "breakpoint 0: -re \"^incr ([a-z]+) ([0-9]+)$\" \n1: incr a 5\ndbg1> "
                   "incr a 5\ndbg1> 5\ndbg1> ");
}

TEST_F(DebuggerTest, RegexpBreakpointOutlivesThePatternCache) {
    // Six other patterns push any cached program of the breakpoint's
    // pattern out of the interpreter's five-entry cache.
    std::string script = "debug 1\nset a 1\n";
    for (int i = 0; i < 6; i++) {
        script += "regexp {x" + std::to_string(i) + "+} abc\n";
    }
    script += "regexp {^set z} {set z}\nset z 1\n";
    std::string out = run(script, {"b -re {^set z}\n", "c\n", "c\n"});
    EXPECT_NE(out.find("breakpoint 0: -re \"^set z\" \n1: set z 1\n"), std::string::npos) << out;
}

TEST_F(DebuggerTest, ConditionsAndActions) {
    // A false condition and a failing condition never stop; an action that
    // chooses c runs without stopping; an action without one stops.
    std::string out =
        run("debug 1\nset a 1\nincr a\nset b 2\nset c 3\nset d 4\n",
            {"b -g {incr*} if {$a > 100}\n", "b -g {set b*} if {$nosuch}\n",
             "b -g {set c*} then {set hit c; c}\n", "b -g {set d*} then {set hit d}\n", "c\n", "b\n", "c\n"});
    EXPECT_EQ(out, "1: set a 1\ndbg1> 0\ndbg1> 1\ndbg1> 2\ndbg1> 3\ndbg1> "
                   "1: set d 4\ndbg1> "
                   "breakpoint 3: -glob \"set d*\" then {set hit d}\n"
                   "breakpoint 2: -glob \"set c*\" then {set hit c; c}\n"
                   "breakpoint 1: -glob \"set b*\" if {$nosuch} \n"
                   "breakpoint 0: -glob \"incr*\" if {$a > 100} \n"
                   "dbg1> ");
    EXPECT_EQ(globalVar("hit"), "d");
}

TEST_F(DebuggerTest, BreakpointForms) {
    struct Case {
        const char *typed;
        const char *printed;
    };
    const Case cases[] = {
        {"b 12\n", "setting breakpoints by line number is currently unimplemented - use patterns "
                   "or expressions\n0\n"},
        {"b lib.tcl:3 if {$a}\n", "setting breakpoints by line number is currently unimplemented - "
                                  "use patterns or expressions\n1\n"},
        {"b if {$a == 2}\n", "2\n"},
        {"b\n", "breakpoint 2: if {$a == 2} \nbreakpoint 1: lib.tcl:3 if {$a} \nbreakpoint 0: 12 \n"},
        {"b -1\n", ""},
        {"b -1\n", "no such breakpoint\n\twhile executing\n\"b -1\"\n"},
        {"b -regexp {a(}\n", "bad regular expression\n\twhile executing\n\"b -regexp {a(}\"\n"},
        {"b -glob\n", "no pattern?\n\twhile executing\n\"b -glob\"\n"},
        {"b -glob x if\n", "if what\n\twhile executing\n\"b -glob x if\"\n"},
        {"b -glob x then\n", "then what?\n\twhile executing\n\"b -glob x then\"\n"},
        {"b\n", "breakpoint 2: if {$a == 2} \nbreakpoint 0: 12 \n"},
        {"b -\n", ""},
        {"b -glob {set q*}\n", "0\n"},
    };
    std::vector<std::string> input;
    std::string expected = "1: set a 1\ndbg1> ";
    for (const Case &c : cases) {
        input.push_back(c.typed);
        expected += c.printed;
        expected += "dbg1> ";
    }
    input.push_back("c\n");
    // The line breakpoint and the true condition never fire at "set a 2"
    // since they were deleted; the glob one stops at "set q".
    input.push_back("c\n");
    expected += "breakpoint 0: -glob \"set q*\" \n1: set q 9\ndbg1> ";
    EXPECT_EQ(run("debug 1\nset a 1\nset a 2\nset q 9\n", input), expected);
}

TEST_F(DebuggerTest, LineBreakpointsNeverFire) {
    EXPECT_EQ(run("debug 1\nset a 1\nset b 2\nset c 3\n", {"b 2\n", "b 3\n", "c\n"}).find("1: set b"),
              std::string::npos);
}

TEST_F(DebuggerTest, NowStopsAtOnce) {
    EXPECT_EQ(run("debug -now\nset a 1\n", {"c\n"}), "?: --interrupted-- (command_unknown)\ndbg1> ");
}

TEST_F(DebuggerTest, DisplayOfCommands) {
    std::string longWord(300, 'x');
    std::string out = run("debug 1\n"
                          "set s \"a b\"\n"
                          "set e {}\n"
                          "proc f x {return $x}\n"
                          "set t \"a\\tb\"\n"
                          "set big " +
                              longWord +
                              "\n"
                              "set t \"a\\tb\"\n"
                              "set big " +
                              longWord +
                              "\n"
                              "set done 1\n",
                          {"s\n", "s\n", "s\n", "s\n", "w -width\n", "w -compress\n",
                           "w -width 20 -compress 1\n", "s\n", "s\n", "c\n"});
    std::string cut = "1: set big " + std::string(75 - 3 - 8, 'x') + "...\n";
    EXPECT_EQ(out, "1: set s {a b}\ndbg1> "
                   "1: set e {}\ndbg1> "
                   "1: proc f {x} {return $x}\ndbg1> "
                   "1: set t {a\tb}\ndbg1> " +
                       cut +
                       "dbg1> 75\ndbg1> 0\ndbg1> dbg1> "
                       "1: set t {a\\tb}\ndbg1> "
                       "1: set big xxxxxxxxx...\ndbg1> ");
}

TEST_F(DebuggerTest, WhereOptionErrors) {
    EXPECT_EQ(run("debug 1\nset a 1\n", {"w -x\n", "w -width 0\n", "w -width\n", "c\n"}),
              "1: set a 1\ndbg1> usage: w [-width #] [-compress 0|1]\n"
              "dbg1> usage: w [-width #] [-compress 0|1]\n"
              "dbg1> 75\ndbg1> ");
}

TEST_F(DebuggerTest, ExtremeNumbersAreSafe) {
    EXPECT_EQ(run("proc p {} {set in 1}\ndebug 1\np\nset after 1\n",
                  {"s\n", "d 2147483647\n", "u 2147483647\n", "u #2147483647\n", "w -width 2147483647\n",
                   "s -2147483648\n", "c\n"}),
              "1: p\ndbg1> 2: set in 1\ndbg2> bad level \"214748364\"\n"
              "dbg2> already at top level\n"
              "dbg2> bad level \"#21474836\"\n"
              "dbg2> dbg2> 1: set after 1\ndbg1> ");
}

TEST_F(DebuggerTest, HelpLines) {
    std::string out = run("debug 1\nset a 1\n", {"h\n", "c\n"});
    EXPECT_EQ(out.find("1: set a 1\ndbg1> s [#]\t\tstep into procedure\n"
                       "n [#]\t\tstep over procedure\n"),
              0u)
        << out;
    EXPECT_NE(out.find("\t\tgo to absolute frame if # is prefaced by \"#\"\n"), std::string::npos);
    EXPECT_NE(out.find("b [-g glob-pattern]   [if expr] [then command]\n"), std::string::npos);
    EXPECT_NE(out.find("b -\t\tdelete all breakpoints\ndbg1> "), std::string::npos);
}

TEST_F(DebuggerTest, TypedCommandsAndContinuationLines) {
    // Results and errors of typed scripts are printed; an incomplete
    // command is continued at "dbg+> " (a line without its line end too).
    EXPECT_EQ(run("debug 1\nset a 1\n", {"set x {\n", "abc}\n", "error boom\n", "list p q", "c\n"}),
              "1: set a 1\ndbg1> dbg+> \nabc\ndbg1> boom\n\twhile executing\n\"error boom\"\n"
              "dbg1> p q\ndbg1> ");
    EXPECT_EQ(globalVar("x"), "\nabc");
}

TEST_F(DebuggerTest, WaitInsideTheDebuggerIsRefused) {
    std::string out = run("debug 1\nset a 1\nset b 2\n", {"wait\n", "c\n"});
    EXPECT_NE(out.find("can't wait inside the debugger"), std::string::npos) << out;
    EXPECT_EQ(globalVar("b"), "2");
}

TEST_F(DebuggerTest, NoInputLetsTheScriptRun) {
    // The client's input hook gives nothing: every stop ends at once and
    // the script completes instead of prompting for ever.
    std::string out = run("debug 1\nb -g {set*}\nset a 1\nset b 2\nset c 3\n", {});
    EXPECT_EQ(globalVar("c"), "3");
    EXPECT_NE(out.find("1: set a 1\ndbg1> "), std::string::npos) << out;
    EXPECT_EQ(run("debug 1\nset x {\n", {}, TCL_ERROR), "");
    // An unfinished command at the continuation prompt ends with the input.
    EXPECT_EQ(run("debug 1\nb -\nset a 1\n", {"set x {\n"}),
              "1: set a 1\ndbg1> dbg+> missing close-brace\n\twhile executing\n\"set x ...\"\n"
              "dbg1> ");
}

TEST_F(DebuggerTest, LinesAreReadWithTheirCapacity) {
    std::string longLine = "set y " + std::string(600, 'y') + "\n";
    run("debug 1\nset a 1\n", {longLine, "c\n"});
    ASSERT_FALSE(gCapacities.empty());
    for (int capacity : gCapacities) {
        EXPECT_EQ(capacity, DBG_LINE_CAPACITY);
    }
}

TEST_F(DebuggerTest, FrameNameIsCut) {
    // "#0000000001" is cut to nine characters, "#00000000", which is level 0.
    std::string out = run("proc p {} {set in 1}\ndebug 1\np\n", {"s\n", "u #0000000001\n", "w\n", "c\n"});
    EXPECT_NE(out.find("*0: application\n 1: p\n"), std::string::npos) << out;
}

TEST_F(DebuggerTest, SwitchingOffRestoresCommands) {
    ASSERT_EQ(scriptEval("proc s {} {return mine}", 0, nullptr), TCL_OK);
    run("debug 1\nset a 1\n", {"c\n"});
    EXPECT_EQ(globalVar("dbg(active)"), "1");
    EXPECT_TRUE(commandExists("h"));
    run("debug 0\n", {});
    EXPECT_EQ(globalVar("dbg(active)"), "<unset>");
    EXPECT_FALSE(commandExists("h"));
    char *result = nullptr;
    ASSERT_EQ(scriptEval("s", 0, &result), TCL_OK);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "mine");
    free(result);
    // Off: nothing stops, no input is read.
    gCapacities.clear();
    EXPECT_EQ(run("set a 1\nset b 2\n", {}), "");
    EXPECT_TRUE(gCapacities.empty());
    ASSERT_EQ(scriptEval("rename s {}", 0, nullptr), TCL_OK);
}

TEST_F(DebuggerTest, CommandRedefinedWhileOnIsKept) {
    ASSERT_EQ(scriptEval("proc s {} {return old}", 0, nullptr), TCL_OK);
    run("debug 1\nset a 1\n", {"c\n"});
    // The script replaces the debugger's s; switching off keeps that one
    // and releases the old definition it had saved.
    run("proc s {} {return new}\ndebug 0\n", {});
    char *result = nullptr;
    ASSERT_EQ(scriptEval("s", 0, &result), TCL_OK);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "new");
    free(result);
    ASSERT_EQ(scriptEval("rename s {}", 0, nullptr), TCL_OK);
}

TEST_F(DebuggerTest, SteppingGoesOnAfterTheThreadWaits) {
    // n at a global command that yields: the thread suspends, and when the
    // scheduler resumes it the next global command stops.
    EXPECT_EQ(run("debug 1\nset a 1\nwait\nset b 2\n", {"n\n", "n\n"}), "1: set a 1\ndbg1> 1: wait\ndbg1> ");
    gInput.assign({"c\n"});
    for (int i = 0; i < 10 && globalVar("b") != "2"; i++) {
        scriptService();
    }
    EXPECT_EQ(gOutput, "1: set a 1\ndbg1> 1: wait\ndbg1> 1: set b 2\ndbg1> ");
    EXPECT_EQ(globalVar("b"), "2");
}

TEST_F(DebuggerTest, OffFromTheStopEndsTheInteraction) {
    EXPECT_EQ(run("debug 1\nset a 1\nset b 2\n", {"debug 0\n"}), "1: set a 1\ndbg1> ");
    EXPECT_FALSE(commandExists("c"));
    EXPECT_EQ(globalVar("b"), "2");
}

TEST_F(DebuggerTest, ArmedAgainAfterItsThreadIsGone) {
    // The thread that switched the debugger on ends (its interpreter and
    // trace are freed) with the debugger still on.
    EXPECT_EQ(run("debug 1\nset a 1\n", {"c\n"}), "1: set a 1\ndbg1> ");
    EXPECT_TRUE(commandExists("s"));
    // Another thread switches it on again and is stepped.
    EXPECT_EQ(run("debug 1\nset b 2\nset b 3\n", {"s\n", "c\n"}), "1: set b 2\ndbg1> 1: set b 3\ndbg1> ");
    // A third thread that never stopped switches it off: nothing of the
    // first two is touched, and it can be armed once more.
    run("debug 0\n", {});
    EXPECT_FALSE(commandExists("s"));
    EXPECT_EQ(run("debug 1\nset c 4\n", {"c\n"}), "1: set c 4\ndbg1> ");
}

TEST_F(DebuggerTest, ScratchInterpreterDeletedWhileArmed) {
    Tcl_Interp *scratch = scriptCloneInterp();
    gInput.assign({"c\n"});
    ASSERT_EQ(Tcl_Eval(scratch, "debug 1; set a 1"), TCL_OK);
    EXPECT_EQ(gOutput, "1: set a 1\ndbg1> ");
    Tcl_DeleteInterp(scratch, 1);
    // A new interpreter (possibly at the same address) is not debugged
    // until it asks.
    Tcl_Interp *other = scriptCloneInterp();
    gOutput.clear();
    ASSERT_EQ(Tcl_Eval(other, "set b 1"), TCL_OK);
    EXPECT_EQ(gOutput, "");
    gInput.assign({"c\n"});
    ASSERT_EQ(Tcl_Eval(other, "debug 1; set b 2"), TCL_OK);
    EXPECT_EQ(gOutput, "1: set b 2\ndbg1> ");
    Tcl_DeleteInterp(other, 1);
}

} // namespace
