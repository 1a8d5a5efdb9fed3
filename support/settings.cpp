// Settings-file helpers around the profile functions of the seam.
#include "support/settings.h"

#include "os/os.h"

#include <cstdio>
#include <cstring>
#include <string>

// Static storage starts zeroed, so until a directory is set a path is just the file name passed
// in.
static char s_directory[INI_DIR_MAX];

void iniSetDirectory(const char *directory) {
    // Null is stored as an empty string. The "%s" format keeps percent signs in a directory
    // literal, and snprintf always terminates the cut text.
    std::snprintf(s_directory, sizeof s_directory, "%s", directory ? directory : "");
}

const char *iniGetDirectory(void) { return s_directory; }

// A null file yields the directory alone.
static std::string iniPath(const char *file) { return std::string(s_directory) + (file ? file : ""); }

uint32_t iniGetString(const char *section, const char *key, const char *def, char *out, uint32_t size,
                      const char *file) {
    // The temporary path string lives until the end of the full expression, so its c_str() stays
    // valid throughout the call.
    return osGetProfileString(section, key, def, out, size, iniPath(file).c_str());
}

int32_t iniGetInt(const char *section, const char *key, int32_t def, const char *file) {
    return osGetProfileInt(section, key, def, iniPath(file).c_str());
}

int iniWriteString(const char *section, const char *key, const char *value, const char *file) {
    return osWriteProfileString(section, key, value, iniPath(file).c_str());
}

int iniWriteInt(const char *section, const char *key, int32_t value, const char *file) {
    // The longest int32_t text, "-2147483648", needs 11 characters plus the terminator, so 16
    // bytes hold any value.
    char text[16];
    std::snprintf(text, sizeof text, "%ld", (long)value);
    return osWriteProfileString(section, key, text, iniPath(file).c_str());
}
