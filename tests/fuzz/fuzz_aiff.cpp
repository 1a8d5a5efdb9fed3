// The AIFF reader and the sound ring: the input is played as a sound
// resource through a wave output that accepts everything. Every sample
// handed to the device must be one of the SSND chunk's, read from inside
// the input and made unsigned, and only a sound the reader accepts (FORM,
// COMM and an SSND of at least 8 bytes) reaches the device, whole and once.
#include "render/sound.h"
#include "support/bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t *g_begin;
const uint8_t *g_end;
const uint8_t *g_samples; // the samples the device should get, or null
uint32_t g_count;
int g_prepared;

class CheckingOutput : public WaveOutput {
public:
    int Open() override { return 0; }
    int Prepare(const uint8_t *samples, uint32_t count) override {
        if (!g_samples || g_prepared || count != g_count) std::abort();
        for (uint32_t i = 0; i < count; i++)
            if (samples[i] != (uint8_t)(g_samples[i] ^ 0x80)) std::abort();
        g_prepared++;
        return 0;
    }
    int Write() override { return 0; }
    void Reset() override {}
    void Unprepare() override {}
    void Close() override {}
    int IsOwnNotice(uintptr_t, const void *) override { return 1; }
};

// A chunk found must lie wholly inside the input, after the FORM header.
void checkChunk(const uint8_t *chunk) {
    if (!chunk) return;
    if (chunk < g_begin + 12 || chunk + 8 > g_end || loadU32BE(chunk + 4) > (uint64_t)(g_end - chunk - 8))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CheckingOutput output;
    static SoundPlayer player(&output);
    soundSetPlayer(&player);
    g_begin = data;
    g_end = data + size;
    g_samples = nullptr;
    g_count = 0;
    g_prepared = 0;
    const uint8_t *comm = afFindAiffChunk(data, (uint32_t)size, "COMM");
    const uint8_t *ssnd = afFindAiffChunk(data, (uint32_t)size, "SSND");
    checkChunk(comm);
    checkChunk(ssnd);
    bool form = size >= 12 && std::memcmp(data, "FORM", 4) == 0;
    uint32_t n = ssnd ? loadU32BE(ssnd + 4) : 0;
    if (form && comm && ssnd && n > 8) {
        g_samples = ssnd + 16;
        g_count = n - 8;
    }
    afPlayAiff(data, (uint32_t)size, 0, 0);
    if (g_prepared != (g_samples ? 1 : 0)) std::abort();
    player.OnDone(0, nullptr);
    afStopSound();
    return 0;
}
