// Preferences and browser settings of tess32.ini (see prefs.h).
#include "ui/prefs.h"

#include "os/os.h"
#include "ui/idlewatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads and writes two sections of the settings file and sets the idle watch from it. Both writers
// pass the key through iniCleanText, and the browser writer its text too, before anything is
// stored. afApplyIdlePreferences reads the idle keys, bounds the minutes and hands them to
// afSetIdleTimeout, which fills the shared gIdleWatch.
const char *const kServiceStartPage = "http://www.lumora99.co.kr/";
const char *const kServiceInstallPage = "http://www.lumora99.co.kr/install/";

namespace {

const char kPrefs[] = "User Preferences";
void (*gSoundStop)(void) = nullptr;

} // namespace

size_t iniCleanText(char *out, size_t size, const char *text) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    if (text) {
        for (const unsigned char *p = (const unsigned char *)text; *p && n + 1 < size; p++) {
            if (*p < 0x20 || *p == 0x7F) continue;
            // n counts the bytes kept, so "[[ab" becomes "ab" while "a[b" keeps its bracket.
            if (n == 0 && *p == '[') continue;
            out[n++] = (char)*p;
        }
    }
    // A lone lead byte at the end would join the terminator's neighbour.
    size_t k = 0;
    // Walks from the start because a second byte can also lie in 0x81..0xFE; the last byte alone
    // does not tell whether it is a lead.
    while (k < n) {
        if ((unsigned char)out[k] >= 0x81 && (unsigned char)out[k] <= 0xFE) {
            if (k + 1 >= n) {
                n = k;
                break;
            }
            k += 2;
        } else {
            k++;
        }
    }
    out[n] = 0;
    return n;
}

int32_t afReadPreference(const char *key, int32_t def) {
    char text[41];
    // "X" doubles as the default, so a missing key and a stored "X" look the same.
    osGetProfileString(kPrefs, key, "X", text, sizeof text, TESS_INI);
    if (std::strcmp(text, "X") == 0) return def;
    return (int32_t)std::strtol(text, nullptr, 10);
}

int afWritePreference(const char *key, int32_t value) {
    char cleanKey[64], text[16];
    iniCleanText(cleanKey, sizeof cleanKey, key);
    if (!cleanKey[0]) return 0;
    std::snprintf(text, sizeof text, "%ld", (long)value);
    // The hook runs before the write and does not depend on its result.
    if (value == 0 && std::strcmp(cleanKey, "SoundEnabled") == 0 && gSoundStop) gSoundStop();
    return osWriteProfileString(kPrefs, cleanKey, text, TESS_INI);
}

int afWriteBrowserSetting(const char *key, const char *text) {
    char cleanKey[64], cleanText[512];
    iniCleanText(cleanKey, sizeof cleanKey, key);
    iniCleanText(cleanText, sizeof cleanText, text);
    if (!cleanKey[0]) return 0;
    return osWriteProfileString("Browser", cleanKey, cleanText, TESS_INI);
}

char *afReadStartupURL(void) {
    char *text = (char *)std::malloc(301);
    if (!text) return nullptr;
    osGetProfileString("Browser", "StartupURL", kServiceStartPage, text, 301, TESS_INI);
    return text;
}

void afSetIdleTimeout(int enabled, uint32_t minutes) {
    // Minutes from the settings file arrive unchecked.
    if (minutes < 1 || minutes > 65535) minutes = 12;
    gIdleWatch.enabled = enabled;
    gIdleWatch.minutes = minutes;
    // Restarts the full countdown; 12 minutes give 720.
    gIdleWatch.countdown = (int32_t)(minutes * 60);
}

uint32_t prefClampIdleMinutes(int32_t minutes) {
    // Checked while still signed, so a negative setting becomes 12 and not a huge unsigned number.
    return (minutes >= 1 && minutes <= 65535) ? (uint32_t)minutes : 12;
}

void afApplyIdlePreferences(void) {
    int enabled = afReadPreference("EnableIdleTimeout", 1) != 0;
    afSetIdleTimeout(enabled, prefClampIdleMinutes(afReadPreference("LengthIdleTimeout", 12)));
}

void prefSetSoundStopHook(void (*proc)(void)) { gSoundStop = proc; }
