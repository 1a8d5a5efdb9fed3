// The zero-run codec of the region's contents vector.
#include "support/zerorun.h"

#include "support/bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

int afUnpackZeroRuns(const uint8_t *packed, uint32_t packedLength, uint32_t maxLength, uint8_t **out,
                     uint32_t *outLength) {
    if (out) *out = nullptr;
    if (outLength) *outLength = 0;
    if (!out || !outLength) return ZR_SHORT;
    ByteReader in(packed, packedLength);
    uint32_t count;
    if (!in.u32be(count)) return ZR_SHORT;
    if (count > maxLength) return ZR_TOO_LARGE;
    uint8_t *bytes = nullptr;
    if (count > 0) {
        bytes = static_cast<uint8_t *>(std::calloc(count, 1));
        if (!bytes) return ZR_NO_MEMORY;
    }
    // The declared count is what the vector holds: codes that would reach
    // past it are cut there and the rest ignored, as is a lone 0xFF at the
    // end of the stream. Zeros are in the buffer already.
    uint32_t pos = 0;
    uint8_t b;
    while (pos < count && in.u8(b)) {
        if (b != 0xFF) {
            bytes[pos++] = b;
            continue;
        }
        uint8_t k;
        if (!in.u8(k)) break;
        if (k == 0xFF)
            bytes[pos++] = 0xFF;
        else
            pos += std::min<uint32_t>(k, count - pos);
    }
    *out = bytes;
    *outLength = count;
    return ZR_OK;
}

// Writes a run of zeros: one zero as itself, longer runs as FF k codes of
// at most 254 zeros each, the last code holding the remainder.
static void flushZeros(std::vector<uint8_t> &out, uint32_t run) {
    if (run == 0) return;
    if (run == 1) {
        out.push_back(0x00);
        return;
    }
    for (; run > 254; run -= 254) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    out.push_back(0xFF);
    out.push_back((uint8_t)run);
}

uint8_t *afPackZeroRuns(const uint8_t *bytes, uint32_t length, uint32_t *packedLength) {
    if (packedLength) *packedLength = 0;
    if (!bytes && length) return nullptr;
    std::vector<uint8_t> out;
    out.reserve(16);
    out.resize(4);
    storeU32BE(out.data(), length);
    uint32_t run = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == 0) {
            ++run;
            continue;
        }
        flushZeros(out, run);
        run = 0;
        out.push_back(b);
        if (b == 0xFF) out.push_back(0xFF);
    }
    flushZeros(out, run);
    uint8_t *packed = static_cast<uint8_t *>(std::malloc(out.size()));
    if (!packed) return nullptr;
    std::memcpy(packed, out.data(), out.size());
    if (packedLength) *packedLength = (uint32_t)out.size();
    return packed;
}

const char *zrErrorText(int code) {
    static const char *const texts[] = {
        "OK",                                 // ZR_OK
        "packed data shorter than its count", // ZR_SHORT
        "unpacked size too large",            // ZR_TOO_LARGE
        "out of memory",                      // ZR_NO_MEMORY
    };
    static_assert(sizeof texts / sizeof texts[0] == ZR_CODE_COUNT, "one text per zero-run code");
    return code >= 0 && code < ZR_CODE_COUNT ? texts[code] : "unknown zero-run error";
}
