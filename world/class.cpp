// The class table: class records cooked from class definition resources,
// their methods, and the lookups dispatch makes.
#include "world/class.h"

#include "resources/rm_pipe.h"
#include "script/thread.h"
#include "support/registry.h"
#include "support/strlist.h"
#include "support/trace.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/object.h"
#include "world/structcodec.h"
#include "world/structdict.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<ClassRecord *> *g_table = nullptr;

// Which method handles were locked (they are unlocked before release).
struct MethodResource {
    rmHandle *handle;
    bool locked;
};

// The method resource handles of a record, kept beside it so that the
// record's public lists stay plain.
struct ClassRecordFull : ClassRecord {
    std::vector<MethodResource> resources;
};

uint32_t readU32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Offset of the first top-level string field of a descriptor laid out from
// no data, or -1 (a switch ends the search: what follows it moves).
int32_t firstStringOffset(const CUTESI *desc) {
    if (!desc) return -1;
    const CutesiField *f = cutesiFirstField(desc);
    uint32_t offset = 0;
    for (uint16_t i = 0; i < cutesiFieldCount(desc); i++, f++) {
        uint8_t kind = cutesiKind(f);
        if (kind == CUTESI_SWITCH) return -1;
        if (kind == CUTESI_STRING && f->count >= -1 && f->count <= 1) return (int32_t)offset;
        offset += fieldRoom(f);
    }
    return -1;
}

void loadMethods(ClassRecordFull *record, const uint8_t *definition, uint32_t definitionSize) {
    uint16_t count = 0;
    std::memcpy(&count, definition + CLASSDEF_METHOD_COUNT, 2);
    StructArray *ids = structArrayGet(readU32(definition + CLASSDEF_METHODS));
    if (!ids || ids->elementSize != 4) return;
    (void)definitionSize;
    uint32_t n = std::min<uint32_t>(count, ids->count);
    CUTESI *scriptDesc = static_cast<CUTESI *>(rm_get_cutesi(0x000A0000u | RM_TYPE_SCRIPT));
    int32_t textOffset = firstStringOffset(scriptDesc);
    if (scriptDesc) rm_release_cutesi(scriptDesc);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t number = readU32(ids->bytes + 4 * i);
        rmHandle *h = nullptr;
        if (rm_get_handle(ResourceKey{RM_COOKED_BIT | number, RM_ANY_VERSION}, &h) != RM_OK || !h) continue;
        MethodResource res{h, false};
        if (RM_ID_TYPE(number) == RM_TYPE_SCRIPT && rm_lock(h) == RM_OK) {
            res.locked = true;
            if (h->data && h->loadedSize >= 4) {
                MethodEntry *m = new MethodEntry();
                m->messageNumber = readU32(static_cast<const uint8_t *>(h->data));
                m->methodNumber = (uint16_t)(number & 0xFFFF);
                m->handle = h;
                m->data = h->data;
                if (textOffset >= 0 && (uint32_t)textOffset + 4 <= h->loadedSize)
                    m->textId = readU32(static_cast<const uint8_t *>(h->data) + textOffset);
                regAdd(m, MTH_KIND);
                record->methods.push_back(m);
            }
        }
        record->resources.push_back(res);
        record->methodResources.push_back(h);
    }
}

void releaseMethods(ClassRecordFull *record) {
    bool shutting = rm_is_shutting_down() != 0;
    for (MethodEntry *m : record->methods) {
        regRemoveObject(m, MTH_KIND);
        delete m;
    }
    record->methods.clear();
    if (!shutting) {
        for (MethodResource &r : record->resources) {
            if (r.locked) rm_unlock(r.handle);
            rm_release_handle(r.handle);
        }
    }
    record->resources.clear();
    record->methodResources.clear();
}

} // namespace

void classTableInit(void) {
    if (!g_table) g_table = new std::vector<ClassRecord *>();
}

void classTableReady(void) {}

void classTableClear(void) {
    if (!g_table) return;
    while (!g_table->empty()) {
        ClassRecord *record = g_table->back();
        rmHandle *h = record->handle;
        size_t before = g_table->size();
        if (h) {
            rm_unlock(h);
            rm_release_handle(h);
            rm_purge(h, 1);
        }
        // A record whose handle could not free it is dropped from the table.
        if (g_table->size() == before) g_table->pop_back();
    }
}

ClassRecord *classLoad(uint32_t classNumber) {
    classTableInit();
    rmHandle *h =
        rm_get_locked(ResourceKey{RM_COOKED_BIT | 0x00010000u | (classNumber & 0xFFFF), RM_ANY_VERSION});
    if (!h) return nullptr;
    ClassRecord *record = static_cast<ClassRecord *>(h->data);
    if (!record) {
        rm_unlock_release(h);
        return nullptr;
    }
    record->classNumber = classNumber;
    record->handle = h;
    record->version = h->version;
    if (std::find(g_table->begin(), g_table->end(), record) == g_table->end()) g_table->push_back(record);
    return record;
}

