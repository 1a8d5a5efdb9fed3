// Memory of the interpreter's small records: a checked malloc, and a short
// stack of released blocks of one size, kept for reuse.
//
// Procedure calls create and delete local variables (their records, value
// areas and hash entries) at a high rate; keeping a few released blocks of
// the common size saves a malloc and a free each time. Address-sanitized
// builds keep none, so that a use after release is still reported.

#pragma once

#include "os/os.h"

#include <cstdlib>

/// malloc that ends the process with "out of memory" instead of giving null.
inline void *TclCheckedAlloc(size_t size) {
    void *p = std::malloc(size);
    if (p == nullptr) panic("out of memory");
    return p;
}

#if defined(__SANITIZE_ADDRESS__)
#define TCL_SPARE_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TCL_SPARE_LIMIT 0
#else
#define TCL_SPARE_LIMIT 64
#endif
#else
#define TCL_SPARE_LIMIT 64
#endif

/// Released blocks of one size; zero-initialize (a static one is).
struct TclSpareBlocks {
    void *blocks[TCL_SPARE_LIMIT > 0 ? TCL_SPARE_LIMIT : 1];
    int count;
};

/// A kept block, or nullptr when none is kept; the caller then allocates.
inline void *TclTakeSpare(TclSpareBlocks &spare) {
    return spare.count > 0 ? spare.blocks[--spare.count] : nullptr;
}

/// Whether a block of the stack's size can be kept: false when it is full.
inline bool TclHasSpareRoom(const TclSpareBlocks &spare) { return spare.count < TCL_SPARE_LIMIT; }

/// Keeps a released block if there is room, else frees it.
inline void TclReleaseSpare(TclSpareBlocks &spare, void *block) {
    if (spare.count < TCL_SPARE_LIMIT)
        spare.blocks[spare.count++] = block;
    else
        std::free(block);
}
