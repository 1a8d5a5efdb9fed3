// The store checksum. Its table is computed from a shift-and-XOR formula
// that differs from the standard CRC-32 table where bit 1 of the index is
// set (by 0x00500000); stored image indexes depend on exactly this table.
#include "support/crc.h"

namespace {

uint32_t tableEntry(uint32_t d) {
    static const int shifts[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};
    uint32_t c = d << 24;
    uint32_t t = 0;
    for (int s : shifts) t ^= c >> s;
    if (d & 1) t ^= 0x76DC4190u;
    if (d & 2) t ^= 0xEDE88320u;
    return t;
}

struct CrcTable {
    uint32_t t[256];
    CrcTable() {
        for (uint32_t d = 0; d < 256; ++d) t[d] = tableEntry(d);
    }
};

const CrcTable &table() {
    static const CrcTable instance;
    return instance;
}

} // namespace

uint32_t storeCrcUpdate(uint32_t crc, const void *data, size_t length) {
    if (!data) return crc;
    const uint32_t *t = table().t;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ t[(crc ^ p[i]) & 0xFFu];
    return crc;
}

uint32_t storeCrc(const void *data, size_t length) {
    return storeCrcUpdate(0, data, length);
}
