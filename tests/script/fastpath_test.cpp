// Loop bodies and bracketed commands evaluated again and again take short
// paths once their form and command are known. The last run of a loop must
// give what its first (parsed) run gives: results, errorInfo, errorCode,
// command counts, traces, and the refusal of a suspension in brackets.

#include "tests/script/rerun_fixture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FastPath : public RerunTest {
protected:
    // Code, result, errorInfo and errorCode of script, as one text.
    std::string run(const std::string &script) { return outcome(script.c_str()).text(); }
};

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Loop bodies whose last step (step $n - 1 of $n) fails or ends the loop.
// Run with n = 1 the step is the body's first run, parsed from its text;
// with n = 6 it runs from the kept form with its commands known.
const char *const lastSteps[] = {
    // A bracketed expression failing: division by zero, a non-numeric
    // operand, an integer too large.
    "lappend r [expr {10 / ($n - 1 - $i)}]",
    "set v [expr {$i == $n - 1 ? {x} : 1}]; lappend r [expr {$v + 1}]",
    "lappend r [expr {$i == $n - 1 ? 0x1ffffffff : $i}]",
    // A bracketed command with literal words failing, then one whose
    // words are substituted.
    "if {$i == $n - 1} {unset r}; lappend r [set r]",
    "lappend r [error boom {my info} {MY CODE}]",
    "lappend r [string index abc $i][llength {a b}]; if {$i == $n - 1} {error [expr {$i - $n + 1}]}",
    // break, continue and return in brackets.
    "lappend r [expr {$i * 2}]; if {$i == $n - 1} {lappend r [break]}",
    "if {$i == $n - 1} {set r {}; lappend r [continue]}; lappend r [incr i 0]",
    "lappend r [expr {$i}]; if {$i == $n - 1} {lappend r [return done]}",
};

TEST_F(FastPath, TheLastStepOfAKeptLoopGivesWhatTheParsedFirstStepGives) {
    for (const char *step : lastSteps) {
        std::string define =
            std::string("proc p {n} {set r {}; for {set i 0} {$i < $n} {incr i} {") + step + "}; return $r}";
        ASSERT_EQ(Tcl_Eval(interp, define.c_str()), TCL_OK) << define;
        std::string first = run("p 1");
        std::string last = run("p 6");
        // Only the earlier steps' values and the call's text may differ.
        EXPECT_EQ(replaceAll(replaceAll(last, "\"p 6\"", "\"p 1\""), "0 2 4 6 8 10", "0"), first) << step;
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(run("p 6"), last) << step << " (again)";
        }
    }
}

TEST_F(FastPath, CommandCountsAndCommandTracesOfBracketedCommandsInALoop) {
    ASSERT_EQ(Tcl_Eval(interp,
                       "proc c {} {set a [info cmdcount]\n"
                       "for {set i 0} {$i < 5} {incr i} {set x [expr {$i * 2}]; set y [llength {a b}]}\n"
                       "return [expr {[info cmdcount] - $a}]}"),
              TCL_OK);
    // The same count on every run, kept or parsed.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "c"), TCL_OK) << interp->result;
        EXPECT_STREQ(interp->result, "30") << "run " << i;
    }
    std::string seen;
    ASSERT_EQ(Tcl_Eval(interp, "proc t {} {for {set i 0} {$i < 3} {incr i} {set x [expr {$i + 1}]}; set x}"),
              TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "t; t"), TCL_OK);
    Tcl_Trace trace = Tcl_CreateTrace(
        interp, 1000,
        [](ClientData data, Tcl_Interp *, int level, const char *command, Tcl_CmdProc *, ClientData, int,
           char **) {
            if (strncmp(command, "expr", 4) == 0) {
                *static_cast<std::string *>(data) += std::to_string(level) + ":" + command + ";";
            }
        },
        &seen);
    ASSERT_EQ(Tcl_Eval(interp, "t"), TCL_OK);
    Tcl_DeleteTrace(interp, trace);
    EXPECT_STREQ(interp->result, "3");
    EXPECT_EQ(seen, "4:expr {$i + 1};4:expr {$i + 1};4:expr {$i + 1};");
}

