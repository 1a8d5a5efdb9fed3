// Hash tables of the interpreter: commands, math functions, variables,
// array elements and the tables of client components.
//
// A table starts with four buckets inside its own record, so small tables
// allocate nothing but their entries; it grows by a factor of four when the
// number of entries reaches three per bucket. Keys are texts (stored in the
// entry), single pointer-sized words, or arrays of 32-bit words.

#include "tcl/tclInt.h"
#include "tcl/tclPool.h"
#include "os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int REBUILD_MULTIPLIER = 3;

// Bucket index of a one-word key: the low 32 bits times a large odd number,
// shifted right arithmetically so the high bits choose the bucket.
inline int randomIndex(const Tcl_HashTable *t, uint32_t key) {
    int32_t product = static_cast<int32_t>(key * 1103515245u);
    return static_cast<int>((product >> t->downShift) & t->mask);
}

// The text hash: h = h * 9 + c, each byte taken as a signed value.
uint32_t hashString(const char *s) {
    uint32_t h = 0;
    for (; *s != '\0'; s++)
        h = h * 9u + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(*s)));
    return h;
}

// Key comparison of a chain walk. Keys are short names (commands,
// variables, elements), and a chain entry usually differs in its first
// byte or is the key itself: a byte loop does both faster than a call.
inline bool sameText(const char *entryKey, const char *key) {
    while (*entryKey == *key) {
        if (*key == '\0') return true;
        entryKey++;
        key++;
    }
    return false;
}

// Entries of short text keys (most variable and element names) are made in
// one block size, so that released ones can be kept for reuse.
const size_t SMALL_KEY_SPACE = 24; // key text with its null end
const size_t SMALL_ENTRY_SIZE = sizeof(Tcl_HashEntry) + SMALL_KEY_SPACE;

TclSpareBlocks spareEntries;

// Releases an entry of a table with keys of the given type.
void releaseEntry(int keyType, Tcl_HashEntry *e) {
    if (keyType == TCL_STRING_KEYS && TclHasSpareRoom(spareEntries) &&
        std::strlen(reinterpret_cast<const char *>(&e->key)) < SMALL_KEY_SPACE) {
        TclReleaseSpare(spareEntries, e);
        return;
    }
    std::free(e);
}

void rebuildTable(Tcl_HashTable *t);

// Puts a new entry at the front of its chain and grows the table when it
// has become too full.
void linkNew(Tcl_HashTable *t, Tcl_HashEntry *e, Tcl_HashEntry **bucket) {
    e->tablePtr = t;
    e->bucketPtr = bucket;
    e->nextPtr = *bucket;
    e->clientData = nullptr;
    *bucket = e;
    t->numEntries++;
    if (t->numEntries >= t->rebuildSize) rebuildTable(t);
}

Tcl_HashEntry *stringFind(Tcl_HashTable *t, const char *key) {
    int index = static_cast<int>(hashString(key) & static_cast<uint32_t>(t->mask));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (sameText(reinterpret_cast<const char *>(&e->key), key)) return e;
    }
    return nullptr;
}

Tcl_HashEntry *stringCreate(Tcl_HashTable *t, const char *key, int *newPtr) {
    int index = static_cast<int>(hashString(key) & static_cast<uint32_t>(t->mask));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (sameText(reinterpret_cast<const char *>(&e->key), key)) {
            if (newPtr) *newPtr = 0;
            return e;
        }
    }
    size_t len = std::strlen(key);
    Tcl_HashEntry *e;
    if (len < SMALL_KEY_SPACE) {
        e = static_cast<Tcl_HashEntry *>(TclTakeSpare(spareEntries));
        if (e == nullptr) e = static_cast<Tcl_HashEntry *>(std::malloc(SMALL_ENTRY_SIZE));
    } else {
        e = static_cast<Tcl_HashEntry *>(std::malloc(sizeof(Tcl_HashEntry) + len + 1));
    }
    if (e == nullptr) panic("out of memory in Tcl_CreateHashEntry");
    std::memcpy(reinterpret_cast<char *>(&e->key), key, len + 1);
    linkNew(t, e, &t->buckets[index]);
    if (newPtr) *newPtr = 1;
    return e;
}

inline uint32_t oneWordValue(const void *key) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

Tcl_HashEntry *oneWordFind(Tcl_HashTable *t, const char *key) {
    int index = randomIndex(t, oneWordValue(key));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (e->key.oneWordValue == key) return e;
    }
    return nullptr;
}

