// World objects and the region list.
#include "world/object.h"

#include "script/host.h"
#include "support/registry.h"
#include "support/timer.h"
#include "support/trace.h"
#include "world/class.h"
#include "world/graphics.h"
#include "world/structcodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Holds the objects around the player as a queue in three runs, which is also the order
// regionInsertObject keeps: bottom-layer nodes by descending OBJ_Y, middle-layer nodes by
// descending OBJ_Z, then top-layer nodes in order of insertion. The list's middle and top markers
// point at the first node of their run, or are null when it is empty. objUnpack turns stream bytes
// into a node that owns its object, regionAddObjects moves such nodes in here and starts their
// scripts, and objFreeEx ends them. Timers and scripts run in between may remove objects, so code
// that must survive them keeps a noid and looks the object up again.
RegionList *regionCurrent = nullptr;
RegionList *regionPrevious = nullptr;

namespace {

void defaultEvalLine(const char *line) { scriptEval(line, 0, nullptr); }

// Hooks left null are skipped at the place of the call. Only evalLine has a default, which hands
// the line to the script host.
RegionHooks g_hooks = {nullptr, nullptr, nullptr, nullptr, nullptr, defaultEvalLine, nullptr};

// Gives 0 when no hook is set, and objFreeEx takes that 0 as "no own avatar known".
uint16_t playerActor() { return g_hooks.playerActor ? g_hooks.playerActor() : 0; }

// The cast relies on links being the first member of ObjectNode. A null element gives a null node,
// which the insertion code uses for an empty list.
ObjectNode *nodeOf(QueueElement *e) { return reinterpret_cast<ObjectNode *>(e); }
ObjectNode *nextNode(ObjectNode *n) { return n ? nodeOf(n->links.next) : nullptr; }

enum Layer { LAYER_BOTTOM, LAYER_MIDDLE, LAYER_TOP };

// The top flag wins when both layer flags are set, and an object with neither flag belongs to the
// bottom.
Layer layerOf(const ObjectNode *n) {
    uint32_t flags = objGetU32(n->object, OBJ_LAYER);
    if (flags & OBJ_LAYER_TOP) return LAYER_TOP;
    if (flags & OBJ_LAYER_MIDDLE) return LAYER_MIDDLE;
    return LAYER_BOTTOM;
}

// The object's 32-bit field holds a registry id, not a pointer. An id of 0 means that no waiter
// was ever added.
Queue *waiterList(const uint8_t *object) {
    uint32_t id = objGetU32(object, OBJ_WAITERS);
    return id ? static_cast<Queue *>(regLookup(id, OBJ_WAITERS_KIND)) : nullptr;
}

// Inserts node into [first, end) sorted by the key at keyOffset, descending,
// ties by descending noid; gives the node it was put before (null: at the
// end of the list).
ObjectNode *insertSorted(RegionList *list, ObjectNode *node, ObjectNode *first, ObjectNode *end,
                         uint32_t keyOffset) {
    int16_t key = objGetS16(node->object, keyOffset);
    uint16_t noid = objNoid(node->object);
    for (ObjectNode *cur = first; cur && cur != end; cur = nextNode(cur)) {
        int16_t k = objGetS16(cur->object, keyOffset);
        // With keys 300, 200, 100, a new 200 goes before the old 200 if its noid is higher,
        // otherwise after it and before the 100.
        if (k < key || (k == key && objNoid(cur->object) < noid)) {
            qInsertBefore(&list->queue, &cur->links, &node->links);
            return cur;
        }
    }
    // Nothing in the range sorts after the node, so it closes its run: just before the next run's
    // first node, or at the tail when no run follows.
    if (end)
        qInsertBefore(&list->queue, &end->links, &node->links);
    else
        qAppend(&list->queue, &node->links);
    return end;
}

// Called after each object in the longer loops, so that due timers need not wait for the whole
// list. A timer callback can run here, so object pointers taken earlier should not be relied on
// afterwards.
void runTimers() {
    if (timerEnabled()) timerRunDue();
}

} // namespace

