// Open-file cache of the resource store: at most ten store files stay open,
// each read through one 4096-byte page, so the many small reads of
// headers, index entries and slots cost few system calls. Files stay open
// after their users release them until they are evicted or all files are
// closed.
#include "resources/rm_files.h"

#include "support/file.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct CacheSlot {
    IoFile *file; // null: the slot is free
    uint16_t refs;
    char name[RM_CACHE_NAME_MAX + 1];
    int directory;
    uint32_t fileSize;  // size of the open file, kept up to date by writes
    uint32_t pageFill;  // valid bytes in the page; 0: no valid page
    uint32_t pageStart; // file offset of the page, a multiple of 4096
    uint8_t *page;
};

CacheSlot g_slots[RM_CACHE_SLOTS];
int g_lastEvicted = RM_CACHE_SLOTS - 1;
bool g_ready = false;

bool validSlot(RmFile slot) { return slot >= 0 && slot < RM_CACHE_SLOTS && g_slots[slot].file != nullptr; }

// Builds the logical name of a bare store file name; false when it is too
// long to be a store file name.
bool logicalName(char *out, size_t size, const char *name, int directory) {
    if (!name || std::strlen(name) > RM_CACHE_NAME_MAX) return false;
    int n = std::snprintf(out, size, "%s%s", directory == RM_DIR_CD ? "cd:" : "mag:", name);
    return n > 0 && (size_t)n < size;
}

void closeSlot(CacheSlot &s) {
    if (s.file) ioClose(&s.file);
    s.file = nullptr;
    s.refs = 0;
    s.name[0] = 0;
    s.pageFill = 0;
    s.pageStart = 0;
    s.fileSize = 0;
}

} // namespace

int fileCacheInit(void) {
    if (g_ready) return RM_OK;
    for (CacheSlot &s : g_slots) {
        s = CacheSlot{};
        s.page = static_cast<uint8_t *>(std::malloc(RM_CACHE_PAGE));
        if (!s.page) {
            rm_file_cache_free();
            return RM_NO_MEMORY;
        }
    }
    g_lastEvicted = RM_CACHE_SLOTS - 1;
    g_ready = true;
    return RM_OK;
}

void rm_file_cache_free(void) {
    for (CacheSlot &s : g_slots) {
        closeSlot(s);
        std::free(s.page);
        s.page = nullptr;
    }
    g_ready = false;
}

RmFile rm_file_find(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < RM_CACHE_SLOTS; i++)
        if (g_slots[i].file && std::strcmp(g_slots[i].name, name) == 0) return i;
    return -1;
}

uint16_t rm_file_refs(RmFile slot) { return validSlot(slot) ? g_slots[slot].refs : 0; }

int rm_file_size(uint32_t *size, const char *name, int directory) {
    *size = 0;
    RmFile open = rm_file_find(name);
    if (open >= 0 && g_slots[open].directory == directory) {
        *size = g_slots[open].fileSize;
        return RM_OK;
    }
    char logical[32];
    if (!logicalName(logical, sizeof logical, name, directory)) return RM_FILE_MISSING;
    int rc = ioFileSize(logical, size);
    if (rc == IO_OK) return RM_OK;
    *size = 0;
    return rc == IO_NOT_FOUND ? RM_FILE_MISSING : RM_IO;
}

int rm_file_open(RmFile *slot, const char *name, int create, int directory) {
    *slot = -1;
    if (!g_ready) return RM_IO;
    int free = -1;
    for (int i = 0; i < RM_CACHE_SLOTS; i++) {
        CacheSlot &s = g_slots[i];
        if (!s.file) {
            if (free < 0) free = i;
            continue;
        }
        if (std::strcmp(s.name, name) == 0 && s.directory == directory) {
            if (s.refs < 0xFFFF) s.refs++;
            *slot = i;
            return RM_OK;
        }
    }
    if (free < 0) {
        for (int k = 1; k <= RM_CACHE_SLOTS; k++) {
            int i = (g_lastEvicted + k) % RM_CACHE_SLOTS;
            if (g_slots[i].refs == 0) {
                closeSlot(g_slots[i]);
                g_lastEvicted = i;
                free = i;
                break;
            }
        }
        if (free < 0) return RM_IO;
    }
    char logical[32];
    if (!logicalName(logical, sizeof logical, name, directory)) return RM_IO;
    uint32_t size = 0;
    IoFile *file = nullptr;
    if (create) {
        if (ioOpen(logical, IO_MODE_CREATE, &file) != IO_OK) return RM_IO;
    } else {
        // Opening for update would make a missing file; a store file that
        // is not there must stay missing.
        if (ioFileSize(logical, &size) != IO_OK) return RM_IO;
        if (ioOpen(logical, IO_MODE_UPDATE, &file) != IO_OK) return RM_IO;
    }
    CacheSlot &s = g_slots[free];
    s.file = file;
    s.refs = 1;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.directory = directory;
    s.fileSize = size;
    s.pageFill = 0;
    s.pageStart = 0;
    *slot = free;
    return RM_OK;
}