TEST_F(FastPath, ACommandRedefinedInsideTheLoopIsCalledAtOnce) {
    ASSERT_EQ(Tcl_Eval(interp,
                       "proc f {} {return a}\n"
                       "proc g {} {set r {}; for {set i 0} {$i < 6} {incr i} {append r [f]\n"
                       "  if {$i == 2} {proc f {} {return b}}; if {$i == 4} {rename f {}}}; return $r}"),
              TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "g"), TCL_ERROR);
    EXPECT_STREQ(interp->result, "invalid command name: \"f\"");
    EXPECT_EQ(global("r"), "<unset>");
    ASSERT_EQ(Tcl_Eval(interp, "proc f {} {return a}; catch g"), TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "proc f {} {return a}; proc g2 {} {global r2\n"
                               "for {set i 0} {$i < 4} {incr i} {append r2 [f]; proc f {} {return c}}}; g2"),
              TCL_OK);
    EXPECT_EQ(global("r2"), "accc");
}

// A command that suspends inside brackets is refused each time; the
// refused levels must not stay counted, or a later deep evaluation would
// fail early.
TEST_F(FastPath, ARefusedSuspensionInBracketsLeavesNoLevelBehind) {
    ASSERT_EQ(Tcl_Eval(interp, "proc w {} {set n 0; for {set i 0} {$i < 1500} {incr i} "
                               "{if {[catch {set x [wait]} m]} {incr n}}; return $n,$m}\n"
                               "proc deep {k} {if {$k == 0} {return 0}; return [deep [expr {$k - 1}]]}"),
              TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "w"), TCL_OK) << interp->result;
    EXPECT_EQ(std::string(interp->result).substr(0, 5), "1500,");
    EXPECT_EQ(sleepers(), 0);
    ASSERT_EQ(Tcl_Eval(interp, "deep 300"), TCL_OK) << interp->result;
    EXPECT_STREQ(interp->result, "0");
}

// Variables read by a kept expression: traces fire on every read, links
// are followed, and a variable unset or turned into an array in the middle
// of the loop gives the message a fresh read gives.
TEST_F(FastPath, VariablesReadByAKeptExpressionInALoop) {
    ASSERT_EQ(
        Tcl_Eval(interp,
                 "proc tr {n1 n2 op} {global reads; incr reads}\n"
                 "proc traced {} {global reads; set reads 0; set v 2; trace variable v r tr\n"
                 "  set s 0; for {set i 0} {$i < 5} {incr i} {incr s [expr {$v * $i}]}\n"
                 "  return $s/$reads}\n"
                 "proc linked {} {global g; set s {}\n"
                 "  for {set i 0} {$i < 4} {incr i} {lappend s [expr {$g + $i}]; set g 10}; return $s}\n"
                 "proc lost {what} {set v 1; set s 0\n"
                 "  for {set i 0} {$i < 5} {incr i} {incr s [expr {$v + 1}]; if {$i == 3} $what}}"),
        TCL_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Tcl_Eval(interp, "traced"), TCL_OK) << interp->result;
        EXPECT_STREQ(interp->result, "20/5");
        ASSERT_EQ(Tcl_Eval(interp, "set g 1; linked"), TCL_OK) << interp->result;
        EXPECT_STREQ(interp->result, "1 11 12 13");
    }
    struct Case {
        const char *what;
        const char *message;
    } cases[] = {
        {"{unset v}", "can't read \"v\": no such variable"},
        {"{unset v; set v(1) 2}", "can't read \"v\": no such variable"},
        {"{set v abc}", "can't use non-numeric string as operand of \"+\""},
        {"{unset v; upvar #0 none v}", "can't read \"v\": no such variable"},
    };
    for (const Case &c : cases) {
        std::string script = std::string("lost ") + c.what;
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(Tcl_Eval(interp, script.c_str()), TCL_ERROR) << c.what;
            EXPECT_STREQ(interp->result, c.message) << c.what;
        }
    }
}

// Expressions of a kept form keep their own code: a redefined procedure,
// an expression text built at run time and the same text in two forms must
// each give their own value.
TEST_F(FastPath, EachKeptExpressionRunsItsOwnText) {
    for (int k = 1; k <= 3; k++) {
        std::string define = "proc e {a} {set r {}; for {set i 0} {$i < 3} {incr i} {lappend r [expr {$a * " +
                             std::to_string(k) + " + $i}]}; return $r}";
        ASSERT_EQ(Tcl_Eval(interp, define.c_str()), TCL_OK);
        std::string expected =
            std::to_string(10 * k) + " " + std::to_string(10 * k + 1) + " " + std::to_string(10 * k + 2);
        for (int run = 0; run < 3; run++) {
            ASSERT_EQ(Tcl_Eval(interp, "e 10"), TCL_OK) << interp->result;
            EXPECT_EQ(std::string(interp->result), expected) << k;
        }
    }
    // A text made at each run is not a literal word of the form.
    ASSERT_EQ(Tcl_Eval(interp,
                       "proc m {} {set r {}; foreach op {+ - *} {lappend r [expr 6$op 2]}; return $r}\n"
                       "m; m"),
              TCL_OK);
    EXPECT_STREQ(interp->result, "8 4 12");
    ASSERT_EQ(Tcl_Eval(interp,
                       "proc f1 {x} {expr {$x + 1}}; proc f2 {x} {expr {$x + 1}}\n"
                       "set r {}; foreach v {1 2 3} {lappend r [f1 $v] [f2 [expr {$v * 10}]]}; set r"),
              TCL_OK);
    EXPECT_STREQ(interp->result, "2 11 3 21 4 31");
}

