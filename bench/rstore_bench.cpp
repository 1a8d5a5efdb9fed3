// The external image store's read path: GetEntry of a stored 100 KB image
// (read from the data file, checksum checked, handed to the decoder) and
// the store checksum over large buffers.
#include "resources/rstore.h"
#include "support/crc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int imageType(int, const uint8_t *, uint32_t) { return RTYPE_BIG_ENDIAN_IMAGE; }

void BM_GetEntry100K(benchmark::State &state) {
    fs::path dir = fs::temp_directory_path() / ("tess_rstore_bench_" + std::to_string(std::rand()));
    rsSetStoreDirectory(dir.string().c_str());
    *rsTypeOps() = RsTypeOps{imageType, nullptr, nullptr, nullptr};
    const uint32_t size = 100 * 1024;
    {
        RStore store("bench");
        RBuffer buffer(size, 0);
        for (uint32_t i = 0; i < size; i++) buffer.data[i] = (uint8_t)(i * 7);
        buffer.Advance(size);
        char *name = static_cast<char *>(std::malloc(4));
        std::strcpy(name, "img");
        store.AddEntry(&buffer, name, RTYPE_CONVERTER, 1);
    }
    RStore store("bench");
    for (auto _ : state) {
        RStoreRecord *record = nullptr;
        if (store.GetEntry(&record, "img", 1) != RS_OK) state.SkipWithError("GetEntry failed");
        benchmark::DoNotOptimize(record->decoded);
        store.ReleaseEntry(record); // the next round reads and checks the bytes again
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    *rsTypeOps() = RsTypeOps{};
    rsSetStoreDirectory(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_GetEntry100K);

void BM_StoreCrc(benchmark::State &state) {
    std::vector<uint8_t> data((size_t)state.range(0));
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + 5);
    for (auto _ : state) benchmark::DoNotOptimize(storeCrc(data.data(), data.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreCrc)->Arg(64)->Arg(100 * 1024)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
