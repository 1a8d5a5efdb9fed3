// Win32 side of the seam.
#include "os/os.h"

#include <windows.h>

uint32_t osRealTickCount(void) {
    return (uint32_t)GetTickCount();
}
