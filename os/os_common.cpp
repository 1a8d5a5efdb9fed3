// Parts of the seam that are the same on every platform: the replaceable
// clock and the upward hooks with their defaults.
#include "os/os.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Routes calls through replaceable procedure pointers: a setter overwrites its pointer, and null
// brings the built-in behaviour back. The pointers are plain statics, so one hook of each kind
// serves the whole process. The platform clock is declared here and not in os/os.h, which makes
// osTickCount the way to the time and lets a test clock take effect.
uint32_t osRealTickCount(void);

static OsClockProc s_clock = nullptr;

uint32_t osTickCount(void) { return s_clock ? s_clock() : osRealTickCount(); }

void osSetClock(OsClockProc proc) { s_clock = proc; }

// --- nested pump -----------------------------------------------------------

static OsPumpProc s_pump = nullptr;

int PumpPendingMessages(void) { return s_pump ? s_pump() : 0; }

void osSetPumpHook(OsPumpProc proc) { s_pump = proc; }

// --- fatal exit ------------------------------------------------------------

static OsFatalExitProc s_fatal = nullptr;
static char s_lastFatal[1024];

// Text past 1023 bytes is cut and null becomes empty. Only this default fills the record, so
// osLastFatalText keeps its old text while a hook is installed.
static void defaultFatalExit(const char *text, int disconnect) {
    std::snprintf(s_lastFatal, sizeof s_lastFatal, "%s", text ? text : "");
    std::fprintf(stderr, "fatal%s: %s\n", disconnect ? " (disconnect)" : "", s_lastFatal);
}

void afFatalExit(const char *text, int disconnect) {
    if (s_fatal)
        s_fatal(text, disconnect);
    else
        defaultFatalExit(text, disconnect);
}

void osSetFatalExitHook(OsFatalExitProc proc) { s_fatal = proc; }

const char *osLastFatalText(void) { return s_lastFatal; }

// --- out of memory ---------------------------------------------------------

static OsOutOfMemoryProc s_oom = nullptr;

void outOfMemory(void) {
    if (s_oom) s_oom();
}

void osSetOutOfMemoryHook(OsOutOfMemoryProc proc) { s_oom = proc; }

// --- panic -----------------------------------------------------------------

static OsPanicProc s_panic = nullptr;

void panic(const char *format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    if (s_panic) {
        s_panic(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }
    // Reached after a hook returns as well, which keeps the noreturn promise of the declaration.
    std::abort();
}

void osSetPanicHook(OsPanicProc proc) { s_panic = proc; }
