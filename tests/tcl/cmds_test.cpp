// Tests of the built-in commands if, incr, info, join, the list commands,
// regexp, regsub, rename, return, scan, split, string, switch, trace,
// while, all through Tcl_Eval, in the interpreter alone.

#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The interpreter alone, without script threads; it lives for the whole run.
Tcl_Interp *mainInterp() {
    // The interpreter is created on the first call, and later calls return the same pointer, since
    // a function-local static is initialised once. Variables, procedures and traces therefore
    // outlive the row and the test that made them, and a row that needs a name to be absent starts
    // with "catch {unset ...}".
    static Tcl_Interp *interp = Tcl_CreateInterp();
    return interp;
}

// One row of a table: a script, the completion code it must give and the complete text it must
// leave as the result. For a row with TCL_ERROR the text is the error message. The pointers are
// not owned; the rows below point at string literals.
struct Case {
    const char *script;
    int code;
    const char *result;
};

// Every row fails at the same source line inside the loop of runTable, so the script text is what
// tells one failed row from another.
std::string describe(const Case &c) { return std::string("script: ") + c.script; }

// Runs the rows from top to bottom in the shared interpreter. Order matters: many rows only read
// what the row above stored, such as "set v" after a regsub. Moving or removing a row can break
// those after it.
void runTable(const std::vector<Case> &cases) {
    Tcl_Interp *interp = mainInterp();
    for (const Case &c : cases) {
        // A break or an odd code at the top level is awkward to compare here, so rows wrap such
        // scripts in catch. The code then arrives as the result text, as in "catch {if 1 break}",
        // which gives TCL_OK and "3".
        int code = Tcl_Eval(interp, c.script);
        // EXPECT lets the loop go on after a mismatch, so one bad row does not hide the others.
        // The actual result is printed too, because on an unexpected error it holds the message.
        EXPECT_EQ(code, c.code) << describe(c) << "\nresult: " << interp->result;
        // Compares characters, not pointers, and the whole text: a message with an extra space or
        // a missing quote fails. The result must be read here, before the next Tcl_Eval replaces
        // it.
        EXPECT_STREQ(interp->result, c.result) << describe(c);
    }
}

// Reads the stack trace that the interpreter keeps in a global variable. Call it straight after
// the failing script, since the next error overwrites it. The text is returned as a std::string
// copy, so it stays valid when the variable changes.
std::string errorInfo() {
    const char *info = Tcl_GetVar(mainInterp(), "errorInfo", TCL_GLOBAL_ONLY);
    // An unset variable gives an empty string, so a later find() fails the check instead of
    // reading through a null pointer.
    return info ? info : "";
}

// The words "then" and "else" are optional: in "if 0 {set r a} {set r e}" the second script is the
// else branch. When no branch is taken the result is empty and the code is still TCL_OK. A body's
// own code passes through unchanged, which is why break inside if is seen as 3.
TEST(TclCmdsIf, ConditionsAndBodies) {
    runTable({
        {"if 0 {set r a} else {set r b}", TCL_OK, "b"},
        {"if 0 {set r a} elseif 1 then {set r c}", TCL_OK, "c"},
        {"if 1 then {set r d}", TCL_OK, "d"},
        {"if 0 {set r a}", TCL_OK, ""},
        {"if 0 {set r a} {set r e}", TCL_OK, "e"},
        {"if 0 {} elseif 0 {} else {set r f}", TCL_OK, "f"},
        {"if 1", TCL_ERROR, "wrong # args: no script following \"1\" argument"},
        {"if 1 then", TCL_ERROR, "wrong # args: no script following \"then\" argument"},
        {"if 0 {} elseif", TCL_ERROR, "wrong # args: no expression after \"elseif\" argument"},
        {"if 0 {} else", TCL_ERROR, "wrong # args: no script following \"else\" argument"},
        {"if {1 +} {}", TCL_ERROR, "syntax error in expression \"1 +\""},
        // Only the exact words are keywords: "Else" is taken as the body.
        {"if 0 {} Else {set r g}", TCL_ERROR, "invalid command name: \"Else\""},
        {"if 1 {error boom}", TCL_ERROR, "boom"},
        {"catch {if 1 break}", TCL_OK, "3"},
    });
}

// Values may be written in hex, but the sum is stored in decimal: 0x10 plus 0x10 is 16 + 16 and
// gives "32". The wrap goes both ways: -2147483647 less 1 is -2147483648, and one less again is
// 2147483647.
TEST(TclCmdsIncr, IntegersOnly) {
    // In the trace row the trace is deleted before $tx is read, so that read adds no second "r" to
    // the log. In the row with y and z, y must stay "10" after x has grown to 1000000010, which
    // shows that the value returned earlier was copied, not shared.
    runTable({
        {"set x 5; incr x", TCL_OK, "6"},
        {"set x 5; incr x -7", TCL_OK, "-2"},
        {"set x 0x10; incr x 0x10", TCL_OK, "32"},
        // 32-bit wrap on every platform.
        {"set x 2147483647; incr x", TCL_OK, "-2147483648"},
        {"set x 1; incr x 1.5", TCL_ERROR, "expected integer but got \"1.5\""},
        {"catch {unset nosuch}; incr nosuch", TCL_ERROR, "can't read \"nosuch\": no such variable"},
        {"set x abc; incr x", TCL_ERROR, "expected integer but got \"abc\""},
        // Traces, links and a result that showed the old value: the
        // counter rewritten in place must behave as a read and a write.
        {"proc itr {n e o} {global ilog; lappend ilog $o}; set ilog {}; set tx 1; "
         "trace variable tx rw itr; incr tx; trace vdelete tx rw itr; lappend ilog $tx",
         TCL_OK, "r w 2"},
        {"proc iup {} {upvar ux v; incr v 5; incr v}; set ux 1; list [iup] $ux", TCL_OK, "7 7"},
        {"set x 9; set y [incr x]; set z [incr x 1000000000]; list $x $y $z", TCL_OK,
         "1000000010 10 1000000010"},
        {"set x -2147483647; incr x -1; incr x -1", TCL_OK, "2147483647"},
        {"incr", TCL_ERROR, "wrong # args: should be \"incr varName ?increment?\""},
        {"incr x 1 2", TCL_ERROR, "wrong # args: should be \"incr varName ?increment?\""},
    });
    // Both failures give the same kind of message, "expected integer but got ...", so only the
    // trace in errorInfo tells a bad increment from a bad variable value. Each script is run again
    // on its own because later rows of the table have since replaced errorInfo.
    Tcl_Eval(mainInterp(), "set x 1; incr x 1.5");
    std::string info = errorInfo();
    EXPECT_NE(info.find("\n    (reading increment)"), std::string::npos) << info;
    // Here the variable holds the non-number and the increment is left out, so the other context
    // line must appear.
    Tcl_Eval(mainInterp(), "set x q; incr x");
    info = errorInfo();
    EXPECT_NE(info.find("\n    (reading value of variable to increment)"), std::string::npos) << info;
}

