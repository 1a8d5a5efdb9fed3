// Registry of live objects.
//
// Ids come from a 32-bit counter, as before, but an id also names its own
// slot: slot = id & (slot count - 1), with a power-of-two slot count. A slot
// holds the full id it was given for, so a lookup is one array read and two
// compares; an id that is stale (its slot free or given to a later id with
// the same low bits), forged or of another kind matches nothing. A new id is
// the next counter value whose slot is free: the slots are at most half
// full, so that takes two steps on average, and each counter value is given
// out at most once until the counter wraps. Doubling the slot array moves
// every live id to id & (new mask), where no two can meet, since they
// already differed in the old mask's bits.
//
// Finding an object's id (regIdOf, and regAdd's "one id per object and
// kind") goes through a second table, open addressing with linear probing
// on the pointer and kind, also at most half full; removal closes the gap by
// moving later entries of the run back, so that no tombstones build up.
//
// Neither table allocates per object: both only grow, by doubling, when the
// number of live ids needs it, and reuse their free places otherwise.
#include "support/registry.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// A place in the id table; id 0 marks a free one.
struct Slot {
    void *object;
    uint32_t kind;
    uint32_t id;
};

// A place in the object table; id 0 marks a free one.
struct ObjectEntry {
    const void *object;
    uint32_t kind;
    uint32_t id;
};

// Largest table: 2^31 places (ids are 32 bits and tables are at most half full).
const uint32_t kMaxPlaces = 0x80000000u;
const uint32_t kFirstPlaces = 64;

// Stands in for both tables before the first registration, so that lookups
// need no test for a missing table.
Slot g_noSlot[1];
ObjectEntry g_noEntry[1];

struct Registry {
    Slot *slots = g_noSlot;
    uint32_t slotMask = 0;
    ObjectEntry *objects = g_noEntry;
    uint32_t objectMask = 0;
    uint32_t live = 0;
    uint32_t nextId = 1;
};

Registry g_registry;

inline uint32_t objectPlace(const void *object, uint32_t kind, uint32_t mask) {
    uint64_t h = ((uint64_t)(uintptr_t)object ^ ((uint64_t)kind << 29)) * 0x9E3779B97F4A7C15ull;
    return (uint32_t)(h >> 32) & mask;
}

// The place of the entry for (object, kind), or of the free place where it
// would go.
inline uint32_t objectFind(const Registry &r, const void *object, uint32_t kind) {
    uint32_t i = objectPlace(object, kind, r.objectMask);
    for (;;) {
        const ObjectEntry &e = r.objects[i];
        if (e.id == 0 || (e.object == object && e.kind == kind)) return i;
        i = (i + 1) & r.objectMask;
    }
}

// Doubles the id table (or makes the first one); false when out of memory.
bool growSlots(Registry &r) {
    uint32_t oldCount = r.slots == g_noSlot ? 0 : r.slotMask + 1;
    uint32_t count = oldCount ? 2 * oldCount : kFirstPlaces;
    if (oldCount >= kMaxPlaces) return false;
    Slot *fresh = static_cast<Slot *>(std::calloc(count, sizeof(Slot)));
    if (!fresh) return false;
    uint32_t mask = count - 1;
    for (uint32_t i = 0; i < oldCount; ++i)
        if (r.slots[i].id) fresh[r.slots[i].id & mask] = r.slots[i];
    if (oldCount) std::free(r.slots);
    r.slots = fresh;
    r.slotMask = mask;
    return true;
}

// Doubles the object table (or makes the first one); false when out of memory.
bool growObjects(Registry &r) {
    uint32_t oldCount = r.objects == g_noEntry ? 0 : r.objectMask + 1;
    uint32_t count = oldCount ? 2 * oldCount : kFirstPlaces;
    if (oldCount >= kMaxPlaces) return false;
    ObjectEntry *fresh = static_cast<ObjectEntry *>(std::calloc(count, sizeof(ObjectEntry)));
    if (!fresh) return false;
    uint32_t mask = count - 1;
    for (uint32_t i = 0; i < oldCount; ++i) {
        const ObjectEntry &e = r.objects[i];
        if (!e.id) continue;
        uint32_t j = objectPlace(e.object, e.kind, mask);
        while (fresh[j].id) j = (j + 1) & mask;
        fresh[j] = e;
    }
    if (oldCount) std::free(r.objects);
    r.objects = fresh;
    r.objectMask = mask;
    return true;
}

