// A one-shot run of the evaluator's two hot cases, for instruction counts
// under callgrind: `tclprofile loop` runs a procedure's 300000-step
// expression loop once, `tclprofile fib` recursive Fibonacci of 22 once.

#include "script/host.h"
#include "tcl/tcl.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2 || (std::strcmp(argv[1], "loop") != 0 && std::strcmp(argv[1], "fib") != 0)) {
        std::fprintf(stderr, "usage: tclprofile loop|fib\n");
        return 2;
    }
    scriptCreateInterp();
    Tcl_Interp *interp = scriptCloneInterp();
    const char *procs = "proc exprLoop {} {for {set i 0} {$i < 300000} {incr i} {set x [expr {$i * 2}]}}\n"
                        "proc fib {n} {if {$n < 2} {return $n}; "
                        "return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]}\n";
    if (Tcl_Eval(interp, procs) != TCL_OK) {
        std::fprintf(stderr, "set-up failed: %s\n", interp->result);
        return 1;
    }
    bool loop = std::strcmp(argv[1], "loop") == 0;
    if (Tcl_Eval(interp, loop ? "exprLoop" : "fib 22") != TCL_OK) {
        std::fprintf(stderr, "run failed: %s\n", interp->result);
        return 1;
    }
    std::printf("%s\n", interp->result);
    return 0;
}