void rm_file_release(RmFile slot) {
    if (validSlot(slot) && g_slots[slot].refs > 0 && g_slots[slot].refs < 0xFFFF) g_slots[slot].refs--;
}

void rm_file_close_all(void) {
    for (CacheSlot &s : g_slots) closeSlot(s);
}

int rm_file_extend(uint32_t *start, RmFile slot, uint32_t n) {
    *start = 0;
    if (!validSlot(slot)) return RM_IO;
    CacheSlot &s = g_slots[slot];
    s.pageFill = 0;
    uint32_t end = s.fileSize;
    if (n > 0) {
        if (n > 0x7FFFFFFFu - end) return RM_IO;
        uint8_t zero = 0;
        if (ioWrite(s.file, (int32_t)(end + n - 1), 1, &zero) != IO_OK) return RM_IO;
        s.fileSize = end + n;
    }
    *start = end;
    return RM_OK;
}

int rm_file_read(RmFile slot, uint32_t offset, uint32_t size, void *buffer) {
    if (!validSlot(slot)) return RM_IO;
    CacheSlot &s = g_slots[slot];
    if (traceOn(TRACE_REGION))
        tracePrintf(TRACE_REGION, "rm_file_read: (logical) %s at %8.8lX for %lu\n", s.name,
                    (unsigned long)offset, (unsigned long)size);
    if (size == 0) return RM_OK;
    if (offset > 0x7FFFFFFFu || size > 0x7FFFFFFFu - offset) return RM_IO;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t at = offset;
    uint32_t left = size;
    while (left > 0) {
        if (s.pageFill > 0 && at >= s.pageStart && at < s.pageStart + s.pageFill) {
            uint32_t have = s.pageStart + s.pageFill - at;
            uint32_t n = have < left ? have : left;
            std::memcpy(out, s.page + (at - s.pageStart), n);
            out += n;
            at += n;
            left -= n;
            continue;
        }
        uint32_t start = at & ~(uint32_t)(RM_CACHE_PAGE - 1);
        // The valid page already holds the file's end before this offset.
        if (s.pageFill > 0 && s.pageStart == start && s.pageFill < RM_CACHE_PAGE) return RM_BAD_HANDLE;
        if (traceOn(TRACE_STARTUP))
            tracePrintf(TRACE_STARTUP, "rm_file_read: (physical) %s at %8.8lX for %u\n", s.name,
                        (unsigned long)start, (unsigned)RM_CACHE_PAGE);
        uint32_t count = RM_CACHE_PAGE;
        s.pageFill = 0;
        int rc = ioRead(s.file, (int32_t)start, &count, s.page);
        if (rc != IO_OK) return RM_IO;
        if (count == 0) return RM_BAD_HANDLE;
        s.pageStart = start;
        s.pageFill = count;
        if (at >= start + count) return RM_BAD_HANDLE;
    }
    return RM_OK;
}

int rm_file_write(RmFile slot, uint32_t offset, uint32_t count, const void *data) {
    if (!validSlot(slot)) return RM_IO;
    CacheSlot &s = g_slots[slot];
    s.pageFill = 0;
    if (count == 0) return RM_OK;
    if (offset > 0x7FFFFFFFu || count > 0x7FFFFFFFu - offset) return RM_IO;
    if (ioWrite(s.file, (int32_t)offset, count, data) != IO_OK) return RM_IO;
    if (offset + count > s.fileSize) s.fileSize = offset + count;
    return RM_OK;
}

int rm_file_delete(const char *name, int directory) {
    // An open file cannot be deleted on Windows: close and free its slot
    // first, so that a half-made file really goes.
    RmFile open = rm_file_find(name);
    if (open >= 0 && g_slots[open].directory == directory) closeSlot(g_slots[open]);
    char logical[32];
    char path[IO_MAX_PATH];
    if (!logicalName(logical, sizeof logical, name, directory)) return RM_FILE_MISSING;
    if (ioResolvePath(IO_MODE_CREATE, logical, path, sizeof path) != IO_OK) return RM_IO;
    uint32_t size;
    if (ioFileSize(logical, &size) == IO_NOT_FOUND) return RM_FILE_MISSING;
    return std::remove(path) == 0 ? RM_OK : RM_IO;
}