ClassRecord *classLookup(uint32_t classNumber) {
    if (g_table)
        for (ClassRecord *r : *g_table)
            if (r->classNumber == classNumber) return r;
    return classLoad(classNumber);
}

CUTESI *classDefinition(uint32_t classNumber) {
    ClassRecord *r = classLookup(classNumber);
    return r ? r->objectDesc : nullptr;
}

uint32_t classObjectSize(const uint8_t *object) {
    if (!object) return 0;
    ClassRecord *r = classLookup(objClass(object));
    return r ? r->objectSize : 0;
}

MethodEntry *classFindMethod(uint32_t classNumber, uint32_t messageNumber) {
    ClassRecord *r = classLookup(classNumber);
    if (!r) return nullptr;
    for (MethodEntry *m : r->methods)
        if (m->messageNumber == messageNumber) return m;
    return nullptr;
}

MethodEntry *objectFindMethod(uint16_t noid, uint32_t messageNumber) {
    uint8_t *object = regionFindObject(noid);
    return object ? classFindMethod(objClass(object), messageNumber) : nullptr;
}

const char *methodText(const MethodEntry *method) {
    return method && method->textId ? structStringText(method->textId) : nullptr;
}

const char *scriptResourceText(const rmHandle *handle) {
    if (!handle || !handle->data) return nullptr;
    CUTESI *desc = static_cast<CUTESI *>(rm_get_cutesi(0x000A0000u | RM_TYPE_SCRIPT));
    int32_t offset = firstStringOffset(desc);
    if (desc) rm_release_cutesi(desc);
    if (offset < 0 || (uint32_t)offset + 4 > handle->loadedSize) return nullptr;
    return structStringText(readU32(static_cast<const uint8_t *>(handle->data) + offset));
}

int classCook(int stage, ResourcePipeline *pipe, void **data, uint32_t *size) {
    if (*data) return RM_ILLEGAL; // the record is only handed out whole
    void *definition = nullptr;
    uint32_t definitionSize = RM_WHOLE;
    int rc = rmPipeGet(stage - 1, pipe, &definition, &definitionSize);
    if (rmStageFailed(rc)) return rc;
    if (!definition) return RM_TOO_OLD;
    CUTESI *defDesc = static_cast<CUTESI *>(rm_get_cutesi(0x000A0000u | RM_TYPE_CLASS));
    auto dropDefinition = [&]() {
        if (defDesc) {
            structFree(nullptr, defDesc, static_cast<uint8_t *>(definition), definitionSize, true);
            rm_release_cutesi(defDesc);
        } else {
            std::free(definition);
        }
    };
    if (definitionSize < CLASSDEF_SIZE) {
        tracePrintf(TRACE_UNEXPECTED, "class record of %u bytes refused\n", (unsigned)definitionSize);
        dropDefinition();
        return RM_TOO_OLD;
    }
    const uint8_t *def = static_cast<const uint8_t *>(definition);
    const char *text = structStringText(readU32(def + CLASSDEF_TEXT));
    CUTESI *objectDesc = text ? cutesiCompile(text) : nullptr;
    uint8_t capacity = def[CLASSDEF_CAPACITY];
    uint32_t objectSize = objectDesc ? structDataSize(objectDesc) : 0;
    // The client reads and writes the fixed prefix and the content slots of
    // every object directly, as plain values: a layout that does not hold
    // them, or that puts a string or a counted array's slot among them
    // (freed later as a reference the client never made), is refused.
    uint32_t clientBytes = OBJ_PREFIX_SIZE + 2u * capacity;
    if (!objectDesc || objectSize < clientBytes || cutesiLowestReferenceOffset(objectDesc) < clientBytes) {
        tracePrintf(TRACE_UNEXPECTED, "class layout of %u bytes for %u slots refused\n", (unsigned)objectSize,
                    (unsigned)capacity);
        if (objectDesc) cutesiFree(objectDesc);
        dropDefinition();
        return RM_TOO_OLD;
    }
    // The record's own copy holds copies of the definition's strings and
    // arrays (the method list, the object definition text), so that @class
    // reads them; classFree gives them back. Without the record layout no
    // copy can own them: the class is refused rather than left sharing
    // references that are freed below.
    uint8_t *copy = defDesc ? structCopy(defDesc, def, CLASSDEF_SIZE) : nullptr;
    if (!copy) {
        tracePrintf(TRACE_UNEXPECTED, "class record copy failed\n");
        cutesiFree(objectDesc);
        dropDefinition();
        return defDesc ? RM_NO_MEMORY : RM_TOO_OLD;
    }
    ClassRecordFull *record = new ClassRecordFull();
    record->objectDesc = objectDesc;
    cutesiSetFlags(objectDesc, cutesiFlags(objectDesc) | CUTESI_FLAG_KEEP);
    record->capacity = capacity;
    record->objectSize = objectSize;
    loadMethods(record, def, definitionSize);
    std::memcpy(record->definition, copy, CLASSDEF_SIZE);
    std::free(copy);
    // The entry over the copy holds its own reference on the record layout.
    CUTESI *infoDesc = static_cast<CUTESI *>(rm_get_cutesi(0x000A0000u | RM_TYPE_CLASS));
    record->info = StructEntry{infoDesc, record->definition, STRUCT_FIXED, CLASSDEF_SIZE, 0};
    dropDefinition();
    *data = static_cast<ClassRecord *>(record);
    *size = sizeof(ClassRecord);
    return RM_STAGE_END;
}

