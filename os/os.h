// The one seam between the portable core and the operating system.
// Core folders include this header, never windows.h; os/win32 implements it
// with Win32 and os/posix with POSIX for the native build.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, wrapping every 49.7 days like the
// Win32 tick count. Tests may replace the clock with osSetClock.
typedef uint32_t (*OsClockProc)(void);
uint32_t osTickCount(void);
// Installs a replacement clock; a null procedure restores the real one.
void osSetClock(OsClockProc proc);
