// Sound resources played from the resource store: the numbered sound, sound
// 4 in place of a missing one, and nothing for sound 0.
#include "engine_fixture.h"

#include "render/sound.h"
#include "support/bytes.h"

#include <vector>

using namespace wtest;

namespace {

class RecordingOutput : public WaveOutput {
public:
    int Open() override { return 0; }
    int Prepare(const uint8_t *samples, uint32_t count) override {
        played.emplace_back(samples, samples + count);
        return 0;
    }
    int Write() override { return 0; }
    void Reset() override {}
    void Unprepare() override {}
    void Close() override {}
    int IsOwnNotice(uintptr_t, const void *) override { return 1; }
    std::vector<std::vector<uint8_t>> played;
};

// A stored sound resource: two bytes, then an AIFF of the samples.
std::vector<uint8_t> soundResource(const std::vector<uint8_t> &samples) {
    std::vector<uint8_t> r = {0,   0,   'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F',
                              'C', 'O', 'M', 'M', 0,   0,   0, 2, 0, 1, 'S', 'S', 'N', 'D',
                              0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0,   0};
    storeU32BE(&r[28], (uint32_t)samples.size() + 8);
    for (uint8_t s : samples) r.push_back(s);
    storeU32BE(&r[6], (uint32_t)r.size() - 10);
    return r;
}

} // namespace

TEST_F(EngineTest, SoundResourcesPlayByNumber) {
    store(0x00030004, soundResource({1, 2}));
    store(0x00030007, soundResource({0x70}));
    RecordingOutput out;
    SoundPlayer player(&out);
    soundSetPlayer(&player);
    afPlaySoundResource(7, 0);
    player.OnDone(0, nullptr);
    afPlaySoundResource(9, 0); // missing: sound 4
    player.OnDone(0, nullptr);
    afPlaySoundResource(0, 0); // nothing
    soundSetPlayer(nullptr);
    ASSERT_EQ(out.played.size(), 2u);
    EXPECT_EQ(out.played[0], std::vector<uint8_t>{0xF0});
    EXPECT_EQ(out.played[1], (std::vector<uint8_t>{0x81, 0x82}));
}

// A pending region sound plays once, at the next arrival.
TEST_F(EngineTest, PendingRegionSoundPlaysOnce) {
    store(0x00030005, soundResource({0x01}));
    store(0x00030006, soundResource({0x02}));
    RecordingOutput out;
    SoundPlayer player(&out);
    soundSetPlayer(&player);
    EXPECT_EQ(afPlayPendingRegionSound(), 0);
    afPendRegionSound(5, 0);
    afPendRegionSound(6, 0); // replaces the first
    EXPECT_EQ(afPlayPendingRegionSound(), 1);
    player.OnDone(0, nullptr);
    EXPECT_EQ(afPlayPendingRegionSound(), 0);
    soundSetPlayer(nullptr);
    ASSERT_EQ(out.played.size(), 1u);
    EXPECT_EQ(out.played[0], std::vector<uint8_t>{0x82});
}
