// The store files: index files (256 entries mapping a resource number to
// a data file slot), data files (64 slots, then the framed records) and
// the status file of each architecture (database version and dirty flag).
// Every field is read and written big-endian through bounded cursors.
#include "resources/rm_files.h"

#include "support/bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Valid values are 0 to 3, the indexes of the two four-entry tables below. The functions here that
// build a name from an architecture make this test first.
bool badArch(int arch) { return arch < 0 || arch > 3; }

// Releases the file and deletes it: the way out of a failed creation.
int dropFile(RmFileRef &file, const char *name, int rc) {
    // The file is let go before its name is deleted, so it is no longer held open by then. The
    // caller's rc is passed through, so the outcome of the delete never hides the first error.
    file.release();
    rm_file_delete(name, RM_DIR_MAG);
    return rc;
}

// The magic is compared before the version, so a file of another kind gives RM_BAD_MAGIC even when
// its version field differs too.
int checkHeader(const StoreFileHeader &h, uint16_t magic) {
    if (h.magic != magic) return RM_BAD_MAGIC;
    if (h.version != RM_STORE_VERSION) return RM_BAD_FORMAT;
    return RM_OK;
}

// Creates a new index or data file: the header flagged as being created,
// then its table of empty entries, then the header again without the flag,
// so that a file cut short by a crash is recognised and removed at the next
// start. A failure on the way deletes the file.
int createStoreFile(RmFile *file, StoreFileHeader *header, const char *name, uint16_t magic, int arch,
                    const std::vector<uint8_t> &table) {
    uint32_t size;
    // Only a clear answer that the file is missing lets creation go on. Any other result, an error
    // of the size query included, ends here before a file is opened, so dropFile can only ever
    // delete a file made by this call.
    if (rm_file_size(&size, name, RM_DIR_MAG) != RM_FILE_MISSING) return RM_FILE_EXISTS;
    RmFileRef f;
    int rc = rm_file_open(f.out(), name, 1, RM_DIR_MAG);
    if (rc != RM_OK) return rc;
    // The count starts at 0. In a data file it is the number of slots handed out and also the
    // index of the next one.
    StoreFileHeader h{magic, RM_STORE_VERSION, (uint16_t)(rm_arch_bits(arch) | RM_FLAG_CREATING), 0};
    if ((rc = rm_write_header(f.get(), &h)) != RM_OK) return dropFile(f, name, rc);
    uint32_t start;
    if ((rc = rm_file_extend(&start, f.get(), (uint32_t)table.size())) != RM_OK) return dropFile(f, name, rc);
    if ((rc = rm_file_write(f.get(), RM_HEADER_SIZE, (uint32_t)table.size(), table.data())) != RM_OK)
        return dropFile(f, name, rc);
    // Clearing the flag has to be the last write: once it is gone, openStoreFile takes the table
    // as complete. The caller's header and file are set only after this write succeeded.
    h.flags = rm_arch_bits(arch);
    if ((rc = rm_write_header(f.get(), &h)) != RM_OK) return dropFile(f, name, rc);
    *header = h;
    *file = f.take();
    return RM_OK;
}

// Opens an existing index or data file for reading. A file of the wrong size
// (an index file must be exactly expectSize, a data file at least that) or
// one still flagged as being created is deleted and reads as missing.
int openStoreFile(RmFile *file, const char *name, uint16_t magic, uint32_t expectSize, bool exact) {
    uint32_t size;
    int rc = rm_file_size(&size, name, RM_DIR_MAG);
    if (rc != RM_OK) return rc;
    // An index file never grows, since its entries are rewritten in place, so its size must match
    // exactly. A data file grows behind its slot table with each new record area, so only the
    // lower bound can be tested.
    if (exact ? size != expectSize : size < expectSize) {
        rm_file_delete(name, RM_DIR_MAG);
        return RM_FILE_MISSING;
    }
    RmFileRef f;
    if ((rc = rm_file_open(f.out(), name, 0, RM_DIR_MAG)) != RM_OK) return rc;
    StoreFileHeader h;
    // A wrong magic or version is returned as an error and the file stays on disk, unlike the
    // damaged sizes above and the unfinished creation below.
    if ((rc = rm_read_header(f.get(), &h)) != RM_OK || (rc = checkHeader(h, magic)) != RM_OK) return rc;
    // Reporting the deleted file as missing lets callers such as rm_alloc_data_slot simply create
    // it again.
    if (h.flags & RM_FLAG_CREATING) return dropFile(f, name, RM_FILE_MISSING);
    *file = f.take();
    return RM_OK;
}

} // namespace

