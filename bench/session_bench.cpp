// Update throughput: 2 MB of resource chunks handed to the session notices
// (16, then one 17 per chunk) and written into a fresh store.
#include "resources/rm.h"
#include "support/file.h"
#include "world/message.h"
#include "world/session.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Measures a whole update by building resource chunks in memory, wrapping each in a message and
// passing it to the session notice handler while the resource manager runs over an empty
// directory. The empty functions here only satisfy the linker. The payloads are made once, before
// timing; each pass then sends the opening notice first and the chunks in order, resource by
// resource. Setting up and removing the store is kept out of the time.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }

namespace fs = std::filesystem;

namespace {

// Appends the high byte first: 0x00030001 becomes 00 03 00 01.
void be32(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

Message *notice(uint16_t number, const std::vector<uint8_t> &payload) {
    Message *m = msgNew((uint32_t)payload.size());
    msgSetNoid(m, 10);
    msgSetNumber(m, number);
    msgAppend(m, payload.data(), (uint32_t)payload.size());
    msgSetFlags(m, MSG_FROMWIRE);
    return m;
}

// 64 resources of 32 KB, each in chunks of `chunk` bytes.
std::vector<std::vector<uint8_t>> chunks(uint32_t chunk) {
    std::vector<std::vector<uint8_t>> out;
    const uint32_t size = 32768;
    for (uint32_t r = 0; r < 64; r++) {
        for (uint32_t at = 0; at < size; at += chunk) {
            // Cuts the last chunk short when the size does not divide evenly: chunks of 10000
            // would end with one of 2768.
            uint32_t n = std::min(chunk, size - at);
            // The third word marks the chunk's place: the full size on the first, 0 on the last,
            // all ones between. Chunks of 8192 give 32768, all ones, all ones, 0; a single chunk
            // of 32768 counts as a first one and carries the size.
            uint32_t full = at == 0 ? size : (at + n >= size ? 0 : 0xFFFFFFFFu);
            std::vector<uint8_t> p;
            be32(p, 0x00030000u | r);
            be32(p, 2);
            be32(p, full);
            be32(p, n);
            for (uint32_t k = 0; k < n; k++) p.push_back((uint8_t)(r + at + k));
            out.push_back(std::move(p));
        }
    }
    return out;
}

void BM_UpdateTwoMegabytes(benchmark::State &state) {
    std::vector<std::vector<uint8_t>> all = chunks((uint32_t)state.range(0));
    std::vector<uint8_t> start;
    be32(start, 64);
    // The count and total must agree with what chunks() builds, as must the byte figure at the
    // end.
    be32(start, 64 * 32768);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path dir = fs::temp_directory_path() / ("tess_session_bench_" + std::to_string(std::rand()));
        fs::create_directories(dir);
        // The paths are set before rm_init so that the manager starts over this pass's new
        // directory.
        ioSetPaths(dir.string().c_str(), dir.string().c_str(), dir.string().c_str());
        rm_init();
        state.ResumeTiming();
        msgSessionNotice(10, 16, notice(16, start));
        for (const auto &p : all) msgSessionNotice(10, 17, notice(17, p));
        state.PauseTiming();
        // The manager is shut down before its paths are reset and its directory is deleted.
        rm_shutdown();
        ioResetPaths();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 64 * 32768);
}
BENCHMARK(BM_UpdateTwoMegabytes)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
