// The external image store: loading and checking the index, looking up,
// adding and replacing images, and the buffer a fetched image arrives in.
#include "resources/rstore.h"

#include "os/os.h"
#include "support/bytes.h"
#include "support/crc.h"
#include "support/trace.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// All hooks start out null, and each use tests its own: without them the type is RTYPE_DEFAULT,
// bytes are stored unswapped, and the decoded image is the stored bytes themselves.
RsTypeOps g_typeOps = {};

// Marks a store busy for one operation.
class StoreHold {
public:
    // held_ is taken from Busy() before the flag is set. A nested hold therefore sees busy at 1,
    // gets held() false and leaves the flag alone on exit, so the outer operation stays marked
    // until its own hold ends.
    explicit StoreHold(RStore &store) : store_(store), held_(!store.Busy()) {
        if (held_) store_.busy = 1;
    }
    ~StoreHold() {
        if (held_) store_.busy = 0;
    }
    bool held() const { return held_; }

private:
    RStore &store_;
    bool held_;
};

int typeOf(int handlerType, const uint8_t *bytes, uint32_t size) {
    if (g_typeOps.typeOf) return g_typeOps.typeOf(handlerType, bytes, size);
    return RTYPE_DEFAULT;
}

// Types above RTYPE_RAW have their bytes stored in the data file; the rest are indexed with data
// offset 0.
bool knownType(int type) { return type > RTYPE_RAW; }

uint32_t nowSeconds() { return (uint32_t)std::time(nullptr); }

struct Entry {
    uint32_t crc, time, dataOffset, version, size;
    int32_t type;
};

// raw needs room for 28 bytes: six little-endian words and a zero one. Other methods patch single
// fields by offset, the time at 4 and the version at 12, so the layout must change in step with
// them.
void encodeEntry(const Entry &e, uint8_t *raw) {
    storeU32LE(raw + 0, e.crc);
    storeU32LE(raw + 4, e.time);
    storeU32LE(raw + 8, e.dataOffset);
    storeU32LE(raw + 12, e.version);
    storeU32LE(raw + 16, e.size);
    storeU32LE(raw + 20, (uint32_t)e.type);
    storeU32LE(raw + 24, 0);
}

Entry decodeEntry(const uint8_t *raw) {
    return Entry{loadU32LE(raw),      loadU32LE(raw + 4),  loadU32LE(raw + 8),
                 loadU32LE(raw + 12), loadU32LE(raw + 16), (int32_t)loadU32LE(raw + 20)};
}

} // namespace

RsTypeOps *rsTypeOps(void) { return &g_typeOps; }

// ---------------------------------------------------------------------------
// RBuffer

RBuffer::RBuffer(uint32_t size_, uint32_t expected_)
    : data(nullptr), fill(0), size(size_), expected(expected_), computed(0), flags(0) {
    // A zero size still asks for one byte, so a null result can be read as out of memory.
    data = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!data) {
        outOfMemory();
        size = 0;
        return;
    }
    std::memset(data, 0xCD, size);
    flags = 0x1;
}

RBuffer::~RBuffer() {
    if (flags & 0x1) std::free(data);
}

int RBuffer::Advance(uint32_t n) {
    // Comparing n with the room left avoids an overflow of fill + n. With size 100, fill 90 and n
    // 20, fill stops at 100 and the buffer counts as full.
    fill = n > size - fill ? size : fill + n;
    return fill == size;
}

int RBuffer::CheckCrc() {
    if (!data) return 0;
    computed = storeCrc(data, size);
    // An expected value of 0 means no checksum was given, as with the fetcher's buffers: the
    // computed one is adopted and the check passes.
    if (expected == 0) expected = computed;
    return expected == computed;
}

uint8_t *RBuffer::Take() {
    uint8_t *bytes = data;
    // The caller must free the bytes from here on, as the destructor no longer does. size is left
    // as it was, so a call may pass Take() and size together in either order of evaluation.
    flags &= ~0x1;
    data = nullptr;
    return bytes;
}

// ---------------------------------------------------------------------------
// Opening and closing

RStore::RStore(const char *storeName) : table(nullptr, 256), openResult(RS_OK), busy(1) {
    // busy is 1 from the initialiser list until the end of the constructor, so a lookup made
    // during opening is refused. Either file failing sets openResult, but the other is still
    // opened.
    if (dat.Open(storeName, 1) != RS_OK)
        openResult = RS_FILE_ERROR;
    else {
        char magic[4];
        if (dat.Size() < 4 || dat.Read(magic, 0, 4) != RS_OK || std::memcmp(magic, "FDBP", 4) != 0)
            dat.InitNew();
    }
    if (idx.Open(storeName, 1) != RS_OK) openResult = RS_FILE_ERROR;
    idx.openTime = nowSeconds();
    if (idx.stream) loadIndex();
    busy = 0;
}

