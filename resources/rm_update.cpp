// Resource update: the world server sends each resource in one chunk or in
// a first chunk, middle chunks and a last chunk. While a resource is being
// written its data slot is marked incomplete and the status file is dirty,
// so that an interruption is repaired by the next start-up check.
#include "resources/rm.h"

#include "os/os.h"
#include "resources/rm_files.h"
#include "resources/rm_internal.h"
#include "support/bytes.h"
#include "support/trace.h"

#include <cstdio>
#include <cstring>

namespace {

// The resource whose chunks are arriving: the server sends the chunks of
// one resource in order and nothing else in between, so one record is
// enough to hold later chunks to the size the first one announced.
struct InFlight {
    bool active;
    ResourceId id;
    uint32_t version;
    uint32_t fullSize;
    int arch;
};

InFlight g_inFlight = {};
// Per type, the lowest data file sequence that may still have a free
// slot: full files never get room again, so a search need not revisit them.
uint16_t g_firstRoom[256];

enum ChunkKind { CHUNK_SINGLE, CHUNK_FIRST, CHUNK_MIDDLE, CHUNK_LAST, CHUNK_INVALID };

ChunkKind classify(uint32_t dataSize, uint32_t fullSize) {
    if (fullSize == 0xFFFFFFFFu) return dataSize > 0 ? CHUNK_MIDDLE : CHUNK_INVALID;
    // An empty resource is a single chunk of no bytes.
    if (dataSize == fullSize) return CHUNK_SINGLE;
    if (fullSize == 0) return CHUNK_LAST; // dataSize > 0 here
    if (dataSize < fullSize) return CHUNK_FIRST;
    return CHUNK_INVALID;
}

bool areaFits(uint32_t offset, uint32_t bytes, uint32_t fileSize) {
    return offset >= RM_DATA_TABLE_END && offset <= fileSize && bytes <= fileSize - offset;
}

uint32_t dataFileSize(uint32_t type, uint16_t seq) {
    char name[16];
    uint32_t size = 0;
    rm_data_file_name(name, sizeof name, type, seq);
    rm_file_size(&size, name, RM_DIR_MAG);
    return size;
}

// Writes one chunk into the record of the slot (as read, or as just
// allocated) and keeps the index entry pointing at it.
int rm_write_record(RmFile index, IndexEntry *entry, RmFile dataFile, uint16_t seq, uint16_t slotIndex,
                    DataSlot *slot, ResourceId id, uint32_t version, const void *data, uint32_t dataSize,
                    uint32_t fullSize, int first, int last) {
    int rc;
    uint32_t type = RM_ID_TYPE(id);
    if (first) {
        uint32_t oldSize = slot->size;
        slot->id = id | RM_SLOT_INCOMPLETE;
        slot->version = version;
        slot->size = 0;
        if ((rc = rm_write_slot(dataFile, slot, slotIndex)) != RM_OK) return rc;
        entry->sequence = seq;
        entry->slot = slotIndex;
        entry->version = version;
        if ((rc = rm_write_index_entry(index, entry, id)) != RM_OK) return rc;
        // A new version that fits the old area is written over it; a larger
        // one (or one whose old area is not sound) gets a new area at the end.
        if (oldSize < fullSize || !areaFits(slot->offset, oldSize + 4, dataFileSize(type, seq))) {
            uint32_t start;
            if (fullSize > 0xFFFFFFFBu) return RM_ILLEGAL;
            if ((rc = rm_file_extend(&start, dataFile, fullSize + 4)) != RM_OK) return rc;
            slot->offset = start;
        }
        rc = rm_write_framed(dataFile, slot->offset, dataSize, data, 1, last);
    } else {
        uint64_t end = (uint64_t)slot->offset + 2 + slot->size + dataSize + (last ? 2 : 0);
        if (slot->offset == RM_SLOT_FREE || end > dataFileSize(type, seq)) return RM_ILLEGAL;
        rc = rm_write_framed(dataFile, slot->offset + 2 + slot->size, dataSize, data, 0, last);
    }
    if (rc != RM_OK) return rc;
    slot->size += dataSize;
    if (last) slot->id &= ~RM_SLOT_INCOMPLETE;
    return rm_write_slot(dataFile, slot, slotIndex);
}

int updateChunk(ResourceId id, uint32_t version, const void *data, uint32_t dataSize, uint32_t fullSize,
                int arch, ChunkKind kind) {
    bool first = kind == CHUNK_SINGLE || kind == CHUNK_FIRST;
    bool last = kind == CHUNK_SINGLE || kind == CHUNK_LAST;
    int rc;
    if (!first) {
        // Later chunks continue the record the first chunk began and stay
        // within the size it announced; the last one completes it exactly.
        if (!g_inFlight.active || g_inFlight.id != id || g_inFlight.version != version ||
            g_inFlight.arch != arch)
            return RM_ILLEGAL;
    } else if ((rc = rm_status_mark_dirty(arch)) != RM_OK) {
        return rc;
    }
    RmFileRef index, dataFile;
    IndexEntry entry{RM_INDEX_EMPTY_SEQ, RM_INDEX_EMPTY_SLOT, 0};
    DataSlot slot{};
    bool newPlace = false;
    rc = rm_open_index_file(index.out(), id, arch);
    if (rc == RM_FILE_MISSING) {
        if (!first) return RM_ILLEGAL;
        if ((rc = rm_create_index_file(index.out(), id, arch)) != RM_OK) return rc;
        newPlace = true;
    } else if (rc != RM_OK) {
        return rc;
    }
    if (!newPlace) {
        rc = rm_read_index_entry(&entry, index.get(), id);
        if (rc == RM_MISSING) {
            if (!first) return RM_ILLEGAL;
            newPlace = true;
        } else if (rc != RM_OK) {
            return rc;
        }
    }
    if (!newPlace && first && version < entry.version) {
        index.release();
        rm_status_write(arch, entry.version);
        return RM_TOO_NEW;
    }
    if (!newPlace) {
        rc = rm_open_data_file(dataFile.out(), id, entry.sequence, arch);
        if (rc == RM_OK) rc = rm_read_slot(&slot, dataFile.get(), id, entry.slot);
        if (first && (rc == RM_FILE_MISSING || rc == RM_BAD_INDEX)) {
            // The entry points at nothing of this id: forget it.
            entry = IndexEntry{RM_INDEX_EMPTY_SEQ, RM_INDEX_EMPTY_SLOT, 0};
            dataFile.release();
            if ((rc = rm_write_index_entry(index.get(), &entry, id)) != RM_OK) return rc;
            newPlace = true;
        } else if (rc != RM_OK) {
            return rc == RM_FILE_MISSING || rc == RM_BAD_INDEX ? RM_ILLEGAL : rc;
        } else {
            bool incomplete = (slot.id & RM_SLOT_INCOMPLETE) != 0;
            if (first && incomplete) rc = RM_STATUS_DIRTY;
            if (!first && !incomplete) rc = RM_ILLEGAL;
            if (!first && rc == RM_OK) {
                uint64_t total = (uint64_t)slot.size + dataSize;
                if (last ? total != g_inFlight.fullSize : total >= g_inFlight.fullSize) rc = RM_ILLEGAL;
            }
            if (rc == RM_OK)
                rc = rm_write_record(index.get(), &entry, dataFile.get(), entry.sequence, entry.slot, &slot,
                                     id, version, data, dataSize, fullSize, first, last);
        }
    }
    if (newPlace) {
        DataSlot fresh{id | RM_SLOT_INCOMPLETE, version, RM_SLOT_FREE, 0};
        RecordLocation loc{};
        uint16_t slotIndex = 0;
        uint32_t type = RM_ID_TYPE(id);
        rc = rm_alloc_data_slot(&loc, &slotIndex, dataFile.out(), &fresh, arch, g_firstRoom[type]);
        if (rc == RM_OK) {
            g_firstRoom[type] = loc.sequence;
            slot = fresh;
            rc = rm_write_record(index.get(), &entry, dataFile.get(), loc.sequence, slotIndex, &slot, id,
                                 version, data, dataSize, fullSize, first, last);
        }
    }
    dataFile.release();
    index.release();
    if (rc == RM_OK && last) rc = rm_status_write(arch, version);
    if (rc == RM_OK && kind == CHUNK_FIRST) g_inFlight = InFlight{true, id, version, fullSize, arch};
    return rc;
}

// Handles of the resource whose data is not loaded yet would read the
// record where it lay before, which the new version may have overwritten
// in place or left behind: they are pointed at the new record. Loaded
// handles keep their data until purged.
void refreshUnloadedHandles(ResourceId id) {
    for (ResourceId form : {id, id | RM_COOKED_BIT}) {
        rmHandle *h = rm_find_handle(form);
        if (!h || h->data) continue;
        ResourceKey key{id, RM_ANY_VERSION};
        RecordLocation loc;
        if (rm_lookup_record(&key, &loc, RM_ARCH_WINDOWS) == RM_OK && loc.size > 0) {
            h->location = loc;
            h->version = key.version;
        }
    }
}

} // namespace

