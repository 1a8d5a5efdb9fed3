// String hash table, its bucket lists and the node pool behind them.
#include "support/strhash.h"

#include "os/os.h"
#include "support/crc.h"

#include <cstdlib>
#include <cstring>

// --- node pool -------------------------------------------------------------

#define NODES_PER_BLOCK 512
// The cast to uintptr_t keeps only the low half of the pattern where pointers are 32 bits wide.
#define RELEASED_MARK ((uintptr_t)0xA5A5A5A5A5A5A5A5ull)

// Blocks are chained through link so that NodePoolFree can reach them; single nodes are never
// passed to free().
struct NodeBlock {
    NodeBlock *link;
    StrNode nodes[NODES_PER_BLOCK];
};

static NodeBlock *s_blocks = nullptr;
static StrNode *s_freeNodes = nullptr;

// Pops the head of the free list, allocating a whole block only when the list is empty. The node
// comes back with every field cleared; null means malloc failed and the pool is unchanged.
StrNode *NodePoolTake(void) {
    if (!s_freeNodes) {
        NodeBlock *block = static_cast<NodeBlock *>(std::malloc(sizeof(NodeBlock)));
        if (!block) return nullptr;
        // The fill makes use of never-taken nodes stand out.
        std::memset(block, 0xA5, sizeof *block);
        block->link = s_blocks;
        s_blocks = block;
        // Threading from the last node to the first leaves nodes[0] at the head, so a fresh block
        // is handed out in ascending address order.
        for (int i = NODES_PER_BLOCK - 1; i >= 0; --i) {
            block->nodes[i].next = s_freeNodes;
            s_freeNodes = &block->nodes[i];
        }
    }
    StrNode *node = s_freeNodes;
    s_freeNodes = node->next;
    node->next = nullptr;
    node->key = nullptr;
    node->value = nullptr;
    node->hash = 0;
    return node;
}

// Pushes the node, so the one given back last is taken next. Only next is overwritten: marks a
// caller put in key and value last until NodePoolTake clears them.
void NodePoolGive(StrNode *node) {
    if (!node) return;
    node->next = s_freeNodes;
    s_freeNodes = node;
}

// Forgets the blocks without freeing them, unlike NodePoolFree. Nodes still held by a table keep
// their memory, and the next take starts a new block.
void NodePoolReset(void) {
    s_blocks = nullptr;
    s_freeNodes = nullptr;
}

// Nodes live inside the blocks, so this invalidates those still linked in a bucket or table as
// well. Destroy these first, because their destructors read the nodes and give them back.
void NodePoolFree(void) {
    while (s_blocks) {
        NodeBlock *next = s_blocks->link;
        std::free(s_blocks);
        s_blocks = next;
    }
    s_freeNodes = nullptr;
}

void *checkedAlloc(size_t size) {
    // A zero size asks for one byte, since malloc(0) may return null, which would be taken for
    // failure.
    void *p = std::malloc(size ? size : 1);
    if (!p) panic("unable to alloc %d bytes", (int)size);
    return p;
}

// --- StrBucket -------------------------------------------------------------

StrBucket::StrBucket(StrValueDestroyProc valueDestroy_, StrKeyDestroyProc keyDestroy_)
    : valueDestroy(valueDestroy_), keyDestroy(keyDestroy_), head(nullptr) {}

StrBucket::~StrBucket() {
    while (head) {
        StrNode *node = head;
        // The head moves on before release, so the destroy procedures never see the dying node on
        // the list.
        head = node->next;
        release(node);
    }
}

// Expects a node that is already unlinked. The value is destroyed before the key, and both
// procedures are optional.
void StrBucket::release(StrNode *node) {
    if (valueDestroy) valueDestroy(node->value);
    if (keyDestroy) keyDestroy(node->key);
    // Marks that make stale use of a released node visible.
    node->key = reinterpret_cast<const char *>(RELEASED_MARK);
    node->value = reinterpret_cast<void *>(RELEASED_MARK);
    NodePoolGive(node);
}