// Reads the index into records; any inconsistency (areas outside the file,
// a count that does not match the entry area, a name not terminated in the
// names block) replaces the index with a fresh one rather than reading
// past its end.
void RStore::loadIndex() {
    uint32_t fileSize = idx.Size();
    bool sound = fileSize >= RIDX_HEADER_SIZE && idx.ReadHeader() == RS_OK;
    const RIdxHeader &h = idx.header;
    if (sound) {
        // The sums are 64-bit because two large 32-bit fields from the file could wrap round and
        // pass the range checks below.
        uint64_t entriesEnd = (uint64_t)h.entriesOffset + h.entriesBytes;
        uint64_t namesEnd = (uint64_t)h.namesOffset + h.namesBytes;
        sound = h.entriesOffset >= RIDX_HEADER_SIZE &&
                (uint64_t)h.count * RIDX_ENTRY_SIZE == h.entriesBytes && entriesEnd <= h.namesOffset &&
                namesEnd <= fileSize && h.namesBytes >= h.count;
    }
    if (sound && h.count > 0) {
        idx.work.resize(h.entriesBytes);
        // names stays for the life of the store, since the loaded records point into it; work is
        // scratch and is emptied after decoding.
        names.resize(h.namesBytes);
        sound = idx.Read(idx.work.data(), h.entriesOffset, h.entriesBytes) == RS_OK &&
                idx.Read(names.data(), h.namesOffset, h.namesBytes) == RS_OK;
    }
    loaded.clear();
    size_t at = 0;
    for (uint32_t i = 0; sound && i < h.count; i++) {
        // Names lie in entry order, and the search is bounded by what is left of the block. For
        // "ab", 0, "c", 0 the position goes 0, 3, 5; a third entry would find nothing left and
        // make the index unsound.
        const void *end = std::memchr(names.data() + at, 0, names.size() - at);
        if (!end) {
            sound = false;
            break;
        }
        Entry e = decodeEntry(idx.work.data() + (size_t)i * RIDX_ENTRY_SIZE);
        RStoreRecord r{};
        r.entryOffset = h.entriesOffset + i * RIDX_ENTRY_SIZE;
        r.type = e.type;
        r.version = e.version;
        r.dataOffset = e.dataOffset;
        loaded.push_back(r);
        loaded.back().name = names.data() + at;
        at = (size_t)(static_cast<const char *>(end) - names.data()) + 1;
    }
    idx.work.clear();
    if (!sound) {
        // An empty file is simply new, so it gets its fresh index without a trace line.
        if (fileSize > 0)
            tracePrintf(0x1, "wsres: index %s damaged, starting a fresh one\n", idx.name.c_str());
        loaded.clear();
        names.clear();
        idx.Recreate();
        return;
    }
    // The table receives the addresses of elements of loaded, so this waits until loaded has
    // stopped growing and the index is known to be sound. Later entries go into added instead.
    for (RStoreRecord &r : loaded) table.Insert(&r, r.name);
}

RStore::~RStore() {
    busy = 1;
    uint8_t stamp[4];
    storeU32LE(stamp, nowSeconds());
    auto stampUse = [&](RStoreRecord *r) {
        // Just the time field of a used entry is rewritten, which must happen while the index is
        // still open.
        if (r->flags & RREC_USED) idx.Write(stamp, r->entryOffset + 4, 4);
        freeDecoded(r);
    };
    for (RStoreRecord &r : loaded) stampUse(&r);
    for (RStoreRecord *r : added) stampUse(r);
    if (idx.stream) idx.WriteHeader();
    idx.Close();
    dat.Close();
    for (RStoreRecord *r : added) {
        // Added records own their names and are separate allocations; loaded ones point into the
        // names block and must not be freed here.
        std::free(r->name);
        delete r;
    }
}

// ---------------------------------------------------------------------------
// Decoded images

void RStore::decodeInto(RStoreRecord *record, uint8_t *bytes, uint32_t size) {
    if (g_typeOps.decode)
        record->decoded = g_typeOps.decode(record->type, bytes, size);
    else
        record->decoded = bytes;
}

