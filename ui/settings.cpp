// User preferences and the settings dialogs' apply steps.
#include "ui/settings.h"

#include <cstdlib>

// Holds the preferences in memory and turns the texts of the two dialogs into applied and stored
// values. Everything outside goes through the pointers in s_hooks; they start null and are tested
// before use, so this code also runs with none filled in. The hooks must be filled before
// afLoadPreferences, which otherwise loads only the defaults and starts no idle watch. The apply
// functions update afPreferences first and write from it.
UserPreferences afPreferences;

namespace {

SettingsHooks s_hooks{};

int32_t read(const char *key, int32_t def) {
    return s_hooks.readPreference ? s_hooks.readPreference(key, def) : def;
}

void write(const char *key, int32_t value) {
    if (s_hooks.writePreference) s_hooks.writePreference(key, value);
}

bool on(const std::string &value) { return value != "0"; }

// The decimal value of a control's text, saturated to 32 bits unsigned.
uint64_t number(const std::string &text) {
    char *end = nullptr;
    // Text without leading digits gives 0. "99999999999" becomes 4294967295 instead of wrapping to
    // a small number that could pass a range check.
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v;
}

// Writes a browser preference only when it changed (missing reads as 0).
void writeChanged(const char *key, int32_t value) {
    if (read(key, 0) != value) write(key, value);
}

} // namespace

SettingsHooks *settingsHooks(void) { return &s_hooks; }

void afLoadPreferences(void) {
    afPreferences.enableIdleTimeout = read("EnableIdleTimeout", 1);
    afPreferences.lengthIdleTimeout = read("LengthIdleTimeout", 12);
    if (s_hooks.setIdleTimeout)
        s_hooks.setIdleTimeout(afPreferences.enableIdleTimeout != 0,
                               (uint32_t)afPreferences.lengthIdleTimeout);
    afPreferences.soundEnabled = read("SoundEnabled", 1);
    afPreferences.espSoundEnabled = read("ESPSoundEnabled", 0);
    afPreferences.pageDialogEnabled = read("PageDialogEnabled", 0);
    afPreferences.espSoundNo = read("ESPSoundNo", 74);
}

bool afApplySystemSettings(const SystemSettingsValues &v) {
    bool idle = on(v.idleChecked);
    afPreferences.soundEnabled = on(v.soundOn) ? 1 : 0;
    if (s_hooks.setSoundEnabled) s_hooks.setSoundEnabled(afPreferences.soundEnabled);
    if (v.frameSkipOffered && s_hooks.setFrameSkip) s_hooks.setFrameSkip(on(v.fastOn));
    uint64_t minutes = number(v.minutes);
    // Tested before the first write: an empty edit, "0" or "70000" leaves the idle values and the
    // written preferences as they were.
    if (minutes == 0 || minutes > 65535) return false;
    afPreferences.enableIdleTimeout = idle ? 1 : 0;
    afPreferences.lengthIdleTimeout = (int32_t)minutes;
    write("LengthIdleTimeout", afPreferences.lengthIdleTimeout);
    write("SoundEnabled", afPreferences.soundEnabled);
    write("EnableIdleTimeout", afPreferences.enableIdleTimeout);
    if (s_hooks.setIdleTimeout) s_hooks.setIdleTimeout(idle, (uint32_t)minutes);
    writeChanged("WebFollowForeground", on(v.followUseBrowser) ? 1 : 0);
    writeChanged("LaunchURLForeground", on(v.launchUseBrowser) ? 1 : 0);
    writeChanged("AutoURLForeground", on(v.autoUseBrowser) ? 1 : 0);
    // Without a reader the current URL counts as empty, so only a non-empty one is written.
    std::string current = s_hooks.readStartupURL ? s_hooks.readStartupURL() : std::string();
    if (v.startURL != current && s_hooks.writeBrowserSetting)
        s_hooks.writeBrowserSetting("StartupURL", v.startURL.c_str());
    return true;
}

void afApplyWhisperSettings(const WhisperSettingsValues &v) {
    afPreferences.espSoundEnabled = on(v.soundOn) ? 1 : 0;
    afPreferences.pageDialogEnabled = on(v.dialogOn) ? 1 : 0;
    // A saturated 4294967295 is kept as -1; the dialog casts it back to unsigned when it shows the
    // number.
    afPreferences.espSoundNo = (int32_t)(uint32_t)number(v.soundNumber);
    write("ESPSoundEnabled", afPreferences.espSoundEnabled);
    write("PageDialogEnabled", afPreferences.pageDialogEnabled);
    write("ESPSoundNo", afPreferences.espSoundNo);
}
