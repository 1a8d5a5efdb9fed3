// Scripts evaluated again and again: the first runs parse the text, later
// ones use the kept form. Results, errors, errorInfo, errorCode, traces and
// suspension must be those of the first run, and a kept form must never
// outlive what it was made from (a redefined or renamed command, a
// different text at the same address).

#include "tests/script/rerun_fixture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests evaluate a procedure or text a few times so that a kept form exists, then compare
// further runs with the first, or change something the form depends on and look at the next run.
class KeptBody : public RerunTest {
protected:
    Outcome run(const char *script) { return outcome(script); }
};

std::string show(int code, const std::string &result, const std::string &info) {
    return std::to_string(code) + " [" + result + "] {" + info + "}";
}

// Procedure bodies whose every run must give the same outcome as the first.
const char *const bodies[] = {
    // Literal, variable, bracket and backslash parts, in bare and quoted words.
    "set a 1; set b(x) 2; set c {q r}; return \"$a-$b(x)-[llength $c]\\t\\x41 $ ${a}b\"",
    "set i 3; set a(3) y; return [list $a($i) a($i) \\$i \\\\]",
    // A word longer than the word buffer, and more words than its argv holds.
    "set s [format %0300d 7]; set l [list $s 1 2 3 4 5 6 7 8 9 10 11 12 13]; "
    "return [string length $l][lindex $l 13]",
    // Comments, blank lines and a command continued over a line end.
    "# comment\n\n  set x 1 ;# another\n set y \\\n   2\n return $x$y\n",
    // Errors: a missing variable, an error in brackets inside quotes, an
    // error raised by a command several lines down, an error in an index.
    "set a 1\nset b $nosuch\nset c 3",
    "set a 1\nlist a$nosuch b c",
    "list \"[error e1] x\" y",
    "set x \"a [error boom {my info} {MY CODE}] b\"",
    "set a 1\n\n  if {$a} {\n    error deep\n  }\n",
    "set a(1) 1; set i 2; set x $a($i)",
    "set x [expr {1 +}]",
    "set x [nosuchcommand 1 2]",
    // A syntax error after commands that run: they run every time.
    "global n; incr n; set x [set y",
    "global n; incr n; set x {a b}c",
    // break and continue outside a loop, and a loop ended by break.
    "break",
    "set r {}; foreach x {1 2 3} {if {$x == 2} continue; append r $x}; while 1 break; return $r",
    // A long command shown cut in errorInfo.
    "set x [string repeat ab 100]; error $x",
};

// The first run is the reference, so this test shows only that runs agree;
// ValuesOfTheFirstRunsAreRight checks some of the values themselves.
TEST_F(KeptBody, EveryRunOfABodyGivesTheOutcomeOfTheFirst) {
    for (const char *body : bodies) {
        std::string define = std::string("proc p {} {") + body + "}";
        ASSERT_EQ(Tcl_Eval(interp, define.c_str()), TCL_OK) << define << ": " << interp->result;
        // n is global and outlasts the procedure, so it has to start at 0 again for each body.
        Tcl_SetVar(interp, "n", "0", TCL_GLOBAL_ONLY);
        // run clears errorInfo and errorCode beforehand, so what an earlier run left there cannot
        // pass for this run's.
        Outcome first = run("p");
        for (int i = 1; i < 4; i++) {
            Outcome again = run("p");
            EXPECT_EQ(show(again.code, again.result, again.errorInfo + "|" + again.errorCode),
                      show(first.code, first.result, first.errorInfo + "|" + first.errorCode))
                << body << " (run " << i << ")";
        }
        // One first run and three repeats give 4 in the bodies with "incr n": the commands before
        // a syntax error take effect on every run, even though the run ends in an error. The other
        // bodies leave n at 0.
        EXPECT_EQ(global("n"), std::string(strstr(body, "incr n") != nullptr ? "4" : "0")) << body;
    }
}

// In bodies[0] the list {q r} has length 2, \x41 becomes A, a $ followed by a space stays as it
// is, and ${a}b gives 1b. In bodies[1] only $a($i) is substituted, to a(3), which is y; the word
// a($i) keeps its letters and gives a(3), while \$i stays a literal $i that list puts in braces.
TEST_F(KeptBody, ValuesOfTheFirstRunsAreRight) {
    struct Case {
        const char *body;
        const char *result;
    } cases[] = {
        {bodies[0], "1-2-2\tA $ 1b"},
        {bodies[1], "y a(3) {$i} \\\\"},
        {bodies[2], "33013"},
        {bodies[3], "12"},
    };
    for (const Case &c : cases) {
        std::string define = std::string("proc p {} {") + c.body + "}";
        ASSERT_EQ(Tcl_Eval(interp, define.c_str()), TCL_OK);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(Tcl_Eval(interp, "p"), TCL_OK) << c.body << ": " << interp->result;
            EXPECT_STREQ(interp->result, c.result) << c.body;
        }
    }
}

