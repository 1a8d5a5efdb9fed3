// The id hash table: chained buckets, each chain sorted by ascending key so
// that lookups stop early and a walk can merge the chains in key order.
#include "support/idhash.h"

#include <cstdlib>
#include <vector>

// Keeps caller-built elements in doubly linked chains, the bucket being the key modulo
// bucketCount. htInsert keeps each chain ascending and free of duplicates, which the early stop in
// htFind and the merge in htWalk rely on. An inserted element belongs to the table until htDelete
// or htDestroy releases it, through freeElement or else free(). Links point at the neighbour's
// links member and are cast straight back to the element, so links must sit at its very start.
static inline IdHashElement *nextOf(IdHashElement *e) {
    return reinterpret_cast<IdHashElement *>(e->links.next);
}

static void release(IdHashTable *table, IdHashElement *element) {
    if (table->freeElement)
        table->freeElement(element);
    else
        std::free(element);
}

IdHashTable *htCreate(int32_t n) {
    // A count of zero would make the key modulo divide by zero.
    if (n < 1) return nullptr;
    IdHashTable *table = static_cast<IdHashTable *>(std::calloc(1, sizeof(IdHashTable)));
    if (!table) return nullptr;
    table->buckets = static_cast<IdHashElement **>(std::calloc((size_t)n, sizeof(IdHashElement *)));
    if (!table->buckets) {
        std::free(table);
        return nullptr;
    }
    table->bucketCount = n;
    return table;
}

int htDestroy(IdHashTable *table) {
    if (!table) return 0;
    for (int32_t b = 0; b < table->bucketCount; ++b) {
        IdHashElement *e = table->buckets[b];
        while (e) {
            // Read before the release, which may free the memory holding the link.
            IdHashElement *next = nextOf(e);
            release(table, e);
            e = next;
        }
    }
    std::free(table->buckets);
    std::free(table);
    return 1;
}

int htInsert(IdHashTable *table, IdHashElement *element) {
    if (!table || !element) return 0;
    IdHashElement **slot = &table->buckets[element->key % (uint32_t)table->bucketCount];
    IdHashElement *prev = nullptr;
    IdHashElement *e = *slot;
    // Stops at the first key not below the new one. With 5 buckets, 14 goes to bucket 4; in a
    // chain 4, 9, 19 it ends with prev at 9 and e at 19.
    while (e && e->key < element->key) {
        prev = e;
        e = nextOf(e);
    }
    // On a duplicate the new element is left unlinked and stays the caller's to free.
    if (e && e->key == element->key) return 0;
    element->links.prev = prev ? &prev->links : nullptr;
    element->links.next = e ? &e->links : nullptr;
    if (e) e->links.prev = &element->links;
    if (prev)
        prev->links.next = &element->links;
    else
        *slot = element;
    return 1;
}

IdHashElement *htFind(IdHashTable *table, uint32_t key) {
    if (!table) return nullptr;
    for (IdHashElement *e = table->buckets[key % (uint32_t)table->bucketCount]; e; e = nextOf(e)) {
        if (e->key == key) return e;
        if (e->key > key) break;
    }
    return nullptr;
}

int htDelete(IdHashTable *table, uint32_t key) {
    IdHashElement *e = htFind(table, key);
    if (!e) return 0;
    IdHashElement **slot = &table->buckets[key % (uint32_t)table->bucketCount];
    IdHashElement *prev = reinterpret_cast<IdHashElement *>(e->links.prev);
    IdHashElement *next = nextOf(e);
    if (prev)
        prev->links.next = e->links.next;
    else
        *slot = next;
    if (next) next->links.prev = prev ? &prev->links : nullptr;
    e->links.prev = e->links.next = nullptr;
    release(table, e);
    return 1;
}

int htWalk(IdHashTable *table, IdHashWalkProc proc, void *context) {
    if (!table || !proc) return 0;
    std::vector<IdHashElement *> cursors(table->buckets, table->buckets + table->bucketCount);
    for (;;) {
        int best = -1;
        // Picks the smallest key among the chain heads: chains 3, 6 and 1 and 2, 5 come out as 1,
        // 2, 3, 5, 6.
        for (int32_t b = 0; b < table->bucketCount; ++b)
            if (cursors[b] && (best < 0 || cursors[b]->key < cursors[best]->key)) best = b;
        if (best < 0) return 0;
        IdHashElement *e = cursors[best];
        // Advanced before the call, so proc may delete the element it is given, but not one a
        // cursor already points at.
        cursors[best] = nextOf(e);
        int result = proc(e, context);
        if (result) return result;
    }
}
