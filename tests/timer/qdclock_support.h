// Helpers shared by the qdclock tests: a scratch directory, whole-file reads
// and writes, a message pump and the expected texts of log lines.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

namespace qdtest {

// A fresh directory under the temporary directory, removed with its files.
class ScratchDir {
public:
    ScratchDir() {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        static int serial = 0;
        char name[MAX_PATH + 64];
        snprintf(name, sizeof name, "%sqdclock_%lu_%d", tmp, (unsigned long)GetCurrentProcessId(), ++serial);
        dir_ = name;
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~ScratchDir() {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((dir_ + "\\" + fd.cFileName).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir_.c_str());
    }
    std::string path(const char *name) const { return dir_ + "\\" + name; }

private:
    std::string dir_;
};

inline bool fileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string readFile(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

inline void writeFile(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Dispatches this thread's messages for about ms milliseconds. When
// threadTimers is given, it receives the ids of the thread timer messages
// (WM_TIMER without a window) that arrived, one entry per message.
inline void pumpFor(DWORD ms, std::vector<UINT_PTR> *threadTimers = nullptr) {
    ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (threadTimers && msg.message == WM_TIMER && msg.hwnd == nullptr)
                threadTimers->push_back(msg.wParam);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        ULONGLONG now = GetTickCount64();
        if (now >= until) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(until - now), QS_ALLINPUT);
    }
}

inline struct tm localAt(int64_t t) {
    time_t tt = (time_t)t;
    return *localtime(&tt);
}

// "YYYY/MM/DD hh:mm" of a time.
inline std::string startText(int64_t t) {
    struct tm v = localAt(t);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", v.tm_year + 1900, v.tm_mon + 1, v.tm_mday,
             v.tm_hour, v.tm_min);
    return buf;
}

// "hh:mm" of a time.
inline std::string clockText(int64_t t) {
    struct tm v = localAt(t);
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d", v.tm_hour, v.tm_min);
    return buf;
}

// The user field as the log holds it: 20 bytes, padded with blanks.
inline std::string userField(const std::string &user) { return (user + std::string(20, ' ')).substr(0, 20); }

// The line QD_timerStart writes for a user and a start time.
inline std::string openLine(const std::string &user20, int64_t start) {
    return user20 + " " + startText(start) + "~ ??:??       \r\n";
}

// A completed line, as QD_timerFinish leaves it.
inline std::string doneLine(const std::string &user20, const std::string &start16, const std::string &end5,
                            const std::string &elapsed6) {
    return user20 + " " + start16 + "~ " + end5 + " " + elapsed6 + "\r\n";
}

} // namespace qdtest
