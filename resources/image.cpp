// Image resources: layout check, conversion to host order, section
// alignment, the decoded index and the type handlers.
#include "resources/image.h"

#include "os/os.h"
#include "support/bytes.h"

#include <cstdlib>
#include <new>

namespace {

// Releases cached cel maps, which are opaque pointers here; while it is null, FreeDecoded leaves
// them alone. An image passes through a fixed order of steps: Swap checks the big-endian bytes and
// converts them in place, CopyRaw grows the buffer, LocateSections aligns the sections, and
// FillTable builds the index. The records are not copied, so the index points into the buffer that
// ImageInfo owns.
ImageCelMapFree g_celMapFree = nullptr;

// Field reads in the byte order of the bytes being checked.
struct Order {
    // True reads the resource as stored, false reads it after Swap; one checker thus serves both
    // stages.
    bool big;
    uint16_t u16(const uint8_t *p) const { return big ? loadU16BE(p) : imgU16(p); }
    uint32_t u32(const uint8_t *p) const { return big ? loadU32BE(p) : imgU32(p); }
};

// Bytes of one row of a cel in memory: the row's byte length for its depth,
// rounded up to 4.
uint32_t celRowBytes(uint16_t width, uint16_t flags) {
    // Pixels in a byte by the low two flag bits. At flags 3 and width 10 the length is 10 bytes,
    // and (10 + 3) & ~3 makes it 12.
    static const uint32_t perByte[4] = {8, 4, 2, 1};
    uint32_t length = width / perByte[flags & 3];
    return (length + 3) & ~3u;
}

// Size of the record at p (pos bytes into a section of end bytes), or 0
// when it does not fit.
uint32_t recordSize(int section, const uint8_t *p, uint32_t left, const Order &o) {
    uint64_t need = 0;
    switch (section) {
        case IMG_SEC_CELS: {
            if (left < 4 + IMG_CEL_HEAD) return 0;
            uint32_t length = o.u32(p);
            // The length word does not count itself. Subtracting from left, already known to be at
            // least 4, avoids the overflow that adding 4 to a huge length could cause.
            if (length < IMG_CEL_HEAD || length > left - 4) return 0;
            uint16_t width = o.u16(p + 4), height = o.u16(p + 6), flags = o.u16(p + 8);
            // Raw and run-length rows lie rowBytes apart; compressed rows are
            // bit streams whose reads stop at the cel's end.
            if (!(flags & 0x10) && (uint64_t)celRowBytes(width, flags) * height > length - IMG_CEL_HEAD)
                return 0;
            return 4 + length;
        }
        case IMG_SEC_CELLISTS:
            if (left < 2) return 0;
            // The count is multiplied in 64 bits, so the product cannot wrap round to a small size
            // that seems to fit.
            need = IMG_CELLIST_HEAD + (uint64_t)IMG_CELLIST_ENTRY * o.u16(p);
            break;
        case IMG_SEC_POSES: need = IMG_POSE_SIZE; break;
        case IMG_SEC_FRAMES:
            if (left < 2) return 0;
            need = 2 + 2ull * o.u16(p);
            break;
        case IMG_SEC_CHORES:
            if (left < IMG_CHORE_HEAD) return 0;
            need = IMG_CHORE_HEAD + (uint64_t)IMG_CHORE_STEP * o.u16(p + 72);
            break;
        case IMG_SEC_STATES: {
            if (left < IMG_STATE_HEAD) return 0;
            int16_t n = (int16_t)o.u16(p + 10);
            // Refusing negative counts here is what lets hostRecordSize and swapRecord read the
            // same field as unsigned.
            if (n < 0) return 0;
            need = IMG_STATE_HEAD + (uint64_t)IMG_STATE_ENTRY * (uint32_t)n;
            break;
        }
        default: return 0;
    }
    return need <= left ? (uint32_t)need : 0;
}

// Offsets count from the start of the resource, 0 meaning that the section is absent; its size
// then stays 0 too.
struct Layout {
    uint32_t offset[IMAGE_SECTIONS];
    uint32_t size[IMAGE_SECTIONS];
};

// The whole layout check; fills the offsets and section sizes.
bool checkLayout(const uint8_t *bytes, size_t size, const Order &o, Layout *out) {
    // The upper limit keeps sizes and offsets within a signed 32-bit range, so the casts below
    // lose nothing.
    if (!bytes || size < IMAGE_HEADER_SIZE || size > 0x7FFFFFFFu) return false;
    Layout l{};
    for (int i = 0; i < IMAGE_SECTIONS; i++) l.offset[i] = o.u32(bytes + 4 * i);
    // Section 0 has to follow the header directly, which is why the first word doubles as the mark
    // that imageTypeOf looks for.
    if (l.offset[0] != IMAGE_HEADER_SIZE || l.offset[9] == 0) return false;
    uint32_t last = 0;
    for (int i = 0; i < IMAGE_SECTIONS; i++) {
        if (!l.offset[i]) continue;
        // Sections present must lie in strictly rising order; the size computation below and the
        // shifting in LocateSections both depend on it.
        if (l.offset[i] < IMAGE_HEADER_SIZE || l.offset[i] <= last || l.offset[i] >= size) return false;
        last = l.offset[i];
    }
    for (int i = 0; i < IMAGE_SECTIONS; i++) {
        if (!l.offset[i]) continue;
        uint32_t end = (uint32_t)size;
        // A section runs to the next one present, or to the end of the data. With section 3 at
        // 100, section 4 absent and section 5 at 160, section 3 has 60 bytes.
        for (int j = i + 1; j < IMAGE_SECTIONS; j++)
            if (l.offset[j]) {
                end = l.offset[j];
                break;
            }
        l.size[i] = end - l.offset[i];
    }
    for (int i = 0; i < IMAGE_SECTIONS; i++) {
        if (!l.offset[i]) continue;
        const uint8_t *p = bytes + l.offset[i];
        uint32_t left = l.size[i];
        // These sections hold a 16-bit count followed by that many single bytes.
        if (i <= IMG_SEC_DEFAULTS) {
            if (left < 2) return false;
            int16_t count = (int16_t)o.u16(p);
            if (count < 0 || (uint32_t)count > left - 2) return false;
        } else if (i == IMG_SEC_SLOTFLAGS) {
            if (left < 64) return false;
        } else {
            if (left < 4) return false;
            uint32_t count = o.u32(p);
            if (count > 0x7FFFFFFFu) return false;
            // The code section is a packed stream with no records to walk; celDecodeCodeTable is
            // bounded by the section's size instead.
            if (i == IMG_SEC_CODES) continue;
            uint32_t pos = 4;
            // Records vary in size, so each one is found only by measuring those before it. A
            // count too large for the section fails as soon as a record no longer fits.
            for (uint32_t r = 0; r < count; r++) {
                uint32_t n = recordSize(i, p + pos, left - pos, o);
                if (!n) return false;
                pos += n;
            }
        }
    }
    if (out) *out = l;
    return true;
}

// Reads big-endian and stores in host order through memcpy, so p needs no alignment; at this stage
// sections may still start at odd addresses.
void swap16(uint8_t *p) {
    uint16_t v = loadU16BE(p);
    std::memcpy(p, &v, 2);
}
void swap32(uint8_t *p) {
    uint32_t v = loadU32BE(p);
    std::memcpy(p, &v, 4);
}

// Converts one checked record in place.
void swapRecord(int section, uint8_t *p) {
    switch (section) {
        case IMG_SEC_CELS:
            swap32(p);
            for (int k = 0; k < 4; k++) swap16(p + 4 + 2 * k);
            break;
        case IMG_SEC_CELLISTS: {
            // The count is read before the loop converts it, since its word is the first one
            // swapped.
            uint32_t n = loadU16BE(p);
            for (int k = 0; k < 7; k++) swap16(p + 2 * k);
            for (uint32_t e = 0; e < n * 4; e++) swap16(p + IMG_CELLIST_HEAD + 2 * e);
            break;
        }
        case IMG_SEC_POSES:
            for (int k = 0; k < 4; k++) swap16(p + 32 + 2 * k);
            break;
        case IMG_SEC_FRAMES: {
            uint32_t n = loadU16BE(p);
            // Runs to k = n inclusive, because word 0 is the count itself: with n = 3, four words
            // are converted.
            for (uint32_t k = 0; k <= n; k++) swap16(p + 2 * k);
            break;
        }
        case IMG_SEC_CHORES: {
            uint32_t n = loadU16BE(p + 72);
            swap16(p + 72);
            swap16(p + 74);
            for (uint32_t k = 0; k < n * 6; k++) swap16(p + IMG_CHORE_HEAD + 2 * k);
            break;
        }
        case IMG_SEC_STATES: {
            uint32_t n = loadU16BE(p + 10);
            swap16(p + 8);
            swap16(p + 10);
            for (uint32_t k = 0; k < n; k++) swap16(p + IMG_STATE_HEAD + IMG_STATE_ENTRY * k + 40);
            break;
        }
    }
}

// Valid only for records that swapRecord has already converted, in data that passed checkLayout.
// It does no bounds checks of its own.
uint32_t hostRecordSize(int section, const uint8_t *p) {
    switch (section) {
        case IMG_SEC_CELS: return 4 + imgU32(p);
        case IMG_SEC_CELLISTS: return IMG_CELLIST_HEAD + IMG_CELLIST_ENTRY * imgU16(p);
        case IMG_SEC_POSES: return IMG_POSE_SIZE;
        case IMG_SEC_FRAMES: return 2 + 2u * imgU16(p);
        case IMG_SEC_CHORES: return IMG_CHORE_HEAD + IMG_CHORE_STEP * imgU16(p + 72);
        case IMG_SEC_STATES: return IMG_STATE_HEAD + IMG_STATE_ENTRY * imgU16(p + 10);
    }
    return 0;
}

// Frees only the pointer tables, as the records live in info->data. Tables not yet made are null,
// which free accepts, so a half-filled info can be passed; the pointers are not cleared.
void freeArrays(ImageInfo *info) {
    std::free(info->cels);
    std::free(info->celMaps);
    std::free(info->celSizes);
    std::free(info->celLists);
    std::free(info->poses);
    std::free(info->frames);
    std::free(info->chores);
    std::free(info->states);
}

RTypeHandler g_plain(0);
RImageConverter g_hostImage(1);
// This shared handler carries the state of a decode (buffer, dataEnd, sections) from one step to
// the next, so only one decode may run at a time.
RBigEndianImageConverter g_bigImage;
RTypeHandler g_default(-1);

} // namespace

