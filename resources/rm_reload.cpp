// Dropping the loaded data of a resource that was updated, and the
// registry of procedures that want to hear when a resource changed.
#include "resources/rm.h"

#include "resources/rm_files.h"
#include "resources/rm_internal.h"
#include "support/queue.h"
#include "support/trace.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// One registration: links, the raw id (the queue's key word), the procedure.
struct UpdateCallbackEntry {
    QueueElement links;
    uintptr_t id;
    RmUpdateCallback callback;
};

Queue *g_callbacks = nullptr;

ResourceId rawOf(ResourceId id) { return id & 0x00FFFFFFu; }

UpdateCallbackEntry *findEntry(ResourceId id, RmUpdateCallback callback) {
    if (!g_callbacks) return nullptr;
    for (QueueElement *e = g_callbacks->head; e; e = e->next) {
        UpdateCallbackEntry *entry = reinterpret_cast<UpdateCallbackEntry *>(e);
        if (entry->id == id && entry->callback == callback) return entry;
    }
    return nullptr;
}

// Frees the data of one handle of the resource and points it at the
// record now stored, so that its next lock reads the new version rather
// than the old record area (which the update may have overwritten or
// left behind). A locked handle keeps its data: its users still read it.
int reloadHandle(rmHandle *h, const char *format) {
    if (!h) return RM_OK;
    if (traceOn(TRACE_REGION)) {
        char text[96];
        tracePrintf(TRACE_REGION, format, (unsigned long)h->id, rm_handle_text(h, text, sizeof text));
    }
    if (h->dataLocks > 0) return RM_LOCKED;
    rmFreeHandleData(h);
    ResourceKey key{rawOf(h->id), RM_ANY_VERSION};
    RecordLocation location;
    int rc = rm_lookup_record(&key, &location, RM_ARCH_WINDOWS);
    if (rc == RM_OK && location.size == 0) rc = RM_MISSING;
    if (rc != RM_OK) return rc;
    h->location = location;
    h->version = key.version;
    return RM_OK;
}

} // namespace

int rm_reload_resource(ResourceId id) {
    ResourceId raw = rawOf(id);
    int rcRaw = reloadHandle(rm_find_handle(raw), "Reloading Resource: %08lx %s\n");
    int rcCooked = reloadHandle(rm_find_handle(raw | RM_COOKED_BIT), "Reloading COOKED Resource: %08lx %s\n");
    rm_run_update_callbacks(raw);
    return rcRaw != RM_OK ? rcRaw : rcCooked;
}

int rm_add_update_callback(ResourceId id, RmUpdateCallback callback) {
    if (!callback) return RM_ILLEGAL;
    id = rawOf(id);
    if (findEntry(id, callback)) return RM_OK;
    if (!g_callbacks && !(g_callbacks = qCreate())) return RM_NO_MEMORY;
    UpdateCallbackEntry *entry = static_cast<UpdateCallbackEntry *>(std::calloc(1, sizeof *entry));
    if (!entry) return RM_NO_MEMORY;
    entry->id = id;
    entry->callback = callback;
    if (!qAppend(g_callbacks, &entry->links)) {
        std::free(entry);
        return RM_NO_MEMORY;
    }
    return RM_OK;
}

int rm_remove_update_callback(ResourceId id, RmUpdateCallback callback) {
    UpdateCallbackEntry *entry = findEntry(rawOf(id), callback);
    if (!entry) return RM_BAD_HANDLE;
    qRemove(g_callbacks, &entry->links);
    std::free(entry);
    return RM_OK;
}

int rm_run_update_callbacks(ResourceId id) {
    id = rawOf(id);
    // The procedures to run are taken first and each is checked again just
    // before its call: a procedure may add or remove registrations,
    // including its own.
    std::vector<RmUpdateCallback> due;
    if (g_callbacks)
        for (QueueElement *e = g_callbacks->head; e; e = e->next) {
            UpdateCallbackEntry *entry = reinterpret_cast<UpdateCallbackEntry *>(e);
            if (entry->id == id) due.push_back(entry->callback);
        }
    int ran = 0;
    for (RmUpdateCallback callback : due) {
        if (!findEntry(id, callback)) continue;
        callback(id);
        ran++;
    }
    return ran;
}

void rmClearUpdateCallbacks(void) {
    if (!g_callbacks) return;
    while (QueueElement *e = qDequeue(g_callbacks)) std::free(e);
    qDestroy(g_callbacks);
    g_callbacks = nullptr;
}
