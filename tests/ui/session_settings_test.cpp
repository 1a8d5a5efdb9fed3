// Preferences at start, the settings dialogs' apply steps and the dialog
// command dispatcher.
#include "ui/dialogcmd.h"
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The shell's bridge, as far as these parts reach it.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
// Blocks set here are not remembered: afGetBlock below answers 0 whatever came before.
void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }

namespace {

// Stands in for the preference store. A test seeds it, readPreference looks keys up in it and
// writePreference changes it; events keeps the hook calls in order, so a test can compare whole
// sequences.
std::map<std::string, int32_t> stored;
std::vector<std::string> events;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stored.clear();
        events.clear();
        afPreferences = UserPreferences{};
        SettingsHooks *h = settingsHooks();
        // A key missing from stored gives the caller's default, so a test seeds just the keys it
        // cares about.
        h->readPreference = [](const char *key, int32_t def) {
            auto it = stored.find(key);
            return it == stored.end() ? def : it->second;
        };
        h->writePreference = [](const char *key, int32_t value) {
            stored[key] = value;
            events.push_back(std::string("write ") + key + "=" + std::to_string(value));
        };
        h->setIdleTimeout = [](int on, uint32_t minutes) {
            events.push_back("idle " + std::to_string(on) + " " + std::to_string(minutes));
        };
        h->setSoundEnabled = [](int on) { events.push_back("sound " + std::to_string(on)); };
        h->readStartupURL = [] { return std::string("http://start/"); };
        h->writeBrowserSetting = [](const char *key, const char *text) {
            events.push_back(std::string("browser ") + key + "=" + text);
        };
        DialogCommandHooks *d = dialogCommandHooks();
        // Copies values on each call, so a test can change a field between two commands and have
        // the second one see it.
        d->readSystemSettings = [](SystemSettingsValues *v) {
            *v = values;
            return 1;
        };
        d->resetMinutes = [] { events.push_back("minutes 12"); };
        d->closeSystemSettings = [] { events.push_back("close system"); };
        d->readWhisperSettings = [](WhisperSettingsValues *v) {
            *v = WhisperSettingsValues{"1", "0", "80"};
            return 1;
        };
        d->closeWhisperSettings = [] { events.push_back("close whisper"); };
        d->pageCommand = [](uint16_t c) { events.push_back("page " + std::to_string(c)); };
        d->squelchCommand = [](uint16_t c) { events.push_back("squelch " + std::to_string(c)); };
    }
    // Both hook tables outlive the fixture, so they are emptied here; otherwise the next test
    // would inherit these lambdas.
    void TearDown() override {
        *settingsHooks() = SettingsHooks{};
        *dialogCommandHooks() = DialogCommandHooks{};
    }
    // Static because the captureless lambda in SetUp reads it. SetUp does not reset it, so a test
    // assigns it before sending command 5.
    static SystemSettingsValues values;
};
SystemSettingsValues SettingsTest::values;

TEST_F(SettingsTest, LoadAppliesTheIdleWatchAndKeepsTheRest) {
    stored = {{"EnableIdleTimeout", 0}, {"LengthIdleTimeout", 30}, {"ESPSoundNo", 9}};
    afLoadPreferences();
    // Exactly one event: loading starts the idle watch but writes nothing back and leaves the
    // sound hook alone. SoundEnabled is not seeded, so the 1 checked next is the default.
    EXPECT_EQ(events, std::vector<std::string>{"idle 0 30"});
    EXPECT_EQ(afPreferences.soundEnabled, 1);
    EXPECT_EQ(afPreferences.espSoundNo, 9);
}

// Zero minutes keep the dialog open with "12", but the sound choice made
// in the same dialog is already in effect.
TEST_F(SettingsTest, SystemSettingsRefuseZeroMinutes) {
    values = SystemSettingsValues{"1", "0", "", false, "0", "1", "0", "0", "http://start/"};
    afDoDialogCommand(5);
    EXPECT_EQ(events, (std::vector<std::string>{"sound 0", "minutes 12"}));
    // 65536 is one past the largest 16-bit value and would wrap to 0 if cut to sixteen bits. It
    // must be refused like "0", with "minutes 12" last and no close after it.
    values.minutes = "65536";
    events.clear();
    afDoDialogCommand(5);
    EXPECT_EQ(events.back(), "minutes 12");
}

TEST_F(SettingsTest, SystemSettingsWriteWhatChanged) {
    // Both keys start at 0. WebFollowForeground keeps its value and so is missing from the
    // expected writes, while LaunchURLForeground changes to 1 and is written.
    stored = {{"WebFollowForeground", 0}, {"LaunchURLForeground", 0}};
    values = SystemSettingsValues{"0", "1", "", false, "30", "1", "0", "0", "http://mine/"};
    afDoDialogCommand(5);
    // The order counts too: sound switches before the first write, the idle watch restarts after
    // its two preferences are written, and the dialog closes last.
    EXPECT_EQ(events, (std::vector<std::string>{"sound 1", "write LengthIdleTimeout=30",
                                                "write SoundEnabled=1", "write EnableIdleTimeout=0",
                                                "idle 0 30", "write LaunchURLForeground=1",
                                                "browser StartupURL=http://mine/", "close system"}));
}

TEST_F(SettingsTest, WhisperSettingsAndOtherCommands) {
    afDoDialogCommand(21);
    EXPECT_EQ(events, (std::vector<std::string>{"write ESPSoundEnabled=1", "write PageDialogEnabled=0",
                                                "write ESPSoundNo=80", "close whisper"}));
    events.clear();
    // None of these numbers may reach a hook, not even the close hooks.
    for (uint16_t c : {0, 7, 9, 10, 23, 500}) afDoDialogCommand(c);
    EXPECT_TRUE(events.empty());
    // Commands 12 and 16 are passed on with their own number; 22 closes the whisper dialog without
    // writing, unlike 21 above.
    afDoDialogCommand(12);
    afDoDialogCommand(16);
    afDoDialogCommand(22);
    EXPECT_EQ(events, (std::vector<std::string>{"page 12", "squelch 16", "close whisper"}));
}

} // namespace