// A bad architecture gives 0. Printed through %c, that would end the file name at its first
// character, which is why callers check the architecture before they build a name.
char rm_arch_letter(int arch) {
    static const char letters[4] = {'c', 'm', 'w', 'x'};
    return badArch(arch) ? 0 : letters[arch];
}

uint16_t rm_arch_bits(int arch) {
    // Entry 0 is the union of the other three: 0x2 | 0x1 | 0x4 = 0x7.
    static const uint16_t bits[4] = {0x7, 0x2, 0x1, 0x4};
    return badArch(arch) ? 0 : bits[arch];
}

// Architecture 2, type 0x05 and high part 0x12 give "widx0512.idx": 12 characters and the
// terminator, which fit the 16-byte buffers used here. The low part of the id is not in the name;
// it selects the entry inside the file.
void rm_index_file_name(char *out, size_t size, ResourceId id, int arch) {
    std::snprintf(out, size, "%cidx%2.2x%2.2x.idx", rm_arch_letter(arch), (unsigned)RM_ID_TYPE(id),
                  (unsigned)RM_ID_HIGH(id));
}

// The name carries no architecture, so index files of different architectures can point into the
// same data file. Type 0x05 with sequence 3 gives "cd050003.dat".
void rm_data_file_name(char *out, size_t size, uint32_t type, uint16_t sequence) {
    std::snprintf(out, size, "cd%2.2x%4.4x.dat", (unsigned)(type & 0xFF), (unsigned)sequence);
}

void rm_status_file_name(char *out, size_t size, int arch) {
    std::snprintf(out, size, "%c_status.dat", rm_arch_letter(arch));
}

// Only decodes the four fields; judging the magic, version and flags is left to the caller.
int rm_read_header(RmFile file, StoreFileHeader *header) {
    uint8_t b[RM_HEADER_SIZE];
    int rc = rm_file_read(file, 0, sizeof b, b);
    if (rc != RM_OK) return rc;
    ByteReader r(b, sizeof b);
    r.u16be(header->magic);
    r.u16be(header->version);
    r.u16be(header->flags);
    r.u16be(header->count);
    return RM_OK;
}

int rm_write_header(RmFile file, const StoreFileHeader *header) {
    uint8_t b[RM_HEADER_SIZE];
    ByteWriter w(b, sizeof b);
    w.u16be(header->magic);
    w.u16be(header->version);
    w.u16be(header->flags);
    w.u16be(header->count);
    return rm_file_write(file, 0, sizeof b, b);
}

// ---------------------------------------------------------------------------
// Index files

int rm_create_index_file(RmFile *file, ResourceId id, int arch) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    char name[16];
    rm_index_file_name(name, sizeof name, id, arch);
    std::vector<uint8_t> entries(RM_INDEX_ENTRIES * RM_INDEX_ENTRY_SIZE);
    ByteWriter w(entries.data(), entries.size());
    // Empty entries are written out because zeros would not mean empty: sequence 0 names a real
    // data file, the first one tried when slots are allocated.
    for (int i = 0; i < RM_INDEX_ENTRIES; i++) {
        w.u16be(RM_INDEX_EMPTY_SEQ);
        w.u16be(RM_INDEX_EMPTY_SLOT);
        w.u32be(0);
    }
    StoreFileHeader h;
    // The header comes back for data files, whose callers need the count; an index file has no use
    // for it.
    return createStoreFile(file, &h, name, RM_MAGIC_INDEX, arch, entries);
}

int rm_open_index_file(RmFile *file, ResourceId id, int arch) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    char name[16];
    rm_index_file_name(name, sizeof name, id, arch);
    return openStoreFile(file, name, RM_MAGIC_INDEX, RM_INDEX_FILE_SIZE, true);
}

