// A one-shot run of the evaluator's two hot cases, for instruction counts
// under callgrind: `tclprofile loop` runs a procedure's 300000-step
// expression loop once, `tclprofile fib` recursive Fibonacci of 22 once,
// `tclprofile top` the same loop as a global script twice, `tclprofile one`
// a one-command script thread 100000 times, `tclprofile mixed` a loop of
// string comparisons, real arithmetic and array writes (the expression
// paths other than integers) once.

#include "script/host.h"
#include "tcl/tcl.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    const char *mode = argc == 2 ? argv[1] : "";
    if (std::strcmp(mode, "loop") != 0 && std::strcmp(mode, "fib") != 0 && std::strcmp(mode, "top") != 0 &&
        std::strcmp(mode, "one") != 0 && std::strcmp(mode, "mixed") != 0) {
        std::fprintf(stderr, "usage: tclprofile loop|fib|top|one|mixed\n");
        return 2;
    }
    scriptCreateInterp();
    Tcl_Interp *interp = scriptCloneInterp();
    const char *procs = "proc exprLoop {} {for {set i 0} {$i < 300000} {incr i} {set x [expr {$i * 2}]}}\n"
                        "proc fib {n} {if {$n < 2} {return $n}; "
                        "return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]}\n"
                        "proc mixedLoop {} {set s open; set r 0; set d 1.5\n"
                        "  for {set i 0} {$i < 100000} {incr i} {if {$s == \"open\"} {incr r}\n"
                        "    set d [expr {$d * 1.00001}]; set a([expr {$i % 8}]) $d\n"
                        "    if {$r > 50000 && $s != {shut}} {set s closed}}; return $r}\n";
    if (Tcl_Eval(interp, procs) != TCL_OK) {
        std::fprintf(stderr, "set-up failed: %s\n", interp->result);
        return 1;
    }
    if (std::strcmp(mode, "one") == 0) {
        for (int i = 0; i < 100000; i++) {
            if (scriptEval("set benchVar 1", 0, nullptr) != TCL_OK) {
                std::fprintf(stderr, "run failed\n");
                return 1;
            }
        }
        return 0;
    }
    int runs = std::strcmp(mode, "top") == 0 ? 2 : 1;
    const char *script = std::strcmp(mode, "loop") == 0  ? "exprLoop"
                         : std::strcmp(mode, "fib") == 0 ? "fib 22"
                         : std::strcmp(mode, "mixed") == 0
                             ? "mixedLoop"
                             : "for {set i 0} {$i < 200000} {incr i} {set x [expr {$i * 2}]}";
    for (int i = 0; i < runs; i++) {
        if (Tcl_Eval(interp, script) != TCL_OK) {
            std::fprintf(stderr, "run failed: %s\n", interp->result);
            return 1;
        }
    }
    std::printf("%s\n", interp->result);
    return 0;
}
