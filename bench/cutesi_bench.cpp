// Unpacking and packing a 20-field message through its descriptor.
#include "world/structcodec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A typical object-update payload of 20 fields: ids, positions, flags and a
// name. The second form replaces the last two fields by a text and a short
// counted list, whose storage goes through the registry of live objects.
const char *kNumeric =
    "b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; b u4 layer;"
    " b o owner; b z wid; b u1 flags, 4; b b visible; b c name, 16; b u2 style; b u4 imagever;"
    " b i4 balance; b u2 colour; b u2 mood; b u1 n; b u2 slots, 3;;";
// The count of slots is the field n here, where the form above fixes it at 3. That field has to
// stand before slots, because the count must be known by the time the list is reached.
const char *kWithReferences =
    "b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; b u4 layer;"
    " b o owner; b z wid; b u1 flags, 4; b b visible; b c name, 16; b u2 style; b u4 imagever;"
    " b i4 balance; b u2 colour; b s text; b u1 n; b u2 slots, n;;";

// Builds the part both descriptors share, fields noid to colour: 31 bytes of numbers, 16 of name
// and 12 of tail, 59 in all. The bytes must follow the descriptor's field order and widths, so a
// field changed there has to change here too.
std::vector<uint8_t> wireHead() {
    std::vector<uint8_t> w = {0x03, 0xE8, 0x00, 0x00, 0x00, 0x40, 0xFF, 0xC0, 0x00, 0x10, 0x00,
                              0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0xE9,
                              0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04, 0x01};
    // The array is zero-filled after the six letters, and all 16 bytes are sent because the field
    // has a fixed width.
    const char name[16] = "tester";
    w.insert(w.end(), name, name + 16);
    const uint8_t tail[] = {0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x21};
    w.insert(w.end(), tail, tail + sizeof tail);
    return w;
}

// Completes the head to match the chosen descriptor: 59 + 2 + 7 = 68 bytes for the numeric form,
// 59 + 12 + 7 = 78 with references. The flag must agree with the descriptor the caller compiles.
std::vector<uint8_t> wireMessage(bool references) {
    std::vector<uint8_t> w = wireHead();
    if (references) {
        const char text[] = "hello there";
        // sizeof counts the closing zero byte, so the text takes 12 bytes for its 11 letters.
        w.insert(w.end(), text, text + sizeof text);
    } else {
        w.push_back(0x00);
        w.push_back(0x07);
    }
    // The first byte is n and three two-byte slots follow. With references n sets how many are
    // read, so it must equal the number of pairs.
    const uint8_t slots[] = {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    w.insert(w.end(), slots, slots + sizeof slots);
    return w;
}

// Unpacks into a new structure and frees it, as a received message is.
void unpackLoop(benchmark::State &state, bool references) {
    CUTESI *desc = cutesiCompile(references ? kWithReferences : kNumeric);
    std::vector<uint8_t> wire = wireMessage(references);
    for (auto _ : state) {
        uint8_t *structure = nullptr;
        uint32_t size = 0;
        if (unpack_data(desc, wire.data(), (uint32_t)wire.size(), &structure, &size) != 0) {
            state.SkipWithError("unpack failed");
            // Leaving at once keeps a failed result away from structFree below.
            break;
        }
        benchmark::DoNotOptimize(structure);
        // The free is inside the timed loop, so the figure is for unpacking and releasing
        // together.
        structFree(nullptr, desc, structure, size, true);
    }
    state.SetItemsProcessed(state.iterations());
    cutesiFree(desc);
}

// Packs one structure into a new wire buffer, as prep4wire does.
void packLoop(benchmark::State &state, bool references) {
    CUTESI *desc = cutesiCompile(references ? kWithReferences : kNumeric);
    std::vector<uint8_t> wire = wireMessage(references);
    uint8_t *structure = nullptr;
    uint32_t size = 0;
    // The structure to pack comes from unpacking the same wire bytes, which gives the length check
    // below a known size to compare with.
    if (unpack_data(desc, wire.data(), (uint32_t)wire.size(), &structure, &size) != 0) {
        state.SkipWithError("unpack failed");
        cutesiFree(desc);
        return;
    }
    for (auto _ : state) {
        uint8_t *buffer = nullptr;
        uint32_t total = 0;
        pack_data(desc, structure, size, size + 8, &buffer, &total);
        benchmark::DoNotOptimize(buffer);
        // The packed result is expected to be 8 bytes longer than the plain fields: 76 for the
        // numeric form, 86 with references.
        if (total != wire.size() + 8) state.SkipWithError("pack size differs");
        // Each pass gets a buffer of its own, which the caller frees; this happens even when the
        // length differs.
        std::free(buffer);
    }
    state.SetItemsProcessed(state.iterations());
    // The structure goes before the descriptor, since structFree still needs the descriptor.
    structFree(nullptr, desc, structure, size, true);
    cutesiFree(desc);
}

void BM_UnpackMessage(benchmark::State &state) { unpackLoop(state, false); }
void BM_PackMessage(benchmark::State &state) { packLoop(state, false); }
void BM_UnpackMessageWithReferences(benchmark::State &state) { unpackLoop(state, true); }
void BM_PackMessageWithReferences(benchmark::State &state) { packLoop(state, true); }
BENCHMARK(BM_UnpackMessage);
BENCHMARK(BM_PackMessage);
BENCHMARK(BM_UnpackMessageWithReferences);
BENCHMARK(BM_PackMessageWithReferences);

} // namespace

BENCHMARK_MAIN();