// The record's type selects how the image is freed, so call this before giving the record a new
// type.
void RStore::freeDecoded(RStoreRecord *record) {
    if (!record->decoded) return;
    if (g_typeOps.freeDecoded)
        g_typeOps.freeDecoded(record->type, record->decoded);
    else
        std::free(record->decoded);
    record->decoded = nullptr;
}

RStoreRecord *RStore::Find(const char *recordName) const {
    return recordName ? static_cast<RStoreRecord *>(table.Find(recordName)) : nullptr;
}

// ---------------------------------------------------------------------------
// Lookup

int RStore::GetEntry(RStoreRecord **out, const char *recordName, uint32_t wanted) {
    StoreHold hold(*this);
    if (!hold.held()) return RS_FILE_ERROR;
    RStoreRecord *r = Find(recordName);
    // The record is handed out even when the answer turns out to be RS_NO_DATA or RS_DAMAGED, but
    // no reference is counted then. Release it just after RS_OK or RS_OLDER. On a busy store *out
    // is not touched.
    if (out) *out = r;
    if (!r) return RS_NO_ENTRY;
    if (!r->decoded) {
        uint8_t raw[RIDX_ENTRY_SIZE];
        // The entry is read again from the index file, and the record's type and version are
        // refreshed from it once the bytes pass their checksum.
        if (idx.Read(raw, r->entryOffset, sizeof raw) != RS_OK) return RS_DAMAGED;
        Entry e = decodeEntry(raw);
        if (e.dataOffset == 0 || e.dataOffset >= RIDX_NO_DATA) return RS_NO_DATA;
        // Stored bytes lie after the magic and inside the data file.
        if (e.dataOffset < 4 || (uint64_t)e.dataOffset + e.size > dat.Size() || e.size == 0)
            return RS_DAMAGED;
        uint8_t *bytes = static_cast<uint8_t *>(std::malloc(e.size));
        if (!bytes) {
            outOfMemory();
            return RS_DAMAGED;
        }
        if (dat.Read(bytes, e.dataOffset, e.size) != RS_OK || storeCrc(bytes, e.size) != e.crc) {
            std::free(bytes);
            tracePrintf(0x1, "wsres: %s failed its checksum\n", r->name);
            return RS_DAMAGED;
        }
        r->type = e.type;
        r->version = e.version;
        decodeInto(r, bytes, e.size);
        if (!r->decoded) return RS_DAMAGED;
    }
    // RS_OLDER counts as a reference too: with version 3 stored and 5 wanted, the caller gets a
    // usable image that it must release.
    r->refs++;
    r->flags |= RREC_USED;
    return r->version < wanted ? RS_OLDER : RS_OK;
}

int RStore::ReleaseEntry(RStoreRecord *record) {
    if (!record || record->refs == 0) return RS_OK;
    // The last release drops the decoded image, and the next GetEntry reads it from the data file
    // again. The test for 0 above keeps an extra release from taking the count below zero.
    if (--record->refs == 0) freeDecoded(record);
    return RS_OK;
}

// ---------------------------------------------------------------------------
// Adding and replacing

// Converts the buffer's bytes to their stored form and appends them to the
// data file.
int RStore::storeBytes(RBuffer *buffer, int type, uint32_t *dataOffset, uint32_t *crc) {
    // The swap works in place, so the checksum is taken after it and matches the bytes as GetEntry
    // will read them.
    if (g_typeOps.swap && g_typeOps.swap(type, buffer->data, buffer->size) != 0) return RS_DAMAGED;
    *crc = storeCrc(buffer->data, buffer->size);
    return dat.Append(buffer->data, buffer->size, dataOffset);
}

