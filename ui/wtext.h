// cp949 <-> UTF-16 at the window boundary: every text inside the client is
// cp949, and the shell calls the wide functions with the converted text.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring toWide(const char *text, int length = -1) {
    if (!text) return std::wstring();
    int n = MultiByteToWideChar(949, 0, text, length, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(949, 0, text, length, &wide[0], n);
    if (length < 0) wide.resize((size_t)n - 1);
    return wide;
}

inline std::string fromWide(const wchar_t *text, int length = -1) {
    if (!text) return std::string();
    int n = WideCharToMultiByte(949, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string narrow((size_t)n, '\0');
    WideCharToMultiByte(949, 0, text, length, &narrow[0], n, nullptr, nullptr);
    if (length < 0) narrow.resize((size_t)n - 1);
    return narrow;
}

// The window text of a window as cp949, at most max bytes.
inline std::string windowTextA(HWND window, size_t max = 1023) {
    int n = GetWindowTextLengthW(window);
    if (n <= 0) return std::string();
    std::wstring wide((size_t)n + 1, L'\0');
    GetWindowTextW(window, &wide[0], n + 1);
    std::string text = fromWide(wide.c_str());
    if (text.size() > max) text.resize(max);
    return text;
}

inline void setWindowTextA(HWND window, const char *text) { SetWindowTextW(window, toWide(text).c_str()); }