// Fills column 0 for all 256 entries, then column 1, from run-length packed words. A control byte
// below 0x80 repeats one word: 0x02 then 0x1234 stores 0x1234 three times. From 0x80 up, separate
// words follow: 0x81 is followed by two. Returns 1 only when both columns are full; otherwise the
// table is all zero.
int celDecodeCodeTable(const uint8_t *packed, uint32_t length, uint16_t (*table)[2]) {
    if (!table) return 0;
    std::memset(table, 0, 256 * 2 * sizeof(uint16_t));
    if (!packed) return 0;
    ByteReader r(packed, length);
    for (int pass = 0; pass < 2; pass++) {
        int filled = 0;
        while (filled < 256) {
            uint8_t c;
            if (!r.u8(c)) break;
            int n = (c & 0x7F) + 1;
            uint16_t word = 0;
            if (c < 0x80 && !r.u16be(word)) break;
            for (int k = 0; k < n && filled < 256; k++) {
                if (c >= 0x80 && !r.u16be(word)) break;
                table[filled++][pass] = word;
            }
            // A failed read of a separate word leaves only the inner loop, so the pass is ended
            // here.
            if (!r.ok()) break;
        }
        if (filled < 256) {
            // A table cut short is no table at all.
            std::memset(table, 0, 256 * 2 * sizeof(uint16_t));
            return 0;
        }
    }
    return 1;
}

