// World objects of the current region. An object is a packed structure laid
// out by its class's descriptor; every class layout begins with the fixed
// 144-byte prefix below, which the client reads and writes directly, and
// ends with the content slots (16-bit noids of contained objects). The
// region list keeps the objects in three layers: bottom (sorted by y),
// middle (sorted by z) and top (arrival order); the renderer draws it in
// list order.
#pragma once

#include "support/queue.h"
#include "world/cutesi.h"

#define NOID_REGION_OBJECT 0

#include <cstddef>
#include <cstdint>

struct ClassRecord;

// Offsets of the fixed object prefix.
enum : uint32_t {
    OBJ_CLASS = 0,           // u16
    OBJ_NAME = 4,            // char[32]
    OBJ_RENDERINFO = 36,     // u32 registry id of the display state, 0 none
    OBJ_WAITERS = 40,        // u32 registry id of the waiter list, 0 none
    OBJ_STATE = 44,          // u32 state bits
    OBJ_BALLOON_COLOR = 48,  // u16
    OBJ_WORD50 = 50,         // u16
    OBJ_LAYER = 56,          // u32 layer flags
    OBJ_NOID = 60,           // u16
    OBJ_CONTAINER = 62,      // u16
    OBJ_X = 64,              // s16 (content slot number when contained)
    OBJ_Y = 66,              // s16
    OBJ_Z = 68,              // s16
    OBJ_FACING = 70,         // u16
    OBJ_VARIANT = 72,        // s16
    OBJ_IMAGE_NAME = 76,     // char[36]
    OBJ_IMAGE_VERSION = 112, // u32
    OBJ_STYLE = 116,         // u16
    OBJ_COLORS = 118,        // 16 bytes
    OBJ_WORD136 = 136,       // u16
    OBJ_STATE_INDEX = 138,   // u16
    OBJ_CONTENT_COUNT = 140, // s16
    OBJ_SLOTS = 144,         // u16 per content slot
    OBJ_PREFIX_SIZE = 144,
    OBJ_NAME_SIZE = 32,
    OBJ_IMAGE_NAME_SIZE = 36
};

// Layer flags.
#define OBJ_LAYER_TOP 0x1u
#define OBJ_LAYER_MIDDLE 0x4u
// Classes with a built-in meaning.
enum : uint16_t { CLASS_REGION = 20, CLASS_AVATAR = 21, CLASS_STATE2 = 24 };
// Balloon colour of objects that are not avatars.
#define OBJ_DEFAULT_BALLOON_COLOR 33
// Registry kinds of object-side records.
#define OBJ_WAITERS_KIND 0x4F575453u /* "OWTS" */

// Field access on an object's bytes (host order; no bounds beyond the
// prefix are checked by these: every object is at least as large as its
// class's layout, which always holds the prefix and the slots).
uint16_t objGetU16(const uint8_t *object, uint32_t offset);
int16_t objGetS16(const uint8_t *object, uint32_t offset);
uint32_t objGetU32(const uint8_t *object, uint32_t offset);
void objSetU16(uint8_t *object, uint32_t offset, uint16_t value);
void objSetU32(uint8_t *object, uint32_t offset, uint32_t value);
inline uint16_t objNoid(const uint8_t *o) { return objGetU16(o, OBJ_NOID); }
inline uint16_t objClass(const uint8_t *o) { return objGetU16(o, OBJ_CLASS); }
inline uint16_t objContainer(const uint8_t *o) { return objGetU16(o, OBJ_CONTAINER); }

// One object of a region list.
struct ObjectNode {
    QueueElement links;
    uint8_t *object;  // malloc'd, owned
    StructEntry info; // class descriptor, object, kind 1, size, thread 0
};

struct RegionList {
    Queue queue;
    ObjectNode *middle; // first node of the middle layer, or null
    ObjectNode *top;    // first node of the top layer, or null
};

// One waiter on an object's state bits.
typedef void (*ObjWaiterProc)(uint32_t state, uintptr_t argument);
struct ObjectWaiter {
    QueueElement links;
    uint16_t mask;
    ObjWaiterProc callback;
    uintptr_t argument;
};