// Stores the key pointer itself, so the text must outlive the node. Duplicates are not checked:
// the newest entry goes in front and hides older ones from Find.
int StrBucket::Add(void *value, const char *key) {
    StrNode *node = NodePoolTake();
    if (!node) {
        outOfMemory();
        return 0;
    }
    node->key = key;
    node->value = value;
    node->next = head;
    head = node;
    return 1;
}

int StrBucket::RemoveKey(const char *key) {
    // Walking the address of each link, not the node, lets the head and inner nodes be unlinked by
    // the same assignment. Only the first match goes, so an older duplicate becomes visible again.
    for (StrNode **link = &head; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->key, key) == 0) {
            StrNode *node = *link;
            *link = node->next;
            release(node);
            return 1;
        }
    }
    return 0;
}

int StrBucket::RemoveIf(StrPredicate predicate, void *argument) {
    int removed = 0;
    StrNode **link = &head;
    while (*link) {
        StrNode *node = *link;
        // After a removal link stays put, because it already holds the next node; it advances only
        // past nodes that are kept.
        if (predicate(argument, node->value, node->key)) {
            *link = node->next;
            release(node);
            ++removed;
        } else {
            link = &node->next;
        }
    }
    return removed;
}

void *StrBucket::Find(const char *key) const {
    for (StrNode *n = head; n; n = n->next)
        if (std::strcmp(n->key, key) == 0) return n->value;
    return nullptr;
}

void *StrBucket::FindIf(StrPredicate predicate, void *argument) const {
    for (StrNode *n = head; n; n = n->next)
        if (predicate(argument, n->value, n->key)) return n->value;
    return nullptr;
}

// The search includes the node holding start, so passing a value just found under the same key
// returns that value again. A null start searches from the head; a start that is not in the list
// gives null.
void *StrBucket::FindFrom(const char *key, void *start) const {
    StrNode *n = head;
    if (start) {
        while (n && n->value != start) n = n->next;
        if (!n) return nullptr;
    }
    for (; n; n = n->next)
        if (std::strcmp(n->key, key) == 0) return n->value;
    return nullptr;
}

// Relinks the first match at the head so later searches reach it sooner; no node is allocated or
// released. An absent key changes nothing, and a match already at the head ends up where it was.
void StrBucket::MoveToFront(const char *key) {
    for (StrNode **link = &head; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->key, key) == 0) {
            StrNode *node = *link;
            *link = node->next;
            node->next = head;
            head = node;
            return;
        }
    }
}

void StrBucket::Walk(StrWalkProc proc, void *argument) const {
    for (StrNode *n = head; n;) {
        // Read before the call, so proc may remove the current entry, but not the one after it.
        StrNode *next = n->next;
        proc(argument, n->value, n->key);
        n = next;
    }
}

int StrBucket::Count() const {
    int count = 0;
    for (StrNode *n = head; n; n = n->next) ++count;
    return count;
}

// --- StrHash ---------------------------------------------------------------

// Gives a node of the table back to the pool with the release marks.
static void releaseTableNode(StrNode *node) {
    node->key = reinterpret_cast<const char *>(RELEASED_MARK);
    node->value = reinterpret_cast<void *>(RELEASED_MARK);
    NodePoolGive(node);
}

