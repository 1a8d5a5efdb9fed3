// qdclock.dll: the connection clock and its usage log.
//
// The library counts the seconds since QD_timerStart, calls the client back
// at a fixed interval while it counts, and keeps a log of connections in a
// text file of 53-byte lines. It has no thread of its own: the interval timer
// is a thread timer of the thread that called QD_timerStart, so the tick
// callback runs on that thread while its message loop dispatches.
//
// Log line layout (local times; every line ends in CR LF):
//   0..19  user field, padded with blanks
//   20     blank
//   21..36 start "YYYY/MM/DD hh:mm"
//   37..38 "~ "
//   39..43 end "hh:mm", "??:??" while the connection runs
//   44     blank
//   45..50 elapsed "hhh:mm" rounded up to whole minutes, six blanks while
//          the connection runs
//   51..52 CR LF
//
// Every export uses the standard calling convention of exported functions and
// is exported under its plain name (qdclock.def).
#pragma once

#include <windows.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tick callback: *now is the current time in seconds since the epoch and
// *elapsed the seconds since QD_timerStart. The result is ignored.
typedef int(WINAPI *ElapsedTickProc)(const int64_t *now, const int64_t *elapsed);

// Size of one log line in bytes, CR LF included.
#define QD_LOG_LINE_SIZE 53
// At most this many bytes from the end of the log are read by QD_timerGetLog.
#define QD_LOG_READ_LIMIT 26500
// At most this many lines are handed out by QD_timerGetLog.
#define QD_LOG_MAX_LINES 500

// Stores the window (kept for the caller, not used) and the tick callback,
// the log path (none or empty: no log; a path of more than 511 characters is
// refused and leaves no log) and the user field (cut to 20 bytes without
// splitting a double-byte character and padded with blanks; none gives
// "미정의"). Returns 1.
int WINAPI QD_timerInitialize(HWND window, ElapsedTickProc tick, const char *logPath, const char *user);

// Starts counting: records the start time, appends a connection line to the
// log and, when intervalMs is not 0, starts the interval timer that calls the
// tick callback. A clock that is already counting is stopped first (its log
// line stays open). Returns 0 when the timer cannot be started, else 1.
int WINAPI QD_timerStart(UINT intervalMs);

// Stops counting: stops the timer and completes the log line that
// QD_timerStart wrote, when that line is still open at its place in the file.
// Returns 0 when the clock was not counting, else 1.
int WINAPI QD_timerFinish(void);

// Seconds since QD_timerStart; 0 while the clock is not counting.
int64_t WINAPI QD_timerGetLaps(void);

// Formats seconds as "hhh:mm" (whole hours, at least three digits, and the
// remaining whole minutes) in a static buffer that the next call overwrites.
// With clamp set, more than 999 hours give "999:59". Negative seconds count
// as 0.
const char *WINAPI QD_timerString(int64_t seconds, int clamp);

// Reads the log's last lines (at most QD_LOG_READ_LIMIT bytes from its end,
// starting at the first whole line, at most QD_LOG_MAX_LINES lines, empty
// lines left out) and hands them out in *count and *lines until
// QD_timerFreeLog. When total is given it receives the sum of the elapsed
// times of the completed lines, in seconds. Returns 1 when the log was longer
// than what was read, 0 otherwise; 0 with no lines when lines are still handed
// out, there is no log path or the log cannot be read.
int WINAPI QD_timerGetLog(int32_t *count, char ***lines, int64_t *total);

// Frees what QD_timerGetLog handed out; 0 when nothing was handed out.
int WINAPI QD_timerFreeLog(void);

// Deletes the log file; 1 when it was deleted.
int WINAPI QD_timerEraseLog(void);

#ifdef __cplusplus
}
#endif