RegionHooks *regionHooks(void) { return &g_hooks; }
void regionResetHooks(void) {
    g_hooks = RegionHooks{nullptr, nullptr, nullptr, nullptr, nullptr, defaultEvalLine, nullptr};
}

// Copies the bytes instead of casting the pointer, because a field may lie at an offset that is
// not aligned for its type. Values are in host byte order and the offset is not checked against
// the object's size.
uint16_t objGetU16(const uint8_t *o, uint32_t off) {
    uint16_t v;
    std::memcpy(&v, o + off, 2);
    return v;
}
int16_t objGetS16(const uint8_t *o, uint32_t off) { return (int16_t)objGetU16(o, off); }
uint32_t objGetU32(const uint8_t *o, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, o + off, 4);
    return v;
}
void objSetU16(uint8_t *o, uint32_t off, uint16_t v) { std::memcpy(o + off, &v, 2); }
void objSetU32(uint8_t *o, uint32_t off, uint32_t v) { std::memcpy(o + off, &v, 4); }

// ---------------------------------------------------------------------------
// Unpacking

ObjectNode *objMakeNode(ClassRecord *record, uint8_t *object, uint32_t size) {
    if (!object) return nullptr;
    if (!record) {
        // Without a record, both the class and the size come from the object's own class number,
        // and the size passed in is ignored.
        record = classLookup(objClass(object));
        if (!record) return nullptr;
        size = record->objectSize;
    }
    ObjectNode *node = static_cast<ObjectNode *>(std::calloc(1, sizeof(ObjectNode)));
    if (!node) return nullptr;
    node->object = object;
    // The description and size are kept with the node because objFreeEx needs them to release the
    // object's structure.
    node->info = StructEntry{record->objectDesc, object, STRUCT_FIXED, size, 0};
    return node;
}

ObjectNode *objUnpack(uint32_t size, const uint8_t *bytes) {
    if (!bytes || size < 2) {
        tracePrintf(TRACE_UNPACK, "failed unpacking c: %hd, sz: %d\n", (short)-1, (int)size);
        return nullptr;
    }
    // The class number leads the stream with its high byte first: bytes 01 02 give class 258. The
    // bytes are only peeked at here, since unpacking starts again from the first one.
    uint16_t cls = (uint16_t)((bytes[0] << 8) | bytes[1]);
    ClassRecord *record = classLookup(cls);
    uint8_t *object = nullptr;
    uint32_t objSize = 0;
    if (!record ||
        unpack_data_mode(nullptr, record->objectDesc, bytes, size, &object, &objSize, STREAM_NETWORK) != 0) {
        tracePrintf(TRACE_UNPACK, "failed unpacking c: %hd, sz: %d\n", (short)cls, (int)size);
        return nullptr;
    }
    // The fixed prefix and the content slots are always there, whatever
    // the stream carried: fields it did not reach read as zero.
    if (objSize < record->objectSize) {
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(object, record->objectSize));
        if (!grown) {
            // A failed realloc leaves the old buffer valid, so it still has to be freed, with its
            // old size.
            structFree(nullptr, record->objectDesc, object, objSize, true);
            return nullptr;
        }
        std::memset(grown + objSize, 0, record->objectSize - objSize);
        object = grown;
        objSize = record->objectSize;
    }
    // The display state and the waiter list are the client's own: whatever
    // the stream put there is no reference.
    objSetU32(object, OBJ_RENDERINFO, 0);
    objSetU32(object, OBJ_WAITERS, 0);
    // Ends both name fields with a zero whatever the stream held, because they are printed and
    // passed on as C strings.
    object[OBJ_NAME + OBJ_NAME_SIZE - 1] = 0;
    object[OBJ_IMAGE_NAME + OBJ_IMAGE_NAME_SIZE - 1] = 0;
    ObjectNode *node = objMakeNode(record, object, objSize);
    if (!node) {
        structFree(nullptr, record->objectDesc, object, objSize, true);
        return nullptr;
    }
    tracePrintf(TRACE_UNPACK, "unpacked n: %hd, cn: %hd, nm: %s, c: %hd\n", (short)objNoid(object),
                (short)objContainer(object), (const char *)object + OBJ_NAME, (short)cls);
    return node;
}

