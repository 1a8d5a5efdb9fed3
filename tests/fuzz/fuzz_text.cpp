// Zero-run codec, text conversions and word splitting over arbitrary bytes.
#include "support/dbcs.h"
#include "support/text.h"
#include "support/zerorun.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    // Packed stream: unpacks within the declared count or refuses; what
    // unpacks packs back to the same bytes.
    uint8_t *out = nullptr;
    uint32_t outLength = 0;
    int rc = afUnpackZeroRuns(data, (uint32_t)size, 1 << 20, &out, &outLength);
    if (rc == ZR_OK && out) {
        uint32_t packedLength = 0;
        uint8_t *packed = afPackZeroRuns(out, outLength, &packedLength);
        if (!packed) std::abort();
        uint8_t *again = nullptr;
        uint32_t againLength = 0;
        if (afUnpackZeroRuns(packed, packedLength, 1 << 20, &again, &againLength) != ZR_OK ||
            againLength != outLength || (outLength && std::memcmp(again, out, outLength) != 0))
            std::abort();
        std::free(again);
        std::free(packed);
    } else if (rc != ZR_OK && (out || outLength)) {
        std::abort();
    }
    std::free(out);

    // The rest as text: conversions, cutting and splitting.
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    int32_t length = 0;
    char *s = S2E(text.c_str(), &length);
    textFree(s);
    s = E2S(text.c_str(), &length);
    textFree(s);
    int32_t n = size ? (int32_t)(data[0] % 64) : 0;
    std::string cut = text;
    dbcsTruncate(&cut[0], n);
    (void)dbcsFitLength(text.c_str(), n);
    int32_t count = 0;
    char **words = nullptr;
    if (splitWords(text.c_str(), &count, &words) == 0) std::free(words);
    size_t half = text.size() / 2;
    std::string pattern = text.substr(half, 3);
    char output[40];
    strReplace(text.c_str(), pattern.c_str(), "xy", output, sizeof output - 1);
    return 0;
}
