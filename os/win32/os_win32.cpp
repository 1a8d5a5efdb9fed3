// Win32 side of the seam.
#include "os/os.h"

#include <windows.h>

#include <cstring>

uint32_t osRealTickCount(void) {
    return (uint32_t)GetTickCount();
}

size_t osProgramDirectory(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    path[n] = 0;
    char *slash = std::strrchr(path, '\\');
    if (!slash) return 0;
    size_t len = (size_t)(slash - path);
    if (len >= size) return 0;
    std::memcpy(out, path, len);
    out[len] = 0;
    return len;
}

void osSetProfileDir(const char *) {
}

uint32_t osGetProfileString(const char *section, const char *key, const char *def,
                            char *out, uint32_t size, const char *file) {
    if (!out || size == 0) return 0;
    if (!section || !key || !file) {
        out[0] = 0;
        return 0;
    }
    return (uint32_t)GetPrivateProfileStringA(section, key, def ? def : "", out, size, file);
}

int32_t osGetProfileInt(const char *section, const char *key, int32_t def, const char *file) {
    if (!section || !key || !file) return def;
    return (int32_t)GetPrivateProfileIntA(section, key, def, file);
}

int osWriteProfileString(const char *section, const char *key, const char *value,
                         const char *file) {
    if (!section || !file) return 0;
    return WritePrivateProfileStringA(section, key, value, file) ? 1 : 0;
}