void classFree(void *data, rmType *, uint32_t) {
    if (!data) return;
    ClassRecordFull *record = static_cast<ClassRecordFull *>(static_cast<ClassRecord *>(data));
    if (g_table) g_table->erase(std::remove(g_table->begin(), g_table->end(), record), g_table->end());
    releaseMethods(record);
    // The copy's strings and arrays go back through the record layout; while
    // the store shuts down the entry's reference may be gone already, and a
    // fresh one is asked for (the store makes it again when purged).
    CUTESI *layout = static_cast<CUTESI *>(rm_get_cutesi(0x000A0000u | RM_TYPE_CLASS));
    if (layout) {
        structFree(nullptr, layout, record->definition, CLASSDEF_SIZE, false);
        rm_release_cutesi(layout);
    }
    if (record->info.desc && !rm_is_shutting_down()) rm_release_cutesi(record->info.desc);
    if (record->objectDesc) cutesiFree(record->objectDesc);
    delete record;
}

void classTableDump(void) {
    tracePrintf(TRACE_DUMP, "Class Table Dump\n");
    if (!g_table) return;
    for (ClassRecord *r : *g_table) {
        tracePrintf(TRACE_DUMP, "\tClass ID %d, Definition %08lx, Handle %08lx\n", (int)r->classNumber,
                    (unsigned long)(uintptr_t)r->objectDesc, (unsigned long)(uintptr_t)r->handle);
        if (r->methods.empty()) {
            tracePrintf(TRACE_DUMP, "\t No Methods\n");
        } else {
            tracePrintf(TRACE_DUMP, "\t Methods:\n");
            for (MethodEntry *m : r->methods) {
                uint32_t sizeWord = m->handle && m->handle->loadedSize >= 8
                                        ? readU32(static_cast<const uint8_t *>(m->data) + 4)
                                        : 0;
                tracePrintf(TRACE_DUMP, "%smsg:0x%lx method:0x%x method size: 0x%x\n", "\t  ",
                            (unsigned long)m->messageNumber, (unsigned)m->methodNumber, (unsigned)sizeWord);
            }
        }
        for (rmHandle *h : r->methodResources) {
            char text[96];
            tracePrintf(TRACE_DUMP, "%s%s\n", "\t  ", h ? rm_handle_text(h, text, sizeof text) : "NULL");
        }
    }
}

namespace {
CUTESI *storeDescriptor(uint32_t rawId) { return static_cast<CUTESI *>(rm_get_cutesi(rawId)); }
void storeRelease(CUTESI *desc) { rm_release_cutesi(desc); }
int32_t interpThread(void *interp) { return (int32_t)thrThreadOf(static_cast<Tcl_Interp *>(interp)); }

// Views behind "&" names, @obj and @class: the object's node in the
// current region, and the definition record of the object's class. Both
// stay owned by the region and the class table.
int objectView(uint16_t noid, StructEntry *out) {
    const StructEntry *entry = objNodeInfo(noid);
    if (!entry) return 1;
    *out = *entry;
    return 0;
}
int classView(uint16_t noid, StructEntry *out) {
    const StructEntry *entry = objClassInfo(noid);
    if (!entry) return 1;
    *out = *entry;
    return 0;
}

// "STR" handle values of a message's name/value list stand for the large
// string they name.
const char *largeStringText(uint32_t id) { return lstringLookup(id); }

void dumpDictionary() { structDictDump(0); }
void dumpDictionarySummary() { structDictDump(1); }

} // namespace

void worldStoreInstall(void) {
    RmCookProcs *procs = rm_cook_procs();
    procs->cutesiCompile = structStoreCompile;
    procs->cutesiFree = structStoreCompileFree;
    procs->recvStruct = structStoreRecv;
    procs->structFree = structStoreFree;
    procs->classCook = classCook;
    procs->classFree = classFree;
    static const StructDescriptorProcs descriptors = {storeDescriptor, storeRelease};
    structSetDescriptorProcs(&descriptors);
}

// The struct dictionary sees the region's objects and the class table
// behind "&" names, @obj and @class, takes "STR" handle values for the
// large strings they name, loses a script thread's structures when the
// thread ends, and dumps its tables to the trace.
void worldDictionaryInstall(void) {
    structDictProcs()->largeString = largeStringText;
    static const StructObjectProcs views = {objectView, classView};
    structSetObjectProcs(&views);
    msgStructHooks()->threadNumber = interpThread;
    ThreadHooks hooks{};
    hooks.structForgetThread = structForgetThread;
    thrSetHooks(&hooks);
    traceSetDumpProc(1, dumpDictionary);
    traceSetDumpProc(2, dumpDictionarySummary);
    traceSetDumpProc(3, classTableDump);
}