// The low part of the id is the entry number, so the file position follows from the id without a
// search. The entry is filled in even when the result is RM_MISSING.
int rm_read_index_entry(IndexEntry *entry, RmFile file, ResourceId id) {
    uint8_t b[RM_INDEX_ENTRY_SIZE];
    int rc = rm_file_read(file, RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * RM_ID_LOW(id), sizeof b, b);
    if (rc != RM_OK) return rc;
    ByteReader r(b, sizeof b);
    r.u16be(entry->sequence);
    r.u16be(entry->slot);
    r.u32be(entry->version);
    return entry->sequence == RM_INDEX_EMPTY_SEQ ? RM_MISSING : RM_OK;
}

// Overwrites the entry in place and leaves the file size alone, which the exact size test in
// openStoreFile depends on.
int rm_write_index_entry(RmFile file, const IndexEntry *entry, ResourceId id) {
    uint8_t b[RM_INDEX_ENTRY_SIZE];
    ByteWriter w(b, sizeof b);
    w.u16be(entry->sequence);
    w.u16be(entry->slot);
    w.u32be(entry->version);
    return rm_file_write(file, RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * RM_ID_LOW(id), sizeof b, b);
}

// ---------------------------------------------------------------------------
// Data files

int rm_create_data_file(RmFile *file, StoreFileHeader *header, const char *name, int arch) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    std::vector<uint8_t> slots(RM_DATA_SLOTS * RM_SLOT_SIZE);
    ByteWriter w(slots.data(), slots.size());
    // The offset field is what marks a slot as free for rm_read_slot; the id alone is not enough.
    for (int i = 0; i < RM_DATA_SLOTS; i++) {
        w.u32be(RM_SLOT_FREE);
        w.u32be(0);
        w.u32be(RM_SLOT_FREE);
        w.u32be(0);
    }
    return createStoreFile(file, header, name, RM_MAGIC_DATA, arch, slots);
}

// The architecture is only checked for range, as the data file name does not depend on it. Opening
// can delete a file that is too short or half made.
int rm_open_data_file(RmFile *file, ResourceId id, uint16_t sequence, int arch) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    char name[16];
    rm_data_file_name(name, sizeof name, RM_ID_TYPE(id), sequence);
    return openStoreFile(file, name, RM_MAGIC_DATA, RM_DATA_TABLE_END, false);
}

// Opens by the sequence and type of a RecordLocation. The header is not checked and nothing is
// deleted here, so the location should come from a lookup, which has already opened the file
// through the checking path.
int rm_open_data_file_seq(RmFile *file, uint16_t sequence, uint32_t type) {
    *file = -1;
    char name[16];
    rm_data_file_name(name, sizeof name, type, sequence);
    uint32_t size;
    int rc = rm_file_size(&size, name, RM_DIR_MAG);
    if (rc != RM_OK) return rc;
    return rm_file_open(file, name, 0, RM_DIR_MAG);
}

int rm_read_slot_raw(DataSlot *slot, RmFile file, uint16_t index) {
    // Keeps the computed position inside the slot table; a larger index would reach into the
    // records behind it.
    if (index >= RM_DATA_SLOTS) return RM_ILLEGAL;
    uint8_t b[RM_SLOT_SIZE];
    int rc = rm_file_read(file, RM_HEADER_SIZE + RM_SLOT_SIZE * index, sizeof b, b);
    if (rc != RM_OK) return rc;
    ByteReader r(b, sizeof b);
    r.u32be(slot->id);
    r.u32be(slot->version);
    r.u32be(slot->offset);
    r.u32be(slot->size);
    return RM_OK;
}

int rm_read_slot(DataSlot *slot, RmFile file, ResourceId id, uint16_t index) {
    int rc = rm_read_slot_raw(slot, file, index);
    // A slot number out of range comes from the index entry, so it is turned into RM_BAD_INDEX,
    // the same answer as for a slot that belongs to another id. For a first chunk, updateChunk
    // reacts to that code by dropping the entry and allocating a new slot.
    if (rc != RM_OK) return rc == RM_ILLEGAL ? RM_BAD_INDEX : rc;
    // Only the low 24 bits of the ids are compared, because the stored id may carry
    // RM_SLOT_INCOMPLETE. A slot still being written is therefore returned as found, and the
    // caller has to test the flag.
    if (slot->offset == RM_SLOT_FREE || (slot->id & 0x00FFFFFFu) != (id & 0x00FFFFFFu)) return RM_BAD_INDEX;
    return RM_OK;
}

