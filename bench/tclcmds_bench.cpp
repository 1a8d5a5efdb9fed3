// Benchmarks of the list, string and pattern commands: lsort of 20,000
// words, the string match command over 100,000 short strings, and the
// regexp command with a three-way alternative and a submatch over 100,000
// short strings. The commands are called as the evaluator calls them.

#include "script/host.h"
#include "tcl/tclInt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times three Tcl commands by calling their C functions directly with hand-built argument arrays,
// so no script parsing is in the figures. The benchmarks share one interpreter, made on the first
// call and kept until the process ends, and each command leaves its answer in that interpreter's
// result. That answer must therefore be read before the next call. The words come from a fixed
// seed, which gives every run the same input.
Tcl_Interp *benchInterp() {
    static Tcl_Interp *interp = scriptCloneInterp();
    return interp;
}

// Deterministic pseudo-random words of 3 to 10 lowercase letters.
std::vector<std::string> makeWords(size_t count) {
    std::vector<std::string> words;
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        // The upper half of the seed is used because the low bits of such a generator repeat
        // quickly. The first seed becomes 3554416254, whose upper half is 54236; modulo 8 that is
        // 4, so the first word has 7 letters.
        size_t length = 3 + (seed >> 16) % 8;
        std::string w;
        for (size_t k = 0; k < length; k++) {
            seed = seed * 1103515245u + 12345u;
            w += (char)('a' + (seed >> 16) % 26);
        }
        words.push_back(w);
    }
    return words;
}

void BM_LsortWords(benchmark::State &state) {
    Tcl_Interp *interp = benchInterp();
    std::vector<std::string> words = makeWords(20000);
    std::string list;
    for (const std::string &w : words) {
        list += w;
        list += ' ';
    }
    // The command takes non-const char pointers, so the list is copied into a writable buffer with
    // its own closing zero.
    std::vector<char> listText(list.begin(), list.end());
    listText.push_back(0);
    char name[] = "lsort";
    for (auto _ : state) {
        // The count passed is 2: the closing null pointer is not an argument.
        char *argv[] = {name, listText.data(), nullptr};
        if (Tcl_LsortCmd(nullptr, interp, 2, argv) != TCL_OK) {
            state.SkipWithError("lsort failed");
        }
        // Drops the sorted list before the next pass; this is part of the measured time.
        Tcl_ResetResult(interp);
    }
}
BENCHMARK(BM_LsortWords)->Unit(benchmark::kMillisecond);

void BM_StringMatchCommand(benchmark::State &state) {
    Tcl_Interp *interp = benchInterp();
    std::vector<std::string> words = makeWords(100000);
    char name[] = "string";
    char option[] = "match";
    // A match needs at least five letters: "abqcd" fits with both stars empty, while words of
    // three or four letters always fail.
    char pattern[] = "a*b?c[d-k]*";
    for (auto _ : state) {
        long matches = 0;
        for (std::string &w : words) {
            char *argv[] = {name, option, pattern, &w[0], nullptr};
            Tcl_StringCmd(nullptr, interp, 4, argv);
            matches += interp->result[0] == '1';
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_StringMatchCommand)->Unit(benchmark::kMillisecond);

void BM_RegexpCommand(benchmark::State &state) {
    Tcl_Interp *interp = benchInterp();
    std::vector<std::string> words = makeWords(100000);
    char name[] = "regexp";
    // The pattern is not anchored, but a letter must follow the pair: "xcdq" matches with m set to
    // "cdq" and s to "cd", while "xcd" does not match.
    char pattern[] = "(ab|cd|ef)[a-z]";
    char var0[] = "m";
    char var1[] = "s";
    for (auto _ : state) {
        long matches = 0;
        for (std::string &w : words) {
            char *argv[] = {name, pattern, &w[0], var0, var1, nullptr};
            Tcl_RegexpCmd(nullptr, interp, 5, argv);
            matches += interp->result[0] == '1';
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_RegexpCommand)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