// Empties place i of the object table and moves later entries of its run
// back into the gap wherever their home place allows it.
void objectErase(Registry &r, uint32_t i) {
    const uint32_t mask = r.objectMask;
    uint32_t gap = i;
    for (uint32_t j = (i + 1) & mask;; j = (j + 1) & mask) {
        ObjectEntry &e = r.objects[j];
        if (e.id == 0) break;
        uint32_t home = objectPlace(e.object, e.kind, mask);
        // The entry may fill the gap unless its home lies cyclically in (gap, j].
        if (((j - home) & mask) >= ((j - gap) & mask)) {
            r.objects[gap] = e;
            gap = j;
        }
    }
    r.objects[gap] = ObjectEntry{nullptr, 0, 0};
}

inline const Slot *liveSlot(const Registry &r, uint32_t id) {
    const Slot &s = r.slots[id & r.slotMask];
    return (id != 0 && s.id == id) ? &s : nullptr;
}

} // namespace

uint32_t regAdd(void *object, uint32_t kind) {
    if (!object) return 0;
    Registry &r = g_registry;
    uint32_t place = objectFind(r, object, kind);
    if (r.objects[place].id) return r.objects[place].id;
    // Both tables stay at most half full.
    uint64_t needed = 2 * ((uint64_t)r.live + 1);
    bool regrown = false;
    if (r.slots == g_noSlot || needed > (uint64_t)r.slotMask + 1) {
        if (!growSlots(r)) return 0;
    }
    if (r.objects == g_noEntry || needed > (uint64_t)r.objectMask + 1) {
        if (!growObjects(r)) return 0;
        regrown = true;
    }
    if (regrown) place = objectFind(r, object, kind);
    // The next counter value whose slot is free; 0 is never an id.
    uint32_t id = r.nextId;
    while (id == 0 || r.slots[id & r.slotMask].id) ++id;
    r.nextId = id + 1;
    r.slots[id & r.slotMask] = Slot{object, kind, id};
    r.objects[place] = ObjectEntry{object, kind, id};
    ++r.live;
    return id;
}

void *regLookup(uint32_t id, uint32_t kind) {
    const Slot *s = liveSlot(g_registry, id);
    return (s && s->kind == kind) ? s->object : nullptr;
}

uint32_t regKindOf(uint32_t id) {
    const Slot *s = liveSlot(g_registry, id);
    return s ? s->kind : 0;
}

uint32_t regIdOf(const void *object, uint32_t kind) {
    if (!object) return 0;
    const Registry &r = g_registry;
    return r.objects[objectFind(r, object, kind)].id;
}

int regRemove(uint32_t id) {
    Registry &r = g_registry;
    const Slot *s = liveSlot(r, id);
    if (!s) return 0;
    // The object's entry is in the run from its home place; the id alone
    // tells it apart.
    uint32_t i = objectPlace(s->object, s->kind, r.objectMask);
    while (r.objects[i].id != id) i = (i + 1) & r.objectMask;
    objectErase(r, i);
    r.slots[id & r.slotMask] = Slot{nullptr, 0, 0};
    --r.live;
    return 1;
}

int regRemoveObject(const void *object, uint32_t kind) {
    uint32_t id = regIdOf(object, kind);
    return id ? regRemove(id) : 0;
}

uint32_t regCount(uint32_t kind) {
    const Registry &r = g_registry;
    if (kind == 0) return r.live;
    uint32_t n = 0;
    if (r.slots == g_noSlot) return 0;
    for (uint32_t i = 0; i <= r.slotMask; ++i)
        if (r.slots[i].id && r.slots[i].kind == kind) ++n;
    return n;
}

void regClear(void) {
    // The counter goes on: ids given out before stay dead afterwards.
    Registry &r = g_registry;
    if (r.slots != g_noSlot) std::memset(r.slots, 0, ((size_t)r.slotMask + 1) * sizeof(Slot));
    if (r.objects != g_noEntry) std::memset(r.objects, 0, ((size_t)r.objectMask + 1) * sizeof(ObjectEntry));
    r.live = 0;
}
