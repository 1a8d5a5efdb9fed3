// Counted resource handles: lookup, references, data locks, loading (raw
// or cooked), purging; and the struct descriptors handed out over them.
#include "resources/rm.h"

#include "resources/rm_files.h"
#include "resources/rm_internal.h"
#include "resources/rm_pipe.h"
#include "support/assert.h"
#include "support/registry.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint16_t kCounterMax = 0xFFFF;

// Counters stop at their maximum and stay there: a handle counted that
// often is treated as held for good rather than wrapping to 0 and being
// freed under its users.
void countUp(uint16_t &counter) {
    if (counter < kCounterMax) counter++;
}
void countDown(uint16_t &counter) {
    if (counter > 0 && counter < kCounterMax) counter--;
}

// A locked handle holds its data, and a handle without data counts no
// loaded bytes.
#define ASSERT_HANDLE_SOUND(h)                                                                               \
    TESS_ASSERT(((h)->dataLocks == 0 || (h)->data) && ((h)->data || (h)->loadedSize == 0))

void traceHandle(uint32_t bits, const char *what, const rmHandle *handle) {
    if (!traceOn(bits)) return;
    char text[96];
    tracePrintf(bits, "HANDLE: %s %s\n", rm_handle_text(handle, text, sizeof text), what);
}

// The text of a failed locked get or release goes to the error hook; the
// I/O text's placeholder stays empty, as the file layer keeps no text.
void reportCode(int rc) {
    if (rc == RM_IO)
        rmReportError("I/O: %s ", "");
    else
        rmReportError("%s", rm_error_text(rc));
}

bool badArch(int arch) { return arch < 0 || arch > 3; }

// Head fields of a CUTESI block (host order): owning handle id at 4,
// flags at 8.
const size_t kCutesiHandle = 4;
const size_t kCutesiFlags = 8;
const uint32_t kCutesiKeep = 0x1;

uint32_t cutesiWord(const void *cutesi, size_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(cutesi) + at, sizeof v);
    return v;
}
void setCutesiWord(void *cutesi, size_t at, uint32_t v) {
    std::memcpy(static_cast<uint8_t *>(cutesi) + at, &v, sizeof v);
}

} // namespace

char *rm_handle_text(const rmHandle *h, char *out, size_t size) {
    std::snprintf(out, size, "%8.8lx.%8.8lx %2d %2d [%5ld %8.8lx]", (unsigned long)h->id,
                  (unsigned long)h->version, (int)h->handleRefs, (int)h->dataLocks, (long)h->loadedSize,
                  (unsigned long)(uintptr_t)h->data);
    return out;
}

char *rm_key_text(ResourceKey key, char *out, size_t size) {
    std::snprintf(out, size, "%8.8lx.%8.8lx", (unsigned long)key.id, (unsigned long)key.version);
    return out;
}

rmHandle *rm_find_handle(ResourceId id) {
    IdHashTable *table = rmHandleTable();
    return table ? reinterpret_cast<rmHandle *>(htFind(table, id)) : nullptr;
}

int rm_get_handle(ResourceKey key, rmHandle **out) { return rm_get_handle_arch(key, out, RM_ARCH_WINDOWS); }

int rm_get_handle_arch(ResourceKey key, rmHandle **out, int arch) {
    *out = nullptr;
    IdHashTable *table = rmHandleTable();
    if (!table) return RM_BAD_HANDLE;
    if (rmHandle *h = reinterpret_cast<rmHandle *>(htFind(table, key.id))) {
        countUp(h->handleRefs);
        traceHandle(TRACE_HANDLE, "handle reference", h);
        *out = h;
        return RM_OK;
    }
    if (badArch(arch)) return RM_ILLEGAL;
    rmHandle *h = static_cast<rmHandle *>(std::calloc(1, sizeof(rmHandle)));
    if (!h) return RM_NO_MEMORY;
    ResourceKey raw{RM_RAW_ID(key.id), key.version};
    int rc = rm_lookup_record(&raw, &h->location, arch);
    if (rc == RM_OK && h->location.size == 0) rc = RM_MISSING;
    if (rc != RM_OK) {
        std::free(h);
        return rc;
    }
    h->links.key = key.id;
    h->id = key.id;
    h->version = raw.version;
    h->handleRefs = 1;
    if (!regAdd(h, RM_HANDLE_KIND) || !htInsert(table, &h->links)) {
        regRemoveObject(h, RM_HANDLE_KIND);
        std::free(h);
        return RM_NO_MEMORY;
    }
    traceHandle(TRACE_HANDLE, "handle created", h);
    *out = h;
    return RM_OK;
}

