// IdHashTable: a small chained hash table keyed by an unsigned 32-bit id.
// Elements are the caller's records; they begin with an IdHashElement
// (the QueueElement layout, of which only prev and next are used, then the
// key). Each chain is kept sorted by ascending key; keys are unique.
#pragma once

#include "support/queue.h"

#include <cstdint>

// The head of a record kept in an IdHashTable.
struct IdHashElement {
    QueueElement links; // prev/next link the bucket's chain; owner unused
    uint32_t key;
};

typedef void (*IdHashFreeProc)(IdHashElement *element);
typedef int (*IdHashWalkProc)(IdHashElement *element, void *context);

struct IdHashTable {
    int32_t bucketCount;
    IdHashElement **buckets;    // chain heads, bucketCount of them
    IdHashFreeProc freeElement; // null: elements are released with free()
};

// A new table of n empty buckets (n of at least 1) without a free
// procedure; null when an allocation fails.
IdHashTable *htCreate(int32_t n);
// Hands every element to freeElement (or free()), then frees the table.
// 1, or 0 for null.
int htDestroy(IdHashTable *table);
// Links the element into bucket key % bucketCount at its sorted place.
// 1, or 0 (nothing changed) when the key is present already.
int htInsert(IdHashTable *table, IdHashElement *element);
// The element with that key, or null.
IdHashElement *htFind(IdHashTable *table, uint32_t key);
// Unlinks the element with that key and hands it to freeElement (or
// free()). 1, or 0 when absent.
int htDelete(IdHashTable *table, uint32_t key);
// Calls proc(element, context) for every element in ascending key order
// across all buckets until a call gives non-zero; returns that value or 0.
// The procedure must not delete elements.
int htWalk(IdHashTable *table, IdHashWalkProc proc, void *context);