// Reads records made of a two-byte length, high byte first, followed by that many bytes. Nodes are
// appended in stream order without layer sorting or markers; regionAddObjects does that later.
void objUnpackContents(RegionList *list, uint32_t count, const uint8_t *bytes) {
    if (!list || !bytes) return;
    uint32_t at = 0;
    while (count - at >= 2) {
        uint32_t size = (uint32_t)((bytes[at] << 8) | bytes[at + 1]);
        at += 2;
        // A length running past the end stops the reading. It also keeps at from exceeding count,
        // so the unsigned count - at cannot wrap: with count 10 and at 2, a size of 8 is accepted
        // and 9 is not.
        if (size > count - at) break;
        // A record that fails to unpack is left out, and reading goes on with the next one, since
        // its length is still known.
        if (ObjectNode *node = objUnpack(size, bytes + at)) qAppend(&list->queue, &node->links);
        at += size;
    }
}

// ---------------------------------------------------------------------------
// Region lists

RegionList *objListNew(void) {
    RegionList *list = static_cast<RegionList *>(std::calloc(1, sizeof(RegionList)));
    if (list) qInit(&list->queue);
    return list;
}

void objListClear(RegionList *list) {
    if (!list) return;
    // The markers go first, so that a timer run between two frees does not find them pointing at a
    // freed node.
    list->middle = list->top = nullptr;
    while (QueueElement *e = qDequeue(&list->queue)) {
        objFree(nodeOf(e));
        runTimers();
    }
}

void objListFree(RegionList **list) {
    if (!list || !*list) return;
    RegionList *l = *list;
    *list = nullptr;
    // The caller's pointer is already null here, so timers run by the clearing cannot reach the
    // dying list through it.
    objListClear(l);
    std::free(l);
}

// Relinks the nodes without copying them and leaves from empty. They keep their order and are not
// sorted into layers.
void objListMoveAll(RegionList *to, RegionList *from) {
    if (!to || !from) return;
    while (QueueElement *e = qDequeue(&from->queue)) qAppend(&to->queue, e);
    from->middle = from->top = nullptr;
}

void regionInsertObject(RegionList *list, ObjectNode *node) {
    if (!list || !node) return;
    // An inserted object is drawn at the next frame wherever it landed.
    if (RenderInfo *info = objRenderInfo(node->object)) info->flags |= RINFO_REDRAW;
    switch (layerOf(node)) {
        case LAYER_TOP:
            qAppend(&list->queue, &node->links);
            if (!list->top) list->top = node;
            break;
        case LAYER_MIDDLE:
            if (list->middle) {
                ObjectNode *before = insertSorted(list, node, list->middle, list->top, OBJ_Z);
                // A node placed before the old first middle node becomes the start of the run, so
                // the marker must follow it.
                if (before == list->middle) list->middle = node;
            } else {
                if (list->top)
                    qInsertBefore(&list->queue, &list->top->links, &node->links);
                else
                    qAppend(&list->queue, &node->links);
                list->middle = node;
            }
            break;
        case LAYER_BOTTOM: {
            // The bottom run ends at the first middle node, or at the first top node when there is
            // no middle. If both are null the whole list is bottom.
            ObjectNode *end = list->middle ? list->middle : list->top;
            insertSorted(list, node, nodeOf(list->queue.head), end, OBJ_Y);
            break;
        }
    }
}

