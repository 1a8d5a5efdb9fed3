// Queue: the intrusive, doubly linked list used for nearly every list of
// the client, with a snapshot that lets a walk survive removals and
// additions made by the walked function.
//
// A record goes on a queue by beginning with a QueueElement. The word right
// after it is the element's key for qFind and qSearch; it is pointer sized
// (uintptr_t), so records that are searched by key put a uintptr_t there
// (QueueNode below is the plain form: links and one data word). The queue
// never allocates or frees elements. Single-threaded.
#pragma once

#include <cstdint>
#include <cstring>

struct Queue;

// The head of every record that can be listed. An unlisted element has
// owner, prev and next all null (records are allocated zero-filled).
struct QueueElement {
    Queue *owner;
    QueueElement *prev;
    QueueElement *next;
};

// A plain list node: links followed by one data word (the key).
struct QueueNode {
    QueueElement links;
    uintptr_t data;
};

#define QUEUE_MAGIC 0xFFFF5AC3u

// The list header; allocated by qCreate or embedded and set up by qInit.
struct Queue {
    uint32_t magic; // QUEUE_MAGIC; informational only
    QueueElement *head;
    QueueElement *tail;
    uint32_t count;
    uint32_t snapshotCount;  // slots in snapshot
    uint32_t snapshotDepth;  // walks currently using the snapshot
    QueueElement **snapshot; // null outside walks
};

typedef int (*QueueWalkProc)(Queue *queue, QueueElement *element, void *context);
typedef int (*QueuePredicate)(uintptr_t key);
typedef void (*QueueElementProc)(QueueElement *element);

// A new zero-filled header set up by qInit; null when memory is exhausted.
Queue *qCreate(void);
// Zero-fills an (embedded) header and writes the magic; returns 0.
int qInit(Queue *queue);
// 1 when the element's owner is this queue, else 0.
int qIsMember(Queue *queue, QueueElement *element);
// Adds the element at the tail; 1 (0 for a null queue or element).
int qAppend(Queue *queue, QueueElement *element);
// Adds the element at the head; 1 (0 for a null queue or element).
int qPrepend(Queue *queue, QueueElement *element);
// Adds the element right after the anchor, which must be on the queue;
// after the tail it becomes the new tail. 1, or 0 when the anchor is not
// on this queue.
int qInsertAfter(Queue *queue, QueueElement *anchor, QueueElement *element);
// Adds the element right before the anchor; before the head it becomes the
// new head. 1, or 0 when the anchor is not on this queue.
int qInsertBefore(Queue *queue, QueueElement *anchor, QueueElement *element);
// Takes the head element off and returns it; null when the queue is empty.
QueueElement *qDequeue(Queue *queue);
// Unlinks the element and clears its owner, prev and next. An element of
// another queue, or of none, is left alone. Always 1.
int qRemove(Queue *queue, QueueElement *element);
// The first element from the head whose key word equals key, or null.
QueueElement *qFind(Queue *queue, uintptr_t key);
// The first element from the head for whose key word the predicate gives
// non-zero, or null.
QueueElement *qSearch(Queue *queue, QueuePredicate predicate);
// Enters a walk: makes the snapshot when there is none and counts the depth
// up. 1 when no snapshot existed on entry, 0 when the walk is nested.
int qSnapshot(Queue *queue);
// Leaves a walk: counts the depth down; at 0 frees the snapshot and gives 1,
// otherwise 0.
int qReleaseSnapshot(Queue *queue);
// Calls fn(queue, element, context) for the elements head to tail over a
// snapshot until a call gives non-zero; returns that value, or 0. The
// function may remove any element (removed ones are skipped), add elements
// (not visited in this walk) and start nested walks of the same queue.
// It must not destroy the queue.
int qFlatten(Queue *queue, QueueWalkProc fn, void *context);
// Frees a header made by qCreate (not the elements). Elements still listed
// are traced and unlinked (their owner is cleared), so that no element
// points at the freed header. 1 (0 for null).
int qDestroy(Queue *queue);
// Takes every element off the head in turn, hands each to fn (when given),
// then qDestroy.
int qDestroyAll(Queue *queue, QueueElementProc fn);

// The key word of an element (the uintptr_t after its QueueElement).
inline uintptr_t qElementKey(const QueueElement *element) {
    uintptr_t key;
    std::memcpy(&key, reinterpret_cast<const unsigned char *>(element) + sizeof(QueueElement), sizeof key);
    return key;
}
