// The session's hooks as the composition root and the session's install
// fill them: switching sound off silences the player, and the login reply
// reaches the shell's avatar-choice hook.
#include "tests/ui/session_fixture.h"

#include "render/sound.h"
#include "ui/prefs.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "world/client.h"
#include "world/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A device that accepts every buffer and counts its resets.
class FakeWave : public WaveOutput {
public:
    int resets = 0;
    int Open() override { return 0; }
    int Prepare(const uint8_t *, uint32_t) override { return 0; }
    int Write() override { return 0; }
    void Reset() override { resets++; }
    void Unprepare() override {}
    void Close() override {}
    int IsOwnNotice(uintptr_t, const void *) override { return 1; }
};

class SoundSwitchTest : public SessionTest {
public:
    FakeWave wave;
    SoundPlayer *player = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        player = new SoundPlayer(&wave);
        soundSetPlayer(player);
    }
    void TearDown() override {
        soundSetPlayer(nullptr);
        delete player;
        SessionTest::TearDown();
    }
    // Two sounds: one playing, one waiting behind it.
    void play() {
        const uint8_t samples[4] = {1, 2, 3, 4};
        afPlaySound(0, 0, samples, 4);
        afPlaySound(0, 0, samples, 4);
        ASSERT_EQ(player->playing, 1u);
    }
    bool silent() const {
        for (uint32_t s : player->size)
            if (s) return false;
        return player->playing == 0;
    }
};

// Sound switched off in the settings dialog takes effect at once, even when
// the dialog stays open for a bad minutes value; switched on, nothing stops.
TEST_F(SoundSwitchTest, TheSettingsDialogsSoundOffSilencesThePlayer) {
    struct Case {
        const char *name;
        const char *soundOn, *minutes;
        bool silenced;
    } cases[] = {
        {"off, applied", "0", "12", true},
        {"off, minutes refused", "0", "0", true},
        {"on", "1", "12", false},
    };
    for (const Case &c : cases) {
        player->StopAll();
        wave.resets = 0;
        play();
        SystemSettingsValues v{};
        v.idleChecked = "1";
        v.soundOn = c.soundOn;
        v.minutes = c.minutes;
        afApplySystemSettings(v);
        EXPECT_EQ(silent(), c.silenced) << c.name;
        EXPECT_EQ(wave.resets > 0, c.silenced) << c.name;
    }
}

// Writing SoundEnabled as 0 to the preferences stops what plays.
TEST_F(SoundSwitchTest, WritingSoundEnabledZeroStopsThePlayer) {
    play();
    afWritePreference("SoundEnabled", 1);
    EXPECT_FALSE(silent());
    afWritePreference("SoundEnabled", 0);
    EXPECT_TRUE(silent());
}

// The login reply hands the avatar list to the avatar choice and then calls
// the shell's avatar-choice hook, the one message 99 reaches.
TEST_F(SessionTest, LoginReplyCallsTheShellsAvatarChoiceHook) {
    sessionInstall();
    std::vector<uint8_t> reply(276, 0);
    reply[7] = 2;  // two slots
    reply[11] = 2; // two avatars: the choice dialog, no login yet
    std::memcpy(&reply[18], "a", 1);
    std::memcpy(&reply[50], "b", 1);
    Message *m = msgNew((uint32_t)reply.size());
    msgSetNoid(m, 10);
    msgSetNumber(m, 12);
    msgAppend(m, reply.data(), (uint32_t)reply.size());
    msgSetFlags(m, MSG_FROMWIRE);
    EXPECT_EQ(msgSessionNotice(10, 12, m), 1);
    EXPECT_EQ(wtest::bridge.avatarChoices, 1);
    clientResetHooks();
}

} // namespace
