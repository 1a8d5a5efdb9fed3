// The queue library. Walks (qFlatten) go over a snapshot array of the
// elements, made by the outermost walk: removals blank their slot and
// additions join at the end, so a walked function may change the queue
// freely while the walk stays bounded by the count at its start.
#include "support/queue.h"

#include "support/assert.h"
#include "support/trace.h"

#include <cstdlib>
#include <cstring>

Queue *qCreate(void) {
    Queue *queue = static_cast<Queue *>(std::calloc(1, sizeof(Queue)));
    if (queue) qInit(queue);
    return queue;
}

int qInit(Queue *queue) {
    if (!queue) return 0;
    std::memset(queue, 0, sizeof *queue);
    queue->magic = QUEUE_MAGIC;
    return 0;
}

int qIsMember(Queue *queue, QueueElement *element) { return queue && element && element->owner == queue; }

// Records an element added during a walk in the snapshot. When the array
// cannot grow the element is simply left out: the walk under way would not
// visit it anyway.
static void snapshotAdd(Queue *queue, QueueElement *element) {
    if (!queue->snapshot) return;
    QueueElement **grown = static_cast<QueueElement **>(
        std::realloc(queue->snapshot, (queue->snapshotCount + 1) * sizeof(QueueElement *)));
    if (!grown) return;
    grown[queue->snapshotCount++] = element;
    queue->snapshot = grown;
}

// An element sits on one queue at a time: linking one that is still on a
// queue would cross the two lists.
#define ASSERT_UNLISTED(element) TESS_ASSERT((element)->owner == nullptr)

static void linked(Queue *queue, QueueElement *element) {
    element->owner = queue;
    queue->count++;
    TESS_ASSERT(queue->count != 0 && queue->head && queue->tail && !queue->head->prev && !queue->tail->next);
    snapshotAdd(queue, element);
}

int qAppend(Queue *queue, QueueElement *element) {
    if (!queue || !element) return 0;
    ASSERT_UNLISTED(element);
    element->next = nullptr;
    element->prev = queue->tail;
    if (queue->tail)
        queue->tail->next = element;
    else
        queue->head = element;
    queue->tail = element;
    linked(queue, element);
    return 1;
}

int qPrepend(Queue *queue, QueueElement *element) {
    if (!queue || !element) return 0;
    ASSERT_UNLISTED(element);
    element->prev = nullptr;
    element->next = queue->head;
    if (queue->head)
        queue->head->prev = element;
    else
        queue->tail = element;
    queue->head = element;
    linked(queue, element);
    return 1;
}

int qInsertAfter(Queue *queue, QueueElement *anchor, QueueElement *element) {
    if (!queue || !element || !anchor || anchor->owner != queue) return 0;
    ASSERT_UNLISTED(element);
    element->prev = anchor;
    element->next = anchor->next;
    if (anchor->next)
        anchor->next->prev = element;
    else
        queue->tail = element;
    anchor->next = element;
    linked(queue, element);
    return 1;
}

int qInsertBefore(Queue *queue, QueueElement *anchor, QueueElement *element) {
    if (!queue || !element || !anchor || anchor->owner != queue) return 0;
    ASSERT_UNLISTED(element);
    element->next = anchor;
    element->prev = anchor->prev;
    if (anchor->prev)
        anchor->prev->next = element;
    else
        queue->head = element;
    anchor->prev = element;
    linked(queue, element);
    return 1;
}

QueueElement *qDequeue(Queue *queue) {
    if (!queue || !queue->head) return nullptr;
    QueueElement *element = queue->head;
    qRemove(queue, element);
    return element;
}