// Integer operators on the kept code give what the scanning evaluator
// gives (its first run), at the 32-bit limits too.
// Kept code runs on plain integers while it can and hands over to the
// general machine where it cannot: every result, message and errorInfo
// must be what the scanning evaluator gives, for integer texts of every
// form and at the 32-bit limits.
TEST_F(FastPath, KeptCodeAgreesWithTheScanningEvaluator) {
    std::vector<std::string> shapes;
    for (const char *op :
         {"*", "+", "-", "<", ">", "<=", ">=", "==", "!=", "&", "^", "|", "/", "%", "<<", ">>"}) {
        shapes.push_back(std::string("$a ") + op + " $b");
    }
    for (const char *shape : {"-$a + $b", "$a ? $b : 7", "$a && $b * 2", "($a + 1) * ($b - 1)", "!$a + $b",
                              "$a + 2.5 * $b", "$a + $b + 1 < 3", "~$a | $b", "$a || $b"}) {
        shapes.push_back(shape);
    }
    const char *const values[] = {
        "0",    "1",  "-1", "7",  "-7",        "2147483647", "-2147483648", "65536",      "3.5", "x",
        "0123", " 5", "-0", "+3", "999999999", "1000000000", "0x10",        "-999999999", "1e3", ""};
    // Padded past the longest text given code, the same expression is
    // scanned at every evaluation.
    const std::string padding(100, ' ');
    for (const std::string &shape : shapes) {
        std::string kept = "proc o {a b} {expr {" + shape + "}}";
        std::string scanned = "proc s {a b} {expr {" + shape + padding + "}}";
        ASSERT_EQ(Tcl_Eval(interp, kept.c_str()), TCL_OK);
        ASSERT_EQ(Tcl_Eval(interp, scanned.c_str()), TCL_OK);
        for (const char *a : values) {
            for (const char *b : values) {
                std::string args = std::string(" {") + a + "} {" + b + "}";
                std::string expected = replaceAll(run("s" + args), padding, "");
                for (int i = 0; i < 3; i++) {
                    EXPECT_EQ(replaceAll(run("o" + args), "\"o", "\"s"), expected)
                        << shape << " with" << args;
                }
            }
        }
    }
    struct Case {
        const char *expr;
        const char *result;
    } cases[] = {
        {"$a * $a", "0"},
        {"$b + $b", "0"},
        {"$b - 1", "2147483647"},
        {"$b * -1", "-2147483648"},
    };
    ASSERT_EQ(Tcl_Eval(interp, "set a 65536; set b -2147483648"), TCL_OK);
    for (const Case &c : cases) {
        std::string define = std::string("proc q {} {global a b; expr {") + c.expr + "}}";
        ASSERT_EQ(Tcl_Eval(interp, define.c_str()), TCL_OK);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(Tcl_Eval(interp, "q"), TCL_OK) << c.expr;
            EXPECT_STREQ(interp->result, c.result) << c.expr;
        }
    }
}

TEST(IntegerArgument, ShortDecimalTextsAndThoseBesideThem) {
    struct Case {
        const char *text;
        int code;
        int value;
    } cases[] = {
        {"7", TCL_OK, 7},     {"123456789", TCL_OK, 123456789},
        {"12 ", TCL_OK, 12},  {"1 2", TCL_ERROR, 0},
        {"08", TCL_ERROR, 0}, {"12x", TCL_ERROR, 0},
        {"-12", TCL_OK, -12}, {"2147483648", TCL_OK, INT32_MIN},
    };
    for (const Case &c : cases) {
        int value = -99;
        EXPECT_EQ(Tcl_GetInt(nullptr, c.text, &value), c.code) << c.text;
        if (c.code == TCL_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