// Takes the node out but does not free it; the caller then owns it. The markers are compared by
// pointer rather than by the node's own layer, so this also works after the object's layer flags
// have changed.
void regionUnlinkNode(RegionList *list, ObjectNode *node) {
    if (!list || !node || !qIsMember(&list->queue, &node->links)) return;
    // A marker moves on to the next node only while that node is still of
    // its layer; otherwise the layer is empty now.
    ObjectNode *next = nextNode(node);
    // If the only middle node leaves and a top node follows, the marker becomes null instead of
    // pointing into the top run.
    if (list->middle == node) list->middle = next && layerOf(next) == LAYER_MIDDLE ? next : nullptr;
    if (list->top == node) list->top = next && layerOf(next) == LAYER_TOP ? next : nullptr;
    qRemove(&list->queue, &node->links);
}

// To be called after a change to an object's layer, OBJ_Y or OBJ_Z, since the list does not notice
// such changes itself. The loop must end after the move because the element's links now lead
// elsewhere.
void regionResortObject(RegionList *list, uint8_t *object) {
    if (!list || !object) return;
    for (QueueElement *e = list->queue.head; e; e = e->next) {
        if (nodeOf(e)->object == object) {
            ObjectNode *node = nodeOf(e);
            regionUnlinkNode(list, node);
            regionInsertObject(list, node);
            return;
        }
    }
}

ObjectNode *objListFindNode(uint16_t noid, RegionList *list, int *inMiddle) {
    if (inMiddle) *inMiddle = 0;
    if (!list) return nullptr;
    bool middle = false;
    for (QueueElement *e = list->queue.head; e; e = e->next) {
        ObjectNode *n = nodeOf(e);
        // Passing the middle marker turns the answer on and passing the top marker turns it off,
        // so inMiddle reflects the node's place in the list, not its flags.
        if (n == list->middle) middle = true;
        if (n == list->top) middle = false;
        if (objNoid(n->object) == noid) {
            if (inMiddle) *inMiddle = middle ? 1 : 0;
            return n;
        }
    }
    return nullptr;
}

uint8_t *objListFindByNoid(RegionList *list, uint16_t noid) {
    ObjectNode *n = objListFindNode(noid, list, nullptr);
    return n ? n->object : nullptr;
}

uint8_t *regionFindObject(uint16_t noid) { return objListFindByNoid(regionCurrent, noid); }

namespace {
struct ForEachContext {
    ObjForEachProc callback;
    void *arg1;
    void *arg2;
    int stop;
    uint8_t *hit;
};
int forEachStep(Queue *, QueueElement *e, void *context) {
    ForEachContext *c = static_cast<ForEachContext *>(context);
    uint8_t *object = nodeOf(e)->object;
    // The callback's result counts only when stop is set. Without it hit stays null, so
    // objListForEach gives null whatever the callbacks returned.
    if (c->callback(object, c->arg1, c->arg2) && c->stop) {
        c->hit = object;
        return 1;
    }
    return 0;
}
} // namespace

uint8_t *objListForEach(RegionList *list, ObjForEachProc callback, void *arg1, void *arg2, int stopAtHit) {
    if (!list || !callback) return nullptr;
    ForEachContext c{callback, arg1, arg2, stopAtHit, nullptr};
    qFlatten(&list->queue, forEachStep, &c);
    return c.hit;
}

uint8_t *regionForEach(ObjForEachProc callback, void *arg1, void *arg2, int stopAtHit) {
    return objListForEach(regionCurrent, callback, arg1, arg2, stopAtHit);
}

