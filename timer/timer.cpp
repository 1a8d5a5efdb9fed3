// qdclock.dll: connection clock, tick callback and usage log (see qdclock.h).
#include "timer/qdclock.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <vector>

#ifdef QDCLOCK_TEST_CLOCK
// A test build supplies the clock, so that long connections take no time.
extern "C" int64_t qdclockTestNow(void);
#endif

namespace {

const int kUserSize = 20;
const int kPathMax = 511;
// Offsets inside a log line.
const int kStartAt = 21;
const int kSepAt = 37;
const int kEndAt = 39;
const int kElapsedAt = 45;
const int kEolAt = 51;
const char kOpenEnd[] = "??:??";

struct ClockState {
    HINSTANCE module = nullptr;
    HWND window = nullptr; // kept for the caller, never used here
    ElapsedTickProc tick = nullptr;
    char logPath[kPathMax + 1] = "";
    char user[kUserSize] = {};
    int64_t start = 0; // 0 while not counting
    int64_t end = 0;
    UINT_PTR timerId = 0;
    // Where QD_timerStart wrote its line (-1: none), and the line's first
    // kEndAt bytes, so that completing it never touches another line.
    int64_t lineOffset = -1;
    char linePrefix[kEndAt] = {};
    // Lines handed out by QD_timerGetLog.
    bool handedOut = false;
    std::unique_ptr<char[]> logText;
    std::vector<char *> logLines;
};

ClockState g;

// Closes a kernel handle when it goes out of scope.
struct FileHandle {
    HANDLE h;
    explicit FileHandle(HANDLE handle) : h(handle) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

#ifdef QDCLOCK_TEST_CLOCK
int64_t clockNow() { return qdclockTestNow(); }
#else
int64_t clockNow() { return (int64_t)time(nullptr); }
#endif

struct tm localTime(int64_t t) {
    time_t tt = (time_t)t;
    struct tm out = {};
    if (const struct tm *p = localtime(&tt)) out = *p;
    return out;
}

// Copies exactly size bytes of a formatted field (the formats used here give
// exactly that many characters for every real date).
void putField(char *dst, int size, const char *text) {
    int n = (int)strlen(text);
    for (int i = 0; i < size; i++) dst[i] = i < n ? text[i] : ' ';
}

bool seekTo(HANDLE h, int64_t offset) {
    LARGE_INTEGER li;
    li.QuadPart = offset;
    return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) != 0;
}

bool writeAll(HANDLE h, const void *data, DWORD size) {
    DWORD done = 0;
    return WriteFile(h, data, size, &done, nullptr) && done == size;
}

// Reads up to size bytes; returns how many were read.
DWORD readUpTo(HANDLE h, char *buf, DWORD size) {
    DWORD total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(h, buf + total, size - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool fileSize(HANDLE h, int64_t *size) {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h, &li)) return false;
    *size = li.QuadPart;
    return true;
}

// Appends the open connection line for g.start to the log and remembers
// where it went. A log that cannot be opened or written is skipped.
void appendStartLine() {
    g.lineOffset = -1;
    if (g.logPath[0] == '\0') return;
    FileHandle f(CreateFileA(g.logPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return;
    int64_t size = 0;
    if (!fileSize(f.h, &size)) return;
    // A last line without its CR LF (an interrupted write, an edited file)
    // gets one, so that the new line starts a line of its own.
    if (size > 0) {
        char tail[2] = {0, 0};
        int64_t from = size >= 2 ? size - 2 : 0;
        DWORD want = (DWORD)(size - from);
        if (!seekTo(f.h, from) || readUpTo(f.h, tail, want) != want) return;
        if (!(want == 2 && tail[0] == '\r' && tail[1] == '\n')) {
            if (!seekTo(f.h, size) || !writeAll(f.h, "\r\n", 2)) return;
            size += 2;
        }
    }

    struct tm t = localTime(g.start);
    char line[QD_LOG_LINE_SIZE];
    char field[64];
    memcpy(line, g.user, kUserSize);
    line[kUserSize] = ' ';
    snprintf(field, sizeof field, "%04d/%02d/%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min);
    putField(line + kStartAt, kSepAt - kStartAt, field);
    line[kSepAt] = '~';
    line[kSepAt + 1] = ' ';
    memcpy(line + kEndAt, kOpenEnd, 5);
    line[kEndAt + 5] = ' ';
    memset(line + kElapsedAt, ' ', 6);
    line[kEolAt] = '\r';
    line[kEolAt + 1] = '\n';

    if (!seekTo(f.h, size) || !writeAll(f.h, line, sizeof line)) return;
    g.lineOffset = size;
    memcpy(g.linePrefix, line, kEndAt);
}

// Writes the end time and the elapsed time into the line QD_timerStart
// wrote, when that line is still there and still open. Another client
// sharing the log may have appended lines after it, or the file may have
// been erased, cut or replaced: then nothing is written.
void completeStartLine() {
    if (g.logPath[0] == '\0' || g.lineOffset < 0) return;
    FileHandle f(CreateFileA(g.logPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return;
    char line[QD_LOG_LINE_SIZE];
    if (!seekTo(f.h, g.lineOffset) || readUpTo(f.h, line, sizeof line) != sizeof line) return;
    if (memcmp(line, g.linePrefix, kEndAt) != 0 || memcmp(line + kEndAt, kOpenEnd, 5) != 0 ||
        line[kEolAt] != '\r' || line[kEolAt + 1] != '\n')
        return;

    struct tm t = localTime(g.end);
    char done[12];
    char field[32];
    snprintf(field, sizeof field, "%02d:%02d", t.tm_hour, t.tm_min);
    putField(done, 5, field);
    done[5] = ' ';
    // Rounded up to whole minutes: a connection of 61 seconds is 2 minutes.
    putField(done + 6, 6, QD_timerString(g.end - g.start + 59, 1));
    if (!seekTo(f.h, g.lineOffset + kEndAt)) return;
    writeAll(f.h, done, sizeof done);
}

void stopTimer() {
    if (g.timerId != 0) {
        KillTimer(nullptr, g.timerId);
        g.timerId = 0;
    }
}

void CALLBACK tickTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (id != g.timerId || g.start == 0) return;
    int64_t now = clockNow();
    int64_t elapsed = now - g.start;
    if (g.tick) g.tick(&now, &elapsed);
}

bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Copies the user text into the 20-byte field, cut so that no double-byte
// character is split, and pads it with blanks.
void setUserField(const char *user) {
    memset(g.user, ' ', kUserSize);
    int len = (int)strlen(user);
    int keep = 0;
    while (keep < len) {
        int width = (isLeadByte((unsigned char)user[keep]) && keep + 1 < len) ? 2 : 1;
        if (keep + width > kUserSize) break;
        keep += width;
    }
    memcpy(g.user, user, keep);
}

bool isDigits(const char *p, int n) {
    for (int i = 0; i < n; i++)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

int digitsValue(const char *p, int n) {
    int v = 0;
    for (int i = 0; i < n; i++) v = v * 10 + (p[i] - '0');
    return v;
}

} // namespace

extern "C" {

int WINAPI QD_timerInitialize(HWND window, ElapsedTickProc tick, const char *logPath, const char *user) {
    g.window = window;
    g.tick = tick;
    g.logPath[0] = '\0';
    if (logPath && strlen(logPath) <= (size_t)kPathMax) strcpy(g.logPath, logPath);
    setUserField(user ? user : "미정의");
    return 1;
}

int WINAPI QD_timerStart(UINT intervalMs) {
    // A clock that is still counting stops first: its timer would otherwise
    // keep ticking beside the new one.
    stopTimer();
    g.start = clockNow();
    g.end = 0;
    appendStartLine();
    if (intervalMs != 0) {
        g.timerId = SetTimer(nullptr, 0, intervalMs, tickTimerProc);
        if (g.timerId == 0) return 0;
    }
    return 1;
}

int WINAPI QD_timerFinish(void) {
    if (g.start == 0) return 0;
    stopTimer();
    g.end = clockNow();
    completeStartLine();
    g.start = 0;
    g.lineOffset = -1;
    return 1;
}

int64_t WINAPI QD_timerGetLaps(void) {
    if (g.start == 0) return 0;
    return clockNow() - g.start;
}

const char *WINAPI QD_timerString(int64_t seconds, int clamp) {
    static char text[32];
    if (seconds < 0) seconds = 0;
    long long hours = seconds / 3600;
    int minutes = (int)(seconds % 3600 / 60);
    if (clamp && hours > 999) {
        hours = 999;
        minutes = 59;
    }
    snprintf(text, sizeof text, "%03lld:%02d", hours, minutes);
    return text;
}

int WINAPI QD_timerGetLog(int32_t *count, char ***lines, int64_t *total) {
    if (count) *count = 0;
    if (lines) *lines = nullptr;
    if (total) *total = 0;
    if (!count || !lines || g.handedOut || g.logPath[0] == '\0') return 0;

    FileHandle f(CreateFileA(g.logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return 0;
    int64_t size = 0;
    if (!fileSize(f.h, &size)) return 0;
    bool cut = size > QD_LOG_READ_LIMIT;
    if (cut && !seekTo(f.h, size - QD_LOG_READ_LIMIT)) return 0;

    std::unique_ptr<char[]> text(new char[QD_LOG_READ_LIMIT + 1]);
    char *buf = text.get();
    DWORD n = readUpTo(f.h, buf, cut ? QD_LOG_READ_LIMIT : (DWORD)size);
    buf[n] = '\0';

    // Reading from the middle of the file usually starts inside a line: when
    // the first 53 bytes are not a whole line, start after the first CR LF
    // among them.
    DWORD pos = 0;
    if (cut && !(n >= QD_LOG_LINE_SIZE && buf[kEolAt] == '\r' && buf[kEolAt + 1] == '\n')) {
        DWORD limit = n < QD_LOG_LINE_SIZE ? n : QD_LOG_LINE_SIZE;
        for (DWORD i = 0; i + 1 < limit; i++) {
            if (buf[i] == '\r' && buf[i + 1] == '\n') {
                pos = i + 2;
                break;
            }
        }
    }

    std::vector<char *> found;
    while (pos < n && found.size() < QD_LOG_MAX_LINES) {
        DWORD eol = pos;
        while (eol + 1 < n && !(buf[eol] == '\r' && buf[eol + 1] == '\n')) eol++;
        bool hasEol = eol + 1 < n;
        if (!hasEol) eol = n; // a last line without CR LF
        buf[eol] = '\0';
        if (eol > pos) found.push_back(buf + pos);
        pos = hasEol ? eol + 2 : n;
    }

    if (total) {
        int64_t sum = 0;
        for (char *line : found) {
            if (strlen(line) != (size_t)kEolAt || line[kElapsedAt + 3] != ':') continue;
            if (!isDigits(line + kElapsedAt, 3) || !isDigits(line + kElapsedAt + 4, 2)) continue;
            sum += (int64_t)digitsValue(line + kElapsedAt, 3) * 3600 +
                   digitsValue(line + kElapsedAt + 4, 2) * 60;
        }
        *total = sum;
    }

    g.logText = std::move(text);
    g.logLines = std::move(found);
    g.handedOut = true;
    *count = (int32_t)g.logLines.size();
    *lines = g.logLines.data();
    return cut ? 1 : 0;
}

int WINAPI QD_timerFreeLog(void) {
    if (!g.handedOut) return 0;
    g.logLines.clear();
    g.logText.reset();
    g.handedOut = false;
    return 1;
}

int WINAPI QD_timerEraseLog(void) {
    if (g.logPath[0] == '\0') return 0;
    return DeleteFileA(g.logPath) ? 1 : 0;
}

} // extern "C"

#ifndef QDCLOCK_TEST_CLOCK
// The entry point only keeps the module instance.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g.module = instance;
    return TRUE;
}
#endif
