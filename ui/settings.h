// User preferences kept in memory ([User Preferences] of tess32.ini), their
// loading at start, and applying the system-environment and whisper
// settings dialogs' values.
//
// Reading and writing preferences, the idle watch, sound and frame skip
// are the shell's (SettingsHooks, filled by the program's start-up); the
// rules of what is written and when are here.
#pragma once

#include <cstdint>
#include <string>

struct UserPreferences {
    int32_t enableIdleTimeout = 1;
    int32_t lengthIdleTimeout = 12;
    int32_t soundEnabled = 1;
    int32_t espSoundEnabled = 0;
    int32_t espSoundNo = 74;
    int32_t pageDialogEnabled = 0;
};
extern UserPreferences afPreferences;

// Filled by ui/session_shell_win.cpp (sessionShellInstall, through
// client/compose_win.cpp); setSoundEnabled by client/compose.cpp.
struct SettingsHooks {
    int32_t (*readPreference)(const char *key, int32_t def);
    void (*writePreference)(const char *key, int32_t value);
    void (*setIdleTimeout)(int enabled, uint32_t minutes);
    void (*setSoundEnabled)(int on);
    void (*setFrameSkip)(int on);
    std::string (*readStartupURL)(void);
    void (*writeBrowserSetting)(const char *key, const char *text);
};
SettingsHooks *settingsHooks(void);

// At start: the idle watch from EnableIdleTimeout and LengthIdleTimeout,
// and the sound and whisper preferences into memory.
void afLoadPreferences(void);

// What the system-environment dialog holds when "설정" is pressed (texts as
// the controls give them: "0" means off for the buttons).
struct SystemSettingsValues {
    std::string idleChecked, soundOn, fastOn; // fastOn only with frame skipping offered
    bool frameSkipOffered;
    std::string minutes;
    std::string launchUseBrowser, followUseBrowser, autoUseBrowser;
    std::string startURL;
};
// Applies the values. false when the minutes are 0 or above 65535: the
// dialog stays open with "12" in the edit (the sound and frame choices are
// in effect already); true when the dialog is to close.
bool afApplySystemSettings(const SystemSettingsValues &values);

struct WhisperSettingsValues {
    std::string soundOn, dialogOn, soundNumber;
};
void afApplyWhisperSettings(const WhisperSettingsValues &values);