// Calls into the display state, the renderer and the user interface that
// building a region makes. Every procedure may be null (then nothing is
// done); the renderer and the shell fill in theirs.
// Filled by world/graphics.cpp (graphicsInstall: the display state) and
// world/dispatch.cpp (dispatchInstall: playerActor), called from
// client/compose.cpp; the renderer and the shell add theirs there.
struct RegionHooks {
    void (*attachGraphics)(uint8_t *object);          // objAttachGraphics
    void (*freeGraphics)(uint8_t *object, int purge); // releases the display state
    void (*frameTrigger)(void);
    // Region arrival: the line to show as a system balloon (noid 0xFFFF)
    // and the region's name for the user.
    void (*regionEntered)(const char *line, const char *name);
    void (*avatarMet)(const char *name);
    // Evaluates a script line (default: scriptEval without result).
    void (*evalLine)(const char *line);
    uint16_t (*playerActor)(void); // PlayerActor, 0 when none
};
RegionHooks *regionHooks(void);
void regionResetHooks(void);

// ---------------------------------------------------------------------------
// Unpacking

// A new node of the packed object (class = first big-endian 16-bit word),
// or null when its class cannot be had or the bytes do not unpack.
ObjectNode *objUnpack(uint32_t size, const uint8_t *bytes);
// A node over an object (taken over) of the class record, or, without one,
// of the object's class; null when the class cannot be had.
ObjectNode *objMakeNode(ClassRecord *record, uint8_t *object, uint32_t size);
// Appends every object of a contents vector ({u16 BE size, bytes}*) that
// unpacks; an element longer than the bytes left ends the vector.
void objUnpackContents(RegionList *list, uint32_t count, const uint8_t *bytes);

// ---------------------------------------------------------------------------
// Region lists

RegionList *objListNew(void);
// Frees every node, running due timers after each.
void objListClear(RegionList *list);
void objListFree(RegionList **list);
void objListMoveAll(RegionList *to, RegionList *from);
// Inserts by layer and sort key.
void regionInsertObject(RegionList *list, ObjectNode *node);
// Takes the object's node out and inserts it again (after a move).
void regionResortObject(RegionList *list, uint8_t *object);
// Takes the node out of the list (markers move on), without freeing it.
void regionUnlinkNode(RegionList *list, ObjectNode *node);
ObjectNode *objListFindNode(uint16_t noid, RegionList *list, int *inMiddle);
uint8_t *objListFindByNoid(RegionList *list, uint16_t noid);
uint8_t *regionFindObject(uint16_t noid);
typedef int (*ObjForEachProc)(uint8_t *object, void *arg1, void *arg2);
uint8_t *objListForEach(RegionList *list, ObjForEachProc callback, void *arg1, void *arg2, int stopAtHit);
uint8_t *regionForEach(ObjForEachProc callback, void *arg1, void *arg2, int stopAtHit);
// Adds freshly unpacked objects to the current region; the new list ends
// empty (its caller frees it).
void regionAddObjects(RegionList *newList);
void regionReplaceObjects(RegionList *oldList, RegionList *newList);
void regionDropReusedObjects(RegionList *oldList, RegionList *newList);

// The current region and the one kept during a region change.
extern RegionList *regionCurrent;
extern RegionList *regionPrevious;

// ---------------------------------------------------------------------------
// Freeing

void objFreeEx(ObjectNode *node, int purge);
void objFree(ObjectNode *node);

// ---------------------------------------------------------------------------
// Content slots and containers

// Number of content slots of the object's class (0 when unknown).
uint32_t objCapacity(const uint8_t *object);
void objResetContents(uint8_t *object);
void objLinkToParent(uint8_t *object);
// The noid in a content slot, or 0xFFFF for an empty slot or one outside
// both the class's capacity and the object's content count.
uint16_t objContentSlot(const uint8_t *object, int32_t slot);
// The outermost container in the current region (the object itself when it
// lies in the region); the walk stops at the first container seen twice
// and at a container that is not in the region. *depth (when given) gets
// the number of steps taken.
uint8_t *objOuterContainer(uint8_t *object, int *depth);

// ---------------------------------------------------------------------------
// State bits and waiters

ObjectWaiter *objAddWaiter(uint8_t *object, uint16_t mask, ObjWaiterProc callback, uintptr_t argument);
void objRemoveWaiter(uint8_t *object, ObjectWaiter *waiter);
void objSetStateBits(uint8_t *object, uint16_t bits);

// ---------------------------------------------------------------------------
// Arrival

void objArrivalScripts(uint8_t *object);
void objRunInitObject(uint8_t *object);

// The class record's StructEntry of an object's class, or null.
StructEntry *objClassInfo(uint16_t noid);
// The StructEntry of the object's node in the current region, or null.
StructEntry *objNodeInfo(uint16_t noid);
