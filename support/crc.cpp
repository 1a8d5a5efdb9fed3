// The store checksum. Its table is computed from a shift-and-XOR formula
// that differs from the standard CRC-32 table where bit 1 of the index is
// set (by 0x00500000); stored image indexes depend on exactly this table.
//
// The table is linear over XOR like any CRC table, so the usual slicing
// holds for it too: eight bytes are folded in per step through eight
// tables computed at compile time.
#include "support/crc.h"

#include <array>

namespace {

constexpr uint32_t tableEntry(uint32_t d) {
    constexpr int shifts[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};
    uint32_t c = d << 24;
    uint32_t t = 0;
    for (int s : shifts) t ^= c >> s;
    if (d & 1) t ^= 0x76DC4190u;
    if (d & 2) t ^= 0xEDE88320u;
    return t;
}

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t d = 0; d < 256; ++d) t[0][d] = tableEntry(d);
    // t[k][d]: the checksum of byte d followed by k zero bytes.
    for (int k = 1; k < 8; ++k)
        for (uint32_t d = 0; d < 256; ++d) t[k][d] = (t[k - 1][d] >> 8) ^ t[0][t[k - 1][d] & 0xFFu];
    return t;
}

constexpr Tables kTables = makeTables();

static_assert(kTables[0][1] == 0x77073096u, "table entry 1");
static_assert(kTables[0][2] == (0xEE0E612Cu ^ 0x00500000u), "table entry 2 differs from CRC-32");

} // namespace

uint32_t storeCrcUpdate(uint32_t crc, const void *data, size_t length) {
    if (!data) return crc;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const auto &t = kTables;
    while (length >= 8) {
        uint32_t lo =
            crc ^ ((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

uint32_t storeCrc(const void *data, size_t length) { return storeCrcUpdate(0, data, length); }
