// Wiping secrets (the account's one-time pass and the texts that hold it)
// from memory before the memory is freed or left behind.
#pragma once

#include <cstddef>

// Sets n bytes at p to zero. The stores go through a volatile pointer, so
// the compiler keeps them even when the memory is never read again (a
// local about to go out of scope, a block about to be freed), which a
// plain memset does not promise.
inline void secureWipe(void *p, size_t n) {
    if (!p) return;
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n--) *b++ = 0;
}
