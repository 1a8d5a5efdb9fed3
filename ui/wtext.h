// cp949 <-> UTF-16 at the window boundary: every text inside the client is
// cp949, and the shell calls the wide functions with the converted text.
#pragma once

#include "support/dbcs.h"

#include <windows.h>

#include <string>

// cp949 text (length bytes, or up to its terminator when length is -1) as
// UTF-16; empty for null text or text that does not convert.
inline std::wstring toWide(const char *text, int length = -1) {
    if (!text) return std::wstring();
    int n = MultiByteToWideChar(949, 0, text, length, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(949, 0, text, length, &wide[0], n);
    if (length < 0) wide.resize((size_t)n - 1);
    return wide;
}

// UTF-16 text back to cp949, likewise.
inline std::string fromWide(const wchar_t *text, int length = -1) {
    if (!text) return std::string();
    int n = WideCharToMultiByte(949, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string narrow((size_t)n, '\0');
    WideCharToMultiByte(949, 0, text, length, &narrow[0], n, nullptr, nullptr);
    if (length < 0) narrow.resize((size_t)n - 1);
    return narrow;
}

// The text of a window as cp949, at most max bytes, cut before a character
// that would not fit whole.
inline std::string windowTextA(HWND window, size_t max = 1023) {
    int n = GetWindowTextLengthW(window);
    if (n <= 0) return std::string();
    std::wstring wide((size_t)n + 1, L'\0');
    GetWindowTextW(window, &wide[0], n + 1);
    std::string text = fromWide(wide.c_str());
    size_t keep = 0;
    while (keep < text.size()) {
        size_t step = (dbcsIsLead((unsigned char)text[keep]) && keep + 1 < text.size()) ? 2 : 1;
        if (step > max - keep) break;
        keep += step;
    }
    text.resize(keep);
    return text;
}

inline void setWindowTextA(HWND window, const char *text) { SetWindowTextW(window, toWide(text).c_str()); }

// The text of a dialog's control as cp949, as GetDlgItemTextW reads it into
// room for max UTF-16 units.
inline std::string itemTextA(HWND dialog, int id, int max) {
    std::wstring wide((size_t)max + 1, L'\0');
    GetDlgItemTextW(dialog, id, &wide[0], max + 1);
    return fromWide(wide.c_str());
}

inline void setItemTextA(HWND dialog, int id, const char *text) {
    SetDlgItemTextW(dialog, id, toWide(text).c_str());
}