void imageSetCelMapFree(ImageCelMapFree proc) { g_celMapFree = proc; }

// Looks at the first word alone and in big-endian order, so this is a quick test of kind and no
// layout check. Data that Swap has converted no longer matches on a little-endian host.
int imageTypeOf(const uint8_t *bytes, size_t size) {
    return bytes && size >= 4 && loadU32BE(bytes) == IMAGE_HEADER_SIZE ? 2 : -1;
}

int imageCheckLayout(const uint8_t *bytes, size_t size) {
    return checkLayout(bytes, size, Order{true}, nullptr) ? 1 : 0;
}

// --- RTypeHandler -----------------------------------------------------------

void *RTypeHandler::Decode(uint8_t *bytes, uint32_t) { return bytes; }
uint8_t *RTypeHandler::Swap(uint8_t *bytes, uint32_t) { return bytes; }
void RTypeHandler::FreeDecoded(void *decoded) { std::free(decoded); }
RTypeHandler *RTypeHandler::TypeOf(const uint8_t *, uint32_t) { return this; }

// --- RImageConverter ---------------------------------------------------------

void *RImageConverter::Decode(uint8_t *, uint32_t) { return nullptr; }
uint8_t *RImageConverter::Swap(uint8_t *bytes, uint32_t) { return bytes; }
int RImageConverter::CopyRaw(uint8_t **, uint32_t) { return 1; }
void RImageConverter::LocateSections(uint8_t *) {}

