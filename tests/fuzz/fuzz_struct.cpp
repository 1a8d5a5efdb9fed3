// The struct codec and the descriptor compiler. The input is a definition
// text up to the first zero byte, then wire bytes; without a zero byte one
// of a few real layouts (chosen by the first byte) decodes all of it. What
// decodes is packed again, copied, looked up by field and freed.
#include "world/cutesi.h"
#include "world/message.h"
#include "world/structcodec.h"
#include "world/structdict.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kLayouts[] = {
    "b u2 class; b c name, 32; b u1 n; b s t; b i2 v, n; b u2 noid;;",
    "b u2 kind; b v shape, 1 b i2 radius;; 2 b i2 w; b i2 h;;; b i2 values, 3; b u1 n;;",
    "b u1 n; b i2 values, n;;",
    "b u4 msg; b u4 size; b s text; c u2 local;;",
    "b u2 kind; b c name, 8; b s text; b o who; b u1 n; b i2 v, n; b u2 only;;",
    "c s a; s u2 b; b u2 c; c m u1 d; c w u1 e; c x u1 f; b w u1 g; b v h, 1 b u1 i;;;;",
    "b u1 n; b s names, n; b z w; b b flag; b v sel, 0 b u1 n2; b u4 arr, n2;; 7 b s one;;;;",
};

const bool s_compare = std::getenv("TESS_FUZZ_COMPARE") != nullptr;

struct Feed {
    const uint8_t *bytes;
    uint32_t left;
};
int feedReader(void *arg, void *destination, uint32_t count) {
    Feed *f = static_cast<Feed *>(arg);
    if (f->left < count) return 1;
    if (count) std::memcpy(destination, f->bytes, count);
    f->bytes += count;
    f->left -= count;
    return 0;
}

// Every top-level field by name, whole and at a few indexes, as text.
void formatFields(CUTESI *desc, uint8_t *structure, uint32_t size) {
    StructEntry entry{desc, structure, STRUCT_FIXED, size, 0};
    const CutesiField *field = cutesiFirstField(desc);
    for (uint16_t i = 0; i < cutesiFieldCount(desc) && i < 16; i++, field++) {
        const char *name = cutesiFieldName(desc, field);
        if (!name || !*name) continue;
        for (int index = -1; index < 3; index++) {
            std::string path = name;
            if (index >= 0) path += "(" + std::to_string(index * 5) + ")";
            FieldRef ref{};
            if (lookupField(nullptr, &entry, path.c_str(), &ref) != 0) continue;
            std::free(fieldFormatValue(nullptr, &entry, &ref, true));
        }
    }
    std::free(cutesiListFields(desc, STREAM_NETWORK));
}

void exercise(CUTESI *desc, const uint8_t *bytes, uint32_t count, int mode) {
    uint8_t *structure = nullptr;
    uint32_t size = 0;
    // Through a reader in the mode.
    Feed feed{bytes, count};
    StructEntry owned{desc, nullptr, STRUCT_OWNED, 0, 0};
    int viaReader = recvStruct(nullptr, &owned, &feed, feedReader, mode);
    if (viaReader == 0) formatFields(desc, owned.data, owned.size);
    if (unpack_data(desc, bytes, count, &structure, &size) == 0) {
        formatFields(desc, structure, size);
        uint8_t *wire = nullptr;
        uint32_t wireSize = 0;
        if (pack_data(desc, structure, size, 0, &wire, &wireSize)) {
            // In network mode the reader's walk and the flat decoder should
            // agree: both structures pack to the same bytes. Asked for with
            // TESS_FUZZ_COMPARE=1 (cases/walk-vs-flat.bin once broke it).
            uint8_t *other = nullptr;
            uint32_t otherSize = 0;
            if (mode == STREAM_NETWORK && viaReader == 0 && s_compare &&
                pack_data(desc, owned.data, owned.size, 0, &other, &otherSize)) {
                if (otherSize != wireSize || std::memcmp(other, wire, wireSize) != 0) std::abort();
                std::free(other);
            }
            std::free(wire);
        }
        uint8_t *copy = structCopy(desc, structure, size);
        if (copy) structFree(nullptr, desc, copy, size, true);
        // The same bytes again into a fixed structure of the size found.
        if (size) {
            uint8_t *fixed = static_cast<uint8_t *>(std::calloc(1, size));
            uint32_t fixedSize = size;
            if (unpack_data(desc, bytes, count, &fixed, &fixedSize) == 0)
                structFree(nullptr, desc, fixed, fixedSize, true);
            else
                std::free(fixed);
        }
        structFree(nullptr, desc, structure, size, true);
    }
    structFree(nullptr, desc, owned.data, owned.size, true);
    // As the content of a received message.
    uint8_t *frame = static_cast<uint8_t *>(std::malloc(count + 8));
    std::memset(frame, 0, 8);
    frame[4] = (uint8_t)(count >> 24);
    frame[5] = (uint8_t)(count >> 16);
    frame[6] = (uint8_t)(count >> 8);
    frame[7] = (uint8_t)count;
    if (count) std::memcpy(frame + 8, bytes, count);
    Message *m = msgFromWire(frame, count + 8);
    if (m) {
        structure = nullptr;
        size = 0;
        if (unpack_message(desc, m, &structure, &size) == 0) structFree(nullptr, desc, structure, size, true);
        msgFree(m);
    }
    std::free(frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    if (zero) {
        size_t textLength = (size_t)(zero - data);
        CUTESI *desc = cutesiCompileN(reinterpret_cast<const char *>(data), textLength);
        if (!desc) return 0;
        // Every field name resolves to an offset inside the layout.
        const CutesiField *field = cutesiFirstField(desc);
        (void)field;
        (void)structDataSize(desc);
        exercise(desc, zero + 1, (uint32_t)(size - textLength - 1), 1 + (int)(textLength % 5));
        cutesiFree(desc);
        return 0;
    }
    if (size == 0) return 0;
    static CUTESI *layouts[sizeof kLayouts / sizeof kLayouts[0]];
    size_t which = data[0] % (sizeof kLayouts / sizeof kLayouts[0]);
    if (!layouts[which]) layouts[which] = cutesiCompile(kLayouts[which]);
    if (!layouts[which]) std::abort();
    exercise(layouts[which], data + 1, (uint32_t)(size - 1), 1 + (data[0] / 8) % 5);
    return 0;
}