int qRemove(Queue *queue, QueueElement *element) {
    if (!queue || !element || element->owner != queue) return 1;
    TESS_ASSERT(queue->count > 0 && queue->head && queue->tail);
    if (queue->count == 1) {
        TESS_ASSERT(queue->head == element && queue->tail == element);
        queue->head = queue->tail = nullptr;
    } else {
        if (element->prev)
            element->prev->next = element->next;
        else
            queue->head = element->next;
        if (element->next)
            element->next->prev = element->prev;
        else
            queue->tail = element->prev;
    }
    if (queue->snapshot) {
        for (uint32_t i = 0; i < queue->snapshotCount; ++i) {
            if (queue->snapshot[i] == element) {
                queue->snapshot[i] = nullptr;
                break;
            }
        }
    }
    queue->count--;
    TESS_ASSERT((queue->count == 0) == (queue->head == nullptr));
    element->owner = nullptr;
    element->prev = element->next = nullptr;
    return 1;
}

QueueElement *qFind(Queue *queue, uintptr_t key) {
    if (!queue) return nullptr;
    for (QueueElement *e = queue->head; e; e = e->next)
        if (qElementKey(e) == key) return e;
    return nullptr;
}

QueueElement *qSearch(Queue *queue, QueuePredicate predicate) {
    if (!queue || !predicate) return nullptr;
    for (QueueElement *e = queue->head; e; e = e->next)
        if (predicate(qElementKey(e))) return e;
    return nullptr;
}

int qSnapshot(Queue *queue) {
    if (!queue) return 0;
    int fresh = queue->snapshotDepth == 0 || !queue->snapshot;
    if (!queue->snapshot && queue->count > 0) {
        QueueElement **array =
            static_cast<QueueElement **>(std::calloc(queue->count, sizeof(QueueElement *)));
        if (array) {
            uint32_t i = 0;
            for (QueueElement *e = queue->head; e && i < queue->count; e = e->next) array[i++] = e;
            queue->snapshot = array;
            queue->snapshotCount = i;
        }
    }
    queue->snapshotDepth++;
    return fresh;
}

int qReleaseSnapshot(Queue *queue) {
    if (!queue || queue->snapshotDepth == 0) return 0;
    if (--queue->snapshotDepth > 0) return 0;
    std::free(queue->snapshot);
    queue->snapshot = nullptr;
    queue->snapshotCount = 0;
    return 1;
}

int qFlatten(Queue *queue, QueueWalkProc fn, void *context) {
    if (!queue || !fn) return 0;
    if (!qSnapshot(queue))
        tracePrintf(TRACE_STARTUP, "qFlatten: queue %08lx is already flat (%lu times).\n",
                    (unsigned long)(uintptr_t)queue, (unsigned long)queue->snapshotDepth);
    uint32_t n = queue->count;
    int result = 0;
    // Bounded by the snapshot's own size too: an addition whose slot could
    // not be had counts in count but not in the array.
    for (uint32_t i = 0; i < n && queue->snapshot && i < queue->snapshotCount; ++i) {
        QueueElement *element = queue->snapshot[i];
        if (!element) continue;
        result = fn(queue, element, context);
        if (result) break;
    }
    qReleaseSnapshot(queue);
    return result;
}

int qDestroy(Queue *queue) {
    if (!queue) return 0;
    if (queue->count != 0) {
        tracePrintf(TRACE_UNEXPECTED, "qDestroy: queue %08lx still has %lu elements\n",
                    (unsigned long)(uintptr_t)queue, (unsigned long)queue->count);
        // Unlink what remains so that no element keeps pointing at the
        // freed header (a later qRemove would otherwise write into it).
        QueueElement *e = queue->head;
        while (e) {
            QueueElement *next = e->next;
            e->owner = nullptr;
            e->prev = e->next = nullptr;
            e = next;
        }
    }
    std::free(queue->snapshot);
    std::free(queue);
    return 1;
}

int qDestroyAll(Queue *queue, QueueElementProc fn) {
    if (!queue) return 0;
    while (queue->count > 0) {
        QueueElement *element = qDequeue(queue);
        if (element && fn) fn(element);
    }
    return qDestroy(queue);
}