Tcl_HashEntry *oneWordCreate(Tcl_HashTable *t, const char *key, int *newPtr) {
    int index = randomIndex(t, oneWordValue(key));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (e->key.oneWordValue == key) {
            if (newPtr) *newPtr = 0;
            return e;
        }
    }
    Tcl_HashEntry *e = static_cast<Tcl_HashEntry *>(std::malloc(sizeof(Tcl_HashEntry)));
    if (e == nullptr) panic("out of memory in Tcl_CreateHashEntry");
    e->key.oneWordValue = const_cast<char *>(key);
    linkNew(t, e, &t->buckets[index]);
    if (newPtr) *newPtr = 1;
    return e;
}

uint32_t arraySum(const char *key, int words) {
    uint32_t sum = 0;
    for (int i = 0; i < words; i++) {
        uint32_t w;
        std::memcpy(&w, key + 4 * i, 4);
        sum += w;
    }
    return sum;
}

Tcl_HashEntry *arrayFind(Tcl_HashTable *t, const char *key) {
    size_t bytes = 4u * static_cast<size_t>(t->keyType);
    int index = randomIndex(t, arraySum(key, t->keyType));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (std::memcmp(reinterpret_cast<const char *>(&e->key), key, bytes) == 0) return e;
    }
    return nullptr;
}

Tcl_HashEntry *arrayCreate(Tcl_HashTable *t, const char *key, int *newPtr) {
    size_t bytes = 4u * static_cast<size_t>(t->keyType);
    int index = randomIndex(t, arraySum(key, t->keyType));
    for (Tcl_HashEntry *e = t->buckets[index]; e != nullptr; e = e->nextPtr) {
        if (std::memcmp(reinterpret_cast<const char *>(&e->key), key, bytes) == 0) {
            if (newPtr) *newPtr = 0;
            return e;
        }
    }
    size_t size = sizeof(Tcl_HashEntry) + bytes;
    Tcl_HashEntry *e = static_cast<Tcl_HashEntry *>(std::malloc(size));
    if (e == nullptr) panic("out of memory in Tcl_CreateHashEntry");
    std::memcpy(reinterpret_cast<char *>(&e->key), key, bytes);
    linkNew(t, e, &t->buckets[index]);
    if (newPtr) *newPtr = 1;
    return e;
}

Tcl_HashEntry *bogusFind(Tcl_HashTable *, const char *) {
    panic("called Tcl_FindHashEntry on deleted table");
    return nullptr;
}

Tcl_HashEntry *bogusCreate(Tcl_HashTable *, const char *, int *) {
    panic("called Tcl_CreateHashEntry on deleted table");
    return nullptr;
}

// Bucket of an existing entry under the table's current size.
int entryIndex(const Tcl_HashTable *t, const Tcl_HashEntry *e) {
    if (t->keyType == TCL_STRING_KEYS)
        return static_cast<int>(hashString(reinterpret_cast<const char *>(&e->key)) &
                                static_cast<uint32_t>(t->mask));
    if (t->keyType == TCL_ONE_WORD_KEYS) return randomIndex(t, oneWordValue(e->key.oneWordValue));
    return randomIndex(t, arraySum(reinterpret_cast<const char *>(&e->key), t->keyType));
}

void rebuildTable(Tcl_HashTable *t) {
    int oldSize = t->numBuckets;
    Tcl_HashEntry **oldBuckets = t->buckets;

    t->numBuckets *= 4;
    t->buckets = static_cast<Tcl_HashEntry **>(
        std::calloc(static_cast<size_t>(t->numBuckets), sizeof(Tcl_HashEntry *)));
    if (t->buckets == nullptr) panic("out of memory in Tcl_CreateHashEntry");
    t->rebuildSize *= 4;
    t->downShift -= 2;
    t->mask = (t->mask << 2) + 3;

    for (int i = 0; i < oldSize; i++) {
        Tcl_HashEntry *e = oldBuckets[i];
        while (e != nullptr) {
            Tcl_HashEntry *next = e->nextPtr;
            int index = entryIndex(t, e);
            e->bucketPtr = &t->buckets[index];
            e->nextPtr = *e->bucketPtr;
            *e->bucketPtr = e;
            e = next;
        }
    }
    if (oldBuckets != t->staticBuckets) std::free(oldBuckets);
}

} // namespace

