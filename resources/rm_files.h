// The store's file layers: the open-file cache (at most 10 files open,
// each read through one 4096-byte page) and the store files built on it
// (index files, data files of 64 slots, one status file per
// architecture). Every integer in the store files is big-endian.
#pragma once

#include "resources/rm.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Open-file cache

#define RM_CACHE_SLOTS 10
#define RM_CACHE_PAGE 4096
// Longest bare file name the cache keeps (without the terminator).
#define RM_CACHE_NAME_MAX 13

// Directory flag of the cache calls: the "cd:" root, otherwise "mag:".
#define RM_DIR_MAG 0
#define RM_DIR_CD 1

// A slot of the cache: the index of an open file (0 to 9).
typedef int RmFile;

// Marks the slots free and allocates their pages (once; again after
// rm_file_cache_free). RM_OK, or RM_NO_MEMORY.
int fileCacheInit(void);
// Closes every file and frees the pages.
void rm_file_cache_free(void);
// The size of a file: of the open file when it is open, else from the
// file system. RM_OK; RM_FILE_MISSING when the file does not exist.
int rm_file_size(uint32_t *size, const char *name, int directory);
// Opens (or shares) a file; with create set a file not yet open is made
// empty. RM_OK and the slot; RM_IO when no slot can be had or the open
// fails.
int rm_file_open(RmFile *slot, const char *name, int create, int directory);
// Counts the slot's users down; the file stays open.
void rm_file_release(RmFile slot);

// One use of a cache slot, given back (rm_file_release) when the holder
// goes out of scope, so that no exit path keeps a file in use. Opening
// functions fill it through out(); take() hands the use on to a caller.
class RmFileRef {
public:
    RmFileRef() = default;
    explicit RmFileRef(RmFile slot) : slot_(slot) {}
    RmFileRef(const RmFileRef &) = delete;
    RmFileRef &operator=(const RmFileRef &) = delete;
    ~RmFileRef() { release(); }
    RmFile get() const { return slot_; }
    bool held() const { return slot_ >= 0; }
    // Gives back what is held and lends the slot variable to an opening
    // function.
    RmFile *out() {
        release();
        return &slot_;
    }
    RmFile take() {
        RmFile slot = slot_;
        slot_ = -1;
        return slot;
    }
    void release() {
        if (slot_ >= 0) rm_file_release(slot_);
        slot_ = -1;
    }

private:
    RmFile slot_ = -1;
};
// Closes every open file and frees every slot.
void rm_file_close_all(void);
// Grows the file by n bytes; *start becomes the old end of the file.
// RM_OK, or RM_IO.
int rm_file_extend(uint32_t *start, RmFile slot, uint32_t n);
// Copies size bytes at offset into buffer. RM_OK; RM_IO on a read or seek
// failure; RM_BAD_HANDLE when the file ends before the bytes asked for.
int rm_file_read(RmFile slot, uint32_t offset, uint32_t size, void *buffer);
// Writes count bytes at offset (the whole count, whatever its size).
// RM_OK, or RM_IO when fewer bytes were written.
int rm_file_write(RmFile slot, uint32_t offset, uint32_t count, const void *data);
// Deletes a file; a cached copy is closed and its slot freed first.
// RM_OK, RM_FILE_MISSING when the file does not exist, RM_IO when it
// cannot be deleted.
int rm_file_delete(const char *name, int directory);
// Users of a slot (tests and diagnostics); 0 for a free slot.
uint16_t rm_file_refs(RmFile slot);
// The slot holding a name, or -1.
RmFile rm_file_find(const char *name);

// ---------------------------------------------------------------------------
// Store files

#define RM_STORE_VERSION 19
#define RM_MAGIC_INDEX 0x694D
#define RM_MAGIC_DATA 0x644D
#define RM_MAGIC_STATUS 0x734D
#define RM_FLAG_CREATING 0x1000
#define RM_FLAG_DIRTY 0x2000

#define RM_HEADER_SIZE 8
#define RM_INDEX_ENTRIES 256
#define RM_INDEX_ENTRY_SIZE 8
#define RM_INDEX_FILE_SIZE (RM_HEADER_SIZE + RM_INDEX_ENTRIES * RM_INDEX_ENTRY_SIZE) // 2056
#define RM_DATA_SLOTS 64
#define RM_SLOT_SIZE 16
#define RM_DATA_TABLE_END (RM_HEADER_SIZE + RM_DATA_SLOTS * RM_SLOT_SIZE) // 1032
#define RM_STATUS_FILE_SIZE 12
#define RM_MAX_SEQUENCE 16382 // sequences 0 to 16381