// Keys equal as zero-terminated bytes. Called only once the checksums
// matched, so nearly always on equal texts.
static inline bool sameKey(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

StrHash::StrHash(StrEntryDestroyProc entryDestroy_, uint32_t bucketCount_)
    : entryCount(0), growThreshold(3 * bucketCount_), bucketCount(bucketCount_ ? bucketCount_ : 1),
      mask(bucketCount - 1), buckets(nullptr), entryDestroy(entryDestroy_) {
    buckets = static_cast<StrNode **>(std::calloc(bucketCount, sizeof(StrNode *)));
    // Should outOfMemory return, buckets stays null, which the other methods test before touching
    // the table.
    if (!buckets) outOfMemory();
}

StrHash::~StrHash() {
    if (!buckets) return;
    // Every entry is reported before any node is released, so entryDestroy runs while all chains
    // are still intact.
    if (entryDestroy) {
        for (uint32_t b = 0; b < bucketCount; ++b)
            for (StrNode *n = buckets[b]; n; n = n->next) entryDestroy(this, n->value, n->key);
    }
    for (uint32_t b = 0; b < bucketCount; ++b) {
        for (StrNode *n = buckets[b]; n;) {
            StrNode *next = n->next;
            releaseTableNode(n);
            n = next;
        }
    }
    std::free(buckets);
}

// Covers the bytes before the terminator, the same ones sameKey compares, so equal keys always
// share a hash and a bucket.
static inline uint32_t keyHash(const char *key) { return storeCrc(key, std::strlen(key)); }

// The table keeps the caller's key pointer, so the text must stay unchanged while the entry
// exists. An equal key is not replaced: the new node goes in front and is the one Find returns.
int StrHash::Insert(void *value, const char *key) {
    if (!buckets || !key) return 0;
    uint32_t hash = keyHash(key);
    StrNode *node = NodePoolTake();
    if (!node) {
        outOfMemory();
        return 0;
    }
    node->key = key;
    node->value = value;
    node->hash = hash;
    node->next = buckets[hash & mask];
    buckets[hash & mask] = node;
    // Growth comes after linking, so the new entry moves with the rest, and a failed growth still
    // leaves it findable.
    if (++entryCount > growThreshold) grow();
    return 1;
}

// Doubles the buckets using the hash stored in each node, so no key is read again. With 4 buckets,
// hashes 2 and 6 share bucket 2; with 8 they part into buckets 2 and 6.
void StrHash::grow() {
    uint32_t n = bucketCount;
    StrNode **fresh = static_cast<StrNode **>(std::calloc(2 * (size_t)n, sizeof(StrNode *)));
    if (!fresh) {
        outOfMemory(); // keep the old table: slower, but complete
        return;
    }
    StrNode **old = buckets;
    buckets = fresh;
    bucketCount = 2 * n;
    mask = 2 * n - 1;
    // Three entries per bucket of the doubled table, the same ratio the constructor sets.
    growThreshold = 6 * n;
    entryCount = 0;
    // Each old bucket is newest first: it is reversed, and its nodes are then
    // pushed onto their new buckets oldest first, so that a key inserted
    // twice is still found as its newer value. The nodes themselves move:
    // growth takes nothing from the pool and allocates nothing but the array.
    for (uint32_t b = 0; b < n; ++b) {
        StrNode *oldest = nullptr;
        for (StrNode *node = old[b]; node;) {
            StrNode *next = node->next;
            node->next = oldest;
            oldest = node;
            node = next;
        }
        for (StrNode *node = oldest; node;) {
            StrNode *next = node->next;
            // A reference to the bucket head, so the assignment below updates the array itself.
            // The mask is already the new one.
            StrNode *&to = buckets[node->hash & mask];
            node->next = to;
            to = node;
            ++entryCount;
            node = next;
        }
    }
    std::free(old);
}

void *StrHash::Find(const char *key) const {
    if (!buckets || !key) return nullptr;
    uint32_t hash = keyHash(key);
    // The stored hash is compared first, which spares a text comparison for most other keys in the
    // chain.
    for (const StrNode *n = buckets[hash & mask]; n; n = n->next)
        if (n->hash == hash && sameKey(n->key, key)) return n->value;
    return nullptr;
}

// Unlinks the newest entry with this key; an older duplicate is then found again. entryDestroy is
// not called, so the value and key text remain the caller's to release.
int StrHash::Remove(const char *key) {
    if (!buckets || !key) return 0;
    uint32_t hash = keyHash(key);
    for (StrNode **link = &buckets[hash & mask]; *link; link = &(*link)->next) {
        StrNode *node = *link;
        if (node->hash == hash && sameKey(node->key, key)) {
            *link = node->next;
            releaseTableNode(node);
            return 1;
        }
    }
    return 0;
}

// Goes bucket by bucket, newest first within each, so the order follows the hashes and not
// insertion. An insert made by proc can grow the table and move nodes, so entries could be skipped
// or visited twice.
void StrHash::Walk(StrWalkProc proc, void *argument) const {
    if (!buckets || !proc) return;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        for (StrNode *n = buckets[b]; n;) {
            StrNode *next = n->next;
            proc(argument, n->value, n->key);
            n = next;
        }
    }
}
