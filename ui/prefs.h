// The [User Preferences] and [Browser] settings of tess32.ini, the idle
// watch setting, and the clean-up every text gets before it is written to
// the settings file.
#pragma once

#include <cstddef>
#include <cstdint>

#define TESS_INI "tess32.ini"

// [User Preferences] key as an integer: "X" or a missing key gives def,
// other text its decimal value (empty text 0).
int32_t afReadPreference(const char *key, int32_t def);
// Writes [User Preferences] key in decimal; 1 on success.
int afWritePreference(const char *key, int32_t value);
// Writes [Browser] key; 1 on success.
int afWriteBrowserSetting(const char *key, const char *text);
// [Browser] StartupURL (at most 300 bytes) or the service's start page; a
// new text the caller frees with free().
char *afReadStartupURL(void);
// The service's start page (default of StartupURL and startupLogin).
extern const char *const kServiceStartPage;
extern const char *const kServiceInstallPage;

// Sets the idle watch: enabled flag, minutes (outside 1..65535: 12) and a
// countdown of minutes x 60 seconds.
void afSetIdleTimeout(int enabled, uint32_t minutes);
// Applies [User Preferences] EnableIdleTimeout (default 1) and
// LengthIdleTimeout (1..65535, 12 otherwise).
void afApplyIdlePreferences(void);
// LengthIdleTimeout as read: kept within 1..65535, 12 otherwise.
uint32_t prefClampIdleMinutes(int32_t minutes);

// Copies text into out (size bytes, always terminated) without CR, LF or
// other control characters and without leading '[', so that no text from
// the world can start a section or a key of the settings file. Gives the
// length written.
size_t iniCleanText(char *out, size_t size, const char *text);

// Called when SoundEnabled is written as 0 (the sound player stops what
// plays). Default: nothing.
void prefSetSoundStopHook(void (*proc)(void));
