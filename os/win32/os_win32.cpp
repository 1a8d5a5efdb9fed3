// Win32 side of the seam.
#include "os/os.h"

#include <windows.h>

#include <cstring>
#include <string>

// Maps the clock, profile and process calls onto the Win32 API. The profile functions check for
// null arguments and then leave the work to the system's private-profile calls, so setting a
// profile directory has no effect here. Starting a program takes the running module's directory,
// builds the command line from it and converts the text to UTF-16 before creating the process.
uint32_t osRealTickCount(void) { return (uint32_t)GetTickCount(); }

size_t osProgramDirectory(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result that fills the buffer means the path was cut short, so it counts as a failure.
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

void osSetProfileDir(const char *) {}

uint32_t osGetProfileString(const char *section, const char *key, const char *def, char *out, uint32_t size,
                            const char *file) {
    if (!out || size == 0) return 0;
    // A null section or key would make the system call list names instead of reading a value; here
    // it gives empty text, not the default.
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

int osWriteProfileString(const char *section, const char *key, const char *value, const char *file) {
    if (!section || !file) return 0;
    // The system call itself takes a null key as dropping the section and a null value as dropping
    // the key.
    return WritePrivateProfileStringA(section, key, value, file) ? 1 : 0;
}

// --- process start ---------------------------------------------------------

int osStartProgram(const char *program, const char *argument) {
    char dir[MAX_PATH];
    if (!program || osProgramDirectory(dir, sizeof dir) == 0) return 0;
    char line[4096];
    if (!osBuildCommandLine(dir, program, argument, line, sizeof line)) return 0;
    // The application name is the absolute path without the quotes.
    std::string app = std::string(dir) + "\\" + program;
    // The code page is fixed, so the same bytes give the same name whatever the system's setting.
    // Length -1 makes the count include the terminator; a failed conversion leaves an empty
    // string.
    auto wide = [](const std::string &text) {
        int n = MultiByteToWideChar(949, 0, text.c_str(), -1, nullptr, 0);
        std::wstring w(n > 0 ? (size_t)n : 1, L'\0');
        if (n > 0) MultiByteToWideChar(949, 0, text.c_str(), -1, &w[0], n);
        return w;
    };
    // CreateProcessW may write into its command line, so it must get a buffer of its own and not a
    // constant.
    std::wstring wapp = wide(app), wline = wide(line);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(wapp.c_str(), &wline[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    // Closing the handles does not end the new process; it only gives up this side's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}