#define RM_INDEX_EMPTY_SEQ 0x3FFF
#define RM_INDEX_EMPTY_SLOT 0xFFFF
#define RM_SLOT_FREE 0xFFFFFFFFu
#define RM_SLOT_INCOMPLETE 0x10000000u
#define RM_RECORD_START 0x734D
#define RM_RECORD_END 0x654D

struct StoreFileHeader {
    uint16_t magic;
    uint16_t version;
    uint16_t flags;
    uint16_t count;
};

struct IndexEntry {
    uint16_t sequence; // 0x3FFF: empty
    uint16_t slot;     // 0xFFFF when empty
    uint32_t version;  // 0 when empty
};

struct DataSlot {
    uint32_t id; // 0xFFFFFFFF free; bit 28 incomplete
    uint32_t version;
    uint32_t offset; // of the start marker; 0xFFFFFFFF when free
    uint32_t size;   // data bytes written so far
};

// The architecture's letter ('c', 'm', 'w', 'x') and bits; 0 for others.
char rm_arch_letter(int arch);
uint16_t rm_arch_bits(int arch);
// File names (out of at least 16 bytes).
void rm_index_file_name(char *out, size_t size, ResourceId id, int arch);
void rm_data_file_name(char *out, size_t size, uint32_t type, uint16_t sequence);
void rm_status_file_name(char *out, size_t size, int arch);

int rm_read_header(RmFile file, StoreFileHeader *header);
int rm_write_header(RmFile file, const StoreFileHeader *header);

// Index files. create: RM_FILE_EXISTS when it exists. open:
// RM_FILE_MISSING when missing or not 2056 bytes (deleted) or still flagged
// as being created (deleted); RM_BAD_MAGIC; RM_BAD_FORMAT for another
// format version.
int rm_create_index_file(RmFile *file, ResourceId id, int arch);
int rm_open_index_file(RmFile *file, ResourceId id, int arch);
// RM_OK in use, RM_MISSING empty, or the read error.
int rm_read_index_entry(IndexEntry *entry, RmFile file, ResourceId id);
int rm_write_index_entry(RmFile file, const IndexEntry *entry, ResourceId id);

// Data files. create: RM_FILE_EXISTS when it exists; the new header is
// handed back. open: RM_FILE_MISSING when missing, shorter than 1032 bytes
// or flagged as being created (deleted); RM_BAD_MAGIC; RM_BAD_FORMAT for
// another format version.
int rm_create_data_file(RmFile *file, StoreFileHeader *header, const char *name, int arch);
int rm_open_data_file(RmFile *file, ResourceId id, uint16_t sequence, int arch);
int rm_open_data_file_seq(RmFile *file, uint16_t sequence, uint32_t type);
// Reads the slot; RM_BAD_INDEX when it is free or not of the id (low 24
// bits).
int rm_read_slot(DataSlot *slot, RmFile file, ResourceId id, uint16_t index);
// Reads the slot without checking it.
int rm_read_slot_raw(DataSlot *slot, RmFile file, uint16_t index);
int rm_write_slot(RmFile file, const DataSlot *slot, uint16_t index);
// Finds room for a new record (from sequence first on), writes its slot
// and counts the file's slots up. location gets the sequence and type,
// *slotIndex the slot, *file the open data file (the caller releases it).
int rm_alloc_data_slot(RecordLocation *location, uint16_t *slotIndex, RmFile *file, const DataSlot *slot,
                       int arch, uint16_t first);
// Writes the start marker (first), the data, the end marker (last).
int rm_write_framed(RmFile file, uint32_t offset, uint32_t size, const void *data, int first, int last);

// Status file. read: RM_OK and the version; RM_STATUS_DIRTY when dirty or
// just created; RM_BAD_MAGIC, RM_BAD_FORMAT or a file error.
int rm_status_read(uint32_t *version, int arch);
int rm_status_create(RmFile *file, int arch);
int rm_status_mark_dirty(int arch);
int rm_status_write(int arch, uint32_t version);

// Looks a record up: index entry, version, data file and slot. RM_OK and the
// location with the resolved version in key->version; an error code.
int rm_lookup_record(ResourceKey *key, RecordLocation *location, int arch);
// The version of the id's index entry (Windows store). RM_OK or an error.
int rm_stored_version(ResourceKey *key);
// Reads the Windows record of the id into buffer; RM_BAD_HANDLE when its
// size is not the given one.
int rm_read_record(ResourceId id, uint32_t size, void *buffer);