int rm_write_slot(RmFile file, const DataSlot *slot, uint16_t index) {
    if (index >= RM_DATA_SLOTS) return RM_ILLEGAL;
    uint8_t b[RM_SLOT_SIZE];
    ByteWriter w(b, sizeof b);
    w.u32be(slot->id);
    w.u32be(slot->version);
    w.u32be(slot->offset);
    w.u32be(slot->size);
    return rm_file_write(file, RM_HEADER_SIZE + RM_SLOT_SIZE * index, sizeof b, b);
}

int rm_alloc_data_slot(RecordLocation *location, uint16_t *slotIndex, RmFile *file, const DataSlot *slot,
                       int arch, uint16_t first) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    uint32_t type = RM_ID_TYPE(slot->id);
    // Looks for the first data file of the type with a slot left, starting at the caller's hint.
    // The counter is 32 bits wide, so it cannot wrap around before it reaches the limit.
    for (uint32_t seq = first; seq < RM_MAX_SEQUENCE; seq++) {
        char name[16];
        rm_data_file_name(name, sizeof name, type, (uint16_t)seq);
        RmFileRef f;
        StoreFileHeader h;
        // Files are opened and created as RM_ARCH_COMMON whatever architecture was asked for,
        // since they are shared.
        int rc = rm_open_data_file(f.out(), slot->id, (uint16_t)seq, RM_ARCH_COMMON);
        if (rc == RM_OK) {
            if ((rc = rm_read_header(f.get(), &h)) != RM_OK) return rc;
            if (h.count >= RM_DATA_SLOTS) continue;
        } else if (rc == RM_FILE_MISSING) {
            // Missing, or found half made or too short and deleted.
            if ((rc = rm_create_data_file(f.out(), &h, name, RM_ARCH_COMMON)) != RM_OK) return rc;
        } else {
            return rc;
        }
        uint16_t index = h.count;
        // The slot is written before the count that covers it. With a count of 5, slot 5 is filled
        // and then the count becomes 6; if the work stops in between, the count is still 5 and the
        // next allocation takes slot 5 again.
        if ((rc = rm_write_slot(f.get(), slot, index)) != RM_OK) return rc;
        h.count++;
        if ((rc = rm_write_header(f.get(), &h)) != RM_OK) return rc;
        // Only the sequence and type are filled in. There is no record area yet, so offset and
        // size stay as the caller left them.
        location->sequence = (uint16_t)seq;
        location->type = (uint16_t)type;
        *slotIndex = index;
        *file = f.take();
        return RM_OK;
    }
    // Reached when each sequence from first up to the limit has a full file.
    return RM_DISK_FULL;
}

// A record lies in the file as a 2-byte start marker, the data and a 2-byte end marker, 4 bytes
// more than its size. For a first piece, offset is the place of the start marker; for a later
// piece it is where the data itself continues. A record written in one piece has both first and
// last set.
int rm_write_framed(RmFile file, uint32_t offset, uint32_t size, const void *data, int first, int last) {
    uint8_t marker[2];
    int rc;
    if (first) {
        storeU16BE(marker, RM_RECORD_START);
        if ((rc = rm_file_write(file, offset, 2, marker)) != RM_OK) return rc;
        // Moves past the marker for the end marker's position too: 10 bytes at offset 2000 put the
        // data at 2002 and the end marker at 2012.
        offset += 2;
    }
    if ((rc = rm_file_write(file, offset, size, data)) != RM_OK) return rc;
    if (last) {
        storeU16BE(marker, RM_RECORD_END);
        if ((rc = rm_file_write(file, offset + size, 2, marker)) != RM_OK) return rc;
    }
    return RM_OK;
}

// ---------------------------------------------------------------------------
// Status file

