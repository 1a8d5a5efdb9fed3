// Start-up consistency check: decides the database version reported at
// login and repairs the store after an interrupted update. A clean status
// file is trusted; a dirty or missing one makes the check scan every data
// file.
#include "resources/rm.h"

#include "resources/rm_files.h"
#include "os/os.h"
#include "support/bytes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct CheckState {
    int arch;
    uint32_t maxVersion;    // M: highest complete version seen
    uint32_t lowIncomplete; // L: lowest version of an incomplete record
    uint32_t repairs;       // R
    char message[160];
};

void setMessage(CheckState &st, const char *format, ...) TESS_PRINTF_FORMAT(2, 3);
void setMessage(CheckState &st, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(st.message, sizeof st.message, format, args);
    va_end(args);
}

void noteIncomplete(CheckState &st, uint32_t version) {
    if (version < st.lowIncomplete) st.lowIncomplete = version;
    st.repairs++;
}

// A complete slot below the file's count must be named by its index entry.
int checkIndexed(CheckState &st, const DataSlot &slot, uint16_t seq, uint16_t s) {
    ResourceId id = slot.id & 0x00FFFFFFu;
    RmFileRef index;
    int rc = rm_open_index_file(index.out(), id, st.arch);
    if (rc != RM_OK) {
        setMessage(st, "rm_check: id %#8.8lx index open failed - retval %d", (unsigned long)id, rc);
        return rc;
    }
    IndexEntry entry;
    rc = rm_read_index_entry(&entry, index.get(), id);
    index.release();
    if (rc != RM_OK) {
        setMessage(st, "rm_check: id %#8.8lx index read failed - retval %d", (unsigned long)id, rc);
        return RM_CORRUPT;
    }
    if (entry.sequence != seq || entry.slot != s || entry.version != slot.version) {
        setMessage(st, "rm_check: index file for id %#8.8lx is corrupt", (unsigned long)id);
        return RM_CORRUPT;
    }
    if (slot.version > st.maxVersion) st.maxVersion = slot.version;
    return RM_OK;
}

// Turns an incomplete record into a placeholder (version 1, size 0) and
// points its index entry at it; the server sends the resource again.
int makePlaceholder(CheckState &st, const char *name, RmFile file, DataSlot slot, uint16_t seq, uint16_t s) {
    noteIncomplete(st, slot.version);
    slot.id &= ~RM_SLOT_INCOMPLETE;
    slot.version = RM_PLACEHOLDER_VERSION;
    slot.size = 0;
    int rc = rm_write_slot(file, &slot, s);
    if (rc != RM_OK) {
        setMessage(st, "rm_check: file %s datarec read failed - retval %d", name, rc);
        return rc;
    }
    ResourceId id = slot.id & 0x00FFFFFFu;
    RmFileRef index;
    rc = rm_open_index_file(index.out(), id, st.arch);
    if (rc == RM_FILE_MISSING) return RM_OK; // stays a placeholder without an entry
    if (rc != RM_OK) {
        setMessage(st, "rm_check: id %#8.8lx index open failed - retval %d", (unsigned long)id, rc);
        return rc;
    }
    IndexEntry entry{seq, s, RM_PLACEHOLDER_VERSION};
    rc = rm_write_index_entry(index.get(), &entry, id);
    index.release();
    if (rc != RM_OK) {
        setMessage(st, "rm_check: id %#8.8lx index read failed - retval %d", (unsigned long)id, rc);
        return RM_CORRUPT;
    }
    return RM_OK;
}

