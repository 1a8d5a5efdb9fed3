// Benchmarks of the paths that run on every idle pass or every lookup.
#include "support/idhash.h"
#include "support/registry.h"
#include "support/strhash.h"
#include "support/timer.h"
#include "world/msgqueue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint32_t g_now = 1000;

// The keys in a scattered order (a fixed stride through them), so that
// lookups do not walk memory in insertion order.
template <typename T>
std::vector<T> scattered(const std::vector<T> &keys) {
    std::vector<T> out;
    size_t i = 0;
    for (size_t n = 0; n < keys.size(); ++n) {
        out.push_back(keys[i]);
        i = (i + 2503) % keys.size();
    }
    return out;
}
uint32_t clock_() { return g_now; }
void noop(void *, uint32_t) {}

// One idle pass with empty queues and no due timer.
void BM_IdlePassEmpty(benchmark::State &state) {
    msgClientQueuesInit();
    msgQueuesInit();
    timerInit(clock_);
    for (auto _ : state) msgPump();
    timerShutdown();
    msgQueuesFree();
}
BENCHMARK(BM_IdlePassEmpty);

// timerRunDue with 1,000 armed timers, none due.
void BM_TimerRunDueNoneDue(benchmark::State &state) {
    timerInit(clock_);
    std::vector<TimerEntry *> entries;
    for (int i = 0; i < 1000; ++i) {
        TimerEntry *t = timerAlloc();
        timerSchedule(t, 60000 + (uint32_t)i, noop, nullptr);
        entries.push_back(t);
    }
    for (auto _ : state) benchmark::DoNotOptimize(timerRunDue());
    for (TimerEntry *t : entries) timerFree(t);
    timerShutdown();
}
BENCHMARK(BM_TimerRunDueNoneDue);

// Id-hash lookups at 10,000 entries, in a table sized as the resource
// manager sizes its handle table per expected load.
void BM_IdHashFind(benchmark::State &state) {
    const int32_t buckets = (int32_t)state.range(0);
    IdHashTable *t = htCreate(buckets);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 10000; ++i) {
        IdHashElement *e = static_cast<IdHashElement *>(std::calloc(1, sizeof(IdHashElement)));
        e->key = 0x80010000u + i * 7u;
        htInsert(t, e);
        keys.push_back(e->key);
    }
    std::vector<uint32_t> order = scattered(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(htFind(t, order[i]));
        if (++i == order.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    htDestroy(t);
}
BENCHMARK(BM_IdHashFind)->Arg(10)->Arg(4096);

// String-hash lookups at 10,000 entries (the table grows as it fills).
void BM_StrHashFind(benchmark::State &state) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("avatar/face" + std::to_string(i) + ".img");
    StrHash h(nullptr, 256);
    for (const std::string &n : names) h.Insert((void *)&n, n.c_str());
    // The caller's own copies of the names, as a lookup by a name read
    // from a message or a class record would have them.
    std::vector<std::string> copies = names;
    std::vector<const char *> keys;
    for (const std::string &n : copies) keys.push_back(n.c_str());
    std::vector<const char *> order = state.range(0) ? scattered(keys) : keys;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.Find(order[i]));
        if (++i == order.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// Argument 0: keys in insertion order; 1: scattered.
BENCHMARK(BM_StrHashFind)->Arg(0)->Arg(1);

// One registration, lookup and removal, as a received text or list costs,
// with 10,000 other objects live in the registry.
void BM_RegistryAddLookupRemove(benchmark::State &state) {
    const uint32_t kind = REG_KIND('B', 'N', 'C', 'H');
    std::vector<int> others(10000);
    std::vector<uint32_t> ids;
    for (int &o : others) ids.push_back(regAdd(&o, kind));
    int object = 0;
    for (auto _ : state) {
        uint32_t id = regAdd(&object, kind);
        benchmark::DoNotOptimize(regLookup(id, kind));
        regRemove(id);
    }
    state.SetItemsProcessed(state.iterations());
    for (uint32_t id : ids) regRemove(id);
}
BENCHMARK(BM_RegistryAddLookupRemove);

// Lookups of 10,000 live ids in a scattered order.
void BM_RegistryLookup(benchmark::State &state) {
    const uint32_t kind = REG_KIND('B', 'N', 'C', 'H');
    std::vector<int> others(10000);
    std::vector<uint32_t> ids;
    for (int &o : others) ids.push_back(regAdd(&o, kind));
    std::vector<uint32_t> order = scattered(ids);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(regLookup(order[i], kind));
        if (++i == order.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    for (uint32_t id : ids) regRemove(id);
}
BENCHMARK(BM_RegistryLookup);

} // namespace

BENCHMARK_MAIN();
