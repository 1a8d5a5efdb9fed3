// Parts of the seam that are the same on every platform.
#include "os/os.h"

uint32_t osRealTickCount(void);

static OsClockProc s_clock = nullptr;

uint32_t osTickCount(void) {
    return s_clock ? s_clock() : osRealTickCount();
}

void osSetClock(OsClockProc proc) {
    s_clock = proc;
}