// Checks one data file. 0 to go on with the next sequence, -1 to go on with
// the next type, or an error code that ends the check.
int checkDataFile(CheckState &st, uint32_t t, uint16_t q) {
    char name[16];
    rm_data_file_name(name, sizeof name, t, q);
    uint32_t fileSize;
    int rc = rm_file_size(&fileSize, name, RM_DIR_MAG);
    if (rc == RM_FILE_MISSING) return -1;
    if (rc != RM_OK) {
        setMessage(st, "rm_check: file %s open failed - retval %d", name, rc);
        return rc;
    }
    if (fileSize < RM_DATA_TABLE_END) {
        rm_file_delete(name, RM_DIR_MAG);
        return 0;
    }
    RmFileRef held;
    if ((rc = rm_open_data_file_seq(held.out(), q, t)) != RM_OK) {
        setMessage(st, "rm_check: file %s open failed - retval %d", name, rc);
        return rc;
    }
    RmFile file = held.get();
    StoreFileHeader h;
    if (rm_read_header(file, &h) != RM_OK) {
        setMessage(st, "rm_check: file %s header read failed - retval %d", name, 0);
        return RM_IO;
    }
    if (h.magic != RM_MAGIC_DATA) {
        setMessage(st, "rm_check: file %s - bad magic", name);
        return RM_BAD_MAGIC;
    }
    if (h.version != RM_STORE_VERSION) {
        setMessage(st, "rm_check: file %s - bad version %d, expected %d", name, (int)h.version,
                   RM_STORE_VERSION);
        return RM_BAD_FORMAT;
    }
    if (h.flags & RM_FLAG_CREATING) {
        // Left half made by a crash. Files of a type are made in sequence
        // order, so none follows it; the other types are still checked.
        held.release();
        rm_file_delete(name, RM_DIR_MAG);
        return -1;
    }
    uint8_t table[RM_DATA_SLOTS * RM_SLOT_SIZE];
    if ((rc = rm_file_read(file, RM_HEADER_SIZE, sizeof table, table)) != RM_OK) {
        setMessage(st, "rm_check: file %s datarec read failed - retval %d", name, rc);
        return rc;
    }
    ByteReader r(table, sizeof table);
    for (uint16_t s = 0; s < RM_DATA_SLOTS && rc == RM_OK; s++) {
        DataSlot slot;
        r.u32be(slot.id);
        r.u32be(slot.version);
        r.u32be(slot.offset);
        r.u32be(slot.size);
        bool corrupt = false;
        if (s >= h.count) {
            if (slot.id == RM_SLOT_FREE) {
                corrupt = slot.version != 0 || slot.offset != RM_SLOT_FREE || slot.size != 0;
            } else if (slot.id & RM_SLOT_INCOMPLETE) {
                noteIncomplete(st, slot.version);
                DataSlot free{RM_SLOT_FREE, 0, RM_SLOT_FREE, 0};
                if ((rc = rm_write_slot(file, &free, s)) != RM_OK)
                    setMessage(st, "rm_check: file %s datarec read failed - retval %d", name, rc);
            } else {
                corrupt = true;
            }
        } else if (slot.id == RM_SLOT_FREE || RM_ID_TYPE(slot.id) != t || slot.version == 0) {
            corrupt = true;
        } else if (slot.id & RM_SLOT_INCOMPLETE) {
            rc = makePlaceholder(st, name, file, slot, q, s);
        } else if (slot.version != RM_PLACEHOLDER_VERSION) {
            // A complete record lies, framed, behind the slot table and
            // inside the file; an empty resource is a record of no bytes.
            corrupt = slot.offset == RM_SLOT_FREE || slot.offset < RM_DATA_TABLE_END ||
                      slot.offset > fileSize || fileSize - slot.offset < 4 ||
                      slot.size > fileSize - slot.offset - 4;
            if (!corrupt) rc = checkIndexed(st, slot, q, s);
        }
        if (corrupt) {
            setMessage(st, "rm_check: file %s datarec %4.4hx is corrupt", name, (unsigned short)s);
            rc = RM_CORRUPT;
        }
    }
    return rc;
}

} // namespace

int rm_check(uint32_t *version, char **message, int arch) {
    CheckState st{};
    st.arch = arch;
    st.lowIncomplete = 0xFFFFFFFFu;
    setMessage(st, "rm_check: resources clean");
    int code = rm_status_read(&st.maxVersion, arch);
    if (code == RM_STATUS_DIRTY) {
        code = RM_OK;
        for (uint32_t t = 0; t < 255 && code == RM_OK; t++) {
            for (uint32_t q = 0; q < RM_MAX_SEQUENCE; q++) {
                int rc = checkDataFile(st, t, (uint16_t)q);
                if (rc == -1) break;
                if (rc != RM_OK) {
                    code = rc;
                    break;
                }
            }
        }
    } else if (code != RM_OK) {
        setMessage(st, "rm_check: check of status file failed - retval %d", code);
    }
    *message = static_cast<char *>(std::malloc(std::strlen(st.message) + 1));
    if (*message) std::strcpy(*message, st.message);
    uint32_t result = st.maxVersion;
    // One below the highest complete version, so the server sends again
    // what was lost; never below 0.
    if (st.repairs > 0 && st.lowIncomplete <= st.maxVersion && st.maxVersion > 0) result = st.maxVersion - 1;
    *version = result;
    if (st.repairs > 0 || code == RM_OK) {
        int rc = rm_status_write(arch, result);
        if (code == RM_OK && rc != RM_OK) {
            code = rc;
            setMessage(st, "rm_check: check of status file failed - retval %d", rc);
            if (*message) std::free(*message);
            *message = static_cast<char *>(std::malloc(std::strlen(st.message) + 1));
            if (*message) std::strcpy(*message, st.message);
        }
    }
    return code;
}