TEST(TclCmdsList, IndexingAndBuilding) {
    // An index outside the list, -1 or 3 for three elements, gives an empty result and no error.
    // The word "end" is refused by lindex although lrange takes it as its last index.
    runTable({
        {"list", TCL_OK, ""},
        {"list a {b c} {} \\{", TCL_OK, "a {b c} {} \\{"},
        {"llength {a {b c} d}", TCL_OK, "3"},
        {"llength {}", TCL_OK, "0"},
        {"llength {  }", TCL_OK, "0"},
        {"llength {a {b}x}", TCL_ERROR, "list element in braces followed by \"x\" instead of space"},
        {"lindex {a b c} -1", TCL_OK, ""},
        {"lindex {a b c} 3", TCL_OK, ""},
        {"lindex {a {b c} d} 1", TCL_OK, "b c"},
        {"lindex {a b\\ c d} 1", TCL_OK, "b c"},
        {"lindex {a {b\\ c} d} 1", TCL_OK, "b\\ c"},
        {"lindex {a \"b c\" d} 1", TCL_OK, "b c"},
        {"lindex {a b c} end", TCL_ERROR, "expected integer but got \"end\""},
        {"lindex {a b}", TCL_ERROR, "wrong # args: should be \"lindex list index\""},
        {"join {a b c}", TCL_OK, "a b c"},
        {"join {a {b c} d} ,", TCL_OK, "a,b c,d"},
        {"join {} ,", TCL_OK, ""},
        {"join {a {b} c} {}", TCL_OK, "abc"},
        {"join", TCL_ERROR, "wrong # args: should be \"join list ?joinString?\""},
    });
}

// Ranges are clamped: -5 counts as 0, and 100 as the last element. A range that is empty after
// that, such as 2 to 1 or 5 to 7 in three elements, gives an empty result. "e" is taken as short
// for "end", while "ex" is an error.
TEST(TclCmdsList, RangesKeepTheSourceText) {
    // The result is a slice of the source string. In "{  a b  } 0 end" the spaces before the first
    // element stay and those after the last one are dropped.
    runTable({
        {"lrange {a b c d} 1 end", TCL_OK, "b c d"},
        {"lrange {a b c} 2 e", TCL_OK, "c"},
        {"lrange {a b c} 2 1", TCL_OK, ""},
        {"lrange {a b c} -5 0", TCL_OK, "a"},
        {"lrange {a b c} 1 100", TCL_OK, "b c"},
        {"lrange {a b c} 5 7", TCL_OK, ""},
        // Elements are not requoted: braces and spacing inside stay.
        {"lrange {a  {b  c}   \"d e\"  f} 1 2", TCL_OK, "{b  c}   \"d e\""},
        {"lrange {  a b  } 0 end", TCL_OK, "  a b"},
        {"lrange {a b c} 0 x", TCL_ERROR, "expected integer or \"end\" but got \"x\""},
        {"lrange {a b c} 0 ex", TCL_ERROR, "expected integer or \"end\" but got \"ex\""},
        {"lrange {a b c} y 1", TCL_ERROR, "expected integer but got \"y\""},
        {"lrange {a b}", TCL_ERROR, "wrong # args: should be \"lrange list first last\""},
    });
}

// The two commands treat bounds differently. lreplace takes a negative first index as 0 but
// rejects one past the last element, so even {} with index 0 is an error. linsert clamps at both
// ends: -4 inserts at the front and 99 appends.
TEST(TclCmdsList, ReplaceAndInsert) {
    // For lreplace "end" is valid only as the second index, so "end end" fails on the first.
    // Untouched elements keep their quoting, as "b c" in double quotes does, while inserted words
    // are quoted as list elements: the word x y becomes {x y}.
    runTable({
        {"lreplace {a b c} 1 1", TCL_OK, "a c"},
        {"lreplace {a b c} 1 end x y", TCL_OK, "a x y"},
        {"lreplace {a b c} 0 0", TCL_OK, "b c"},
        {"lreplace {a b c} 0 0 {x y}", TCL_OK, "{x y} b c"},
        {"lreplace {a {b c} d} 2 2 e", TCL_OK, "a {b c} e"},
        {"lreplace {a \"b c\" d} 2 2", TCL_OK, "a \"b c\""},
        {"lreplace {a b c} -3 0 z", TCL_OK, "z b c"},
        {"lreplace {a b c} 5 6", TCL_ERROR, "list doesn't contain element 5"},
        {"lreplace {} 0 0", TCL_ERROR, "list doesn't contain element 0"},
        {"lreplace {a b c} end end", TCL_ERROR, "expected integer but got \"end\""},
        {"lreplace {a b c} 2 1", TCL_ERROR, "first index must not be greater than second"},
        {"lreplace {a b c} 0 q", TCL_ERROR, "bad index \"q\": must be integer or \"end\""},
        {"lreplace {a b} 0", TCL_ERROR,
         "wrong # args: should be \"lreplace list first last ?element element ...?\""},
        {"linsert {a b c} 1 x", TCL_OK, "a x b c"},
        {"linsert {a b c} 0 x {y z}", TCL_OK, "x {y z} a b c"},
        {"linsert {a b c} -4 x", TCL_OK, "x a b c"},
        {"linsert {a b c} 3 x", TCL_OK, "a b c x"},
        {"linsert {a b c} 99 x", TCL_OK, "a b c x"},
        {"linsert {} 0 x", TCL_OK, "x"},
        {"linsert {a {b  c}  d} 2 x", TCL_OK, "a {b  c} x d"},
        {"linsert {a b} end x", TCL_ERROR, "expected integer but got \"end\""},
        {"linsert {a b} 0", TCL_ERROR,
         "wrong # args: should be \"linsert list index element ?element ...?\""},
    });
}