int RStore::appendEntry(RBuffer *buffer, uint32_t dataOffset, uint32_t version, int type,
                        const char *entryName, uint32_t *entryOffset) {
    RIdxHeader &h = idx.header;
    uint32_t crc = dataOffset ? storeCrc(buffer->data, buffer->size) : 0;
    uint32_t position = h.entriesOffset + h.entriesBytes;
    // Entries grow towards the names block. With entries ending at 1000 and names starting at 1010
    // the next one does not fit, so the names are moved up by RIDX_NAME_ROOM. Existing entry
    // offsets stay valid because they lie below the gap.
    if ((uint64_t)position + RIDX_ENTRY_SIZE > h.namesOffset) {
        int r = idx.InsertSpace(h.namesOffset, RIDX_NAME_ROOM);
        if (r != RS_OK) return r;
        h.namesOffset += RIDX_NAME_ROOM;
    }
    uint8_t raw[RIDX_ENTRY_SIZE];
    encodeEntry(Entry{crc, idx.openTime, dataOffset, version, buffer->size, type}, raw);
    int r = idx.Write(raw, position, sizeof raw);
    if (r != RS_OK) return r;
    uint32_t nameBytes = (uint32_t)std::strlen(entryName) + 1;
    r = idx.Write(entryName, h.namesOffset + h.namesBytes, nameBytes);
    if (r != RS_OK) return r;
    // The counts change after both writes have succeeded; after a failed write the bytes lie
    // outside the counted areas and the next append writes over them.
    h.entriesBytes += RIDX_ENTRY_SIZE;
    h.namesBytes += nameBytes;
    h.count++;
    *entryOffset = position;
    return idx.WriteHeader();
}

// On RS_OK the record takes over entryName, which the store's destructor frees, so it must come
// from malloc. On any other result it stays the caller's.
int RStore::AddEntry(RBuffer *buffer, char *entryName, int handlerType, uint32_t version) {
    StoreHold hold(*this);
    if (!hold.held() || !idx.stream) return RS_FILE_ERROR;
    if (!buffer || !buffer->Complete() || !entryName) return RS_INCOMPLETE;
    int type = typeOf(handlerType, buffer->data, buffer->size);
    uint32_t dataOffset = 0, crc = 0;
    if (knownType(type)) {
        // The data goes to its file before the index entry is written, so an entry does not point
        // at bytes that failed to be stored.
        int r = storeBytes(buffer, type, &dataOffset, &crc);
        if (r == RS_DAMAGED)
            type = RTYPE_DEFAULT; // not an image after all: index it without data
        else if (r != RS_OK)
            return r;
    }
    if (!knownType(type)) dataOffset = 0;
    uint32_t entryOffset = 0;
    int r = appendEntry(buffer, dataOffset, version, type, entryName, &entryOffset);
    if (r != RS_OK) return r;
    RStoreRecord *record = new RStoreRecord{
        entryOffset, type, entryName, nullptr, version, 0, RREC_ALLOCATED | RREC_USED, dataOffset};
    added.push_back(record);
    // The image is kept decoded with a reference count of 0, so the first lookup needs no file
    // read. It is freed when that lookup's reference is released.
    if (dataOffset) decodeInto(record, buffer->Take(), buffer->size);
    table.Insert(record, record->name);
    return RS_OK;
}

int RStore::UpdateEntry(RBuffer *buffer, const char *entryName, uint32_t version) {
    StoreHold hold(*this);
    if (!hold.held() || !idx.stream) return RS_FILE_ERROR;
    if (!buffer || !buffer->Complete()) return RS_INCOMPLETE;
    RStoreRecord *record = Find(entryName);
    if (!record) return RS_OK;
    // A record without a stored image type is examined as RTYPE_CONVERTER, so an entry first
    // indexed without data can gain an image later.
    int type = typeOf(record->type > RTYPE_RAW ? record->type : RTYPE_CONVERTER, buffer->data, buffer->size);
    uint32_t dataOffset = 0, crc = 0;
    if (knownType(type)) {
        int r = storeBytes(buffer, type, &dataOffset, &crc);
        if (r != RS_OK && r != RS_DAMAGED) return r;
        if (r == RS_DAMAGED) dataOffset = 0;
    }
    if (!dataOffset) {
        // Not an image: the entry keeps its bytes but takes the version, so
        // the same answer is not asked for again and again.
        uint8_t v[4];
        storeU32LE(v, version);
        record->version = version;
        return idx.Write(v, record->entryOffset + 12, 4);
    }
    uint8_t raw[RIDX_ENTRY_SIZE];
    encodeEntry(Entry{crc, idx.openTime, dataOffset, version, buffer->size, type}, raw);
    // The file is updated first: if this write fails, the record and its decoded image remain as
    // they were.
    int r = idx.Write(raw, record->entryOffset, sizeof raw);
    if (r != RS_OK) return r;
    // This must precede the type change below, as the old image is freed by its old type. refs is
    // untouched, so holders keep the record, but a decoded pointer they fetched earlier is no
    // longer valid.
    freeDecoded(record);
    record->type = type;
    record->version = version;
    record->dataOffset = dataOffset;
    record->flags |= RREC_USED;
    decodeInto(record, buffer->Take(), buffer->size);
    return RS_OK;
}