// Works in three passes: move every node into the current region, rebuild the content slots, then
// run the arrival scripts. The node is dequeued before insertion because its links can serve only
// one queue at a time. newList itself is left empty but not freed.
void regionAddObjects(RegionList *newList) {
    if (!newList) return;
    if (!regionCurrent) regionCurrent = objListNew();
    if (!regionCurrent) return;
    std::vector<uint16_t> added;
    while (QueueElement *e = qDequeue(&newList->queue)) {
        ObjectNode *node = nodeOf(e);
        uint8_t *object = node->object;
        uint16_t noid = objNoid(object);
        // One object per noid: a repeated noid replaces the older object.
        if (ObjectNode *old = objListFindNode(noid, regionCurrent, nullptr)) {
            regionUnlinkNode(regionCurrent, old);
            objFree(old);
        }
        // Graphics are attached before insertion, so that regionInsertObject finds the render info
        // it marks for redraw.
        if (g_hooks.attachGraphics) g_hooks.attachGraphics(object);
        regionInsertObject(regionCurrent, node);
        const char *name = reinterpret_cast<const char *>(object + OBJ_NAME);
        if (noid == NOID_REGION_OBJECT) {
            if (g_hooks.regionEntered) {
                char line[96];
                // The hook gets both the finished sentence and the bare name; a name too long for
                // the buffer is cut in the sentence only.
                std::snprintf(line, sizeof line, "여기는  %s 입니다.", name);
                g_hooks.regionEntered(line, name);
            }
        } else if (objClass(object) == CLASS_AVATAR && noid != playerActor()) {
            if (g_hooks.avatarMet) g_hooks.avatarMet(name);
        }
        // Slots from the stream are discarded, and the pass below fills them again from the
        // objects that are really present.
        objResetContents(object);
        added.push_back(noid);
        if (g_hooks.frameTrigger) g_hooks.frameTrigger();
        runTimers();
    }
    newList->middle = newList->top = nullptr;
    // Done only once all nodes are in, because contents may arrive before their container. It
    // covers the older objects too, so a container that replaced one of the same noid gets its
    // remaining contents back.
    for (QueueElement *e = regionCurrent->queue.head; e; e = e->next) objLinkToParent(nodeOf(e)->object);
    // Arrival scripts may remove objects: each is found again by its noid.
    for (uint16_t noid : added) {
        if (uint8_t *object = regionFindObject(noid)) objArrivalScripts(object);
        if (g_hooks.frameTrigger) g_hooks.frameTrigger();
        runTimers();
    }
}

// Only clears the way: objects in oldList whose noid also occurs in newList are freed, and newList
// is not changed.
void regionReplaceObjects(RegionList *oldList, RegionList *newList) {
    if (!oldList || !newList) return;
    for (QueueElement *e = newList->queue.head; e; e = e->next) {
        ObjectNode *old = objListFindNode(objNoid(nodeOf(e)->object), oldList, nullptr);
        if (!old) continue;
        regionUnlinkNode(oldList, old);
        objFree(old);
        runTimers();
    }
}

void regionDropReusedObjects(RegionList *oldList, RegionList *newList) {
    if (!oldList || !newList) return;
    for (QueueElement *e = newList->queue.head; e; e = e->next) {
        uint16_t style = objGetU16(nodeOf(e)->object, OBJ_STYLE);
        QueueElement *o = oldList->queue.head;
        while (o) {
            // The successor is read first because the node may be freed in this step.
            QueueElement *next = o->next;
            if (objGetU16(nodeOf(o)->object, OBJ_STYLE) == style) {
                regionUnlinkNode(oldList, nodeOf(o));
                // Purge 0 tells the graphics hook not to drop the images, as an arriving object
                // has the same style.
                objFreeEx(nodeOf(o), 0);
                runTimers();
            }
            o = next;
        }
    }
}

// ---------------------------------------------------------------------------
// Freeing

void objFreeEx(ObjectNode *node, int purge) {
    if (!node) return;
    uint8_t *object = node->object;
    if (object) {
        if (g_hooks.freeGraphics) {
            // Images of avatars and of what they carry stay loaded: the
            // same avatar is seen again in the next region.
            uint16_t player = playerActor();
            // Only objects directly inside the own avatar match the second test. The check for a
            // nonzero player matters because container 0 means "in no container" and would
            // otherwise match.
            bool keep = objClass(object) == CLASS_AVATAR || (player && objContainer(object) == player);
            g_hooks.freeGraphics(object, purge && !keep);
        }
        objSetU32(object, OBJ_RENDERINFO, 0);
        // Remaining waiters are dropped without calling their callbacks, so pointers from
        // objAddWaiter are dead from here on. The id leaves the registry before the queue is
        // destroyed, so that it cannot lead to freed memory.
        if (Queue *waiters = waiterList(object)) {
            while (QueueElement *w = qDequeue(waiters)) std::free(w);
            regRemoveObject(waiters, OBJ_WAITERS_KIND);
            qDestroy(waiters);
        }
        objSetU32(object, OBJ_WAITERS, 0);
        structFree(nullptr, node->info.desc, object, node->info.size, true);
    }
    std::free(node);
}