// Without a mode the pattern is a glob, so b* finds bcd at index 1. With -exact the star is an
// ordinary character: in {ab a*} the pattern a* skips ab and gives 1. The first hit is returned,
// or -1 when there is none, which is not an error.
TEST(TclCmdsList, Search) {
    runTable({
        {"lsearch {a b c} c", TCL_OK, "2"},
        {"lsearch {a b c} z", TCL_OK, "-1"},
        {"lsearch {abc bcd} b*", TCL_OK, "1"},
        {"lsearch -glob {abc bcd} *c*", TCL_OK, "0"},
        {"lsearch -exact {a* b} a*", TCL_OK, "0"},
        {"lsearch -exact {ab a*} a*", TCL_OK, "1"},
        {"lsearch -regexp {xa yb zc} {^y}", TCL_OK, "1"},
        {"lsearch -regexp {a} {(}", TCL_ERROR, "couldn't compile regular expression pattern: unmatched ()"},
        {"lsearch -foo {a} a", TCL_ERROR, "bad search mode \"-foo\": must be -exact, -glob, or -regexp"},
        {"lsearch {a}", TCL_ERROR, "wrong # args: should be \"lsearch ?mode? list pattern\""},
    });
}

// The default order compares text, so 10 and 100 come before 9. Elements are converted only for
// comparing and returned as written: 1e1 sorts as ten but stays "1e1". When two type switches are
// given the later one wins, so "-integer -ascii" leaves {10 9} in that order.
TEST(TclCmdsList, Sort) {
    // Switches may be shortened as long as they stay unambiguous: -int and -dec work, but -in
    // could be -integer or -increasing and is refused. An error in a conversion or in the
    // comparison command ends the sort with that error as the result.
    runTable({
        {"lsort -integer {10 9 100}", TCL_OK, "9 10 100"},
        {"lsort {10 9 100}", TCL_OK, "10 100 9"},
        {"lsort -decreasing {b a c}", TCL_OK, "c b a"},
        {"lsort -real {2.5 1e1 -3}", TCL_OK, "-3 2.5 1e1"},
        {"lsort -int -dec {3 1 2}", TCL_OK, "3 2 1"},
        {"lsort -integer -ascii {10 9}", TCL_OK, "10 9"},
        {"lsort {}", TCL_OK, ""},
        {"lsort {{b c} a}", TCL_OK, "a {b c}"},
        {"proc byLen {a b} {expr [string length $a]-[string length $b]}; "
         "lsort -command byLen {ccc a bb}",
         TCL_OK, "a bb ccc"},
        {"lsort -in {a}", TCL_ERROR,
         "bad switch \"-in\": must be -ascii, -integer, -real, -increasing -decreasing, or "
         "-command"},
        {"lsort -x {a}", TCL_ERROR,
         "bad switch \"-x\": must be -ascii, -integer, -real, -increasing -decreasing, or "
         "-command"},
        {"lsort -integer {1 x}", TCL_ERROR, "expected integer but got \"x\""},
        {"lsort -real {1 x}", TCL_ERROR, "expected floating-point number but got \"x\""},
        {"lsort -command {a b}", TCL_ERROR, "\"-command\" must be followed by comparison command"},
        {"proc bad {a b} {return x}; lsort -command bad {a b}", TCL_ERROR,
         "comparison command returned non-numeric result"},
        {"proc fail {a b} {error nope}; lsort -command fail {a b c}", TCL_ERROR, "nope"},
        {"lsort", TCL_ERROR,
         "wrong # args: should be \"lsort ?-ascii? ?-integer? ?-real? ?-increasing? "
         "?-decreasing? ?-command string? list\""},
    });
    // The result names only the bad value. This checks that the trace also says the failure came
    // while converting list elements.
    Tcl_Eval(mainInterp(), "lsort -integer {1 x}");
    EXPECT_NE(errorInfo().find("(converting list element from string to integer)"), std::string::npos);
    // Uses the procedure "fail" defined by a row of the table above, which must therefore have run
    // first.
    Tcl_Eval(mainInterp(), "lsort -command fail {a b c}");
    EXPECT_NE(errorInfo().find("(user-defined comparison command)"), std::string::npos);
}

// A comparison command that sorts again must not disturb the outer sort.
TEST(TclCmdsList, SortInsideComparisonCommand) {
    // Each comparison sorts {x z y} in decreasing order before it answers with $a-$b. If the two
    // sorts shared their mode or direction, the outer list would come out reversed or in another
    // order instead of 1 3 5 7 9.
    runTable({
        {"proc inner {a b} {lsort -decreasing {x z y}; expr $a-$b}; "
         "lsort -command inner {5 3 9 1 7}",
         TCL_OK, "1 3 5 7 9"},
    });
}

