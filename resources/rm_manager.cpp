// Resource manager set-up and shutdown, the type table, the error texts
// and the table dump.
#include "resources/rm.h"

#include "resources/rm_files.h"
#include "resources/rm_internal.h"
#include "resources/rm_pipe.h"
#include "support/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int32_t kHandleBuckets = 10;
const int32_t kTypeBuckets = 9;

// A non-null g_handles also serves as the "initialised" flag: rm_init returns early when it is
// set, and rm_shutdown returns early when it is not.
IdHashTable *g_handles = nullptr;
IdHashTable *g_types = nullptr;
bool g_shuttingDown = false;
// Neither rm_init nor rm_shutdown touches this, so procedures can be set before rm_init and
// survive a restart. Empty members are allowed, and each user tests the pointer before calling it.
RmCookProcs g_procs = {};

// A null cook is valid: rm_cook then pushes no stage for it, and the type relies on its CUTESI
// flag alone, as the script type does.
rmType builtIn(uint32_t type, uint16_t flags, RmStageGet cook, RmFreeProc free) {
    rmType t{};
    t.type = type;
    t.flags = flags;
    t.cook = cook;
    t.size = rm_stage_size;
    t.cleanup = rm_stage_free;
    t.free = free;
    return t;
}

// The cook and free procedures of types 1 and 2 belong to the class table
// and the renderer; these call whatever they have filled in.
int classCookStage(int stage, ResourcePipeline *pipe, void **data, uint32_t *size) {
    // Without a procedure, the output of the stage below passes through unchanged. Type 1 carries
    // both flags, so its stages are 0 raw record, 1 unpacked structure, 2 this one, and the result
    // is the structure from stage 1.
    if (g_procs.classCook) return g_procs.classCook(stage, pipe, data, size);
    return rmPipeGet(stage - 1, pipe, data, size);
}
// The fallback has to match the one in classCookStage: what passed through there is a structure
// unpacked by descriptor, so it must be freed by descriptor too.
void classFreeProc(void *data, rmType *type, uint32_t size) {
    if (g_procs.classFree)
        g_procs.classFree(data, type, size);
    else
        rm_free_cooked(data, type, size);
}
int imageCookStage(int stage, ResourcePipeline *pipe, void **data, uint32_t *size) {
    // This type has no CUTESI flag, so the stage below is the raw read and the fallback result is
    // the record's bytes in one malloc block. That is why imageFreeProc can fall back to plain
    // free.
    if (g_procs.lumetCookImage) return g_procs.lumetCookImage(stage, pipe, data, size);
    return rmPipeGet(stage - 1, pipe, data, size);
}
void imageFreeProc(void *data, rmType *type, uint32_t size) {
    if (g_procs.lumetFreeImage)
        g_procs.lumetFreeImage(data, type, size);
    else
        std::free(data);
}

} // namespace

IdHashTable *rmHandleTable(void) { return g_handles; }
IdHashTable *rmTypeTable(void) { return g_types; }

// The table is copied, so the caller's struct need not outlive the call; null empties every
// procedure.
void rm_set_cook_procs(const RmCookProcs *procs) { g_procs = procs ? *procs : RmCookProcs{}; }

RmCookProcs *rm_cook_procs(void) { return &g_procs; }

int rm_init(void) {
    if (g_handles) return RM_OK;
    g_shuttingDown = false;
    g_handles = htCreate(kHandleBuckets);
    g_types = htCreate(kTypeBuckets);
    // The file cache is set up only once both tables exist. Clearing the pointers on failure lets
    // a later rm_init start afresh instead of returning RM_OK early.
    if (!g_handles || !g_types || fileCacheInit() != RM_OK) {
        htDestroy(g_handles);
        htDestroy(g_types);
        g_handles = g_types = nullptr;
        return RM_NO_MEMORY;
    }
    rmResetAllocHints();
    const rmType types[] = {
        builtIn(RM_TYPE_STRUCT_DEF, RM_TYPE_OWN_COOK, rm_cook_struct_def, rm_free_cutesi_block),
        builtIn(RM_TYPE_CLASS, RM_TYPE_OWN_COOK | RM_TYPE_CUTESI, classCookStage, classFreeProc),
        builtIn(RM_TYPE_SCRIPT, RM_TYPE_CUTESI, nullptr, rm_free_cooked),
        builtIn(RM_TYPE_IMAGE, RM_TYPE_OWN_COOK, imageCookStage, imageFreeProc),
        builtIn(RM_TYPE_MESSAGE_LAYOUT, RM_TYPE_OWN_COOK, rm_cook_struct_def, rm_free_cutesi_block),
    };
    // Each entry is copied to the heap, so the local array may go away afterwards.
    for (const rmType &t : types) rm_register_type(&t);
    traceSetDumpProc(4, rm_dump);
    return RM_OK;
}