// The failing command starts on the second line of the body, so a kept form must carry line
// numbers and command texts as well as words. The whole trace is compared on each run because a
// wrong line would leave the code and result unchanged.
TEST_F(KeptBody, ErrorInfoOfAnErrorInsideAKeptBody) {
    ASSERT_EQ(Tcl_Eval(interp, "proc e {} {set a 1\n  set b [expr {$a +}]\n}"), TCL_OK);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Tcl_Eval(interp, "e"), TCL_ERROR);
        EXPECT_EQ(global("errorInfo"), "syntax error in expression \"$a +\"\n"
                                       "\twhile executing\n"
                                       "\"expr {$a +}\"\n"
                                       "\tinvoked from within\n"
                                       "\"set b [expr {$a +}]...\"\n"
                                       "    (procedure \"e\" line 2)\n"
                                       "\tinvoked from within\n"
                                       "\"e\"")
            << "run " << i;
    }
}

// g calls f twice, once in a plain bracket and once inside a braced expression, and each call must
// find the current f: with f giving 2 the result is 2+20. A form that held on to the old command
// would show in either half.
TEST_F(KeptBody, RedefinedRenamedAndDeletedCommandsAreSeenAtOnce) {
    ASSERT_EQ(Tcl_Eval(interp, "proc f {} {return 1}; proc g {} {return [f]+[expr {[f] * 10}]}"), TCL_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "g"), TCL_OK);
        EXPECT_STREQ(interp->result, "1+10");
    }
    ASSERT_EQ(Tcl_Eval(interp, "proc f {} {return 2}; g"), TCL_OK);
    EXPECT_STREQ(interp->result, "2+20");
    ASSERT_EQ(Tcl_Eval(interp, "rename f h"), TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "g"), TCL_ERROR);
    EXPECT_STREQ(interp->result, "invalid command name: \"f\"");
    ASSERT_EQ(Tcl_Eval(interp, "rename h f; g"), TCL_OK);
    EXPECT_STREQ(interp->result, "2+20");
    // f takes no argument, so this fails while f still exists. The same body of g1 must afterwards
    // go to unknown, once f is gone.
    ASSERT_EQ(Tcl_Eval(interp, "proc g1 {} {f x}; g1; g1"), TCL_ERROR);
    // unknown receives the command name as its first argument, so args is "f x" and the result is
    // "uf x".
    ASSERT_EQ(Tcl_Eval(interp, "rename f {}; proc unknown args {return u$args}; g1"), TCL_OK);
    EXPECT_STREQ(interp->result, "uf x");
    ASSERT_EQ(Tcl_Eval(interp, "rename unknown {}; proc f {} {return 3}; g"), TCL_OK);
    EXPECT_STREQ(interp->result, "3+30");
}

TEST_F(KeptBody, LoopAndIfBodiesOfAKeptBodySeeARedefinedCommand) {
    // The foreach body appends two letters, the while body one and the catch one, which makes
    // four. The f2 in the if body runs too, but its result is dropped.
    ASSERT_EQ(Tcl_Eval(interp, "proc f2 {} {return a}\n"
                               "proc lp {} {set r {}; foreach x {1 2} {append r [f2]}; "
                               "if {$r != {}} {f2} else {return none}; while 1 {append r [f2]; break}; "
                               "catch {append r [f2]}; return $r}"),
              TCL_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "lp"), TCL_OK) << interp->result;
        EXPECT_STREQ(interp->result, "aaaa");
    }
    ASSERT_EQ(Tcl_Eval(interp, "proc f2 {} {return b}; lp"), TCL_OK);
    EXPECT_STREQ(interp->result, "bbbb");
    ASSERT_EQ(Tcl_Eval(interp, "rename f2 {}"), TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "lp"), TCL_ERROR);
    // The first call of f2 is in the foreach body, so the error ends lp there and the later calls
    // are not reached.
    EXPECT_EQ(global("errorInfo"), "invalid command name: \"f2\"\n"
                                   "\twhile executing\n"
                                   "\"f2\"\n"
                                   "\tinvoked from within\n"
                                   "\"append r [f2]...\"\n"
                                   "    (\"foreach\" body line 1)\n"
                                   "\tinvoked from within\n"
                                   "\"foreach x {1 2} {append r [f2]}\"\n"
                                   "    (procedure \"lp\" line 1)\n"
                                   "\tinvoked from within\n"
                                   "\"lp\"");
}