// A comparison that answers at random must neither crash nor lose elements.
TEST(TclCmdsList, SortWithInconsistentComparison) {
    // The answers ignore both elements but are the same in each run: n counts calls, and
    // ($n*7919)%3-1 gives 1, 0, -1, 1 and so on. Such answers define no order, so only the number
    // of elements, 20, is checked.
    runTable({
        {"set n 0; proc flaky {a b} {global n; incr n; expr ($n*7919)%3-1}; "
         "llength [lsort -command flaky {a b c d e f g h i j k l m n o p q r s t}]",
         TCL_OK, "20"},
    });
}

} // namespace

namespace {

// Options may be shortened to a unique prefix: "c" is compare and "triml" is trimleft, but "l"
// fits both last and length and "tr" fits several. The full word "trim" is accepted although
// longer names begin with it.
TEST(TclCmdsString, Options) {
    // Lengths and positions count bytes, so the two-byte text \xc7\xd1 has length 2. An index
    // outside the string gives an empty result, and range clamps: -3 to 10 in "abc" is the whole
    // string. Searches return the offset where the match starts, or -1.
    runTable({
        {"string compare abc abd", TCL_OK, "-1"},
        {"string compare b a", TCL_OK, "1"},
        {"string c x x", TCL_OK, "0"},
        {"string first bc abcbc", TCL_OK, "1"},
        {"string first x abc", TCL_OK, "-1"},
        {"string last bc abcbc", TCL_OK, "3"},
        {"string last abcd abc", TCL_OK, "-1"},
        {"string index abc 1", TCL_OK, "b"},
        {"string index abc 3", TCL_OK, ""},
        {"string index abc -1", TCL_OK, ""},
        {"string index abc x", TCL_ERROR, "expected integer but got \"x\""},
        {"string length {}", TCL_OK, "0"},
        {"string length \"\\xc7\\xd1\"", TCL_OK, "2"},
        {"string match a*c abbc", TCL_OK, "1"},
        {"string match {[a-c]x} dx", TCL_OK, "0"},
        {"string range abcdef 2 end", TCL_OK, "cdef"},
        {"string range abc -3 10", TCL_OK, "abc"},
        {"string range abc 2 1", TCL_OK, ""},
        {"string range abc 1 e", TCL_OK, "bc"},
        {"string range abc 0 x", TCL_ERROR, "expected integer or \"end\" but got \"x\""},
        {"string tolower ABC-x", TCL_OK, "abc-x"},
        {"string toupper abc-X", TCL_OK, "ABC-X"},
        {"string trim \"  a b \\t\\n\"", TCL_OK, "a b"},
        {"string trim xxaxx x", TCL_OK, "a"},
        {"string triml xxaxx x", TCL_OK, "axx"},
        {"string trimr xxaxx x", TCL_OK, "xxa"},
        {"string tr \" x \"", TCL_ERROR,
         "bad option \"tr\": should be compare, first, index, last, length, match, range, "
         "tolower, toupper, trim, trimleft, or trimright"},
        {"string l abc", TCL_ERROR,
         "bad option \"l\": should be compare, first, index, last, length, match, range, "
         "tolower, toupper, trim, trimleft, or trimright"},
        {"string", TCL_ERROR, "wrong # args: should be \"string option arg ?arg ...?\""},
        {"string compare a", TCL_ERROR, "wrong # args: should be \"string compare string1 string2\""},
        {"string range a 0", TCL_ERROR, "wrong # args: should be \"string range string first last\""},
        {"string trim", TCL_ERROR, "wrong # args: should be \"string trim string ?chars?\""},
        {"string trimleft a b c", TCL_ERROR, "wrong # args: should be \"string trimleft string ?chars?\""},
    });
}

// A double-byte character whose trail byte is an ASCII letter code stays
// as it is; ASCII letters around it change.
TEST(TclCmdsString, CaseChangeLeavesDoubleByteCharacters) {
    // The test strings are set through Tcl_SetVar, so the raw bytes do not pass through the script
    // parser. The literals are cut in pieces because a C++ hex escape takes every hex digit after
    // it: "\x41B" would be read as one escape.
    Tcl_Interp *interp = mainInterp();
    // 0x81 0x41 and 0xB0 0x61 are cp949 characters with letter trail bytes.
    Tcl_SetVar(interp, "dbl",
               "A\x81\x41"
               "B\xb0\x61",
               0);
    // ASSERT stops the test if the command fails, as the result would then be an error message and
    // the comparison below would mean nothing.
    ASSERT_EQ(Tcl_Eval(interp, "string tolower $dbl"), TCL_OK);
    // The bytes 0x41 and 0x61 after a lead byte must stay. Lowering byte by byte would turn 0x81
    // 0x41 into 0x81 0x61, which is a different character.
    EXPECT_STREQ(interp->result, "a\x81\x41"
                                 "b\xb0\x61");
    Tcl_SetVar(interp, "dbl",
               "a\xb0\x61"
               "b",
               0);
    // The opposite direction: the trail byte 0x61 has the code of "a" and must not be raised to
    // 0x41, while the single letters on both sides are raised.
    ASSERT_EQ(Tcl_Eval(interp, "string toupper $dbl"), TCL_OK);
    EXPECT_STREQ(interp->result, "A\xb0\x61"
                                 "B");
    // The same rule for -nocase matching: "\xb0A" is not "\xb0a".
    Tcl_SetVar(interp, "pat",
               "\xb0"
               "a",
               0);
    Tcl_SetVar(interp, "str",
               "x\xb0"
               "A",
               0);
    // Pattern and text differ only in the trail byte, 0x61 against 0x41. Folding single bytes
    // would make them equal and give 1, so 0 shows that the pairs are left alone.
    ASSERT_EQ(Tcl_Eval(interp, "regexp -nocase $pat $str"), TCL_OK);
    EXPECT_STREQ(interp->result, "0");
    // The counterpart to the check above: plain ASCII letters are still folded, so AB matches the
    // "ab" in xaby.
    ASSERT_EQ(Tcl_Eval(interp, "regexp -nocase {AB} {xaby}"), TCL_OK);
    EXPECT_STREQ(interp->result, "1");
}

// Each separator ends a piece, so neighbouring or trailing ones give empty elements: "a,b,,c," has
// four commas and five pieces. An empty separator string splits into characters, and leaving it
// out splits at white space. The result is a proper list, so a lone brace comes back as \{.
TEST(TclCmdsSplit, Pieces) {
    runTable({
        {"split \"a,b,,c,\" ,", TCL_OK, "a b {} c {}"},
        {"split abc {}", TCL_OK, "a b c"},
        {"split {}", TCL_OK, ""},
        {"split \"a b\\tc\\nd\"", TCL_OK, "a b c d"},
        {"split \"a  b\"", TCL_OK, "a {} b"},
        {"split {a:b;c} {:;}", TCL_OK, "a b c"},
        {"split a\\{b {}", TCL_OK, "a \\{ b"},
        {"split", TCL_ERROR, "wrong # args: should be \"split string ?splitChars?\""},
    });
}

// Patterns are tried in order and the first match decides. Without a mode the comparison is exact,
// so a* does not match abc. A body of "-" borrows the next body, and is an error on the last
// pattern, where none follows. No match gives an empty result.
TEST(TclCmdsSwitch, Modes) {
    // Patterns and bodies may also be given as one list argument. "--" ends the switches, so that
    // -x can be the string to compare. In "switch default default ..." the first arm runs because
    // its text equals the string, not as a fallback.
    runTable({
        {"switch b a {set r x} b - c {set r y}", TCL_OK, "y"},
        {"switch -glob abc a* {set r x}", TCL_OK, "x"},
        {"switch abc a* {set r x}", TCL_OK, ""},
        {"switch -exact a* a* {set r x}", TCL_OK, "x"},
        {"switch -regexp abc {^b} {set r 1} {c$} {set r 2}", TCL_OK, "2"},
        {"switch zz a {set r 1} default {set r d}", TCL_OK, "d"},
        // "default" matches only as the last pattern.
        {"switch default default {set r 1} b {set r 2}", TCL_OK, "1"},
        {"switch zz default {set r 1} b {set r 2}", TCL_OK, ""},
        {"switch b {a {set r 1} b {set r 2}}", TCL_OK, "2"},
        {"switch -- -x -x {set r dash}", TCL_OK, "dash"},
        {"switch a a", TCL_ERROR, "extra switch pattern with no body"},
        {"switch a a b c", TCL_ERROR, "extra switch pattern with no body"},
        {"switch a a -", TCL_ERROR, "no body specified for pattern \"a\""},
        {"switch -foo a a b", TCL_ERROR, "bad option \"-foo\": should be -exact, -glob, -regexp, or --"},
        {"switch -regexp a ( b", TCL_ERROR, "couldn't compile regular expression pattern: unmatched ()"},
        {"switch a", TCL_ERROR,
         "wrong # args: should be \"switch ?switches? string pattern body ... ?default body?\""},
        {"catch {switch a a {break}}", TCL_OK, "3"},
    });
    Tcl_Eval(mainInterp(), "switch x x {\nset a 1\nerror oops\n}");
    EXPECT_NE(errorInfo().find("\n\t(\"x\" arm line 3)"), std::string::npos) << errorInfo();
}

// Index pairs are inclusive: "b" in abd is {1 1}. An empty match at offset 0 is "0 -1", with the
// end one below the start. A group that took no part gives {-1 -1}, or an empty string without
// -indices. When nothing matches, the variables keep their old values.
TEST(TclCmdsRegexp, MatchesAndVariables) {
    // Up to ten variables are accepted, one for the whole match and nine for groups; names without
    // a group are set to empty. In the last row arr is a plain variable, so storing into arr(x)
    // fails even though the pattern matched.
    runTable({
        {"regexp {b(x)?} abd m s", TCL_OK, "1"},
        {"list $m $s", TCL_OK, "b {}"},
        {"regexp -indices {b(x)?} abd m s", TCL_OK, "1"},
        {"list $m $s", TCL_OK, "{1 1} {-1 -1}"},
        {"regexp -indices {x*} abc m", TCL_OK, "1"},
        {"set m", TCL_OK, "0 -1"},
        {"regexp {(a+)(b+)} xaabbby all a b", TCL_OK, "1"},
        {"list $all $a $b", TCL_OK, "aabbb aa bbb"},
        {"regexp -nocase {(A+)} xaAy m s", TCL_OK, "1"},
        {"list $m $s", TCL_OK, "aA aA"},
        {"set m unchanged; regexp q abc m", TCL_OK, "0"},
        {"set m", TCL_OK, "unchanged"},
        {"regexp -- -a x-ay", TCL_OK, "1"},
        {"regexp a a 1 2 3 4 5 6 7 8 9 10", TCL_OK, "1"},
        {"list $1 $2 $10", TCL_OK, "a {} {}"},
        {"regexp a a 1 2 3 4 5 6 7 8 9 10 11", TCL_ERROR, "too many substring variables"},
        {"regexp -all a a", TCL_ERROR, "bad switch \"-all\": must be -indices, -nocase, or --"},
        {"regexp {a**} a", TCL_ERROR, "couldn't compile regular expression pattern: nested *?+"},
        {"regexp a", TCL_ERROR,
         "wrong # args: should be \"regexp ?switches? exp string ?matchVar? ?subMatchVar "
         "subMatchVar ...?\""},
        {"catch {unset arr}; set arr 1; regexp a a arr(x)", TCL_ERROR, "couldn't set variable \"arr(x)\""},
    });
}

// The result is 1 or 0, never a count, even with -all. The text goes to the variable, unchanged
// when nothing matched. With -all an empty match inserts the replacement before each character and
// not at the end: x* on "ab" gives "-a-b".
TEST(TclCmdsRegsub, Substitution) {
    // After C++ unescaping, \&& is a literal ampersand followed by the match, so each "a" becomes
    // "&a". \0 is the whole match like &, \1 is the first group and is empty if the group did not
    // match, and an unknown sequence such as \x is copied as it stands.
    runTable({
        {"regsub -all {x*} ab - v", TCL_OK, "1"},
        {"set v", TCL_OK, "-a-b"},
        {"regsub a bcd z v", TCL_OK, "0"},
        {"set v", TCL_OK, "bcd"},
        {"regsub -all a aaa {\\&&} v", TCL_OK, "1"},
        {"set v", TCL_OK, "&a&a&a"},
        {"regsub {(b+)} abbbc {[\\1]} v", TCL_OK, "1"},
        {"set v", TCL_OK, "a[bbb]c"},
        {"regsub a aaa {\\0\\\\} v", TCL_OK, "1"},
        {"set v", TCL_OK, "a\\aa"},
        {"regsub b abc {\\x} v; set v", TCL_OK, "a\\xc"},
        {"regsub {(q)?b} abc {<\\1>} v; set v", TCL_OK, "a<>c"},
        // Matches after the first keep ^ at the start of the string.
        {"regsub -all {^a} aaa x v; set v", TCL_OK, "xaa"},
        // -nocase matches on a lowered copy but keeps the text's case.
        {"regsub -nocase -all {b} aBcb <&> v; set v", TCL_OK, "a<B>c<b>"},
        {"regsub -all {} abc - v; set v", TCL_OK, "-a-b-c"},
        {"regsub {x*} {} - v; set v", TCL_OK, "-"},
        {"regsub -foo a b c v", TCL_ERROR, "bad switch \"-foo\": must be -all, -nocase, or --"},
        {"regsub a b c", TCL_ERROR,
         "wrong # args: should be \"regsub ?switches? exp string subSpec varName\""},
        {"regsub {[a} b c v", TCL_ERROR, "couldn't compile regular expression pattern: unmatched []"},
    });
}

// The result counts the stored fields, and is -1 when the input ends before the first conversion.
// A field that is not reached leaves its variable alone, so b keeps "old" when %d meets "x". A
// suppressed field such as %*d takes no variable and is not counted.
TEST(TclCmdsScan, Conversions) {
    // The number bases follow the conversion: ff as %x is 255, 17 as %o is 15, and 010 as %i is
    // read as octal, 8. %c stores the character code, 65 for A. A width splits digits that touch:
    // 12345 with %3d%d gives 123 and 45.
    runTable({
        {"scan \"12 abc 3.5\" \"%d %s %f\" a b c", TCL_OK, "3"},
        {"list $a $b $c", TCL_OK, "12 abc 3.5"},
        {"scan \"\" \"%d\" a", TCL_OK, "-1"},
        {"scan 7 \"%d %d\" a", TCL_ERROR, "different numbers of variable names and field specifiers"},
        {"set b old; scan \"5 x\" \"%d %d\" a b", TCL_OK, "1"},
        {"list $a $b", TCL_OK, "5 old"},
        {"scan \"ff 17 010\" \"%x %o %i\" a b c", TCL_OK, "3"},
        {"list $a $b $c", TCL_OK, "255 15 8"},
        {"scan A %c a; set a", TCL_OK, "65"},
        {"scan \"12:34\" \"%*d:%d\" a; set a", TCL_OK, "34"},
        {"scan \"abc123\" {%[a-z]%d} a b; list $a $b", TCL_OK, "abc 123"},
        {"scan \"100%\" \"%d%%\" a", TCL_OK, "1"},
        {"scan 42 %ld a; set a", TCL_OK, "42"},
        {"scan abcdef %3s a; set a", TCL_OK, "abc"},
        {"scan 12345 %3d%d a b; list $a $b", TCL_OK, "123 45"},
        // Widths larger than the whole input, on text fields (first and
        // later buffers), suppressed fields and numbers, up to widths that
        // overflow any integer: the field is as long as the input allows.
        {"scan abc %65s a; set a", TCL_OK, "abc"},
        {"scan {ab cd} {%s %40[a-z]} a b; list $a $b", TCL_OK, "ab cd"},
        {"scan {ab cd} {%1000[^ ] %[]a-z]} a b; list $a $b", TCL_OK, "ab cd"},
        {"scan abc {%99999999999999999999s} a; set a", TCL_OK, "abc"},
        {"scan {abc 7} {%*65s %d} a; set a", TCL_OK, "7"},
        {"scan 123 {%99999999999999999999d} a; set a", TCL_OK, "123"},
        {"scan 2.5 %0lf a; set a", TCL_OK, "2.5"},
        {"scan 1.5 %e a; set a", TCL_OK, "1.5"},
        {"scan 2 %g a; set a", TCL_OK, "2.0"},
        {"scan x %5c a", TCL_ERROR, "field width may not be specified in %c conversion"},
        {"scan x %y a", TCL_ERROR, "bad scan conversion character \"y\""},
        {"scan x %n a", TCL_ERROR, "bad scan conversion character \"n\""},
        {"scan x {%[abc} a", TCL_ERROR, "unmatched [ in format string"},
        {"scan {1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21} "
         "{%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d} "
         "a a a a a a a a a a a a a a a a a a a a a",
         TCL_ERROR, "too many fields to scan"},
        {"scan 1", TCL_ERROR, "wrong # args: should be \"scan string format ?varName varName ...?\""},
    });
}

// Text conversions never write past their buffers, however long the input.
TEST(TclCmdsScan, LongTextFields) {
    // The input is built in code because both words have 5000 characters, far above the widths
    // used in the table. It covers %s and a character set, each without a width, so only the input
    // limits the field.
    Tcl_Interp *interp = mainInterp();
    std::string word(5000, 'w');
    // The second word ends in "x", which is not in the set [w]. That field must stop because of
    // the set and not because the input ends, so b must equal the word without the x.
    std::string script = "scan {" + word + " " + word + "x} {%s %[w]} a b";
    ASSERT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << interp->result;
    EXPECT_STREQ(interp->result, "2");
    // Comparing whole strings catches a cut value as well as a damaged one.
    EXPECT_EQ(std::string(Tcl_GetVar(interp, "a", 0)), word);
    EXPECT_EQ(std::string(Tcl_GetVar(interp, "b", 0)), word);
}

// These rows form one chain. A new name that is already taken is refused, so no command can be
// replaced by accident, and renaming to an empty name deletes the command.
TEST(TclCmdsRename, MovesAndDeletes) {
    // The built-in set is moved to s2 and back again. The row that restores it must stay, because
    // the interpreter is shared and later tests use set. The failed "set q 5" in between must
    // leave q at 4.
    runTable({
        {"proc foo {} {return hi}; rename foo bar; bar", TCL_OK, "hi"},
        {"foo", TCL_ERROR, "invalid command name: \"foo\""},
        {"rename bar {}; info procs bar", TCL_OK, ""},
        {"rename foo {}", TCL_ERROR, "can't delete \"foo\": command doesn't exist"},
        {"rename nosuch x", TCL_ERROR, "can't rename \"nosuch\":  command doesn't exist"},
        {"rename set list", TCL_ERROR, "can't rename to \"list\": command already exists"},
        {"rename set s2; s2 q 4", TCL_OK, "4"},
        {"set q 5", TCL_ERROR, "invalid command name: \"set\""},
        {"rename s2 set; set q", TCL_OK, "4"},
        {"rename a", TCL_ERROR, "wrong # args: should be \"rename oldName newName\""},
    });
}

// The code given to -code is what the caller of the procedure sees, so catch reports 7 for r7 and
// 3 for break, with the returned text in v. return ends the procedure at once, so "error no" in rp
// does not run. Bad options make return itself fail.
TEST(TclCmdsReturn, CodesAndOptions) {
    runTable({
        {"proc r7 {} {return -code 7 x}; catch r7 v", TCL_OK, "7"},
        {"set v", TCL_OK, "x"},
        {"proc rb {} {return -code break}; catch rb", TCL_OK, "3"},
        {"proc rp {} {return plain; error no}; rp", TCL_OK, "plain"},
        {"proc re {} {return -code error -errorinfo info -errorcode {A B} msg}; catch re v", TCL_OK, "1"},
        {"set v", TCL_OK, "msg"},
        {"set errorCode", TCL_OK, "A B"},
        {"proc rf {} {return -foo 1}; rf", TCL_ERROR,
         "bad option \"-foo: must be -code, -errorcode, or -errorinfo"},
        {"proc rc {} {return -code nope}; rc", TCL_ERROR,
         "bad completion code \"nope\": must be ok, error, return, break, continue, or an "
         "integer"},
    });
    // Runs the procedure re from the table again, because the failing rows after it have replaced
    // errorInfo.
    Tcl_Eval(mainInterp(), "catch re");
    // The trace must start with the text given to -errorinfo rather than with the message "msg".
    // Only the first four characters are compared, since the interpreter adds lines of its own as
    // the error passes outwards.
    EXPECT_EQ(errorInfo().substr(0, 4), "info");
}

// The trace command is called with the variable name, the element and the operation added as three
// words. For a plain variable the element is empty, giving "tv {} w"; for ta(k) it is "k". An
// error in a write trace makes the set fail and becomes part of its message.
TEST(TclCmdsTrace, VariableTraces) {
    // The rows build on each other: the read trace added in the second row is still there for the
    // vinfo rows. vinfo lists the newest trace first. vdelete removes a trace only if both
    // operations and command are the same, and silently does nothing otherwise.
    runTable({
        {"catch {unset tv}; set log {}; proc rec {n1 n2 op} {global log; lappend log $n1 $n2 $op}; "
         "trace variable tv wu rec; set tv 1; unset tv; set log",
         TCL_OK, "tv {} w tv {} u"},
        {"set log {}; trace variable tv r rec; set tv 2; set tv; set log", TCL_OK, "tv {} r"},
        {"trace vinfo tv", TCL_OK, "{r rec}"},
        {"trace variable tv rw {rec x}; trace vinfo tv", TCL_OK, "{rw {rec x}} {r rec}"},
        {"trace vdelete tv rw {rec x}; trace vinfo tv", TCL_OK, "{r rec}"},
        {"trace vdelete tv w nosuch; trace vinfo tv", TCL_OK, "{r rec}"},
        {"trace vdelete tv r rec; trace vinfo tv", TCL_OK, ""},
        {"catch {unset ta}; set log {}; trace variable ta w rec; set ta(k) 1; set log", TCL_OK, "ta k w"},
        {"proc deny {a b c} {error {no way}}; trace variable td w deny; set td 1", TCL_ERROR,
         "can't set \"td\": no way"},
        {"trace variable tv x rec", TCL_ERROR, "bad operations \"x\": should be one or more of rwu"},
        {"trace variable tv {} rec", TCL_ERROR, "bad operations \"\": should be one or more of rwu"},
        {"trace v tv", TCL_ERROR, "bad option \"v\": should be variable, vdelete, or vinfo"},
        {"trace", TCL_ERROR, "too few args: should be \"trace option [arg arg ...]\""},
        {"trace variable tv r", TCL_ERROR, "wrong # args: should be \"trace variable name ops command\""},
        {"trace vinfo", TCL_ERROR, "wrong # args: should be \"trace vinfo name\""},
    });
}

// A loop that ends, by its test or by break, leaves an empty result, whatever its body returned.
// continue skips only the rest of the body, so s misses the 2 and gets "1345". A return in the
// body leaves the enclosing procedure with its value.
TEST(TclCmdsWhile, Loops) {
    runTable({
        {"set i 0; while {$i < 3} {incr i}", TCL_OK, ""},
        {"set i", TCL_OK, "3"},
        {"while 1 {break}", TCL_OK, ""},
        {"set i 0; set s {}; while {$i < 5} {incr i; if {$i == 2} continue; append s $i}; set s", TCL_OK,
         "1345"},
        {"while {1 +} {}", TCL_ERROR, "syntax error in expression \"1 +\""},
        {"proc w {} {while 1 {return inside}}; w", TCL_OK, "inside"},
        {"while 1", TCL_ERROR, "wrong # args: should be \"while test command\""},
    });
    Tcl_Eval(mainInterp(), "while 1 {\nerror bad\n}");
    EXPECT_NE(errorInfo().find("\n\t(\"while\" body line 2)"), std::string::npos) << errorInfo();
}

// Most of these rows depend on p3, which has one argument without a default, one with default 2,
// and args. For an argument without a default, "info default" gives 0 and sets the variable to
// empty, so dv loses its earlier 2.
TEST(TclCmdsInfo, Options) {
    // "info level 0" gives the words of the current call and -1 those of the caller, so lv1
    // reports "lv2". "info locals" leaves out names brought in by global, while "info vars"
    // includes them. For "info complete", quotes remove the backslash before the check, leaving an
    // open brace, while braces keep it.
    runTable({
        {"info t", TCL_OK, "7.3"},
        {"info tclversion", TCL_OK, "7.3"},
        {"info patchlevel", TCL_OK, "106"},
        {"info script", TCL_OK, ""},
        {"info library", TCL_ERROR, "there is no Tcl library at this installation"},
        {"info co", TCL_ERROR,
         "bad option \"co\": should be args, body, cmdcount, commands, complete, default, "
         "exists, globals, level, library, locals, patchlevel, procs, script, tclversion, "
         "threads, or vars"},
        {"info", TCL_ERROR, "wrong # args: should be \"info option ?arg arg ...?\""},
        {"proc p3 {a {b 2} args} {info level 0}; info args p3", TCL_OK, "a b args"},
        {"info body p3", TCL_OK, "info level 0"},
        {"info args nosuch", TCL_ERROR, "\"nosuch\" isn't a procedure"},
        {"info default p3 b dv", TCL_OK, "1"},
        {"set dv", TCL_OK, "2"},
        {"info default p3 a dv", TCL_OK, "0"},
        {"set dv", TCL_OK, ""},
        {"info default p3 z dv", TCL_ERROR, "procedure \"p3\" doesn't have an argument \"z\""},
        {"set darr(1) 1; info default p3 b darr", TCL_ERROR,
         "couldn't store default value in variable \"darr\""},
        {"info complete {set a \\{}", TCL_OK, "1"},
        {"info complete {set a \\{b}", TCL_OK, "1"},
        {"info complete \"set a \\{b\"", TCL_OK, "0"},
        {"set ex 1; info exists ex", TCL_OK, "1"},
        {"catch {unset ex}; info exists ex", TCL_OK, "0"},
        {"set exa(1) 1; info exists exa", TCL_OK, "1"},
        {"info level", TCL_OK, "0"},
        {"p3 x y z", TCL_OK, "p3 x y z"},
        {"proc lv {} {info level}; lv", TCL_OK, "1"},
        {"proc lv2 {} {lv1 q}; proc lv1 {a} {info level -1}; lv2", TCL_OK, "lv2"},
        {"info level 1", TCL_ERROR, "bad level \"1\""},
        {"info level x", TCL_ERROR, "expected integer but got \"x\""},
        {"proc loc {a} {global gl; set b 1; info locals}; lsort [loc 1]", TCL_OK, "a b"},
        {"info locals", TCL_OK, ""},
        {"proc vv {a} {global gv1; set gv1 1; lsort [info vars]}; vv 1", TCL_OK, "a gv1"},
        {"set gzq 1; info globals gzq", TCL_OK, "gzq"},
        {"info vars gzq", TCL_OK, "gzq"},
        {"info procs p3", TCL_OK, "p3"},
        {"info procs set", TCL_OK, ""},
        {"info commands set", TCL_OK, "set"},
        {"info commands nosuchcmd*", TCL_OK, ""},
        {"info th", TCL_OK, "No Sleeping Threads\n"},
        {"info cmdcount x", TCL_ERROR, "wrong # args: should be \"info cmdcount\""},
        {"info body", TCL_ERROR, "wrong # args: should be \"info body procname\""},
        {"info level 1 2", TCL_ERROR, "wrong # args: should be \"info level [number]\""},
    });
    // The counter depends on everything run before, so only the difference between two readings
    // can be checked. No other script may run in this interpreter between them.
    Tcl_Interp *interp = mainInterp();
    ASSERT_EQ(Tcl_Eval(interp, "info cmdcount"), TCL_OK);
    // The number is taken out now because the next Tcl_Eval overwrites the result.
    int before = atoi(interp->result);
    ASSERT_EQ(Tcl_Eval(interp, "set a 1; set b 2; info cmdcount"), TCL_OK);
    // Three commands ran since the first reading: two sets and the second "info cmdcount", which
    // counts itself. The first reading already included its own command.
    EXPECT_EQ(atoi(interp->result), before + 3);
}

} // namespace
