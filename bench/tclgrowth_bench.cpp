// Growth of the list and string builders and the evaluator's hot paths:
// lappend and append in a procedure, join and split of long lists (each at
// two sizes, so the ratio shows whether the cost stays linear), a
// procedure looping over a braced expression, and recursive Fibonacci.

#include "script/host.h"
#include "tcl/tclInt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

Tcl_Interp *growthInterp() {
    static Tcl_Interp *interp = nullptr;
    if (interp == nullptr) {
        scriptCreateInterp();
        interp = scriptCloneInterp();
        const char *procs =
            "proc buildList {n} {set l {}; for {set i 0} {$i < $n} {incr i} {lappend l $i}; "
            "llength $l}\n"
            "proc buildString {n} {set s {}; for {set i 0} {$i < $n} {incr i} {append s xyz}; "
            "string length $s}\n"
            "proc exprLoop {} {for {set i 0} {$i < 300000} {incr i} {set x [expr {$i * 2}]}}\n"
            "proc fib {n} {if {$n < 2} {return $n}; "
            "return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]}\n"
            "proc makeList {n} {set l {}; for {set i 0} {$i < $n} {incr i} {lappend l $i}; "
            "return $l}\n";
        if (Tcl_Eval(interp, procs) != TCL_OK)
            std::fprintf(stderr, "bench set-up failed: %s\n", interp->result);
    }
    return interp;
}

void run(benchmark::State &state, const std::string &script) {
    Tcl_Interp *interp = growthInterp();
    for (auto _ : state) {
        if (Tcl_Eval(interp, script.c_str()) != TCL_OK) {
            state.SkipWithError(interp->result);
            break;
        }
    }
}

void BM_LappendInProc(benchmark::State &state) { run(state, "buildList " + std::to_string(state.range(0))); }
BENCHMARK(BM_LappendInProc)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AppendInProc(benchmark::State &state) { run(state, "buildString " + std::to_string(state.range(0))); }
BENCHMARK(BM_AppendInProc)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The list is made once outside the timing; join and split alone are timed.
void BM_JoinList(benchmark::State &state) {
    Tcl_Interp *interp = growthInterp();
    Tcl_Eval(interp, ("set joinList [makeList " + std::to_string(state.range(0)) + "]").c_str());
    run(state, "join $joinList ,");
}
BENCHMARK(BM_JoinList)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SplitText(benchmark::State &state) {
    Tcl_Interp *interp = growthInterp();
    Tcl_Eval(interp, ("set splitText [join [makeList " + std::to_string(state.range(0)) + "] ,]").c_str());
    run(state, "split $splitText ,");
}
BENCHMARK(BM_SplitText)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ProcExprLoop300k(benchmark::State &state) { run(state, "exprLoop"); }
BENCHMARK(BM_ProcExprLoop300k)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib22(benchmark::State &state) {
    Tcl_Interp *interp = growthInterp();
    run(state, "fib 22");
    if (std::strcmp(interp->result, "17711") != 0) state.SkipWithError("fib 22 is not 17711");
}
BENCHMARK(BM_RecursiveFib22)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
