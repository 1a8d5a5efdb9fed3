// String list and the large-string store.
#include "support/strlist.h"

#include "support/queue.h"
#include "support/registry.h"
#include "support/dbcs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Equal texts, ignoring the case of A to Z in single-byte characters only:
// the trail byte of a double-byte character may be a letter too.
static bool sameFolded(const char *a, const char *b) {
    for (;;) {
        // Both texts advance by one whole character per turn, so the two pointers stay at
        // character starts and no trail byte is folded as a letter. A difference in character
        // length at the same position, the end of one text included, already makes them unequal.
        // "Ab" and "aB" match.
        int la = dbcsCharLength(a), lb = dbcsCharLength(b);
        if (la != lb) return false;
        if (la == 0) return true;
        if (la == 2) {
            if (a[0] != b[0] || a[1] != b[1]) return false;
        } else {
            char x = *a, y = *b;
            if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
            if (x != y) return false;
        }
        a += la;
        b += lb;
    }
}

// Bytes compare as unsigned, so those above 0x7F sort after ASCII whatever the sign of char. A
// text that is a prefix of the other sorts first, because its closing zero is the smaller byte.
static int compareBytes(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}

StringList::StringList() { Init(); }

StringList::~StringList() { Clear(); }

// The slots are overwritten unread, so a list that holds texts needs Clear first or their memory
// is lost.
void StringList::Init() {
    count = 0;
    for (char *&slot : slots) slot = nullptr;
}

void StringList::Clear() {
    for (int32_t i = 0; i < count; ++i) {
        std::free(slots[i]);
        slots[i] = nullptr;
    }
    count = 0;
}

int StringList::Add(const char *text) {
    if (count >= STRINGLIST_CAPACITY || !text) return -1;
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy) return -1;
    std::memcpy(copy, text, n + 1);
    slots[count++] = copy;
    // The result is the count after the addition, so the new text sits at index result - 1.
    return count;
}

const char *StringList::Get(int index) const {
    return (index >= 0 && index < count) ? slots[index] : nullptr;
}

int StringList::Contains(const char *text) const {
    if (!text) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (sameFolded(slots[i], text)) return 1;
    return 0;
}

int StringList::Sort() {
    int32_t gap = count;
    for (;;) {
        // The gap shrinks by 8/11 per pass and is held at 1 once there: 10 texts give gaps 7, 5,
        // 3, 2, 1. Wide gaps carry far-misplaced texts close to their place before the neighbour
        // passes.
        gap = gap * 8 / 11;
        if (gap < 1) gap = 1;
        bool swapped = false;
        for (int32_t i = 0; i + gap < count; ++i) {
            if (compareBytes(slots[i], slots[i + gap]) > 0) {
                Swap(i, i + gap);
                swapped = true;
            }
        }
        // Only a pass over direct neighbours without a swap proves the order, so gap 1 repeats
        // until then. An empty list or a single text ends here too, as the inner loop does not
        // run.
        if (gap == 1 && !swapped) break;
    }
    return 1;
}

void StringList::Swap(int i, int j) {
    if (i < 0 || j < 0 || i >= count || j >= count) return;
    char *t = slots[i];
    slots[i] = slots[j];
    slots[j] = t;
}

int StringList::Remove(const char *text) {
    if (!text) return 0;
    int removed = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sameFolded(slots[i], text)) {
            std::free(slots[i]);
            removed = 1;
        } else {
            // The write index never overtakes the read index, so survivors keep their order.
            // Removing "a" from "a", "b", "A" moves "b" to slot 0 and leaves kept at 1.
            slots[kept++] = slots[i];
        }
    }
    // The slots behind the survivors still hold freed or moved pointers; nulling them leaves each
    // text with one owner.
    for (int32_t i = kept; i < count; ++i) slots[i] = nullptr;
    count = kept;
    return removed;
}

// --- large-string store ------------------------------------------------------

static Queue *s_store = nullptr;

int lstringInit(void) {
    if (!s_store) s_store = qCreate();
    return s_store ? 1 : 0;
}

// Looks up by address, not by content: two equal texts at different addresses are separate
// entries. The cast relies on the links being at the start of QueueNode.
static QueueNode *nodeOf(const char *text) {
    return reinterpret_cast<QueueNode *>(qFind(s_store, (uintptr_t)text));
}

// Empties the store; freeTexts also frees the listed texts.
static void unlistAll(bool freeTexts) {
    while (QueueElement *e = qDequeue(s_store)) {
        QueueNode *node = reinterpret_cast<QueueNode *>(e);
        char *text = reinterpret_cast<char *>(node->data);
        // The id is withdrawn while the text still exists, so no handle can lead to freed memory.
        regRemoveObject(text, LSTRING_KIND);
        if (freeTexts) std::free(text);
        std::free(node);
    }
}

int lstringDestroy(void) {
    if (!s_store) return 0;
    // qDestroy reports texts still listed; the store owned them, so they go
    // with it rather than leak.
    std::vector<QueueNode *> listed;
    // The nodes are gathered first because the list can no longer be walked once qDestroy has run;
    // they are freed only after it.
    for (QueueElement *e = s_store->head; e; e = e->next) listed.push_back(reinterpret_cast<QueueNode *>(e));
    int result = qDestroy(s_store);
    s_store = nullptr;
    for (QueueNode *node : listed) {
        char *text = reinterpret_cast<char *>(node->data);
        regRemoveObject(text, LSTRING_KIND);
        std::free(text);
        std::free(node);
    }
    return result;
}

uint32_t lstringAdd(char *text) {
    // On every 0 return the text still belongs to the caller, who must free it, unless it was
    // listed already.
    if (!s_store || !text || nodeOf(text)) return 0;
    QueueNode *node = static_cast<QueueNode *>(std::calloc(1, sizeof(QueueNode)));
    if (!node) return 0;
    // The id is obtained before the node is linked, so a refusal only has the node to undo and the
    // list is unchanged.
    uint32_t id = regAdd(text, LSTRING_KIND);
    if (!id) {
        std::free(node);
        return 0;
    }
    node->data = (uintptr_t)text;
    qAppend(s_store, &node->links);
    return id;
}

int lstringRemove(const char *text) {
    if (!s_store || !text) return 0;
    QueueNode *node = nodeOf(text);
    if (!node) return 0;
    // The node must leave the list before it is freed. The text itself is untouched and is the
    // caller's to free from here on.
    qRemove(s_store, &node->links);
    std::free(node);
    regRemoveObject(text, LSTRING_KIND);
    return 1;
}

// This lookup and lstringIdOf ask the registry alone, not the list, so adding and removing must
// keep the two in step.
char *lstringLookup(uint32_t id) { return static_cast<char *>(regLookup(id, LSTRING_KIND)); }

uint32_t lstringIdOf(const char *text) { return regIdOf(text, LSTRING_KIND); }

void lstringClear(void) {
    if (s_store) unlistAll(true);
}
