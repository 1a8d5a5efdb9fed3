// Invariant checks for the test builds. TESS_ASSERT(cond) ends the process
// through panic(), naming the condition and where it sits, when cond is
// false. The native builds (plain and sanitizer) define TESS_ASSERTS; the
// Windows program does not, and there the check compiles to nothing and
// cond is not evaluated, so cond must have no side effects.
#pragma once

#include "os/os.h"

#ifdef TESS_ASSERTS
#define TESS_ASSERT(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) panic("assertion failed: %s (%s:%d)", #cond, __FILE__, __LINE__);                       \
    } while (0)
#else
#define TESS_ASSERT(cond)                                                                                    \
    do {                                                                                                     \
    } while (0)
#endif