TEST_F(KeptBody, ACommandCreatedFromCIsSeenByAKeptBody) {
    ASSERT_EQ(Tcl_Eval(interp, "proc g {} {c1}; proc c1 {} {return script}"), TCL_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "g"), TCL_OK);
    }
    // The command is replaced without a proc or rename command being run, so the kept body of g
    // has to notice a change made directly through the C interface. The deletion below tests the
    // same for a removed command.
    Tcl_CreateCommand(
        interp, "c1",
        [](ClientData, Tcl_Interp *ip, int, char **) {
            // TCL_STATIC suits a string literal: the interpreter neither copies nor frees it.
            Tcl_SetResult(ip, "native", TCL_STATIC);
            return TCL_OK;
        },
        nullptr, nullptr);
    ASSERT_EQ(Tcl_Eval(interp, "g"), TCL_OK);
    EXPECT_STREQ(interp->result, "native");
    Tcl_DeleteCommand(interp, "c1");
    EXPECT_EQ(Tcl_Eval(interp, "g"), TCL_ERROR);
}

TEST_F(KeptBody, ADifferentTextAtTheSameAddressIsNotTakenForTheKeptOne) {
    char text[32];
    for (int i = 0; i < 3; i++) {
        strcpy(text, "set r 1");
        ASSERT_EQ(Tcl_Eval(interp, text), TCL_OK);
    }
    // The new text has the same address and length as the kept one and differs only in its last
    // character, so neither of those is enough to recognise a text. Taking the old form would
    // leave r at 1.
    strcpy(text, "set r 2");
    ASSERT_EQ(Tcl_Eval(interp, text), TCL_OK);
    EXPECT_EQ(global("r"), "2");
    // This text is a prefix of the earlier ones; it must read r and give 2, without setting it.
    strcpy(text, "set r");
    ASSERT_EQ(Tcl_Eval(interp, text), TCL_OK);
    EXPECT_STREQ(interp->result, "2");
    // The same text as a bracketed script (evaluated up to "]") and whole.
    for (int i = 0; i < 3; i++) {
        strcpy(text, "set r 3] tail");
        ASSERT_EQ(Tcl_Eval(interp, "expr {[set r 3] + 1}"), TCL_OK);
        EXPECT_STREQ(interp->result, "4");
    }
}

// In t, b gets its first value before the trace is set, so only "set b 2" and "incr b" are logged,
// as b=2 and b=3; the unset is not a write. The list holds a and b from info locals and 0 for the
// unset b, which sorts to "0 a b". In u the upvar link v is not among the locals, so only name is
// listed.
TEST_F(KeptBody, TracesUpvarAndInfoLocalsInAKeptBody) {
    ASSERT_EQ(Tcl_Eval(interp,
                       "set log {}; proc tr {n1 n2 op} {global log; upvar $n1 v; lappend log $n1=$v}\n"
                       "proc t {a} {set b 1; trace variable b w tr; set b 2; incr b; "
                       "set l [info locals]; unset b; lappend l [info exists b]; return [lsort $l]}\n"
                       "proc u {name} {upvar $name v; incr v; return [info locals]}"),
              TCL_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "t 1"), TCL_OK) << interp->result;
        EXPECT_STREQ(interp->result, "0 a b");
    }
    EXPECT_EQ(global("log"), "b=2 b=3 b=2 b=3 b=2 b=3");
    ASSERT_EQ(Tcl_Eval(interp, "set c 0; u c; u c; u c"), TCL_OK);
    EXPECT_STREQ(interp->result, "name");
    EXPECT_EQ(global("c"), "3");
}