void RImageConverter::FreeDecoded(void *decoded) {
    ImageInfo *info = static_cast<ImageInfo *>(decoded);
    if (!info) return;
    // The cached maps go first, while celMaps and the image data still exist. celCount stays 0
    // until the cel section is completely filled, so after a failed fill the loop does nothing.
    if (info->celMaps && g_celMapFree)
        for (uint32_t i = 0; i < info->celCount; i++)
            if (info->celMaps[i]) g_celMapFree(info->celMaps[i]);
    freeArrays(info);
    std::free(info->data);
    std::free(info);
}

RTypeHandler *RImageConverter::TypeOf(const uint8_t *bytes, uint32_t size) {
    return imageTypeOf(bytes, size) == 2 ? rGetTypeHandler(2) : rGetTypeHandler(-1);
}

// Visits each of the ten sections once and stops at the first failure. What was filled by then
// stays attached to info for the caller to free.
int RImageConverter::FillTable(ImageInfo *info) {
    static const int order[IMAGE_SECTIONS] = {9, 7, 8, 6, 5, 4, 0, 1, 2, 3};
    for (int section : order)
        if (!FillSection(info, section)) return 0;
    return 1;
}

int RImageConverter::FillSection(ImageInfo *, int) { return 1; }

// --- RBigEndianImageConverter --------------------------------------------------

uint8_t *RBigEndianImageConverter::Swap(uint8_t *bytes, uint32_t size) {
    Layout l;
    // The whole layout is checked before the first write, so refused data comes back unchanged.
    // The offsets used below come from l, as those in the header are converted first.
    if (!checkLayout(bytes, size, Order{true}, &l)) return nullptr;
    for (int i = 0; i < IMAGE_SECTIONS; i++) swap32(bytes + 4 * i);
    for (int i = 0; i < IMAGE_SECTIONS; i++) {
        if (!l.offset[i]) continue;
        uint8_t *p = bytes + l.offset[i];
        if (i <= IMG_SEC_DEFAULTS) {
            swap16(p);
        } else if (i == IMG_SEC_SLOTFLAGS) {
            for (int k = 0; k < 16; k++) swap32(p + 4 * k);
        } else {
            // Kept from before the swap, because the loop still needs the count after its word is
            // converted.
            uint32_t count = loadU32BE(p);
            swap32(p);
            if (i == IMG_SEC_CODES) continue;
            uint8_t *r = p + 4;
            for (uint32_t k = 0; k < count; k++) {
                swapRecord(i, r);
                // The size is taken after swapRecord, since hostRecordSize expects the record in
                // host order.
                r += hostRecordSize(i, r);
            }
        }
    }
    return bytes;
}

