// Benchmarks of the expression evaluator, the control commands and the
// script host: a recursive procedure with braced expressions, a long for
// loop, format with string commands, and scriptEval of a one-command
// script (clone, evaluate, delete).

#include "script/host.h"
#include "tcl/tclInt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

Tcl_Interp *threadInterp() {
    static Tcl_Interp *interp = nullptr;
    if (interp == nullptr) {
        scriptCreateInterp();
        interp = scriptCloneInterp();
        Tcl_Eval(
            interp,
            "proc fib {n} {if {$n < 2} {return $n}; expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}}");
    }
    return interp;
}

void Check(Tcl_Interp *interp, int code, benchmark::State &state) {
    if (code != TCL_OK) {
        state.SkipWithError(interp->result);
    }
}

// Target: under 20 ms.
void BM_Fib20(benchmark::State &state) {
    Tcl_Interp *interp = threadInterp();
    for (auto _ : state) {
        Check(interp, Tcl_Eval(interp, "fib 20"), state);
    }
    state.SetLabel(interp->result);
}
BENCHMARK(BM_Fib20)->Unit(benchmark::kMillisecond);

// Target: under 200 ms.
void BM_ForLoop200k(benchmark::State &state) {
    Tcl_Interp *interp = threadInterp();
    for (auto _ : state) {
        Check(interp, Tcl_Eval(interp, "for {set i 0} {$i < 200000} {incr i} {set x [expr {$i * 2}]}"),
              state);
    }
}
BENCHMARK(BM_ForLoop200k)->Unit(benchmark::kMillisecond);

// Target: under 80 ms.
void BM_FormatStringLoop50k(benchmark::State &state) {
    Tcl_Interp *interp = threadInterp();
    for (auto _ : state) {
        Check(interp,
              Tcl_Eval(interp, "for {set i 0} {$i < 50000} {incr i} {set s [format {%05d:%s} $i abcdef]; "
                               "string length $s; string range $s 2 6}"),
              state);
    }
}
BENCHMARK(BM_FormatStringLoop50k)->Unit(benchmark::kMillisecond);

// Target: under 5 microseconds.
void BM_ScriptEvalOneCommand(benchmark::State &state) {
    threadInterp();
    for (auto _ : state) {
        if (scriptEval("set benchVar 1", 0, nullptr) != TCL_OK) {
            state.SkipWithError("scriptEval failed");
        }
    }
}
BENCHMARK(BM_ScriptEvalOneCommand)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
