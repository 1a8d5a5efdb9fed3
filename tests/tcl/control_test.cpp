// Control commands (catch, for, foreach, eval, case, error, format, ...)
// and procedures with uplevel, run straight in a thread interpreter.

#include "tests/tcl/expr_fixture.h"

#include <string>

using namespace exprtest;

namespace {

// Runs Tcl scripts through the evaluator and compares completion codes and result texts, or the
// errorInfo and errorCode variables, with what is expected. The three table tests hand rows of
// script, code and result to one loop in Control, which runs them in order in the same
// interpreter. The two error information tests compare the entire stack text, tabs, line breaks
// and line numbers included. The last test goes below the script level, to the procedure lookup
// and a second thread interpreter.
struct ScriptCase {
    const char *script;
    int code;
    const char *result;
};

class Control : public ExprTest {
protected:
    // Variables and procedures carry over from row to row, so order matters: "pa 1 2 3 {4 5}"
    // needs the row before it, which defines pa. The checks are EXPECT and not ASSERT, so a
    // failing row is reported with its script and the remaining rows still run.
    void runTable(const ScriptCase *cases, size_t count) {
        for (size_t i = 0; i < count; i++) {
            // Text left by the row before must not pass for the result of this one.
            Tcl_ResetResult(interp);
            EXPECT_EQ(eval(cases[i].script), cases[i].code) << cases[i].script;
            EXPECT_EQ(result(), cases[i].result) << cases[i].script;
        }
    }
};

// catch returns the completion code as a number, so error, break and continue show up as 1, 3 and
// 4. The loop rows fix when the loop-end command runs: continue still runs it ("0124" lacks only
// the 3), break in the body skips it (i stays 2), and a break inside the loop-end command itself
// comes after its incr, so i is 3.
TEST_F(Control, CommandsTable) {
    // eval joins its arguments with blanks before it parses them. "eval set ev {a b}" therefore
    // runs "set ev a b", which has one word too many, while "eval {set ev 7}" and "eval set ev 8"
    // both work. In case, a pattern may be a list of glob patterns: "ab" misses x but matches a*.
    // A string that matches no arm gives an empty result, not an error.
    const ScriptCase cases[] = {
        // catch and its second variable.
        {"list [catch {error bad} m rc] $m $rc", TCL_OK, "1 bad 1"},
        {"list [catch {set cv 5} m rc] $m $rc", TCL_OK, "0 5 0"},
        {"list [catch {break}] [catch {continue}]", TCL_OK, "3 4"},
        {"catch", TCL_ERROR, "wrong # args: should be \"catch command ?varName? ?rvarName?\""},
        {"catch a b c d", TCL_ERROR, "wrong # args: should be \"catch command ?varName? ?rvarName?\""},
        // for.
        {"set f {}; for {set i 0} {$i < 5} {incr i} {if {$i == 3} continue; append f $i}; set f", TCL_OK,
         "0124"},
        {"for {set i 0} {$i < 5} {incr i} {if {$i == 2} break}; set i", TCL_OK, "2"},
        {"for {set i 0} {$i < 2} {incr i} {}", TCL_OK, ""},
        {"for {set i 0} {$i < 5} {incr i; if {$i == 3} break} {}; set i", TCL_OK, "3"},
        {"for a b c", TCL_ERROR, "wrong # args: should be \"for start test next command\""},
        {"for {} {\"x\"} {} {}", TCL_ERROR, "expected boolean value but got \"x\""},
        // foreach.
        {"set s {}; foreach x {a {b c} d} {append s <$x>}; set s", TCL_OK, "<a><b c><d>"},
        {"set s {}; foreach x {1 2 3} {if {$x == 2} break; append s $x}; set s", TCL_OK, "1"},
        {"foreach x {1 2} {set x}", TCL_OK, ""},
        {"foreach x {a \"b} {}", TCL_ERROR, "unmatched open quote in list"},
        {"foreach x y", TCL_ERROR, "wrong # args: should be \"foreach varName list command\""},
        // eval, concat, expr.
        {"eval set ev {a b}", TCL_ERROR, "wrong # args: should be \"set varName ?newValue?\""},
        {"eval {set ev 7}", TCL_OK, "7"},
        {"eval set ev 8", TCL_OK, "8"},
        {"eval", TCL_ERROR, "wrong # args: should be \"eval arg ?arg ...?\""},
        {"concat a {b c} { d }", TCL_OK, "a b c d"},
        {"concat", TCL_OK, ""},
        // case.
        {"case b in a {set c 1} b {set c 2}", TCL_OK, "2"},
        {"case z {a {set c 1} default {set c 3}}", TCL_OK, "3"},
        {"case ab {{x a*} {set c 4}}", TCL_OK, "4"},
        {"case q {a {set c 1}}", TCL_OK, ""},
        {"case x a", TCL_ERROR, "extra case pattern with no body"},
        {"case x", TCL_ERROR, "wrong # args: should be \"case string ?in? patList body ... ?default body?\""},
        // error, break, continue.
        {"error", TCL_ERROR, "wrong # args: should be \"error message ?errorInfo? ?errorCode?\""},
        {"error oops", TCL_ERROR, "oops"},
        {"list [catch {error m {} {A B}}] $errorCode", TCL_OK, "1 {A B}"},
        {"list [catch {error m2}] $errorCode", TCL_OK, "1 NONE"},
        {"break x", TCL_ERROR, "wrong # args: should be \"break\""},
        {"continue x", TCL_ERROR, "wrong # args: should be \"continue\""},
    };
    // The count comes from the array itself, so a new row is run without a number to update.
    runTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Some results follow from C types: %hd keeps the low 16 bits, so 70000 - 65536 = 4464, and %u
// shows -1 as 4294967295, a 32-bit value. A width taken from an argument may be negative, which
// means left-justified: -4 with 7 gives "7" and three blanks. 2.25 is an exact tie in binary, so
// one decimal rounds to the even digit, 2.2.
TEST_F(Control, FormatTable) {
    // Positions in "%n$" count from 1, so both %0$s and, with a single argument, %3$s are out of
    // range. Mixing the two styles is refused whichever comes first. The size limit has to hold
    // for a width written in the format, a width taken from an argument and a precision, hence one
    // row for each.
    const ScriptCase cases[] = {
        {"format {%5.2f|} 3.14159", TCL_OK, " 3.14|"},
        {"format {%d %s %x %X %o} 42 ab 255 255 8", TCL_OK, "42 ab ff FF 10"},
        {"format {%05d|%-5s|%5s|} 42 ab cd", TCL_OK, "00042|ab   |   cd|"},
        {"format {%c%c} 72 105", TCL_OK, "Hi"},
        {"format {%i %u} 3 -1", TCL_OK, "3 4294967295"},
        {"format {%ld %hd} 5 70000", TCL_OK, "5 4464"},
        {"format {%*d|%-*d|} 4 7 3 8", TCL_OK, "   7|8  |"},
        {"format {%*d|} -4 7", TCL_OK, "7   |"},
        {"format {%.3s|%.*f} abcdef 1 2.25", TCL_OK, "abc|2.2"},
        {"format {%2$s %1$s} a b", TCL_OK, "b a"},
        {"format {100%%}", TCL_OK, "100%"},
        {"format {%#x %#o %+d % d|%-+4d|} 255 8 5 5 7", TCL_OK, "0xff 010 +5  5|+7  |"},
        {"format {%s %s} {a b} {}", TCL_OK, "a b "},
        {"format {%g %g} 0.5 1e20", TCL_OK, "0.5 1e+20"},
        {"format {%1$s %s} a b", TCL_ERROR, "cannot mix \"%\" and \"%n$\" conversion specifiers"},
        {"format {%s %1$s} a b", TCL_ERROR, "cannot mix \"%\" and \"%n$\" conversion specifiers"},
        {"format {%3$s} a", TCL_ERROR, "\"%n$\" argument index out of range"},
        {"format {%0$s} a", TCL_ERROR, "\"%n$\" argument index out of range"},
        {"format {%d %d} 1", TCL_ERROR, "not enough arguments for all format specifiers"},
        {"format {%5}", TCL_ERROR, "format string ended in middle of field specifier"},
        {"format {%q} 1", TCL_ERROR, "bad field specifier \"q\""},
        {"format {%d} x", TCL_ERROR, "expected integer but got \"x\""},
        {"format {%f} x", TCL_ERROR, "expected floating-point number but got \"x\""},
        {"format", TCL_ERROR, "wrong # args: should be \"format formatString ?arg arg ...?\""},
        // Huge fields are refused instead of overrunning or exhausting memory.
        {"format {%99999999999d} 1", TCL_ERROR, "field width or precision too large"},
        {"format {%*d} 2000000 1", TCL_ERROR, "field width or precision too large"},
        {"format {%.2000000f} 1", TCL_ERROR, "field width or precision too large"},
    };
    runTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Control, FormatReservesRoomForWideFields) {
    // Precision and width beyond the reservation a fixed buffer would make.
    ASSERT_EQ(eval("format %.100d 1"), TCL_OK);
    // For an integer the precision is the least number of digits: 99 zeros and the 1 make 100.
    EXPECT_EQ(result(), std::string(99, '0') + "1");
    ASSERT_EQ(eval("format %500s x"), TCL_OK);
    // A width counts the text as well, so 499 blanks go before the x.
    EXPECT_EQ(result(), std::string(499, ' ') + "x");
    ASSERT_EQ(eval("format %.400f 1"), TCL_OK);
    // One digit, the point and 400 decimals make 402 characters.
    EXPECT_EQ(result().size(), 402u);
    // Here the format has no width at all: the room needed is known only from the length of the
    // argument.
    std::string longWord(5000, 'k');
    ASSERT_EQ(eval("format {<%s>} " + longWord), TCL_OK);
    EXPECT_EQ(result(), "<" + longWord + ">");
}

TEST_F(Control, ErrorInformationOfControlCommands) {
    const struct {
        const char *script;
        const char *errorInfo;
    } cases[] = {
        {"for {set i 0} {$i < 3} {incr i} {\nerror boom}",
         "boom\n\twhile executing\n\"error boom\"\n    (\"for\" body line 2)\n\tinvoked from within\n"
         "\"for {set i 0} {$i < 3} {incr i} {\nerror boom}\""},
        {"for {error st} {1} {} {}",
         "st\n\twhile executing\n\"error st\"\n    (\"for\" initial command)\n\tinvoked from within\n"
         "\"for {error st} {1} {} {}\""},
        {"for {} {1} {error nx} {}",
         "nx\n\twhile executing\n\"error nx\"\n    (\"for\" loop-end command)\n\tinvoked from within\n"
         "\"for {} {1} {error nx} {}\""},
        {"foreach x {1} {error fe}",
         "fe\n\twhile executing\n\"error fe\"\n    (\"foreach\" body line 1)\n\tinvoked from within\n"
         "\"foreach x {1} {error fe}\""},
        {"eval {set a 1\nerror ev}",
         "ev\n\twhile executing\n\"error ev\"\n    (\"eval\" body line 2)\n\tinvoked from within\n"
         "\"eval {set a 1\nerror ev}\""},
        {"case a a {error ca}",
         "ca\n\twhile executing\n\"error ca\"\n    (\"a\" arm line 1)\n\tinvoked from within\n"
         "\"case a a {error ca}\""},
        {"error msg {my info} {MY CODE}", "my info"},
        {"eval {error msg {my info} {MY CODE}}", "my info\n    (\"eval\" body line 1)\n\tinvoked from "
                                                 "within\n\"eval {error msg {my info} {MY CODE}}\""},
    };
    // Each script here must fail, so the table has no code column.
    for (const auto &c : cases) {
        EXPECT_EQ(eval(c.script), TCL_ERROR) << c.script;
        EXPECT_EQ(globalVar("errorInfo"), c.errorInfo) << c.script;
    }
    // errorCode holds what the latest error set, so the last row of the table has to be one that
    // gives MY CODE.
    EXPECT_EQ(globalVar("errorCode"), "MY CODE");
}

// Surplus arguments are gathered into args as a list, which is why {4 5} keeps its braces. A break
// or continue that escapes a procedure body becomes an error (catch gives 1), but "return -code
// break" hands the code to the caller, where catch sees 3. A parameter without a name or with more
// than two fields is refused when the procedure is defined.
TEST_F(Control, ProceduresTable) {
    // Levels given as a number count upwards from the caller, those with # count down from the
    // global level. pq runs at level 2, called by pp at level 1, so "#0" and "2" reach the same
    // global variables. Without a level, uplevel uses the direct caller; at top level there is
    // none, and the one word given is reported as a bad level.
    const ScriptCase cases[] = {
        {"proc pa {a {b 5} args} {list $a $b $args}; pa 1", TCL_OK, "1 5 {}"},
        {"pa 1 2 3 {4 5}", TCL_OK, "1 2 {3 {4 5}}"},
        {"pa", TCL_ERROR, "no value given for parameter \"a\" to \"pa\""},
        {"proc pb {a} {set a}; pb 1 2", TCL_ERROR, "called \"pb\" with too many arguments"},
        {"proc pc {} {return done; error never}; pc", TCL_OK, "done"},
        {"proc pd {} {break}; list [catch pd m] $m", TCL_OK, "1 {invoked \"break\" outside of a loop}"},
        {"proc pe {} {continue}; list [catch pe m] $m", TCL_OK, "1 {invoked \"continue\" outside of a loop}"},
        {"proc pf {} {return -code break}; catch pf", TCL_OK, "3"},
        {"proc pg {} {return -code error -errorcode {PG X} failed}; list [catch pg m] $m $errorCode", TCL_OK,
         "1 failed {PG X}"},
        {"proc ph {n} {if {$n <= 1} {return 1}; expr {$n * [ph [expr {$n - 1}]]}}; ph 10", TCL_OK, "3628800"},
        {"proc {} {} {}", TCL_OK, ""},
        {"proc pi {{a b c}} {}", TCL_ERROR, "too many fields in argument specifier \"a b c\""},
        {"proc pj {{}} {}", TCL_ERROR, "procedure \"pj\" has argument with no name"},
        {"proc pk {a} {}; pk", TCL_ERROR, "no value given for parameter \"a\" to \"pk\""},
        {"proc pl x", TCL_ERROR, "wrong # args: should be \"proc name args body\""},
        // Local variables are local; uplevel and upvar reach the caller.
        {"set gv 1; proc pm {} {set gv 2}; pm; set gv", TCL_OK, "1"},
        {"proc pn {} {uplevel 1 {set un 7}}; pn; set un", TCL_OK, "7"},
        {"proc po {} {uplevel {set uo 8}}; po; set uo", TCL_OK, "8"},
        {"proc pp {} {pq}; proc pq {} {uplevel #0 {set up 9}; uplevel 2 {set up2 10}}; pp; list $up $up2",
         TCL_OK, "9 10"},
        {"proc pr {} {uplevel #-1 {set x 1}}; pr", TCL_ERROR, "bad level \"#-1\""},
        {"proc ps {} {uplevel 5 {set x 1}}; ps", TCL_ERROR, "bad level \"5\""},
        {"proc pt {} {uplevel #x {set x 1}}; pt", TCL_ERROR, "expected integer but got \"x\""},
        {"proc pu {} {uplevel 1}; pu", TCL_ERROR,
         "wrong # args: should be \"uplevel ?level? command ?arg ...?\""},
        {"uplevel {set x 1}", TCL_ERROR, "bad level \"set x 1\""},
        {"proc pv {} {set l 3; pw}; proc pw {} {uplevel 1 set l}; pv", TCL_OK, "3"},
        {"proc px {name} {upvar $name v; incr v 2}; set k 1; px k; set k", TCL_OK, "3"},
    };
    runTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Control, ProcedureErrorInformation) {
    ASSERT_EQ(eval("proc perr {} {set a 1\nerror oops}"), TCL_OK);
    EXPECT_EQ(eval("perr"), TCL_ERROR);
    EXPECT_EQ(
        globalVar("errorInfo"),
        "oops\n\twhile executing\n\"error oops\"\n    (procedure \"perr\" line 2)\n\tinvoked from within\n"
        "\"perr\"");
    // uplevel adds a layer of its own: the script it ran, then the uplevel command, then the
    // procedure and its call. The line is 1 in both bodies.
    ASSERT_EQ(eval("proc pup {} {uplevel 1 {error upl}}"), TCL_OK);
    EXPECT_EQ(eval("pup"), TCL_ERROR);
    EXPECT_EQ(globalVar("errorInfo"),
              "upl\n\twhile executing\n\"error upl\"\n    (\"uplevel\" body line 1)\n\tinvoked from within\n"
              "\"uplevel 1 {error upl}\"\n    (procedure \"pup\" line 1)\n\tinvoked from within\n\"pup\"");
}

TEST_F(Control, ProcedureFoundAndReplaced) {
    ASSERT_EQ(eval("proc pz {} {return one}"), TCL_OK);
    EXPECT_NE(TclFindProc(reinterpret_cast<Interp *>(interp), "pz"), nullptr);
    // set is a command but not a procedure, and the lookup has to tell the two apart.
    EXPECT_EQ(TclFindProc(reinterpret_cast<Interp *>(interp), "set"), nullptr);
    // Defining the name again replaces the body, and the call in the same script already gets the
    // new one.
    ASSERT_EQ(eval("proc pz {} {return two}; pz"), TCL_OK);
    EXPECT_EQ(result(), "two");
    // A procedure defined in one thread runs in another after the first ended.
    Tcl_Interp *other = coretest::newThread();
    // The body is only stored here. [tid] is evaluated at the call, so it must give the id of the
    // calling thread and not that of the defining one.
    ASSERT_EQ(Tcl_Eval(other, "proc pother {} {set loc [tid]}"), TCL_OK);
    // The defining interpreter goes before the call below, which can work only if the procedure
    // outlives it.
    Tcl_DeleteInterp(other, 0);
    ASSERT_EQ(eval("pother"), TCL_OK);
    EXPECT_EQ(result(), std::to_string(reinterpret_cast<Interp *>(interp)->threadId));
}

} // namespace