int rm_is_shutting_down(void) { return g_shuttingDown ? 1 : 0; }

int rm_shutdown(void) {
    if (!g_handles) return RM_OK;
    // Set before the purging starts, so free procedures run from there already see
    // rm_is_shutting_down return 1. It stays set until the next successful start of rm_init's
    // work.
    g_shuttingDown = true;
    // Freeing cooked data can look up (and so make) descriptor handles
    // again; a few rounds empty the table.
    for (int round = 0; round < 4; round++) {
        rm_purge_all(1);
        bool empty = true;
        for (int32_t i = 0; i < g_handles->bucketCount; i++)
            if (g_handles->buckets[i]) empty = false;
        if (empty) break;
    }
    // The files are closed only after purging, because freeing cooked data may still have to load
    // a descriptor from them.
    rm_file_close_all();
    htDestroy(g_handles);
    htDestroy(g_types);
    g_handles = g_types = nullptr;
    rm_file_cache_free();
    rmClearUpdateCallbacks();
    traceSetDumpProc(4, nullptr);
    return RM_OK;
}

int rm_register_type(const rmType *descriptor) {
    if (!g_types || !descriptor) return 0;
    rmType *copy = static_cast<rmType *>(std::malloc(sizeof(rmType)));
    if (!copy) return 0;
    *copy = *descriptor;
    // The caller's links could point into another chain, so they are cleared and only the key is
    // set, from the type number.
    copy->links = IdHashElement{};
    copy->links.key = descriptor->type;
    // Removing any earlier entry first makes a second registration replace it, built-in types
    // included.
    htDelete(g_types, descriptor->type);
    return htInsert(g_types, &copy->links);
}

rmType *rm_find_type(uint16_t type) {
    // The cast from element to record needs links to stay the first member of rmType; the handle
    // table relies on the same layout.
    return g_types ? reinterpret_cast<rmType *>(htFind(g_types, type)) : nullptr;
}

const char *rm_error_text(int code) {
    static const char *const texts[] = {
        "OK",
        "Resource missing",
        "Resource too old",
        "Resource too new",
        "No memory available",
        "Insufficient disk space",
        "Resource already locked",
        "Duplicate resource id",
        "I/O:  ", // "I/O: %s " with the empty text of the file layer
        "Illegal Parameter",
        "Invalid Resource or Resource Handle",
        "No Update Needed",
        "Incompatible Resource Format\n",
        "Error Cooking Resource\n",
        "Error Indexing Resource",
    };
    // The code is used directly as the index, so the texts must keep the order of the codes.
    // Negative codes and those past the last text get the general message.
    static_assert(sizeof texts / sizeof texts[0] == RM_BAD_INDEX + 1, "a text for each code to RM_BAD_INDEX");
    if (code < 0 || code >= (int)(sizeof texts / sizeof texts[0])) return "Unknown Resource Manager Error";
    return texts[code];
}

namespace {

struct DumpTotals {
    long count;
    unsigned long dataSize;
};

int dumpHandle(IdHashElement *element, void *context) {
    const rmHandle *h = reinterpret_cast<const rmHandle *>(element);
    DumpTotals *totals = static_cast<DumpTotals *>(context);
    char text[96];
    tracePrintf(TRACE_DUMP, "%s%s\n", "  ", rm_handle_text(h, text, sizeof text));
    totals->count++;
    totals->dataSize += h->loadedSize;
    return 0;
}

} // namespace

void rm_dump(void) {
    tracePrintf(TRACE_DUMP, "Resource Manager Hash Table\n");
    DumpTotals totals{0, 0};
    unsigned long buckets = g_handles ? (unsigned long)g_handles->bucketCount : 0;
    if (g_handles) htWalk(g_handles, dumpHandle, &totals);
    // The overhead is the figure of the original 32-bit records: 4 bytes a
    // bucket plus 12 for the table, 52 a handle.
    unsigned long overhead = 4 * buckets + 12 + 52 * (unsigned long)totals.count;
    tracePrintf(TRACE_DUMP, "Resource Manager Summary:\n");
    // With 10 buckets and 3 handles the overhead is 40 + 12 + 156 = 208 bytes, printed as 0xd0.
    // Handles without loaded data count as entries but add nothing to the data size.
    tracePrintf(TRACE_DUMP, "  %ld Entries - Data size: 0x%lx bytes, Overhead: 0x%lx bytes\n", totals.count,
                totals.dataSize, overhead);
}

namespace {
RmErrorHook g_errorHook = nullptr;
} // namespace

void rm_set_error_hook(RmErrorHook hook) { g_errorHook = hook; }

void rmReportError(const char *format, ...) {
    // With no hook set the message is dropped before any formatting.
    if (!g_errorHook) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Longer messages are cut to 255 characters. The text lives on this stack frame, so a hook
    // that wants to keep it must copy it.
    g_errorHook(text);
}
