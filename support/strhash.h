// StrHash maps zero-terminated text keys to opaque values; StrBucket is its
// bucket, a singly linked list of {key, value} nodes that also serves on its
// own as a small list keyed by text. Keys are not copied: the caller keeps
// them alive while they are listed. Keys compare as bytes, case-sensitively.
// Nodes come from the process-wide NodePool, one block per 512 nodes.
#pragma once

#include <cstddef>
#include <cstdint>

// A list node; released nodes carry the 0xA5 mark in key and value. Nodes
// of a StrHash also keep their key's checksum, so that a lookup compares
// the texts of matching checksums only.
struct StrNode {
    StrNode *next;
    const char *key;
    void *value;
    uint32_t hash;
};

typedef void (*StrValueDestroyProc)(void *value);
typedef void (*StrKeyDestroyProc)(const char *key);
// Walk procedures and predicates get (argument, value, key).
typedef void (*StrWalkProc)(void *argument, void *value, const char *key);
typedef int (*StrPredicate)(void *argument, void *value, const char *key);

class StrHash;
typedef void (*StrEntryDestroyProc)(StrHash *table, void *value, const char *key);

class StrBucket {
public:
    // An empty list; the procedures (either may be null) run for each
    // released node: valueDestroy(value), then keyDestroy(key).
    StrBucket(StrValueDestroyProc valueDestroy = nullptr, StrKeyDestroyProc keyDestroy = nullptr);
    // Releases every node.
    virtual ~StrBucket();
    // Takes a node from the pool and pushes it at the head; 1, or 0 (and
    // the out-of-memory hook runs) when no node can be had.
    virtual int Add(void *value, const char *key);
    // Unlinks and releases the first node with an equal key; 1 when one
    // was found.
    virtual int RemoveKey(const char *key);
    // Unlinks and releases every node for which the predicate is non-zero;
    // every node is tested once. Returns the number removed.
    virtual int RemoveIf(StrPredicate predicate, void *argument);

    // The value of the first node with an equal key, or null.
    void *Find(const char *key) const;
    // The value of the first node for which the predicate is non-zero.
    void *FindIf(StrPredicate predicate, void *argument) const;
    // With a start value: searches from the first node holding that value
    // (that node included; null when no node holds it); otherwise from the
    // head. The value of the first node with an equal key, or null.
    void *FindFrom(const char *key, void *start) const;
    // Moves the first node with an equal key to the head.
    void MoveToFront(const char *key);
    // Calls proc(argument, value, key) for every node from the head.
    void Walk(StrWalkProc proc, void *argument) const;
    // Number of nodes.
    int Count() const;

    StrValueDestroyProc valueDestroy;
    StrKeyDestroyProc keyDestroy;
    StrNode *head;

private:
    void release(StrNode *node);
    StrBucket(const StrBucket &) = delete;
    StrBucket &operator=(const StrBucket &) = delete;
};

class StrHash {
public:
    // bucketCount must be a power of two. The entry procedure (may be null)
    // runs for every entry when the table is destroyed.
    StrHash(StrEntryDestroyProc entryDestroy, uint32_t bucketCount);
    // Calls entryDestroy for every entry, then releases all nodes.
    virtual ~StrHash();
    // Adds an entry (no search for an existing one of the same key); grows
    // the table when the count of insertions exceeds 3 x buckets. 1, or 0
    // when it was dropped for lack of memory (the out-of-memory hook ran).
    int Insert(void *value, const char *key);
    // The value of the most recently inserted entry with that key, or null.
    void *Find(const char *key) const;
    // Removes the most recently inserted entry with that key (its value is
    // not destroyed). 1 when one was found.
    int Remove(const char *key);
    // Calls proc(argument, value, key) for every entry, bucket by bucket in
    // index order, each bucket newest first.
    void Walk(StrWalkProc proc, void *argument) const;

    uint32_t entryCount;    // insertions since the last growth
    uint32_t growThreshold; // 3 x bucketCount
    uint32_t bucketCount;
    uint32_t mask;
    // The first node of each bucket's list (null when empty). The table's
    // lists have no destroy procedures, so a bare head pointer is all a
    // bucket needs; the array of them stays small enough to stay in cache
    // while the nodes are scattered.
    StrNode **buckets;
    StrEntryDestroyProc entryDestroy;

private:
    void grow();
    StrHash(const StrHash &) = delete;
    StrHash &operator=(const StrHash &) = delete;
};

// A zero-filled node from the pool (a new block of 512 is added when the
// free list is empty); null when no block can be allocated.
StrNode *NodePoolTake(void);
// Gives a node back to the pool.
void NodePoolGive(StrNode *node);
// Forgets every block and free node without freeing them; for start-up,
// before any node exists.
void NodePoolReset(void);
// Frees every block and leaves the pool empty; no node may be in use.
void NodePoolFree(void);

// Allocates size bytes; when that fails the process ends through panic
// with "unable to alloc %d bytes".
void *checkedAlloc(size_t size);
