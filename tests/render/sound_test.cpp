// The AIFF reader on well-formed and damaged sounds, and the sound ring
// over a fake wave output that records its calls and can refuse them.
#include "render/sound.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v) {
    uint8_t raw[4];
    storeU32BE(raw, v);
    b.insert(b.end(), raw, raw + 4);
}

void chunk(Bytes &b, const char *id, const Bytes &body, bool pad = true) {
    b.insert(b.end(), id, id + 4);
    put32(b, (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
}

// "FORM" with the given chunks; formSize 0 means the true size.
Bytes aiff(const std::vector<std::pair<const char *, Bytes>> &chunks, uint32_t formSize = 0) {
    Bytes b{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'};
    for (auto &c : chunks) chunk(b, c.first, c.second);
    storeU32BE(&b[4], formSize ? formSize : (uint32_t)b.size() - 8);
    return b;
}

Bytes ssnd(const Bytes &samples) {
    Bytes b(8, 0); // offset and block size, skipped
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Records what the player asks of the device.
class FakeWaveOutput : public WaveOutput {
public:
    int Open() override { return call("open", failOpen); }
    int Prepare(const uint8_t *samples, uint32_t count) override {
        played.emplace_back(samples, samples + count);
        return call("prepare", failPrepare);
    }
    int Write() override { return call("write", failWrite); }
    void Reset() override { call("reset", never); }
    void Unprepare() override { call("unprepare", never); }
    void Close() override { call("close", never); }
    int IsOwnNotice(uintptr_t device, const void *) override { return device == current; }

    // A fail count refuses that many calls of its kind.
    int call(const char *what, int &fail) {
        log += std::string(what) + " ";
        return fail > 0 ? fail-- : 0;
    }
    std::string log;
    std::vector<Bytes> played;
    int failOpen = 0, failPrepare = 0, failWrite = 0, never = 0;
    uintptr_t current = 1;
};

TEST(Aiff, ChunkWalkOnWellFormedAndDamagedSounds) {
    const Bytes comm(18, 0);
    struct Case {
        const char *what;
        Bytes data;
        bool plays;
        Bytes samples;
    };
    Bytes cutSsnd = aiff({{"COMM", comm}, {"SSND", ssnd({1, 2, 3, 4})}});
    cutSsnd.resize(cutSsnd.size() - 2);
    Bytes oddLast = aiff({{"COMM", comm}, {"SSND", ssnd({9})}});
    oddLast.pop_back(); // the last chunk's pad byte is missing: still whole
    Bytes shortSsnd = aiff({{"COMM", comm}});
    chunk(shortSsnd, "SSND", Bytes{1, 2, 3});
    storeU32BE(&shortSsnd[4], (uint32_t)shortSsnd.size() - 8);
    const Case cases[] = {
        {"plain",
         aiff({{"COMM", comm}, {"SSND", ssnd({0x00, 0x7F, 0x80, 0xFF})}}),
         true,
         {0x80, 0xFF, 0x00, 0x7F}},
        {"odd first chunk",
         aiff({{"ANNO", Bytes{'x', 'y', 'z'}}, {"COMM", comm}, {"SSND", ssnd({5})}}),
         true,
         {0x85}},
        {"missing pad of the last chunk", oddLast, true, {0x89}},
        {"no COMM", aiff({{"SSND", ssnd({1})}}), false, {}},
        {"no SSND", aiff({{"COMM", comm}}), false, {}},
        {"not FORM", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, false, {}},
        {"SSND under 8 bytes", shortSsnd, false, {}},
        {"SSND cut by the real length", cutSsnd, false, {}},
        {"FORM size beyond the data", aiff({{"COMM", comm}, {"SSND", ssnd({1})}}, 0x7FFFFFFF), true, {0x81}},
        {"FORM size cuts SSND off", aiff({{"COMM", comm}, {"SSND", ssnd({1})}}, 4 + 8 + 18), false, {}},
        {"chunk size wraps", aiff({{"COMM", comm}, {"XXXX", Bytes(4, 0)}}), false, {}},
        {"header only", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, false, {}},
        {"shorter than a header", Bytes{'F', 'O', 'R', 'M', 0, 0}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = c.data;
        if (std::string(c.what) == "chunk size wraps") storeU32BE(&data[12 + 8 + 18 + 4], 0xFFFFFFF8u);
        FakeWaveOutput out;
        SoundPlayer player(&out);
        soundSetPlayer(&player);
        EXPECT_EQ(afPlayAiff(data.data(), (uint32_t)data.size(), 0, 0), -1);
        soundSetPlayer(nullptr);
        ASSERT_EQ(out.played.size(), c.plays ? 1u : 0u);
        if (c.plays) {
            EXPECT_EQ(out.played[0], c.samples);
        }
    }
}

TEST(SoundRing, SixSoundsWhileBusyDropTheSixth) {
    FakeWaveOutput out;
    SoundPlayer player(&out);
    for (uint8_t i = 1; i <= 6; i++) {
        Bytes s(3, i);
        player.Queue((uint32_t)s.size(), s.data());
    }
    EXPECT_EQ(out.log, "open prepare write ");
    for (int i = 0; i < 5; i++) EXPECT_NE(player.size[i], 0u) << i;
    // Each done notice plays the next; the sixth was dropped.
    for (int i = 0; i < 5; i++) player.OnDone(1, nullptr);
    ASSERT_EQ(out.played.size(), 5u);
    for (uint8_t i = 0; i < 5; i++) EXPECT_EQ(out.played[i], Bytes(3, (uint8_t)((i + 1) ^ 0x80)));
    EXPECT_EQ(player.playing, 0u);
    EXPECT_EQ(player.readIndex, player.writeIndex);
    // The device is unprepared before it is closed.
    EXPECT_NE(out.log.find("reset unprepare close open"), std::string::npos);
    // A sound of zero bytes is ignored; a long one is played whole.
    Bytes big(70000, 0x10);
    player.Queue(0, big.data());
    player.Queue((uint32_t)big.size(), big.data());
    ASSERT_EQ(out.played.size(), 6u);
    EXPECT_EQ(out.played[5].size(), 70000u);
}

TEST(SoundRing, LateDoneNoticeAfterStopIsIgnored) {
    FakeWaveOutput out;
    SoundPlayer player(&out);
    Bytes a(4, 1), b(4, 2);
    player.Queue(4, a.data());
    player.Queue(4, a.data());
    player.StopAll();
    EXPECT_EQ(player.playing, 0u);
    for (uint32_t s : player.size) EXPECT_EQ(s, 0u);
    // The reset posted a notice; it arrives after stop (nothing plays) and
    // after a new sound started on a new device handle.
    player.OnDone(1, nullptr);
    EXPECT_EQ(player.readIndex, 0u);
    out.current = 2;
    player.Queue(4, b.data());
    player.OnDone(1, nullptr);
    EXPECT_EQ(player.playing, 1u);
    EXPECT_EQ(player.readIndex, 0u);
    player.OnDone(2, nullptr);
    EXPECT_EQ(player.playing, 0u);
    EXPECT_EQ(player.readIndex, 1u);
    EXPECT_EQ(out.played.size(), 2u);
}

TEST(SoundRing, FailedStartMovesOnToTheNextSound) {
    struct Case {
        int FakeWaveOutput::*fail;
        const char *log; // what a refused start leaves on the device
    } const cases[] = {
        {&FakeWaveOutput::failOpen, "open "},
        {&FakeWaveOutput::failPrepare, "open prepare close "},
        {&FakeWaveOutput::failWrite, "open prepare write unprepare close "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        FakeWaveOutput out;
        SoundPlayer player(&out);
        out.*c.fail = 1;
        Bytes s(2, 1);
        player.Queue(2, s.data());
        EXPECT_EQ(out.log, c.log);
        EXPECT_EQ(player.playing, 0u);
        EXPECT_EQ(player.size[0], 0u);
        // Two sounds wait behind a busy device; the first one is refused,
        // the second plays without waiting for another queue or notice.
        player.Queue(2, s.data());
        player.Queue(2, s.data());
        player.Queue(2, s.data());
        EXPECT_EQ(player.playing, 1u);
        out.*c.fail = 1;
        player.OnDone(1, nullptr);
        EXPECT_EQ(player.playing, 1u);
        EXPECT_EQ(player.readIndex, 3u);
        player.OnDone(1, nullptr);
        EXPECT_EQ(player.playing, 0u);
        for (uint32_t sz : player.size) EXPECT_EQ(sz, 0u);
    }
}

} // namespace