void Tcl_InitHashTable(Tcl_HashTable *t, int keyType) {
    t->buckets = t->staticBuckets;
    for (int i = 0; i < TCL_SMALL_HASH_TABLE; i++) t->staticBuckets[i] = nullptr;
    t->numBuckets = TCL_SMALL_HASH_TABLE;
    t->numEntries = 0;
    t->rebuildSize = TCL_SMALL_HASH_TABLE * REBUILD_MULTIPLIER;
    t->downShift = 28;
    t->mask = 3;
    t->keyType = keyType;
    if (keyType == TCL_STRING_KEYS) {
        t->findProc = stringFind;
        t->createProc = stringCreate;
    } else if (keyType == TCL_ONE_WORD_KEYS) {
        t->findProc = oneWordFind;
        t->createProc = oneWordCreate;
    } else {
        t->findProc = arrayFind;
        t->createProc = arrayCreate;
    }
}

void Tcl_DeleteHashEntry(Tcl_HashEntry *e) {
    Tcl_HashEntry **link = e->bucketPtr;
    while (*link != e) {
        if (*link == nullptr) panic("malformed bucket chain in Tcl_DeleteHashEntry");
        link = &(*link)->nextPtr;
    }
    *link = e->nextPtr;
    e->tablePtr->numEntries--;
    releaseEntry(e->tablePtr->keyType, e);
}

void Tcl_DeleteHashTable(Tcl_HashTable *t) {
    for (int i = 0; i < t->numBuckets; i++) {
        Tcl_HashEntry *e = t->buckets[i];
        while (e != nullptr) {
            Tcl_HashEntry *next = e->nextPtr;
            releaseEntry(t->keyType, e);
            e = next;
        }
    }
    if (t->buckets != t->staticBuckets) std::free(t->buckets);
    t->buckets = t->staticBuckets;
    for (int i = 0; i < TCL_SMALL_HASH_TABLE; i++) t->staticBuckets[i] = nullptr;
    t->numBuckets = TCL_SMALL_HASH_TABLE;
    t->numEntries = 0;
    t->findProc = bogusFind;
    t->createProc = bogusCreate;
}

Tcl_HashEntry *Tcl_FirstHashEntry(Tcl_HashTable *t, Tcl_HashSearch *search) {
    search->tablePtr = t;
    search->nextIndex = 0;
    search->nextEntryPtr = nullptr;
    return Tcl_NextHashEntry(search);
}

Tcl_HashEntry *Tcl_NextHashEntry(Tcl_HashSearch *search) {
    // The next entry is taken before the current one is handed out, so the
    // caller may delete the entry just returned.
    while (search->nextEntryPtr == nullptr) {
        if (search->nextIndex >= search->tablePtr->numBuckets) return nullptr;
        search->nextEntryPtr = search->tablePtr->buckets[search->nextIndex];
        search->nextIndex++;
    }
    Tcl_HashEntry *e = search->nextEntryPtr;
    search->nextEntryPtr = e->nextPtr;
    return e;
}

char *Tcl_HashStats(Tcl_HashTable *t) {
    const int NUM_COUNTERS = 10;
    int count[NUM_COUNTERS] = {0};
    int overflow = 0;
    double average = 0.0;
    for (int i = 0; i < t->numBuckets; i++) {
        int j = 0;
        for (Tcl_HashEntry *e = t->buckets[i]; e != nullptr; e = e->nextPtr) j++;
        if (j < NUM_COUNTERS)
            count[j]++;
        else
            overflow++;
        // An empty table has no search distance (and no division by zero).
        if (t->numEntries > 0) average += (j + 1.0) * j / (2.0 * t->numEntries);
    }

    const size_t SIZE = 901;
    char *result = static_cast<char *>(std::malloc(SIZE));
    if (result == nullptr) panic("out of memory in Tcl_HashStats");
    size_t used = 0;
    auto add = [&](int n) {
        if (n > 0) used += static_cast<size_t>(n);
        if (used >= SIZE) used = SIZE - 1;
    };
    add(std::snprintf(result + used, SIZE - used, "%d entries in table, %d buckets\n", t->numEntries,
                      t->numBuckets));
    for (int i = 0; i < NUM_COUNTERS; i++)
        add(std::snprintf(result + used, SIZE - used, "number of buckets with %d entries: %d\n", i,
                          count[i]));
    add(std::snprintf(result + used, SIZE - used, "number of buckets with %d or more entries: %d\n",
                      NUM_COUNTERS, overflow));
    add(std::snprintf(result + used, SIZE - used, "average search distance for entry: %.1f", average));
    return result;
}