void objFree(ObjectNode *node) { objFreeEx(node, 1); }

// ---------------------------------------------------------------------------
// Content slots and containers

uint32_t objCapacity(const uint8_t *object) {
    // A capacity of 0 for a null object or unknown class makes the slot loops and range checks
    // treat the object as holding nothing.
    if (!object) return 0;
    ClassRecord *record = classLookup(objClass(object));
    return record ? record->capacity : 0;
}

void objResetContents(uint8_t *object) {
    if (!object || objNoid(object) == NOID_REGION_OBJECT) return;
    uint32_t capacity = objCapacity(object);
    // 0xFFFF marks an empty slot. Slots are 16 bits wide, so slot 3 lies 6 bytes after OBJ_SLOTS.
    for (uint32_t i = 0; i < capacity; i++) objSetU16(object, OBJ_SLOTS + 2 * i, 0xFFFF);
}

void objLinkToParent(uint8_t *object) {
    if (!object) return;
    uint16_t container = objContainer(object);
    if (container == 0) return;
    uint8_t *parent = regionFindObject(container);
    if (!parent || parent == object) return;
    // For an object inside a container, OBJ_X is the slot number. Object 12 with container 7 and
    // OBJ_X 2 puts 12 into slot 2 of object 7; with a capacity of 4, only 0 to 3 are accepted.
    int16_t slot = objGetS16(object, OBJ_X);
    if (slot < 0 || (uint32_t)slot >= objCapacity(parent)) return;
    objSetU16(parent, OBJ_SLOTS + 2 * (uint32_t)slot, objNoid(object));
}

uint16_t objContentSlot(const uint8_t *object, int32_t slot) {
    if (!object || slot < 0) return 0xFFFF;
    int16_t count = objGetS16(object, OBJ_CONTENT_COUNT);
    uint32_t capacity = objCapacity(object);
    // The count comes from the object's data and the capacity from its class, and both must allow
    // the slot: with count 3 and capacity 10, slot 3 already reads as empty.
    if (count <= 0 || slot >= count || (uint32_t)slot >= capacity) return 0xFFFF;
    return objGetU16(object, OBJ_SLOTS + 2 * (uint32_t)slot);
}

uint8_t *objOuterContainer(uint8_t *object, int *depth) {
    int steps = 0;
    std::vector<uint16_t> seen;
    while (object && objContainer(object) != 0) {
        seen.push_back(objNoid(object));
        uint16_t up = objContainer(object);
        bool repeat = false;
        // Guards against containers that hold each other. If A is in B and B in A, starting at A
        // steps to B, then finds A already seen and stops, giving B with depth 1. A container that
        // is not in the region also ends the walk at the last object found.
        for (uint16_t s : seen) repeat = repeat || s == up;
        uint8_t *parent = repeat ? nullptr : regionFindObject(up);
        if (!parent) break;
        object = parent;
        steps++;
    }
    if (depth) *depth = steps;
    return object;
}

// ---------------------------------------------------------------------------
// State bits and waiters

