// Scripts with marked resumable points (W), shared by the interpreter's
// suspension tests and the script threads' kill tests: each runs once
// straight and once with a wait at each mark.
#pragma once

#include <string>

namespace suspendscripts {

inline const char *const transparencyScripts[] = {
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
inline std::string variant(const std::string &script, int which, const std::string &text) {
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
inline std::string numbered(const std::string &script) {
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

inline int markCount(const std::string &script) {
    int n = 0;
    for (char c : script) {
        n += (c == 'W');
    }
    return n;
}

} // namespace suspendscripts