int rm_status_create(RmFile *file, int arch) {
    *file = -1;
    if (badArch(arch)) return RM_ILLEGAL;
    char name[16];
    rm_status_file_name(name, sizeof name, arch);
    uint32_t size;
    if (rm_file_size(&size, name, RM_DIR_MAG) != RM_FILE_MISSING) return RM_FILE_EXISTS;
    RmFileRef f;
    int rc = rm_file_open(f.out(), name, 1, RM_DIR_MAG);
    if (rc != RM_OK) return rc;
    StoreFileHeader h{RM_MAGIC_STATUS, RM_STORE_VERSION, rm_arch_bits(arch), 0};
    uint32_t start;
    uint8_t zero[4] = {0, 0, 0, 0};
    // The chain stops at the first step that fails, and rc keeps that step's code for dropFile.
    // The stored version starts as 0.
    if ((rc = rm_write_header(f.get(), &h)) != RM_OK || (rc = rm_file_extend(&start, f.get(), 4)) != RM_OK ||
        (rc = rm_file_write(f.get(), RM_HEADER_SIZE, 4, zero)) != RM_OK)
        return dropFile(f, name, rc);
    *file = f.take();
    return RM_OK;
}

namespace {

// Opens the status file, making it when it is missing; a file of the wrong
// size (left by a crash while it was made) is deleted and made again.
int openStatus(RmFile *file, bool *created, int arch) {
    *created = false;
    char name[16];
    rm_status_file_name(name, sizeof name, arch);
    uint32_t size;
    int rc = rm_file_size(&size, name, RM_DIR_MAG);
    if (rc == RM_OK && size != RM_STATUS_FILE_SIZE) {
        rm_file_delete(name, RM_DIR_MAG);
        rc = RM_FILE_MISSING;
    }
    if (rc == RM_FILE_MISSING) {
        // The caller learns through created that the version in the file is only the initial 0 and
        // not one recorded by an update.
        if ((rc = rm_status_create(file, arch)) != RM_OK) return rc;
        *created = true;
        return RM_OK;
    }
    if (rc != RM_OK) return rc;
    return rm_file_open(file, name, 0, RM_DIR_MAG);
}

} // namespace

// RM_STATUS_DIRTY is an answer rather than a failed read: the version is valid then as well. With
// other errors it stays 0.
int rm_status_read(uint32_t *version, int arch) {
    *version = 0;
    if (badArch(arch)) return RM_ILLEGAL;
    RmFileRef f;
    bool created;
    int rc = openStatus(f.out(), &created, arch);
    if (rc != RM_OK) return rc;
    StoreFileHeader h;
    uint8_t b[4];
    if ((rc = rm_read_header(f.get(), &h)) == RM_OK && (rc = checkHeader(h, RM_MAGIC_STATUS)) == RM_OK &&
        (rc = rm_file_read(f.get(), RM_HEADER_SIZE, 4, b)) == RM_OK) {
        *version = loadU32BE(b);
        // A status file that had to be made just now says nothing about the state of the store, so
        // it counts as dirty.
        if (created || (h.flags & RM_FLAG_DIRTY)) rc = RM_STATUS_DIRTY;
    }
    return rc;
}

namespace {

// Shared by the two functions below. A null version leaves the stored one as it is and changes
// only the flag.
int statusUpdate(int arch, bool dirty, const uint32_t *version) {
    if (badArch(arch)) return RM_ILLEGAL;
    RmFileRef f;
    bool created;
    int rc = openStatus(f.out(), &created, arch);
    if (rc != RM_OK) return rc;
    StoreFileHeader h;
    if ((rc = rm_read_header(f.get(), &h)) == RM_OK && (rc = checkHeader(h, RM_MAGIC_STATUS)) == RM_OK) {
        // The version goes first and the flag is touched only when that write succeeded, so a
        // failed version write leaves a dirty file dirty.
        if (version) {
            uint8_t b[4];
            storeU32BE(b, *version);
            rc = rm_file_write(f.get(), RM_HEADER_SIZE, 4, b);
        }
        if (rc == RM_OK) {
            // Only the dirty bit changes; the architecture bits in the same field are kept.
            h.flags = dirty ? (uint16_t)(h.flags | RM_FLAG_DIRTY) : (uint16_t)(h.flags & ~RM_FLAG_DIRTY);
            rc = rm_write_header(f.get(), &h);
        }
    }
    return rc;
}

} // namespace

// Comes before the first chunk of an update changes anything in the store; rm_status_write takes
// the mark away after the last one.
int rm_status_mark_dirty(int arch) { return statusUpdate(arch, true, nullptr); }

int rm_status_write(int arch, uint32_t version) { return statusUpdate(arch, false, &version); }

// ---------------------------------------------------------------------------
// Lookup