ObjectWaiter *objAddWaiter(uint8_t *object, uint16_t mask, ObjWaiterProc callback, uintptr_t argument) {
    if (!object) return nullptr;
    Queue *waiters = waiterList(object);
    if (!waiters) {
        waiters = qCreate();
        if (!waiters) return nullptr;
        uint32_t id = regAdd(waiters, OBJ_WAITERS_KIND);
        if (!id) {
            qDestroy(waiters);
            return nullptr;
        }
        objSetU32(object, OBJ_WAITERS, id);
    }
    ObjectWaiter *w = static_cast<ObjectWaiter *>(std::calloc(1, sizeof(ObjectWaiter)));
    if (!w) return nullptr;
    w->mask = mask;
    w->callback = callback;
    w->argument = argument;
    qAppend(waiters, &w->links);
    return w;
}

void objRemoveWaiter(uint8_t *object, ObjectWaiter *waiter) {
    Queue *waiters = object ? waiterList(object) : nullptr;
    // The membership test makes this do nothing for a waiter that has fired or belongs to another
    // object. A waiter already collected for firing can therefore no longer be cancelled.
    if (!waiters || !waiter || !qIsMember(waiters, &waiter->links)) return;
    qRemove(waiters, &waiter->links);
    std::free(waiter);
}

void objSetStateBits(uint8_t *object, uint16_t bits) {
    Queue *waiters = object ? waiterList(object) : nullptr;
    if (!waiters) return;
    uint32_t state = objGetU32(object, OBJ_STATE) | bits;
    objSetU32(object, OBJ_STATE, state);
    // Fired waiters leave the list first; their callbacks run afterwards,
    // since a callback may end the thread, add waiters or free the object.
    std::vector<ObjectWaiter *> fired;
    for (QueueElement *e = waiters->head; e;) {
        QueueElement *next = e->next;
        ObjectWaiter *w = reinterpret_cast<ObjectWaiter *>(e);
        // All bits of the mask must be set, whether now or earlier: mask 5 fires when bit 4 joins
        // a state that already holds bit 1.
        if ((w->mask & state) == w->mask) {
            qRemove(waiters, e);
            fired.push_back(w);
        }
        e = next;
    }
    for (ObjectWaiter *w : fired) {
        // The object is not touched in this loop, since an earlier callback may have freed it.
        // Fired waiters are off its list, so freeing the object does not free them and they are
        // released here.
        if (w->callback) w->callback(state & 0xFFFF, w->argument);
        std::free(w);
    }
}

// ---------------------------------------------------------------------------
// Arrival

void objArrivalScripts(uint8_t *object) {
    if (!object || objNoid(object) == NOID_REGION_OBJECT) return;
    uint16_t noid = objNoid(object);
    if (objClass(object) == CLASS_AVATAR) {
        char line[64];
        std::snprintf(line, sizeof line, "assignAvatarBalloonColor %d\n", (int)noid);
        if (g_hooks.evalLine) g_hooks.evalLine(line);
        // The script line may have removed or replaced the object, so the old pointer is dropped
        // and the noid looked up again.
        object = regionFindObject(noid);
        if (!object) return;
    } else {
        objSetU16(object, OBJ_BALLOON_COLOR, OBJ_DEFAULT_BALLOON_COLOR);
    }
    objRunInitObject(object);
}

void objRunInitObject(uint8_t *object) {
    // Only classes that have method 52 get the call; for the others no script line is evaluated.
    if (!object || !classFindMethod(objClass(object), 52)) return;
    char line[32];
    std::snprintf(line, sizeof line, "initObject %d\n", (int)objNoid(object));
    if (g_hooks.evalLine) g_hooks.evalLine(line);
}

// Gives the description shared by the whole class, while objNodeInfo gives the one of this single
// object, with its actual size. The latter lies inside the node and is valid only until the node
// is freed.
StructEntry *objClassInfo(uint16_t noid) {
    uint8_t *object = regionFindObject(noid);
    ClassRecord *record = object ? classLookup(objClass(object)) : nullptr;
    return record ? &record->info : nullptr;
}

StructEntry *objNodeInfo(uint16_t noid) {
    ObjectNode *node = objListFindNode(noid, regionCurrent, nullptr);
    return node ? &node->info : nullptr;
}
