// The zero-run codec of the region's contents vector.
#pragma once

#include <cstdint>

// Zero-run codec. Packed form: a 32-bit big-endian count of unpacked bytes,
// then codes: a byte other than 0xFF is itself; FF FF is one 0xFF; FF k
// (k 1..0xFE) is k zeros; FF 00 is nothing.
enum {
    ZR_OK = 0,
    ZR_SHORT = 1,     // fewer than the 4 bytes of the count
    ZR_TOO_LARGE = 2, // declared count above the caller's limit
    ZR_NO_MEMORY = 3,
    ZR_CODE_COUNT // number of codes (zrErrorText has one text each)
};
// Unpacks packed (packedLength bytes) into a new zero-filled allocation of
// the declared count, which must not exceed maxLength. Codes are decoded up
// to the count: what they give beyond it, and a lone 0xFF at the end, are
// ignored; bytes they do not reach stay zero. On ZR_OK *out holds
// the bytes (free() them; null for a count of 0) and *outLength their count;
// on any other code *out is null and *outLength 0.
int afUnpackZeroRuns(const uint8_t *packed, uint32_t packedLength, uint32_t maxLength, uint8_t **out,
                     uint32_t *outLength);
// A new allocation (free() it) holding the packed form of length bytes,
// its size through *packedLength; null when memory is exhausted.
uint8_t *afPackZeroRuns(const uint8_t *bytes, uint32_t length, uint32_t *packedLength);
// Texts of the codes above.
const char *zrErrorText(int code);
