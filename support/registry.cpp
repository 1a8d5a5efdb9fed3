// Registry of live objects: ids are handed out from a counter and never
// reused while the counter has not wrapped, so a stale id cannot name a
// newer object.
#include "support/registry.h"

#include <cstddef>
#include <new>
#include <unordered_map>

namespace {

struct Entry {
    void *object;
    uint32_t kind;
};

struct ObjectKey {
    const void *object;
    uint32_t kind;
    bool operator==(const ObjectKey &o) const { return object == o.object && kind == o.kind; }
};

struct ObjectKeyHash {
    size_t operator()(const ObjectKey &k) const {
        return std::hash<const void *>()(k.object) ^ ((size_t)k.kind * 0x9E3779B97F4A7C15ull);
    }
};

struct Registry {
    std::unordered_map<uint32_t, Entry> byId;
    std::unordered_map<ObjectKey, uint32_t, ObjectKeyHash> byObject;
    uint32_t nextId = 1;
};

Registry &registry() {
    static Registry *instance = new Registry();   // lives to the end of the process
    return *instance;
}

} // namespace

uint32_t regAdd(void *object, uint32_t kind) {
    if (!object) return 0;
    Registry &r = registry();
    auto known = r.byObject.find(ObjectKey{object, kind});
    if (known != r.byObject.end()) return known->second;
    // Skip 0 and ids still live after the counter wrapped.
    uint32_t id = r.nextId;
    while (id == 0 || r.byId.count(id)) ++id;
    r.nextId = id + 1;
    try {
        r.byId.emplace(id, Entry{object, kind});
        try {
            r.byObject.emplace(ObjectKey{object, kind}, id);
        } catch (const std::bad_alloc &) {
            r.byId.erase(id);
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return id;
}

void *regLookup(uint32_t id, uint32_t kind) {
    if (id == 0) return nullptr;
    Registry &r = registry();
    auto it = r.byId.find(id);
    if (it == r.byId.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

uint32_t regKindOf(uint32_t id) {
    Registry &r = registry();
    auto it = r.byId.find(id);
    return it == r.byId.end() ? 0 : it->second.kind;
}

uint32_t regIdOf(const void *object, uint32_t kind) {
    if (!object) return 0;
    Registry &r = registry();
    auto it = r.byObject.find(ObjectKey{object, kind});
    return it == r.byObject.end() ? 0 : it->second;
}

int regRemove(uint32_t id) {
    Registry &r = registry();
    auto it = r.byId.find(id);
    if (it == r.byId.end()) return 0;
    r.byObject.erase(ObjectKey{it->second.object, it->second.kind});
    r.byId.erase(it);
    return 1;
}

int regRemoveObject(const void *object, uint32_t kind) {
    uint32_t id = regIdOf(object, kind);
    return id ? regRemove(id) : 0;
}

uint32_t regCount(uint32_t kind) {
    Registry &r = registry();
    if (kind == 0) return (uint32_t)r.byId.size();
    uint32_t n = 0;
    for (const auto &e : r.byId)
        if (e.second.kind == kind) ++n;
    return n;
}

void regClear(void) {
    Registry &r = registry();
    r.byId.clear();
    r.byObject.clear();
}