int rm_lookup_record(ResourceKey *key, RecordLocation *location, int arch) {
    if (badArch(arch)) return RM_ILLEGAL;
    // Index files are kept by raw id, so a cooked id finds the record of its raw resource.
    ResourceId id = RM_RAW_ID(key->id);
    RmFileRef index;
    int rc = rm_open_index_file(index.out(), id, arch);
    if (rc == RM_FILE_MISSING) return RM_MISSING;
    if (rc != RM_OK) return rc;
    IndexEntry entry;
    rc = rm_read_index_entry(&entry, index.get(), id);
    index.release();
    if (rc != RM_OK) return rc; // RM_MISSING for an empty entry
    // With version 5 stored, a request for 7 gives RM_TOO_OLD and one for 3 gives RM_TOO_NEW,
    // while RM_ANY_VERSION is accepted and key->version becomes 5. As this test runs before the
    // wildcard is recognised, RM_ANY_VERSION must not be greater than a stored version.
    if (entry.version < key->version) return RM_TOO_OLD;
    if (key->version == RM_ANY_VERSION)
        key->version = entry.version;
    else if (key->version < entry.version)
        return RM_TOO_NEW;
    RmFileRef data;
    rc = rm_open_data_file(data.out(), id, entry.sequence, arch);
    // An entry whose data file is gone reads like a resource that was never stored.
    if (rc == RM_FILE_MISSING) return RM_MISSING;
    if (rc != RM_OK) return rc;
    DataSlot slot;
    // The result is held until the file has been released and is tested after that.
    rc = rm_read_slot(&slot, data.get(), id, entry.slot);
    // Starting at 0 makes the bounds check below fail if no size is obtained. That check subtracts
    // from the file size instead of adding to the slot's values, so large damaged numbers cannot
    // wrap: in a file of 2000 bytes, a record at 1900 may hold at most 96.
    uint32_t fileSize = 0;
    char name[16];
    rm_data_file_name(name, sizeof name, RM_ID_TYPE(id), entry.sequence);
    rm_file_size(&fileSize, name, RM_DIR_MAG);
    data.release();
    if (rc != RM_OK) return rc;
    // A record still being written is not there yet.
    if (slot.id & RM_SLOT_INCOMPLETE) return RM_MISSING;
    // The record, framed by its two markers, must lie behind the slot table
    // and inside the file.
    if (slot.offset < RM_DATA_TABLE_END || slot.offset > fileSize || fileSize - slot.offset < 4 ||
        slot.size > fileSize - slot.offset - 4)
        return RM_BAD_INDEX;
    location->sequence = entry.sequence;
    location->type = (uint16_t)RM_ID_TYPE(id);
    // Steps over the start marker, so the location covers the data alone: a slot offset of 1900
    // becomes 1902, and the size counts neither marker.
    location->offset = slot.offset + 2;
    location->size = slot.size;
    return RM_OK;
}

// Answers from the index alone, without opening the data file. The entry takes the new version
// with the first chunk of an update, so the version found may belong to a record still being
// written.
int rm_stored_version(ResourceKey *key) {
    RmFileRef index;
    int rc = rm_open_index_file(index.out(), key->id, RM_ARCH_WINDOWS);
    if (rc != RM_OK) return rc;
    IndexEntry entry;
    rc = rm_read_index_entry(&entry, index.get(), key->id);
    if (rc != RM_OK) return rc; // RM_MISSING for an empty entry
    key->version = entry.version;
    return RM_OK;
}

int rm_read_record(ResourceId id, uint32_t size, void *buffer) {
    ResourceKey key{id, RM_ANY_VERSION};
    RecordLocation loc;
    int rc = rm_lookup_record(&key, &loc, RM_ARCH_WINDOWS);
    if (rc != RM_OK) return rc;
    // The size must match the stored one exactly, as the whole record is read into the caller's
    // buffer; otherwise the buffer is left untouched.
    if (loc.size != size) return RM_BAD_HANDLE;
    RmFileRef data;
    // The lookup has closed its files again, so the data file is opened anew from the sequence and
    // type it returned.
    if ((rc = rm_open_data_file_seq(data.out(), loc.sequence, loc.type)) != RM_OK) return rc;
    return rm_file_read(data.get(), loc.offset, size, buffer);
}
