// Trace output and the debug log (dump.log in the program directory).
// Nothing is buffered: every piece is in the file when the call returns,
// which is what makes the log useful after a crash.
#include "support/trace.h"

#include "support/settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Filters trace calls by a shared bit mask and a debug switch, then appends the surviving text to
// a log file in short pieces. Formatted lines and hex dumps both pass through WinLog, which
// formats into a heap buffer and hands the result to WinLogWrite for cutting and writing. The mask
// gates just the trace entry points, while the switch also gates the log functions, so direct
// WinLog calls ignore the mask. Table dumps are callbacks that run under a temporarily widened
// mask.
static uint32_t s_mask = 0;
static int s_debug = 0;
// Indexed directly by dump number 1 to 5, so slot 0 stays empty.
static TraceDumpProc s_dumps[6];

void traceSetBits(uint32_t bits) { s_mask |= bits; }
void traceClearBits(uint32_t bits) { s_mask &= ~bits; }
uint32_t traceToggleBits(uint32_t bits) {
    s_mask ^= bits;
    return bits;
}
uint32_t traceGetMask(void) { return s_mask; }

void traceSetDebugSwitch(int on) { s_debug = on; }
int traceGetDebugSwitch(void) { return s_debug; }

uint32_t traceMaskFromText(const char *text) {
    uint32_t value = 0;
    if (!text) return 0;
    for (int i = 0; i < 16 && text[i]; ++i) {
        char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (uint32_t)(c - 'A' + 10);
        // A character that is not a hex digit still shifts, so "0x40" gives 0x40 and "1g" gives
        // 0x10. Beyond eight characters the earliest digits fall off the top of the 32 bits.
        value = (value << 4) + digit;
    }
    return value;
}

void tracePrintf(uint32_t bits, const char *format, ...) {
    // Nothing would reach the log with the switch off: skip the formatting.
    if (!(s_mask & bits) || !s_debug || !format) return;
    char line[TRACE_LINE_MAX + 1];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) return;
    // The line is data from here on: never used as a format again.
    WinLog("%s", line);
}

void traceHexDump(uint32_t bits, uint32_t base, const void *data, size_t length) {
    if (!(s_mask & bits) || !s_debug) return;
    WinLogHexDump(data, base, length);
}

void traceSetDumpProc(int number, TraceDumpProc proc) {
    if (number >= 1 && number <= 5) s_dumps[number] = proc;
}

void traceDump(int number) {
    if (number < 1 || number > 5 || !s_dumps[number]) return;
    // The dump runs with the widened mask, and restoring the saved one also discards any mask
    // change the callback makes. The debug switch is not touched, so with it off the callback's
    // trace calls still log nothing.
    uint32_t saved = s_mask;
    s_mask = TRACE_DUMP;
    s_dumps[number]();
    s_mask = saved;
}

void traceLogOpen(void) {}
void traceLogReset(void) {}
uint32_t traceLogSize(void) { return 0; }
void traceLogRead(uint32_t, uint32_t *count) {
    if (count) *count = 0;
}

void WinLog(const char *format, ...) {
    if (!s_debug || !format) return;
    char *buffer = static_cast<char *>(std::malloc(WINLOG_BUFFER));
    if (!buffer) {
        // Written directly because another WinLog call would need the same allocation; the length
        // leaves out the terminating zero.
        static const char failed[] = "WINLOG:malloc error";
        WinLogWrite(failed, sizeof failed - 1);
        return;
    }
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, WINLOG_BUFFER, format, ap);
    va_end(ap);
    // vsnprintf returns the untruncated length, which can exceed the buffer, so the stored text is
    // measured instead.
    if (n > 0) WinLogWrite(buffer, std::strlen(buffer));
    std::free(buffer);
}

size_t traceFormatHexLine(char *out, uint32_t address, const uint8_t *bytes, size_t count) {
    static const char hex[] = "0123456789ABCDEF";
    if (count > 16) count = 16;
    // The address takes at least four digits. Up to FFFF a full line is 6 + 36 + 19 = 61
    // characters, exactly one log piece; a longer address spills the end into a second piece.
    int n = std::snprintf(out, 16, "%4.4X: ", (unsigned)address);
    size_t pos = n > 0 ? (size_t)n : 0;
    for (size_t j = 0; j < 16; ++j) {
        if (j < count) {
            out[pos++] = hex[bytes[j] >> 4];
            out[pos++] = hex[bytes[j] & 15];
        } else {
            out[pos++] = ' ';
            out[pos++] = ' ';
        }
        if (j % 4 == 3) out[pos++] = ' ';
    }
    for (size_t j = 0; j < count; ++j) {
        if (j > 0 && j % 4 == 0) out[pos++] = ' ';
        uint8_t b = bytes[j];
        // A space also becomes a dot, so blanks in this column are only group separators.
        out[pos++] = (b < 33 || b >= 127) ? '.' : (char)b;
    }
    out[pos] = 0;
    return pos;
}

void WinLogHexDump(const void *data, uint32_t base, size_t length) {
    if (!data) return;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    char line[96];
    for (size_t offset = 0; offset < length; offset += 16) {
        size_t count = length - offset < 16 ? length - offset : 16;
        traceFormatHexLine(line, base + (uint32_t)offset, bytes + offset, count);
        WinLog("%s", line);
    }
}

static std::string dumpLogPath(void) {
    std::string path = iniGetDirectory();
    if (!path.empty()) path += OS_PATH_SEP;
    return path + "dump.log";
}

// Appends one piece and CR LF; the file is closed again at once so that
// the log survives a crash.
static void writePiece(const std::string &path, const char *piece, size_t length) {
    FILE *f = std::fopen(path.c_str(), "ab");
    if (f) {
        std::fwrite(piece, 1, length, f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
    PumpPendingMessages();
}

void WinLogWrite(const char *text, size_t length) {
    if (!s_debug || !text) return;
    const std::string path = dumpLogPath();
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        // A line feed counts towards its piece and is written with it, before the added CR LF.
        // Without line feeds, 130 bytes become pieces of 61, 61 and 8.
        if (text[i] == '\n' || i + 1 - start == WINLOG_PIECE) {
            writePiece(path, text + start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < length) writePiece(path, text + start, length - start);
}
