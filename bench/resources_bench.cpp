// Resource store figures: getting and locking a loaded resource, and the
// start-up check of a clean store and of a dirty one of 10,000 records.
#include "resources/rm.h"
#include "resources/rm_files.h"
#include "support/file.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A data directory of its own, started with the manager over it.
struct Store {
    explicit Store(const char *tag) {
        dir = fs::temp_directory_path() /
              (std::string("tess_res_bench_") + tag + "_" + std::to_string(std::rand()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string mag = dir.string();
        ioSetPaths(mag.c_str(), mag.c_str(), mag.c_str());
        rm_init();
    }
    ~Store() {
        rm_shutdown();
        ioResetPaths();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

void fill(int records) {
    std::vector<uint8_t> data(200);
    for (int i = 0; i < records; i++) {
        for (size_t k = 0; k < data.size(); k++) data[k] = (uint8_t)(i + k);
        // Spread over five types, as a real store holds methods, classes,
        // images, layouts and scripts.
        ResourceId id = ((uint32_t)(i % 5) << 16) | (uint32_t)(i / 5);
        rm_update(id, 10 + (uint32_t)i, data.data(), (uint32_t)data.size(), (uint32_t)data.size());
    }
}

void BM_GetHandleAndLockLoaded(benchmark::State &state) {
    Store store("lock");
    fill(300);
    rmHandle *h = rm_get_locked(ResourceKey{0x00020010, RM_ANY_VERSION});
    if (!h) {
        state.SkipWithError("resource not stored");
        return;
    }
    for (auto _ : state) {
        rmHandle *g = nullptr;
        rm_get_handle(ResourceKey{0x00020010, RM_ANY_VERSION}, &g);
        rm_lock(g);
        benchmark::DoNotOptimize(g->data);
        rm_unlock(g);
        rm_release_handle(g);
    }
}
BENCHMARK(BM_GetHandleAndLockLoaded);

void BM_CheckCleanStore(benchmark::State &state) {
    Store store("clean");
    fill(1000);
    for (auto _ : state) {
        uint32_t version;
        char *message;
        rm_check(&version, &message, RM_ARCH_WINDOWS);
        std::free(message);
    }
}
BENCHMARK(BM_CheckCleanStore)->Unit(benchmark::kMicrosecond);

void BM_CheckDirtyStore10000(benchmark::State &state) {
    Store store("dirty");
    fill(10000);
    for (auto _ : state) {
        state.PauseTiming();
        rm_status_mark_dirty(RM_ARCH_WINDOWS);
        rm_file_close_all();
        state.ResumeTiming();
        uint32_t version;
        char *message;
        int rc = rm_check(&version, &message, RM_ARCH_WINDOWS);
        std::free(message);
        if (rc != RM_OK || version != 10 + 9999) state.SkipWithError("check failed");
    }
}
BENCHMARK(BM_CheckDirtyStore10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
