// Utility-layer benchmarks. Targets: 100,000 glob matches of a
// 10-character pattern under 20 ms; 100,000 executions of a compiled
// 3-alternative pattern with a submatch under 100 ms; building a
// 20,000-element list and splitting it back under 40 ms.

#include "tcl/regexp.h"
#include "tcl/tclInt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times three utility layers: glob matching, running a compiled regular expression, and building,
// merging and splitting a list. Both matching cases cycle through the same 64 texts and add up the
// match results, and the sums go to DoNotOptimize so the compiler cannot drop the calls. Texts,
// pattern and list items are prepared before the timed loops, which leaves only the library calls
// and light loop work inside.
const int COUNT = 100000;

// Short texts, a few of each shape, cycled through.
std::vector<std::string> shortTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 64; i++) {
        // Each shape gets 16 of the 64 texts. Only case 0 matches the glob, so 100000 calls give
        // 25000 hits; cases 0 to 2 match the regular expression, which gives 75000.
        switch (i % 4) {
            case 0: texts.push_back("user" + std::to_string(i) + ".dat"); break;
            case 1: texts.push_back("avatar_" + std::to_string(i * 7)); break;
            case 2: texts.push_back("room" + std::to_string(i) + "x.tmp"); break;
            default: texts.push_back("\xb0\xa1\xb3\xaa" + std::to_string(i)); break;
        }
    }
    return texts;
}

void BM_StringMatch100k(benchmark::State &state) {
    std::vector<std::string> texts = shortTexts();
    const char *pattern = "*[0-9].dat"; // 10 characters
    for (auto _ : state) {
        int hits = 0;
        // Masking with 63 wraps the index only because there are exactly 64 texts.
        for (int i = 0; i < COUNT; i++)
            hits += Tcl_StringMatch(texts[static_cast<size_t>(i) & 63].c_str(), pattern);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_StringMatch100k)->Unit(benchmark::kMillisecond);

void BM_RegexpExec100k(benchmark::State &state) {
    std::vector<std::string> texts = shortTexts();
    TclRegError(nullptr);
    regexp *prog = regComp("(user|avatar_|room)[0-9]+");
    for (auto _ : state) {
        int hits = 0;
        for (int i = 0; i < COUNT; i++) {
            const char *t = texts[static_cast<size_t>(i) & 63].c_str();
            // The text is passed twice, as the place to search from and as the start of the whole
            // string.
            hits += regExec(prog, t, t);
        }
        benchmark::DoNotOptimize(hits);
    }
    std::free(prog);
}
BENCHMARK(BM_RegexpExec100k)->Unit(benchmark::kMillisecond);

void BM_List20kBuildMergeSplit(benchmark::State &state) {
    Tcl_Interp *interp = Tcl_CreateInterp();
    std::vector<std::string> items;
    // Every third item holds a space, so it must be quoted as one element, as in {item 0}; the
    // others, such as e1, go in bare.
    for (int i = 0; i < 20000; i++)
        items.push_back(i % 3 == 0 ? "item " + std::to_string(i) : "e" + std::to_string(i));
    std::vector<const char *> argv;
    // The pointers refer into items, which must not change while argv is in use.
    for (const std::string &s : items) argv.push_back(s.c_str());
    for (auto _ : state) {
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        for (const std::string &s : items) Tcl_DStringAppendElement(&ds, s.c_str());
        char *merged = Tcl_Merge(static_cast<int>(argv.size()), argv.data());
        int argc;
        char **parts;
        Tcl_SplitList(interp, merged, &argc, &parts);
        int argc2;
        char **parts2;
        Tcl_SplitList(interp, ds.string, &argc2, &parts2);
        benchmark::DoNotOptimize(argc + argc2);
        // Tcl_SplitList puts the pointer array and the element strings in one block, so one free
        // releases both.
        std::free(parts);
        std::free(parts2);
        std::free(merged);
        Tcl_DStringFree(&ds);
    }
}
BENCHMARK(BM_List20kBuildMergeSplit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
