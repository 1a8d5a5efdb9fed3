// Expressions: precedence, operand types, the left-grouping ternary, math
// functions, 32-bit arithmetic and the exact error texts and codes.

#include "tests/tcl/expr_fixture.h"

#include <cstring>

using namespace exprtest;

namespace {

// Feeds expression texts to the evaluator and compares return code, result text and errorCode with
// exact expectations. Most tests walk a local table of cases in the interpreter that SetUp made,
// and call Tcl_ExprString or one of its long, double and boolean relatives directly, or go through
// the expr command. The later tests evaluate one text repeatedly while variables, traces or
// precision change, because a repeated text is served from a kept scan that must behave like the
// first. Result and errorCode outlive a call, so the loops reset them where a stale value could
// mislead.
struct ExprCase {
    const char *expr;
    int code;
    const char *result;
};

class ExprEval : public ExprTest {};

// The grouping rows are chosen so that a wrong order gives another number. In 5 & 3 | 8 ^ 1 the
// parts are 1 and 9, which gives 9, while doing | before ^ would give 8. The ternary 1 ? 2 : 0 ? 3
// : 4 first yields 2, which then selects 3; grouping from the right would give 2.
TEST_F(ExprEval, ValuesAndErrorsTable) {
    // Results are compared as text, so a row also fixes the type: 6.0 is a floating-point result
    // and 6 an integer. Division and remainder belong together: -7/2 is -4 and -7%2 is 1, since -4
    // * 2 + 1 is -7. The literal 4294967295 still fits 32 bits and reads as -1, one more is an
    // error, and 08 is no valid octal number and reads as 8.0.
    const ExprCase cases[] = {
        // Precedence and grouping.
        {"1+2*3", TCL_OK, "7"},
        {"(1+2)*3", TCL_OK, "9"},
        {"2-3-4", TCL_OK, "-5"},
        {"5 & 3 | 8 ^ 1", TCL_OK, "9"},
        {"1 < 2 == 1", TCL_OK, "1"},
        {"!0 + 1", TCL_OK, "2"},
        {"- -3", TCL_OK, "3"},
        {"~0", TCL_OK, "-1"},
        {"1 << 3 + 1", TCL_OK, "16"},
        {"7 || 0 && 0", TCL_OK, "1"},
        // The ternary groups from the left.
        {"1 ? 2 : 0 ? 3 : 4", TCL_OK, "3"},
        {"0 ? 2 : 0 ? 3 : 4", TCL_OK, "4"},
        {"1 ? 1 ? 2 : 3 : 4", TCL_ERROR, "syntax error in expression \"1 ? 1 ? 2 : 3 : 4\""},
        {"1 ? (1 ? 2 : 3) : 4", TCL_OK, "2"},
        {"0.0 ? 1 : 2", TCL_OK, "2"},
        {"1 : 2", TCL_ERROR, "can't have : operator without ? first"},
        {"\"x\" ? 1 : 2", TCL_ERROR, "can't use non-numeric string as operand of \"?\""},
        // Integer division rounds toward minus infinity.
        {"-7/2", TCL_OK, "-4"},
        {"-7%2", TCL_OK, "1"},
        {"7%-2", TCL_OK, "-1"},
        {"7/0", TCL_ERROR, "divide by zero"},
        {"7.0/0", TCL_ERROR, "divide by zero"},
        {"7%0", TCL_ERROR, "divide by zero"},
        // 32-bit results, defined everywhere.
        {"2147483647 + 1", TCL_OK, "-2147483648"},
        {"-2147483648 / -1", TCL_OK, "-2147483648"},
        {"-2147483648 % -1", TCL_OK, "0"},
        {"65536 * 65536", TCL_OK, "0"},
        {"1 << 31", TCL_OK, "-2147483648"},
        {"1 << 32", TCL_OK, "0"},
        {"-8 >> 1", TCL_OK, "-4"},
        {"-8 >> 40", TCL_OK, "-1"},
        {"8 >> 40", TCL_OK, "0"},
        {"1 << -1", TCL_OK, "0"},
        // Number syntax.
        {"0x10 + 010", TCL_OK, "24"},
        {"08", TCL_OK, "8.0"},
        {"4294967295", TCL_OK, "-1"},
        {"4294967296", TCL_ERROR, "integer value too large to represent"},
        {"1e500", TCL_ERROR, "floating-point value too large to represent"},
        {"1e-400", TCL_ERROR, "floating-point value too small to represent"},
        {"1e-310 == 0", TCL_ERROR, "floating-point value too small to represent"},
        {"1.0/4", TCL_OK, "0.25"},
        {"1.0/3", TCL_OK, "0.333333"},
        {"2.0 * 3", TCL_OK, "6.0"},
        {"-0x7fffffff - 1", TCL_OK, "-2147483648"},
        {"3 > 2.5", TCL_OK, "1"},
        {"1e3", TCL_OK, "1000.0"},
        {".5 + 1", TCL_OK, "1.5"},
        // Strings.
        {"\"abc\" < \"abd\"", TCL_OK, "1"},
        {"\"10\" == 10.0", TCL_OK, "1"},
        {"{a} == {a}", TCL_OK, "1"},
        {"\"a b\"", TCL_OK, "a b"},
        {"\"12 \" == 12", TCL_OK, "0"},
        {"\"a\" + 1", TCL_ERROR, "can't use non-numeric string as operand of \"+\""},
        {"-\"a\"", TCL_ERROR, "can't use non-numeric string as operand of \"-\""},
        {"!\"a\"", TCL_ERROR, "can't use non-numeric string as operand of \"!\""},
        {"1.5 % 1", TCL_ERROR, "can't use floating-point value as operand of \"%\""},
        {"1 | 2.0", TCL_ERROR, "can't use floating-point value as operand of \"|\""},
        {"~1.0", TCL_ERROR, "can't use floating-point value as operand of \"~\""},
        // Short circuits read without evaluating.
        {"0 && [error x]", TCL_OK, "0"},
        {"1 || $undefinedVariable", TCL_OK, "1"},
        {"1 ? 5 : [error x]", TCL_OK, "5"},
        {"0 ? $undefinedVariable : 6", TCL_OK, "6"},
        {"1 && [error boom]", TCL_ERROR, "boom"},
        // Math functions.
        {"int(-3.7)", TCL_OK, "-3"},
        {"int(7)", TCL_OK, "7"},
        {"round(-3.5)", TCL_OK, "-4"},
        {"round(2.5)", TCL_OK, "3"},
        {"round(2.4)", TCL_OK, "2"},
        {"int(3e9)", TCL_ERROR, "integer value too large to represent"},
        {"round(-3e9)", TCL_ERROR, "integer value too large to represent"},
        {"abs(-2147483648)", TCL_ERROR, "integer value too large to represent"},
        {"abs(-5)", TCL_OK, "5"},
        {"abs(-2.5)", TCL_OK, "2.5"},
        {"double(3)", TCL_OK, "3.0"},
        {"sqrt(16)", TCL_OK, "4.0"},
        {"pow(2,10)", TCL_OK, "1024.0"},
        {"fmod(7, 3)", TCL_OK, "1.0"},
        {"atan2(0, 1)", TCL_OK, "0.0"},
        {"floor(-1.5) + ceil(1.5)", TCL_OK, "0.0"},
        {"sqrt(-1)", TCL_ERROR, "domain error: argument not in valid range"},
        {"exp(1000)", TCL_ERROR, "floating-point value too large to represent"},
        {"pow(2,3,4)", TCL_ERROR, "too many arguments for math function"},
        {"atan2(1)", TCL_ERROR, "too few arguments for math function"},
        {"foo(1)", TCL_ERROR, "unknown math function \"foo\""},
        {"sin(\"a\")", TCL_ERROR, "argument to math function didn't have numeric value"},
        {"sin 1", TCL_ERROR, "syntax error in expression \"sin 1\""},
        // Syntax.
        {"+5", TCL_ERROR, "syntax error in expression \"+5\""},
        {"1 +", TCL_ERROR, "syntax error in expression \"1 +\""},
        {"1 = 2", TCL_ERROR, "syntax error in expression \"1 = 2\""},
        {"1 2", TCL_ERROR, "syntax error in expression \"1 2\""},
        {"1)", TCL_ERROR, "syntax error in expression \"1)\""},
        {"", TCL_ERROR, "syntax error in expression \"\""},
        {"(1", TCL_ERROR, "unmatched parentheses in expression \"(1\""},
        {"abc", TCL_ERROR, "syntax error in expression \"abc\""},
    };
    for (const ExprCase &c : cases) {
        // Clears the text of the preceding row, so that it cannot be taken for the result of this
        // one.
        Tcl_ResetResult(interp);
        int code = Tcl_ExprString(interp, c.expr);
        // A failed expectation lets the loop go on, and the expression is added to the message
        // because the rows share one source line.
        EXPECT_EQ(code, c.code) << c.expr;
        EXPECT_STREQ(interp->result, c.result) << c.expr;
    }
}

// Each shape nests through a different construct: parentheses, unary minus, logical not, the
// ternary and function calls. They must all end in the same ordinary error, whichever construct
// leads the way down.
TEST_F(ExprEval, DeepNestingFailsInsteadOfOverflowingTheStack) {
    // A constant with a literal initialiser, so the lambdas below can read it without capturing
    // it.
    const int depth = 100000;
    // The last two shapes never close their parentheses. Expecting the nesting message for them as
    // well shows that the depth is noticed before the missing parentheses are.
    const std::string shapes[] = {
        std::string(depth, '(') + "1" + std::string(depth, ')'),
        std::string(depth, '-') + "1",
        std::string(depth, '!') + "1",
        "1" +
            [] {
                // With a depth of 2 the whole text would be 1 ? 1 : (1 ? 1 : (1, each level
                // opening inside the last branch of the one before.
                std::string s;
                for (int i = 0; i < depth; i++) {
                    s += " ? 1 : (1";
                }
                return s;
            }(),
        [] {
            std::string s;
            // With a depth of 2 this gives abs(abs(1.
            for (int i = 0; i < depth; i++) {
                s += "abs(";
            }
            return s + "1";
        }(),
    };
    for (const std::string &e : shapes) {
        EXPECT_EQ(Tcl_ExprString(interp, e.c_str()), TCL_ERROR);
        EXPECT_STREQ(interp->result, "expression nested too deeply");
    }
    // Moderate nesting is fine.
    std::string fine = std::string(200, '(') + "2" + std::string(200, ')') + " * 3";
    // Guards the other side of the limit: 200 open parentheses must still be accepted, and the
    // product 2 * 3 shows that evaluation goes on correctly after they close.
    EXPECT_EQ(Tcl_ExprString(interp, fine.c_str()), TCL_OK);
    EXPECT_STREQ(interp->result, "6");
}

// The expected errorCode is a Tcl list of three elements: ARITH, the kind of error and the
// message. The message contains spaces and therefore stands in braces.
TEST_F(ExprEval, ArithmeticErrorsSetErrorCode) {
    const struct {
        const char *expr;
        const char *errorCode;
    } cases[] = {
        {"7/0", "ARITH DIVZERO {divide by zero}"},
        {"4294967296", "ARITH IOVERFLOW {integer value too large to represent}"},
        {"abs(-2147483648)", "ARITH IOVERFLOW {integer value too large to represent}"},
        {"sqrt(-1)", "ARITH DOMAIN {domain error: argument not in valid range}"},
        {"1e500", "ARITH OVERFLOW {floating-point value too large to represent}"},
        {"1e-400", "ARITH UNDERFLOW {floating-point value too small to represent}"},
    };
    for (const auto &c : cases) {
        // Stops the test at the first text that does not fail, because errorCode would then still
        // describe an earlier error.
        ASSERT_EQ(Tcl_ExprString(interp, c.expr), TCL_ERROR) << c.expr;
        // The expression ran in the thread interpreter but errorCode is read through the main one,
        // so this relies on both seeing the same global variables.
        EXPECT_EQ(globalVar("errorCode"), c.errorCode) << c.expr;
    }
}

TEST_F(ExprEval, VariablesCommandsAndQuotedOperands) {
    // Variables hold plain text, and its number syntax matters only when an expression reads it.
    // Storing 99999999999 therefore succeeds, and the range error appears at the use of $ebig.
    ASSERT_EQ(eval("set ev 0x1f; set es abc; set ed 2.5; set ebig 99999999999"), TCL_OK);
    // As an operand 0x1f counts as 31, so adding 1 gives 32, but inside quotes its original
    // spelling is kept and gives abc0x1f. In the row with {$ev} the braces and the backslash both
    // prevent substitution, so two equal literal texts are compared.
    const ExprCase cases[] = {
        {"$ev + 1", TCL_OK, "32"},
        {"$ed * 2", TCL_OK, "5.0"},
        {"$es == \"abc\"", TCL_OK, "1"},
        {"\"$es$ev\"", TCL_OK, "abc0x1f"},
        {"[set ev] - 1", TCL_OK, "30"},
        {"[set es] < \"abd\"", TCL_OK, "1"},
        {"{$ev} == \"\\$ev\"", TCL_OK, "1"},
        {"$ebig", TCL_ERROR, "integer value too large to represent"},
        {"$nosuchvar", TCL_ERROR, "can't read \"nosuchvar\": no such variable"},
    };
    for (const ExprCase &c : cases) {
        Tcl_ResetResult(interp);
        EXPECT_EQ(Tcl_ExprString(interp, c.expr), c.code) << c.expr;
        EXPECT_STREQ(interp->result, c.result) << c.expr;
    }
}

TEST_F(ExprEval, ExprCommandJoinsWordsAndChecksUsage) {
    // The separate words must be joined before they are parsed: precedence then gives 7, where
    // working through them from left to right would give 9.
    EXPECT_EQ(eval("expr 1 + 2 * 3"), TCL_OK);
    EXPECT_EQ(result(), "7");
    EXPECT_EQ(eval("expr"), TCL_ERROR);
    EXPECT_EQ(result(), "wrong # args: should be \"expr arg ?arg ...?\"");
    // A long string result comes back whole.
    std::string longText(500, 'x');
    // The outer braces bring the quotes through to expr unchanged, and the quotes make the text a
    // string operand; without them it would be a syntax error like abc in the first table.
    EXPECT_EQ(eval("expr {\"" + longText + "\"}"), TCL_OK);
    EXPECT_EQ(result(), longText);
}

// The conversion to long cuts toward zero, so -7.9 becomes -7, unlike integer division, which
// rounds down. The fraction goes before the range matters: 2147483647.9 is accepted as 2147483647,
// while 3e9 is refused.
TEST_F(ExprEval, ExprLongTruncatesAndRefusesNonNumbers) {
    const struct {
        const char *expr;
        int code;
        long value;
        const char *message;
    } cases[] = {
        {"7.9", TCL_OK, 7, ""},
        {"-7.9", TCL_OK, -7, ""},
        {"3+4", TCL_OK, 7, ""},
        {"2147483647.9", TCL_OK, 2147483647, ""},
        {"abc", TCL_ERROR, 0, "syntax error in expression \"abc\""},
        {"\"abc\"", TCL_ERROR, 0, "expression didn't have numeric value"},
        {"3e9", TCL_ERROR, 0, "integer value too large to represent"},
        {"-3e9", TCL_ERROR, 0, "integer value too large to represent"},
    };
    for (const auto &c : cases) {
        long value = 0;
        Tcl_ResetResult(interp);
        EXPECT_EQ(Tcl_ExprLong(interp, c.expr, &value), c.code) << c.expr;
        // The value is compared only after success; for a failing row the message is what counts,
        // and the 0 in its value column is just a filler.
        if (c.code == TCL_OK) {
            EXPECT_EQ(value, c.value) << c.expr;
        } else {
            EXPECT_STREQ(interp->result, c.message) << c.expr;
        }
    }
    double d = 0;
    // The division is done on integers and only its result is converted, which gives 3.0 and not
    // 3.5.
    EXPECT_EQ(Tcl_ExprDouble(interp, "7/2", &d), TCL_OK);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(Tcl_ExprDouble(interp, "{x}", &d), TCL_ERROR);
    EXPECT_STREQ(interp->result, "expression didn't have numeric value");
}

// A number is true when it differs from zero, without being cut to an integer first, so 0.5 gives
// 1. The braces make yes, off and xyz string operands, which are then read as boolean words.
TEST_F(ExprEval, ExprBooleanReadsNumbersAndBooleanWords) {
    const struct {
        const char *expr;
        int code;
        int value;
    } cases[] = {
        {"3", TCL_OK, 1},     {"0", TCL_OK, 0},     {"0.5", TCL_OK, 1},
        {"{yes}", TCL_OK, 1}, {"{off}", TCL_OK, 0}, {"{xyz}", TCL_ERROR, 0},
    };
    for (const auto &c : cases) {
        // Starts at a value that is neither 0 nor 1, so a successful call that stored nothing
        // would be noticed.
        int value = -1;
        EXPECT_EQ(Tcl_ExprBoolean(interp, c.expr, &value), c.code) << c.expr;
        if (c.code == TCL_OK) {
            EXPECT_EQ(value, c.value) << c.expr;
        }
    }
    // Reads the message left by the last row of the table, so the {xyz} row has to stay last.
    EXPECT_STREQ(interp->result, "expected boolean value but got \"xyz\"");
}

// A function registered from outside: the registry is shared by every
// interpreter, and arguments are converted to the declared types.
static int SumProc(ClientData clientData, Tcl_Interp *, Tcl_Value *args, Tcl_Value *resultPtr) {
    // The result's type must be set along with the matching field, since it tells the caller which
    // field to read.
    resultPtr->type = TCL_INT;
    // Reads the two fields without looking at the argument types, so it depends on the conversion
    // to the declared types. For tsum(2.9, 3) the arguments arrive as 2 and 3.0, and 2 + 30 + 1000
    // gives 1032.
    resultPtr->intValue = args[0].intValue + static_cast<long>(args[1].doubleValue * 10) +
                          reinterpret_cast<intptr_t>(clientData);
    return TCL_OK;
}

TEST_F(ExprEval, RegisteredFunctionsAreSharedAndConvertArguments) {
    Tcl_ValueType types[2] = {TCL_INT, TCL_DOUBLE};
    // The client data is the number 1000 carried in a pointer; it is never dereferenced, only
    // converted back and added to the sum.
    Tcl_CreateMathFunc(interp, "tsum", 2, types, SumProc, reinterpret_cast<ClientData>(1000));
    Tcl_Interp *other = coretest::newThread();
    // The call is made in a second interpreter, not in the one used for the registration, which is
    // what shows the sharing. The result also proves that 2.9 was cut to 2, since rounding it
    // would give 1033.
    EXPECT_EQ(Tcl_ExprString(other, "tsum(2.9, 3)"), TCL_OK);
    EXPECT_STREQ(other->result, "1032");
    Tcl_DeleteInterp(other, 0);
}

// An expression evaluated again takes its kept scan: each case runs one
// text several times in a procedure while what it reads changes, and every
// evaluation must give what a fresh scan gives (values, types, errors,
// traces, short-circuits, the precision of the moment).
TEST_F(ExprEval, RepeatedTextGivesWhatAFreshScanGives) {
    struct RepeatCase {
        const char *script;
        const char *result;
    };
    // In the second row the final 23 shows which sides ran. The counter goes to 10 for the first 0
    // (only the || side), 11 for the 1 (only the && side), then 21, 22 and 23 for 0, 1 and 2.0. In
    // the row with the shared slot, $a + 1 + 2 and $a - 1 + 2 alternate, so taking the wrong kept
    // scan would turn 13 into 11 or the reverse.
    const RepeatCase cases[] = {
        // The operand's type changes from one evaluation to the next.
        {"proc kr {} {set r {}; foreach x {3 2.5 abc {} 0x10 99999999999 -2} "
         "{catch {expr {$x * 2}} m; lappend r $m}; set r}; kr",
         "6 5.0 {can't use non-numeric string as operand of \"*\"} "
         "{can't use non-numeric string as operand of \"*\"} 32 "
         "{integer value too large to represent} -4"},
        // Only the side that is taken runs, each time anew.
        {"proc kr {} {set n 0; set r {}; foreach a {0 1 0 1 2.0} "
         "{lappend r [expr {$a && [incr n]}] [expr {$a || [incr n 10]}]}; lappend r $n}; kr",
         "0 1 1 1 0 1 1 1 1 1 23"},
        {"proc kr {} {set r {}; foreach a {1 0 1 x} {catch {expr {$a ? [set t yes] : \"n$a\"}} m; "
         "lappend r $m}; set r}; kr",
         "yes n0 yes {can't use non-numeric string as operand of \"?\"}"},
        {"proc kr {} {set r {}; foreach a {0 1 x} {catch {expr {$a && 1}} m; lappend r $m}; set r}; kr",
         "0 1 {can't use non-numeric string as operand of \"&&\"}"},
        // An element read, a quoted word and a braced word are read anew.
        {"proc kr {} {set a(0) 5; set a(1) x; set r {}; foreach i {0 1 0} "
         "{lappend r [expr {$a($i) == \"$a($i)\" && {x} != $a($i)}]}; set r}; kr",
         "1 0 1"},
        // A variable that goes away is an error at that evaluation only.
        {"proc kr {} {set r {}; foreach u {0 1 0} {if {$u} {unset y} else {set y 4}; "
         "catch {expr {$y + 1}} m; lappend r $m}; set r}; kr",
         "5 {can't read \"y\": no such variable} 5"},
        // Division by zero comes and goes with the value.
        {"proc kr {} {set r {}; foreach d {2 0 -2} {catch {expr {-7 / $d}} m; lappend r $m}; set r}; kr",
         "-4 {divide by zero} 3"},
        // Precision of the moment, for kept constants and variables alike.
        {"proc kr {} {global tcl_precision; set d 1.0; set r {}; foreach p {6 12 6} "
         "{set tcl_precision $p; lappend r [expr {1.0 / 3}] [expr {$d / 3}]}; set r}; "
         "set r [kr]; set tcl_precision 6; set r",
         "0.333333 0.333333 0.333333333333 0.333333333333 0.333333 0.333333"},
        // Two texts of the same length and sampled bytes share a slot.
        {"proc kr {} {set a 10; set r {}; foreach k {1 2 1 2} "
         "{if {$k == 1} {lappend r [expr {$a + 1 + 2}]} else {lappend r [expr {$a - 1 + 2}]}}; set r}; kr",
         "13 11 13 11"},
        // A redefined procedure runs its new body.
        {"proc kp {} {expr {3 * 2}}; set r [kp]; proc kp {} {expr {3 * 4}}; lappend r [kp]", "6 12"},
    };
    for (const RepeatCase &c : cases) {
        // Most rows define kr anew, so a row does not depend on the one before it.
        EXPECT_EQ(eval(c.script), TCL_OK) << c.script << ": " << result();
        EXPECT_EQ(result(), c.result) << c.script;
    }
}

// A read trace on a variable of a kept expression fires at every
// evaluation, and the value it gives is the one read.
TEST_F(ExprEval, RepeatedTextRunsVariableTraces) {
    // The trace procedure raises kv before the value is handed over, so the first read finds 1 and
    // not 0, and the products run from 10 to 40. It reads kv itself through incr, yet kreads ends
    // at 4, so the trace does not fire again from inside itself. It is removed within the script,
    // so later reads of kv are plain ones.
    ASSERT_EQ(eval("proc kt {name el op} {global kv kreads; incr kreads; incr kv}\n"
                   "set kv 0; set kreads 0; trace variable kv r kt\n"
                   "set r {}; for {set i 0} {$i < 4} {incr i} {lappend r [expr {$kv * 10}]}\n"
                   "trace vdelete kv r kt; list $r $kreads"),
              TCL_OK)
        << result();
    EXPECT_EQ(result(), "{10 20 30 40} 4");
}

// The error information of a failing kept expression is the same at
// every evaluation as at the first.
TEST_F(ExprEval, RepeatedTextKeepsErrorInformation) {
    // The calls pass different values, a and b, but the trace quotes the commands before
    // substitution, as $v. The two texts can therefore be expected to be identical.
    ASSERT_EQ(eval("proc ke {v} {expr {$v + 1}}\n"
                   "set r {}; foreach v {a b} {catch {ke $v}; lappend r $errorInfo}; set r"),
              TCL_OK);
    // Copied because the next eval replaces the interpreter's result.
    std::string infos = result();
    // The collected texts form a Tcl list; putting it in braces passes it to lindex as one word
    // without substituting the $v inside.
    ASSERT_EQ(eval("lindex {" + infos + "} 0"), TCL_OK);
    std::string first = result();
    ASSERT_EQ(eval("lindex {" + infos + "} 1"), TCL_OK);
    EXPECT_EQ(result(), first);
    // Comparing with a written-out text as well rules out that both evaluations are wrong in the
    // same way.
    EXPECT_EQ(first, "can't use non-numeric string as operand of \"+\"\n"
                     "\twhile executing\n\"expr {$v + 1}\"\n"
                     "    (procedure \"ke\" line 1)\n"
                     "\tinvoked from within\n\"ke $v\"");
}

// Each text evaluated three times gives the same code, result and error
// code each time: the first evaluation scans, the later ones take the kept
// form (code, or replayed tokens when the text is too deep for code).
TEST_F(ExprEval, KeptFormAgreesWithTheFirstScan) {
    // One variable for each kind of operand: positive, floating-point, non-numeric, zero, empty
    // and negative. The texts below combine them so that both successful and failing evaluations
    // are repeated.
    ASSERT_EQ(eval("set ki 7; set kd 2.5; set ks abc; set kz 0; set ke {}; set kn -3"), TCL_OK);
    // No expected results stand here, because the test only demands agreement between rounds.
    // Syntax errors such as $ki + and range errors such as 99999999999 + $ki are included, since a
    // failure must repeat just as exactly as a value. The long sums and nested parentheses vary
    // the size and depth of what is kept.
    const char *texts[] = {
        "$ki * 2 + $kd",
        "$ki / $kn",
        "$ki % $kn",
        "-$ki",
        "!$kd",
        "~$ki",
        "~$kd",
        "-$ks",
        "$ks < \"abd\"",
        "$ks == $ks",
        "$ki < $kd",
        "$kd >= 2.5",
        "$ki != 7.0",
        "$ke == \"\"",
        "$ki << 2 | 1 ^ 3 & 6",
        "$ki >> 1",
        "$kd << 1",
        "$ks + 1",
        "$ki / $kz",
        "$kd / $kz",
        "$kz && $ks",
        "$ki && $ks",
        "$ki || $ks",
        "$kz || $ks",
        "$ks && 1",
        "$kd && $kd",
        "$ki ? $ks : $kd",
        "$kz ? $ks : $kd",
        "$kd ? 1 : 0",
        "$ks ? 1 : 0",
        "$ki > 5 ? $ki > 6 ? 2 : 3 : 4",
        "($ki > 5 ? 1 : 2) * 10",
        "$ki ? 1 : 2 ? 3 : 4",
        "1 : 2",
        "$ki +",
        "($ki",
        "$ki $ki",
        "$nosuch + 1",
        "$ki(1)",
        "\"$ks$ki\" == \"abc7\"",
        "{$ki} == \"\\$ki\"",
        "[set ki] + [set kn]",
        "[string length $ks] * 2",
        "((((((((((1+$ki))))))))))",
        "1+(2+(3+(4+(5+(6+(7+(8+(9+$ki))))))))",
        "2147483647 + $ki",
        "99999999999 + $ki",
        "1e400 * $ki",
        "$kd * 1e308 * 10",
        "abs($kn) + $ki",
        "sqrt($ki) > 2",
        "double($ki) / 2",
        "$ki + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1",
    };
    for (const char *text : texts) {
        std::string first;
        for (int round = 0; round < 3; round++) {
            Tcl_ResetResult(interp);
            // A successful evaluation need not touch errorCode, so it is set back each round;
            // otherwise the code of an earlier failure could show up in the comparison.
            Tcl_SetVar(interp, "errorCode", "NONE", TCL_GLOBAL_ONLY);
            int code = Tcl_ExprString(interp, text);
            // Joins the three outcomes so that one comparison covers them. The text $ki * 2 + $kd
            // gives 0|16.5|NONE, and $ki / $kz gives 1|divide by zero|ARITH DIVZERO {divide by
            // zero}.
            std::string got = std::to_string(code) + "|" + interp->result + "|" +
                              Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY);
            if (round == 0) {
                // The first round becomes the reference for the other two, so a deviation is
                // reported as evaluation 2 or 3.
                first = got;
            } else {
                EXPECT_EQ(got, first) << text << " (evaluation " << round + 1 << ")";
            }
        }
    }
}

} // namespace
