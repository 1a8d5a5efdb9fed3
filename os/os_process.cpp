// Command lines of the programs the client starts (both platforms) and the
// main loop's wake-up event.
#include "os/os.h"

#include <cstring>
#include <string>

namespace {

void *s_loopEvent = nullptr;

// Appends text as one quoted argument: backslashes are literal except
// before a quote, where each is doubled and the quote is escaped. A
// double-byte character is copied whole (its trail byte may look like a
// backslash).
void appendQuoted(std::string &out, const char *text) {
    out += '"';
    size_t slashes = 0;
    for (const char *p = text; *p; p++) {
        unsigned char b = (unsigned char)*p;
        if (b >= 0x81 && b <= 0xFE && p[1]) {
            out.append(slashes, '\\');
            slashes = 0;
            out += *p++;
            out += *p;
            continue;
        }
        if (*p == '\\') {
            slashes++;
            continue;
        }
        if (*p == '"') {
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += *p;
        }
        slashes = 0;
    }
    out.append(slashes * 2, '\\');
    out += '"';
}

} // namespace

int osBuildCommandLine(const char *dir, const char *program, const char *argument, char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!dir || !program || std::strchr(dir, '"') || std::strchr(program, '"')) return 0;
    std::string line = "\"";
    line += dir;
    if (!line.empty() && line.back() != OS_PATH_SEP) line += OS_PATH_SEP;
    line += program;
    line += '"';
    if (argument) {
        line += ' ';
        appendQuoted(line, argument);
    }
    if (line.size() + 1 > size) return 0;
    std::memcpy(out, line.c_str(), line.size() + 1);
    return 1;
}

void osSetMainLoopEvent(void *event) { s_loopEvent = event; }

void *osMainLoopEvent(void) { return s_loopEvent; }