int rm_release_handle(rmHandle *handle) {
    if (!handle) return RM_BAD_HANDLE;
    countDown(handle->handleRefs);
    traceHandle(TRACE_HANDLE, "handle dereference", handle);
    return RM_OK;
}

int rm_lock(rmHandle *handle) { return rm_lock_arch(handle, RM_ARCH_WINDOWS); }

int rm_lock_arch(rmHandle *handle, int arch) {
    if (!handle) return RM_BAD_HANDLE;
    if (handle->data) {
        countUp(handle->dataLocks);
        traceHandle(TRACE_HANDLE, "data reference", handle);
        return RM_OK;
    }
    // Checked off the loaded path, which every lock of a loaded handle takes.
    ASSERT_HANDLE_SOUND(handle);
    if (badArch(arch)) return RM_ILLEGAL;
    rmType *type = (handle->id & RM_COOKED_BIT) ? rm_find_type((uint16_t)RM_ID_TYPE(handle->id)) : nullptr;
    if (type && (type->flags & (RM_TYPE_OWN_COOK | RM_TYPE_CUTESI))) {
        if (rm_cook(handle, type) != RM_OK) {
            traceHandle(TRACE_HANDLE, "cooked data reference failed", handle);
            return RM_COOK_FAILED;
        }
        TESS_ASSERT(handle->data);
        countUp(handle->dataLocks);
        traceHandle(TRACE_HANDLE, "cooked data reference created", handle);
        return RM_OK;
    }
    RmFileRef file;
    int rc = rm_open_data_file_seq(file.out(), handle->location.sequence, handle->location.type);
    if (rc != RM_OK) {
        traceHandle(TRACE_HANDLE, "data reference failed", handle);
        return rc;
    }
    uint32_t size = handle->location.size;
    void *data = std::malloc(size ? size : 1);
    if (!data) return RM_NO_MEMORY;
    rc = rm_file_read(file.get(), handle->location.offset, size, data);
    file.release();
    if (rc != RM_OK) {
        std::free(data);
        traceHandle(TRACE_HANDLE, "data reference failed", handle);
        return rc;
    }
    handle->data = data;
    handle->loadedSize = size;
    countUp(handle->dataLocks);
    traceHandle(TRACE_HANDLE, "data reference created", handle);
    return RM_OK;
}

int rm_unlock(rmHandle *handle) {
    if (!handle) return RM_BAD_HANDLE;
    countDown(handle->dataLocks);
    traceHandle(TRACE_HANDLE, "data dereference", handle);
    return RM_OK;
}

void rmFreeHandleData(rmHandle *handle) {
    if (!handle->data) return;
    void *data = handle->data;
    uint32_t size = handle->loadedSize;
    // Cleared first: a free procedure that looks handles up must not see
    // this data as still loaded.
    handle->data = nullptr;
    handle->loadedSize = 0;
    rmType *type = (handle->id & RM_COOKED_BIT) ? rm_find_type((uint16_t)RM_ID_TYPE(handle->id)) : nullptr;
    if (type && type->free) {
        type->free(data, type, size);
    } else if (type && (type->flags & RM_TYPE_CUTESI)) {
        RmCookProcs *procs = rm_cook_procs();
        void *cutesi = rm_get_cutesi(0x000A0000u + type->type);
        if (cutesi && procs->structFree) {
            procs->structFree(cutesi, data, size);
        } else {
            tracePrintf(TRACE_UNEXPECTED, "Invalid CUTESI for resource id %#8.8lx\n",
                        (unsigned long)type->type);
            std::free(data);
        }
        if (cutesi) rm_release_cutesi(cutesi);
    } else {
        std::free(data);
    }
}