void rmResetAllocHints(void) {
    std::memset(g_firstRoom, 0, sizeof g_firstRoom);
    g_inFlight = InFlight{};
}

int rm_update_arch(ResourceId id, uint32_t version, const void *data, uint32_t dataSize, uint32_t fullSize,
                   int arch) {
    if (arch < 0 || arch > 3) return RM_ILLEGAL;
    ChunkKind kind = classify(dataSize, fullSize);
    // Only raw ids of real versions are stored; a version of 0 would read
    // as a corrupt record at the next start.
    if (kind == CHUNK_INVALID || (id & 0xFF000000u) || version == 0 || (dataSize && !data)) {
        g_inFlight.active = false;
        return RM_ILLEGAL;
    }
    int rc = updateChunk(id, version, data, dataSize, fullSize, arch, kind);
    if (rc != RM_OK || kind == CHUNK_LAST || kind == CHUNK_SINGLE) g_inFlight.active = false;
    if (rc == RM_OK && (kind == CHUNK_LAST || kind == CHUNK_SINGLE) && arch == RM_ARCH_WINDOWS)
        refreshUnloadedHandles(id);
    return rc;
}

int rm_update(ResourceId id, uint32_t version, const void *data, uint32_t dataSize, uint32_t fullSize) {
    return rm_update_arch(id, version, data, dataSize, fullSize, RM_ARCH_WINDOWS);
}

int rm_res_update_notice(const uint8_t *payload, size_t length) {
    ByteReader r(payload, length);
    uint32_t id = 0, version = 0, fullSize = 0, dataSize = 0;
    r.u32be(id);
    r.u32be(version);
    r.u32be(fullSize);
    r.u32be(dataSize);
    int rc;
    if (!r.ok()) {
        rc = RM_ILLEGAL;
    } else {
        tracePrintf(
            TRACE_RESUPDATE, "\nResUpdateNotice: id %#8.8lx, ver %#8.8lx, fullSize %ld, dataSize %ld\n",
            (unsigned long)id, (unsigned long)version, (long)(int32_t)fullSize, (long)(int32_t)dataSize);
        // The chunk must be exactly the bytes the message carries.
        rc = dataSize == r.remaining() ? rm_update(id, version, r.cursor(), dataSize, fullSize) : RM_ILLEGAL;
    }
    if (rc != RM_OK && rc != RM_NO_MEMORY) {
        char text[96];
        std::snprintf(text, sizeof text, "Error updating resource %#8.8lx - error code %d\n",
                      (unsigned long)id, rc);
        afFatalExit(text, 0);
    }
    return rc;
}