TEST_F(KeptBody, ACommandTraceSeesEachCommandOfAKeptBody) {
    std::vector<std::string> seen;
    ASSERT_EQ(Tcl_Eval(interp, "proc k {} {set a 1; set b [set a]}"), TCL_OK);
    // Two runs without the trace come first, so that the traced run meets a body already run
    // before.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "k"), TCL_OK);
    }
    // The level of 1000 lies far above the nesting used here, so bracketed commands are traced
    // too.
    Tcl_Trace trace = Tcl_CreateTrace(
        interp, 1000,
        [](ClientData data, Tcl_Interp *, int, const char *command, Tcl_CmdProc *, ClientData, int argc,
           char **argv) {
            std::string line = command;
            for (int i = 0; i < argc; i++) {
                line += "|" + std::string(argv[i]);
            }
            static_cast<std::vector<std::string> *>(data)->push_back(line);
        },
        &seen);
    ASSERT_EQ(Tcl_Eval(interp, "k"), TCL_OK);
    Tcl_DeleteTrace(interp, trace);
    // The bracketed "set a" comes before the command around it, since words are substituted before
    // a command is called. The command text is shown as written, while argv holds the substituted
    // words, hence "set b [set a]" with 1 as its last argument.
    std::vector<std::string> expected = {"k|k", "set a 1|set|a|1", "set a|set|a", "set b [set a]|set|b|1"};
    EXPECT_EQ(seen, expected);
}

// Each call sleeps three times: once in the body and once in each pass of foreach. For k = 1 the
// pieces are a1, 1b, 1, 2 and <2>, together "a11b12<2>". A piece repeated or lost at a resume, or
// a k left from an earlier run, would change the text.
TEST_F(KeptBody, ABodySuspendedInTheMiddleResumesWhereItStopped) {
    ASSERT_EQ(Tcl_Eval(interp, "proc s {k} {global r; append r a$k; wait; append r [set k]b; "
                               "foreach x {1 2} {wait; append r $x}; append r <[expr {$k * 2}]>}"),
              TCL_OK);
    Tcl_SetVar(interp, "r", "", TCL_GLOBAL_ONLY);
    for (int k = 0; k < 4; k++) {
        std::string script = "s " + std::to_string(k);
        ASSERT_EQ(scriptEval(script.c_str(), 0, nullptr), TCL_OK);
        idle();
        // idle gives up after 100 rounds, so this tells a thread that finished from one still
        // asleep before the next call starts.
        ASSERT_EQ(sleepers(), 0);
    }
    EXPECT_EQ(global("r"), "a00b12<0>a11b12<2>a22b12<4>a33b12<6>");
}

TEST_F(KeptBody, AnErrorAfterAResumeInAKeptBodyCarriesTheSameInformation) {
    ASSERT_EQ(Tcl_Eval(interp, "proc s2 {} {wait; set x 1\n  error late}"), TCL_OK);
    std::vector<std::string> infos;
    for (int i = 0; i < 3; i++) {
        // The error is caught inside the thread, and r carries its errorInfo out to the test.
        ASSERT_EQ(scriptEval("catch s2 m; set r $errorInfo", 0, nullptr), TCL_OK);
        idle();
        infos.push_back(global("r"));
    }
    EXPECT_EQ(infos[0], "late\n\twhile executing\n\"error late\"\n    (procedure \"s2\" line 2)\n"
                        "\tinvoked from within\n\"s2\"");
    EXPECT_EQ(infos[1], infos[0]);
    EXPECT_EQ(infos[2], infos[0]);
}

} // namespace

namespace {

// Integer reading, whose first nine decimal digits take a path without
// overflow checks: the results at and past that length and at the 32-bit
// limit.
TEST(IntegerText, DigitsAroundTheUncheckedLengthAndThe32BitLimit) {
    // Values up to 4294967295 are accepted and wrap to a signed int, so that one reads as -1,
    // while 4294967296 is an error. A leading 0 means octal, however many zeros follow:
    // 00000000017 is 8 + 7 = 15. In "123456789a" the bad character comes right after nine good
    // digits, so it must be noticed there too.
    struct Case {
        const char *text;
        int code;
        int value;
    } cases[] = {
        {"999999999", TCL_OK, 999999999},
        {"1234567890", TCL_OK, 1234567890},
        {" +4294967295 ", TCL_OK, -1},
        {"4294967296", TCL_ERROR, 0},
        {"99999999999999999999", TCL_ERROR, 0},
        {"-2147483648", TCL_OK, INT32_MIN},
        {"0x1F", TCL_OK, 31},
        {"00000000017", TCL_OK, 15},
        {"123456789a", TCL_ERROR, 0},
        {"", TCL_ERROR, 0},
    };
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(Tcl_GetInt(nullptr, c.text, &value), c.code) << c.text;
        if (c.code == TCL_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
