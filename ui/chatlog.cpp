// The chat log file, the connection clock's text and hourly notice, and the
// start of the notice program.
#include "ui/chatlog.h"

#include "os/os.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "ui/chat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a user-chosen chat log, the connection clock and the start of a helper program, reaching
// the shell through one table of replaceable procedures. The log is a remembered path and an open
// flag, not an open file: starting it writes a header, and a later write opens the file, appends
// and closes it again. Path and flag change together, and a failed write clears both, so logging
// stays off until the user starts it again. The clock shares nothing with the log but the
// procedure table; it remembers the last announced hour.
ChatLogProcs s_procs;
std::string s_logPath;
bool s_logOpen = false;
int64_t s_hoursAnnounced = 0;

// Longest part of a notice text on the notice program's command line.
const size_t kNoticeMax = 110;

time_t currentTime() { return s_procs.now ? s_procs.now() : std::time(nullptr); }

// The standard calendar text of a local time ("Wed Jun 30 21:49:08 1993"),
// 24 characters.
std::string calendarText(time_t t) {
    // Names lie three letters apart, so tm_wday 3 starts at byte 9, "Wed", and tm_mon 5 at byte
    // 15, "Jun". They come from these tables and so do not follow the locale.
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    struct tm local = {};
    struct tm *p = std::localtime(&t);
    // Copied because localtime returns storage that a later call may overwrite. If it returns
    // null, the zeroed struct stays and gives a text dated 1900.
    if (p) local = *p;
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays + 3 * (local.tm_wday % 7),
                  kMonths + 3 * (local.tm_mon % 12), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  1900 + local.tm_year);
    return text;
}

// Opens the log for appending: never truncated, created when missing.
FILE *openForAppend(const char *path) { return std::fopen(path, "ab"); }

} // namespace

ChatLogProcs *chatLogProcs(void) { return &s_procs; }
void chatLogResetProcs(void) { s_procs = ChatLogProcs(); }

std::string userLogHeader(time_t t) {
    char line[128];
    std::snprintf(line, sizeof line, "/*----- 로그 기록 시작 시간%.24s -----*/\r\n", calendarText(t).c_str());
    return line;
}

std::string userLogProposedName(time_t t) {
    struct tm local = {};
    struct tm *p = std::localtime(&t);
    if (p) local = *p;
    char years[16];
    // tm_year counts from 1900, so seven digits with the first five skipped leave a two-digit
    // year: 124 becomes "0000124", then "24". 5 March 2024 gives "h_240305.log".
    std::snprintf(years, sizeof years, "%07d", local.tm_year);
    char name[48];
    std::snprintf(name, sizeof name, "h_%s%02d%02d.log", years + 5, local.tm_mon + 1, local.tm_mday);
    return name;
}

std::string userLogWithExtension(const std::string &name) {
    size_t n = name.size();
    // The length test comes first so that the indexes from the end stay inside the name. Or-ing
    // 0x20 folds the letters' case: "a.Log" is kept, "a.txt" becomes "a.txt.LOG".
    bool has = n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'l' && (name[n - 2] | 0x20) == 'o' &&
               (name[n - 1] | 0x20) == 'g';
    return has ? name : name + ".LOG";
}

char *userLogAskName(void) { return s_procs.askName ? s_procs.askName() : nullptr; }

// The pointer belongs to s_logPath; do not keep it across a toggle or a write, since both can
// clear the path.
const char *userLogPath(void) { return s_logOpen ? s_logPath.c_str() : nullptr; }
int userLogIsOpen(void) { return s_logOpen ? 1 : 0; }

int userLogToggle(int stop) {
    // A stop request returns 2 even when no log is open. No file needs closing here, because none
    // stays open between writes.
    if (stop || s_logOpen) {
        s_logOpen = false;
        s_logPath.clear();
        return 2;
    }
    char *path = userLogAskName();
    if (!path) return 0;
    std::string chosen = path;
    std::free(path);
    FILE *file = openForAppend(chosen.c_str());
    if (!file) return 0;
    std::string header = userLogHeader(currentTime());
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // fclose stands first in the expression so that it runs after a short write too. Its result
    // counts because buffered bytes may fail to reach the disk until then.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return 0;
    // Set last, so that a cancel, an open failure or a failed header leaves the log closed.
    s_logPath = chosen;
    s_logOpen = true;
    return 1;
}

int userLogWrite(const void *data, size_t length) {
    if (!s_logOpen) return 0;
    FILE *file = openForAppend(s_logPath.c_str());
    if (!file) {
        s_logOpen = false;
        s_logPath.clear();
        return 0;
    }
    // One write call for the whole entry, so that its line stays whole.
    bool ok = length == 0 || std::fwrite(data, 1, length, file) == length;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        s_logOpen = false;
        s_logPath.clear();
        return 0;
    }
    return 1;
}

void afConnectTimeReset(void) { s_hoursAnnounced = 0; }

void afConnectTimeTick(int64_t elapsed) {
    if (elapsed < 0) elapsed = 0;
    // 3599 seconds give 0 hours and 59 minutes, 3600 give 1 and 0. Minutes come from the
    // remainder, so they stay below 60.
    long hours = (long)(elapsed / 3600), minutes = (long)((elapsed % 3600) / 60);
    char text[48];
    std::snprintf(text, sizeof text, "약 %02ld:%02ld", hours, minutes);
    if (s_procs.setClockText) s_procs.setClockText(text);
    // The stored hour starts at 0, so the first hour online brings no notice. A tick that jumps
    // from 3599 to 7300 seconds announces 2 hours and skips 1.
    if (hours == s_hoursAnnounced) return;
    s_hoursAnnounced = hours;
    char notice[64];
    std::snprintf(notice, sizeof notice, "약 %lu 시간 경과했습니다.", (unsigned long)hours);
    int32_t length = 0;
    char *converted = S2E(notice, &length);
    afShowBalloonText(CHAT_SYSTEM_NOID, "", 0, converted, (uint32_t)length, 0xFFFFFFFFu, 3);
    textFree(converted);
}

std::string crashNoteCommandLine(const char *dir, const char *text) {
    std::string path = std::string(dir ? dir : "") + OS_PATH_SEP + "CRASHNOTE.EXE";
    // Converted before the cut, so the limit counts bytes of the converted text, the form that
    // goes on the command line.
    char *converted = E2S(text, nullptr);
    std::string shown = converted ? converted : "";
    textFree(converted);
    // Whole characters up to 110 bytes.
    shown.resize(afWholeCharsLength(shown.data(), shown.size(), (size_t)kNoticeMax));
    // The quotes keep a directory with spaces together as one argument; the text follows unquoted.
    return "\"" + path + "\" " + shown;
}

void startCrashNote(const char *text) {
    if (!text) return;
    char dir[1024];
    if (osProgramDirectory(dir, sizeof dir) == 0) dir[0] = 0;
    std::string line = crashNoteCommandLine(dir, text);
    // Must name the same file as the quoted path built in crashNoteCommandLine.
    std::string path = std::string(dir) + OS_PATH_SEP + "CRASHNOTE.EXE";
    if (s_procs.runProgram) s_procs.runProgram(path.c_str(), line.c_str());
}
