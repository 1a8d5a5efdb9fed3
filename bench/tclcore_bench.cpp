// Evaluator speed: a recursive procedure, a long top-level loop, and the
// cost of running a one-command script in a thread of its own.

#include "script/host.h"
#include "tcl/tclInt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Times two evaluator workloads and one trip through scriptEval. The evaluator cases share an
// interpreter that is cloned on first use, given fib, and then kept in a static for the rest of
// the process, so cloning and defining fib fall outside the timed loops. The scriptEval case does
// not use that clone and only needs scriptCreateInterp to have run first.
Tcl_Interp *threadInterp() {
    static Tcl_Interp *interp = nullptr;
    if (interp == nullptr) {
        scriptCreateInterp();
        interp = scriptCloneInterp();
        Tcl_Eval(interp, "proc fib {n} {if {$n < 2} {return $n}; "
                         "return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]}");
    }
    return interp;
}

void BM_RecursiveFib20(benchmark::State &state) {
    Tcl_Interp *interp = threadInterp();
    for (auto _ : state) {
        // With fib 0 = 0 and fib 1 = 1, fib 20 is 6765; comparing the text keeps a wrong answer
        // from passing as a fast one.
        if (Tcl_Eval(interp, "fib 20") != TCL_OK || strcmp(interp->result, "6765") != 0) {
            state.SkipWithError(interp->result);
            break;
        }
    }
}
BENCHMARK(BM_RecursiveFib20)->Unit(benchmark::kMillisecond);

void BM_TopLevelFor200k(benchmark::State &state) {
    Tcl_Interp *interp = threadInterp();
    for (auto _ : state) {
        if (Tcl_Eval(interp, "for {set i 0} {$i < 200000} {incr i} {set x [expr {$i * 2}]}") != TCL_OK) {
            state.SkipWithError(interp->result);
            break;
        }
    }
}
BENCHMARK(BM_TopLevelFor200k)->Unit(benchmark::kMillisecond);

void BM_ScriptEvalOneCommand(benchmark::State &state) {
    scriptCreateInterp();
    for (auto _ : state) {
        if (scriptEval("set benchVar 1", 0, nullptr) != TCL_OK) {
            state.SkipWithError("scriptEval failed");
            break;
        }
    }
}
BENCHMARK(BM_ScriptEvalOneCommand)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