// Expects host-order data in a block that realloc may move, and stores the new address in *bytes
// even if the layout check then fails. The extra room is for alignment: ten sections can each move
// up by at most 3 bytes, 30 in all, while the header's ten offset words alone make headerSize at
// least 40.
int RBigEndianImageConverter::CopyRaw(uint8_t **bytes, uint32_t size) {
    dataSize = size;
    headerSize = IMAGE_HEADER_SIZE;
    uint8_t *grown = static_cast<uint8_t *>(std::realloc(*bytes, (size_t)size + headerSize));
    if (!grown) {
        outOfMemory();
        return 0;
    }
    std::memset(grown + size, 0, headerSize);
    *bytes = grown;
    // Also tells rDecodeResource that the block was reallocated, so the old pointer must not be
    // used again.
    buffer = grown;
    dataEnd = grown + size;
    // Section sizes for the fills; the layout was checked in host order.
    Layout l;
    if (!checkLayout(grown, size, Order{false}, &l)) return 0;
    for (int i = 0; i < IMAGE_SECTIONS; i++) sections[i] = Section{nullptr, l.size[i], 0};
    return 1;
}

// Moves sections up so that each starts on a 4-byte address. The offsets in the header are left as
// they were, and shift adds up the moves so far: if one section moves by 2, the next is looked for
// 2 bytes past its stored offset.
void RBigEndianImageConverter::LocateSections(uint8_t *bytes) {
    uint32_t shift = 0;
    for (int i = 0; i < IMAGE_SECTIONS; i++) {
        uint32_t offset = imgU32(bytes + 4 * i);
        if (!offset) {
            sections[i] = Section{nullptr, 0, 0};
            continue;
        }
        uint8_t *p = bytes + offset + shift;
        uintptr_t misalign = reinterpret_cast<uintptr_t>(p) & 3;
        if (misalign) {
            uint32_t move = 4 - (uint32_t)misalign;
            // Moves everything from this section to the end of the data, so later sections keep
            // their distances from it.
            std::memmove(p + move, p, (size_t)(dataEnd - p));
            dataEnd += move;
            shift += move;
            p += move;
        }
        sections[i].pointer = p;
        if (i <= IMG_SEC_DEFAULTS)
            sections[i].count = imgU16(p);
        else if (i == IMG_SEC_SLOTFLAGS)
            sections[i].count = 16;
        else
            sections[i].count = imgU32(p);
    }
}

int RBigEndianImageConverter::FillSection(ImageInfo *info, int section) {
    const Section &s = sections[section];
    // An absent section counts as success and leaves its fields in info zero, as the caller
    // cleared them.
    if (!s.pointer) return 1;
    uint8_t *p = s.pointer;
    switch (section) {
        case IMG_SEC_COLORMAP: {
            // Larger counts are cut to the 256 entries of the store, and the clearing below leaves
            // entries past n at 0.
            uint32_t n = s.count < 256 ? s.count : 256;
            info->colorMapStore.count = (uint16_t)n;
            std::memset(info->colorMapStore.entries, 0, 256);
            std::memcpy(info->colorMapStore.entries, p + 2, n);
            // Points into info itself, as defaultColors and slotFlags do, so a plain copy of an
            // ImageInfo would still refer to the original's stores.
            info->colorMap = &info->colorMapStore;
            return 1;
        }
        case IMG_SEC_DEFAULTS: {
            uint32_t n = s.count < 16 ? s.count : 16;
            std::memset(info->defaultColorStore, 0, 16);
            std::memcpy(info->defaultColorStore, p + 2, n);
            info->defaultColors = info->defaultColorStore;
            return 1;
        }
        case IMG_SEC_SLOTFLAGS:
            for (int k = 0; k < 16; k++) info->slotFlagStore[k] = imgU32(p + 4 * k);
            info->slotFlags = info->slotFlagStore;
            return 1;
        // The result is ignored: a stream that does not unpack leaves a zero table and the image
        // still loads. The 4 skipped bytes are the count word.
        case IMG_SEC_CODES: celDecodeCodeTable(p + 4, s.size - 4, info->codeTable); return 1;
    }
    uint32_t count = s.count;
    uint8_t ***array = nullptr;
    uint32_t *counter = nullptr;
    switch (section) {
        case IMG_SEC_CELS: array = &info->cels, counter = &info->celCount; break;
        case IMG_SEC_CELLISTS: array = &info->celLists, counter = &info->celListCount; break;
        case IMG_SEC_POSES: array = &info->poses, counter = &info->poseCount; break;
        case IMG_SEC_FRAMES: array = &info->frames, counter = &info->frameCount; break;
        case IMG_SEC_CHORES: array = &info->chores, counter = &info->choreCount; break;
        case IMG_SEC_STATES: array = &info->states, counter = &info->stateCount; break;
        default: return 1;
    }
    if (!count) return 1;
    uint8_t **records = static_cast<uint8_t **>(std::calloc(count, sizeof(uint8_t *)));
    if (!records) return 0;
    *array = records;
    if (section == IMG_SEC_CELS) {
        info->celMaps = static_cast<void **>(std::calloc(count, sizeof(void *)));
        info->celSizes = static_cast<uint32_t *>(std::calloc(count, sizeof(uint32_t)));
        // Each array is attached to info as soon as it is made, so the caller's cleanup finds it
        // after this failure.
        if (!info->celMaps || !info->celSizes) return 0;
    }
    uint8_t *r = p + 4;
    for (uint32_t k = 0; k < count; k++) {
        if (section == IMG_SEC_CELS) {
            // A cel's pointer skips the length word, which is kept in celSizes, while r stays on
            // that word for hostRecordSize.
            info->celSizes[k] = imgU32(r);
            records[k] = r + 4;
        } else {
            records[k] = r;
        }
        r += hostRecordSize(section, r);
    }
    *counter = count;
    return 1;
}