int rm_purge(rmHandle *handle, int force) {
    if (!handle) return RM_BAD_HANDLE;
    ASSERT_HANDLE_SOUND(handle);
    if (!force && handle->dataLocks > 0) {
        traceHandle(TRACE_HANDLE | TRACE_STARTUP, "purge attempted while locked", handle);
        return RM_LOCKED;
    }
    traceHandle(TRACE_HANDLE, "purged", handle);
    rmFreeHandleData(handle);
    TESS_ASSERT(!handle->data && handle->loadedSize == 0);
    if (force || handle->handleRefs == 0) {
        regRemoveObject(handle, RM_HANDLE_KIND);
        IdHashTable *table = rmHandleTable();
        if (table) htDelete(table, handle->id);
    }
    return RM_OK;
}

namespace {

int collectIds(IdHashElement *element, void *context) {
    static_cast<std::vector<ResourceId> *>(context)->push_back(element->key);
    return 0;
}

bool isDescriptorType(ResourceId id) {
    uint32_t t = RM_ID_TYPE(id);
    return t == RM_TYPE_STRUCT_DEF || t == RM_TYPE_MESSAGE_LAYOUT;
}

} // namespace

void rm_purge_all(int force) {
    IdHashTable *table = rmHandleTable();
    if (!table) return;
    std::vector<ResourceId> ids;
    htWalk(table, collectIds, &ids);
    // Cooked data goes first, since it may refer to other resources; of it
    // the struct descriptors go last, because freeing other cooked data
    // uses them. Raw data follows.
    for (int pass = 0; pass < 3; pass++) {
        for (ResourceId id : ids) {
            bool cooked = (id & RM_COOKED_BIT) != 0;
            bool wanted = pass == 0   ? (cooked && !isDescriptorType(id))
                          : pass == 1 ? (cooked && isDescriptorType(id))
                                      : !cooked;
            if (!wanted) continue;
            // Looked up again: purging one handle may have dropped another.
            if (rmHandle *h = rm_find_handle(id)) rm_purge(h, force);
        }
    }
}

rmHandle *rm_get_locked(ResourceKey key) {
    rmHandle *h;
    int rc = rm_get_handle(key, &h);
    if (rc == RM_OK && (rc = rm_lock(h)) != RM_OK) rm_release_handle(h);
    if (rc != RM_OK) {
        reportCode(rc);
        return nullptr;
    }
    return h;
}

int rm_unlock_release(rmHandle *handle) {
    if (!handle) return RM_OK;
    int rc = rm_unlock(handle);
    if (rc == RM_OK) rc = rm_release_handle(handle);
    if (rc != RM_OK) reportCode(rc);
    return rc;
}

// ---------------------------------------------------------------------------
// Struct descriptors

void *rm_get_cutesi(ResourceId rawId) {
    ResourceId id = rawId | RM_COOKED_BIT;
    bool existed = rm_find_handle(id) != nullptr;
    rmHandle *h;
    if (rm_get_handle(ResourceKey{id, RM_ANY_VERSION}, &h) != RM_OK) return nullptr;
    if (rm_lock(h) != RM_OK || !h->data) {
        if (h->data) rm_unlock(h);
        rm_release_handle(h);
        return nullptr;
    }
    // Descriptors hold one reference on their handle for as long as it
    // lives; giving one out again takes no further reference, so the count
    // cannot run up with every message packed.
    if (existed && h->handleRefs > 1) rm_release_handle(h);
    setCutesiWord(h->data, kCutesiHandle, regIdOf(h, RM_HANDLE_KIND));
    return h->data;
}

void rm_release_cutesi(void *cutesi) {
    if (!cutesi) return;
    if (cutesiWord(cutesi, kCutesiFlags) & kCutesiKeep) return;
    uint32_t handleId = cutesiWord(cutesi, kCutesiHandle);
    if (handleId == 0) {
        rm_free_cutesi_block(cutesi, nullptr, 0);
        return;
    }
    rmHandle *h = static_cast<rmHandle *>(regLookup(handleId, RM_HANDLE_KIND));
    if (h && h->data == cutesi) rm_unlock(h);
}

void rm_keep_cutesi(void *cutesi) {
    if (cutesi) setCutesiWord(cutesi, kCutesiFlags, cutesiWord(cutesi, kCutesiFlags) | kCutesiKeep);
}

void rm_unkeep_cutesi(void *cutesi) {
    if (cutesi) setCutesiWord(cutesi, kCutesiFlags, cutesiWord(cutesi, kCutesiFlags) & ~kCutesiKeep);
}
