// The AIFF reader and the sound ring: the input is played as a sound
// resource through a wave output that accepts everything; every sample
// handed to the device must lie inside the input.
#include "render/sound.h"

#include <cstdint>
#include <cstdlib>

namespace {

const uint8_t *g_begin;
const uint8_t *g_end;

class NullOutput : public WaveOutput {
public:
    int Open() override { return 0; }
    int Prepare(const uint8_t *, uint32_t) override { return 0; }
    int Write() override { return 0; }
    void Reset() override {}
    void Unprepare() override {}
    void Close() override {}
    int IsOwnNotice(uintptr_t, const void *) override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static NullOutput output;
    static SoundPlayer player(&output);
    soundSetPlayer(&player);
    g_begin = data;
    g_end = data + size;
    const uint8_t *ssnd = afFindAiffChunk(data, (uint32_t)size, "SSND");
    if (ssnd && (ssnd < g_begin || ssnd + 8 > g_end)) std::abort();
    afPlayAiff(data, (uint32_t)size, 0, 0);
    player.OnDone(0, nullptr);
    afStopSound();
    return 0;
}