// Expects bytes that Swap has already converted and leaves them to the caller. Gives an ImageInfo
// to be released with FreeDecoded, or null when memory is short or the layout check fails.
void *RBigEndianImageConverter::Decode(uint8_t *bytes, uint32_t size) {
    ImageInfo *info = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
    if (!info) return nullptr;
    // The data is the store's copy: the ImageInfo gets a buffer of its own.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!copy) {
        std::free(info);
        return nullptr;
    }
    std::memcpy(copy, bytes, size);
    if (!CopyRaw(&copy, size)) {
        // CopyRaw updates copy as soon as the block is grown, so this frees the right block
        // whether or not realloc went through.
        std::free(copy);
        std::free(info);
        return nullptr;
    }
    info->data = copy;
    info->dataSize = size + headerSize;
    LocateSections(copy);
    // From here info owns the buffer, so FreeDecoded releases it along with the arrays.
    if (!FillTable(info)) {
        FreeDecoded(info);
        return nullptr;
    }
    return info;
}

// A number other than 0, 1 or 2 gets the default handler, so the result is never null.
RTypeHandler *rGetTypeHandler(int32_t type) {
    switch (type) {
        case 0: return &g_plain;
        case 1: return &g_hostImage;
        case 2: return &g_bigImage;
    }
    return &g_default;
}

// Decodes in the caller's own malloc block. On 0 the block belongs to info, possibly at a new
// address; on 1 the caller keeps it, though its contents may already be converted; on 4 it has
// been freed.
int rDecodeResource(ImageInfo *info, uint8_t *bytes, uint32_t size) {
    if (!info || imageTypeOf(bytes, size) != 2) return 1;
    RBigEndianImageConverter *h = &g_bigImage;
    if (!h->Swap(bytes, size)) return 1;
    uint8_t *buffer = bytes;
    h->buffer = nullptr;
    if (!h->CopyRaw(&buffer, size)) {
        // Once the buffer was grown the caller's pointer is stale: it goes.
        if (!h->buffer) return 1;
        std::free(h->buffer);
        return 4;
    }
    std::memset(info, 0, sizeof *info);
    info->data = buffer;
    info->dataSize = size + h->headerSize;
    h->LocateSections(buffer);
    if (!h->FillTable(info)) {
        // The buffer belongs to info now; the arrays made so far go with it.
        freeArrays(info);
        std::free(info->data);
        // Clears the pointers just freed, so the caller's info holds none of them.
        std::memset(info, 0, sizeof *info);
        return 4;
    }
    return 0;
}

// Frees the ImageInfo itself as well as its contents, so info must come from malloc or calloc and
// not be a local or a member.
void rFreeDecoded(ImageInfo *info) { rGetTypeHandler(1)->FreeDecoded(info); }
