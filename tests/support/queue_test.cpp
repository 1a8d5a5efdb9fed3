/*
 * Tests a doubly linked queue that allocates no nodes: callers own the elements, and the queue
 * links them through the QueueElement inside each. An element's owner field names the queue it is
 * on and is null when it is on none. qFlatten walks over a snapshot kept in the queue header, so
 * the function it calls may add and remove elements meanwhile. The tests that read trace output
 * first set the settings directory, the debug switch and the trace bits, which are shared by the
 * whole process, and clear them again before they end.
 */
#include "support/queue.h"
#include "support/settings.h"
#include "support/trace.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// qElementKey is given just the QueueElement and still has to find the key, so the layout matters:
// links first, key directly after it.
struct Item {
    QueueElement links;
    uintptr_t key;
};

// Follows the next links alone. A broken prev link or a wrong count shows up in expectConsistent
// instead.
std::vector<uintptr_t> keys(Queue *q) {
    std::vector<uintptr_t> out;
    for (QueueElement *e = q->head; e; e = e->next) out.push_back(qElementKey(e));
    return out;
}

// Checks the links in both directions against the count.
void expectConsistent(Queue *q) {
    uint32_t n = 0;
    QueueElement *prev = nullptr;
    for (QueueElement *e = q->head; e; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        EXPECT_EQ(e->owner, q);
        prev = e;
        ++n;
    }
    EXPECT_EQ(q->tail, prev);
    EXPECT_EQ(q->count, n);
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        q = qCreate();
        ASSERT_NE(q, nullptr);
        // Keys are the index plus one, so items[3] appears as 4 in the expected lists.
        for (int i = 0; i < 6; ++i) items[i].key = (uintptr_t)(i + 1);
    }
    void TearDown() override {
        // The elements are members of the fixture, so they are unlinked and not freed. Emptying
        // comes first because destroying a queue that still has elements is traced as unexpected.
        while (qDequeue(q)) {}
        qDestroy(q);
    }
    Queue *q = nullptr;
    Item items[6] = {};
};

TEST_F(QueueTest, AddingAtEitherEndAndBesideAnAnchor) {
    EXPECT_EQ(q->magic, QUEUE_MAGIC);
    qAppend(q, &items[1].links);                        // 2
    qPrepend(q, &items[0].links);                       // 1 2
    qAppend(q, &items[3].links);                        // 1 2 4
    qInsertBefore(q, &items[3].links, &items[2].links); // 1 2 3 4
    qInsertAfter(q, &items[3].links, &items[4].links);  // 1 2 3 4 5 (new tail)
    qInsertBefore(q, &items[0].links, &items[5].links); // 6 1 2 3 4 5 (new head)
    EXPECT_EQ(keys(q), (std::vector<uintptr_t>{6, 1, 2, 3, 4, 5}));
    expectConsistent(q);
    EXPECT_EQ(q->tail, &items[4].links);
    EXPECT_EQ(q->head->prev, nullptr);
    EXPECT_EQ(q->tail->next, nullptr);
}

TEST_F(QueueTest, RemovingFixesEndsAndLeavesForeignElementsAlone) {
    EXPECT_EQ(qDequeue(q), nullptr);
    for (int i = 0; i < 3; ++i) qAppend(q, &items[i].links);
    qRemove(q, &items[0].links); // head
    qRemove(q, &items[2].links); // tail
    EXPECT_EQ(keys(q), (std::vector<uintptr_t>{2}));
    expectConsistent(q);
    // Removal clears the element's links and owner, without which it could not be listed again:
    // adding asserts that owner is null.
    EXPECT_EQ(items[0].links.owner, nullptr);
    EXPECT_EQ(items[0].links.next, nullptr);

    Queue *other = qCreate();
    qAppend(other, &items[3].links);
    // This element is linked into the other queue. Unlinking it through q would change the chain
    // of one queue and the count of the other.
    EXPECT_EQ(qRemove(q, &items[3].links), 1); // not ours: unchanged
    EXPECT_EQ(items[3].links.owner, other);
    EXPECT_EQ(other->count, 1u);
    EXPECT_EQ(qRemove(q, &items[4].links), 1); // unlisted
    qRemove(other, &items[3].links);
    qDestroy(other);

    // The last element is head and tail at once, so both pointers must become null.
    qRemove(q, &items[1].links); // the only one
    EXPECT_EQ(q->head, nullptr);
    EXPECT_EQ(q->tail, nullptr);
    EXPECT_EQ(q->count, 0u);
}

TEST_F(QueueTest, FindGivesTheFirstOfEqualKeysAndSearchUsesThePredicate) {
    items[1].key = 7;
    items[3].key = 7;
    // The keys in order are now 1 7 3 7 5. A search for 7 must stop at the second element, and 5
    // is the only key the predicate below accepts.
    for (int i = 0; i < 5; ++i) qAppend(q, &items[i].links);
    EXPECT_EQ(qFind(q, 7), &items[1].links);
    EXPECT_EQ(qFind(q, 99), nullptr);
    EXPECT_EQ(qSearch(q, [](uintptr_t k) { return (int)(k > 3 && k != 7); }), &items[4].links);
}

struct WalkLog {
    std::vector<uintptr_t> visited;
    Item *extra = nullptr;
    int stopAt = 0;
};

// The snapshot still lists element 3 after the function has removed it, so the walk must notice
// that it is no longer on the queue and pass over it.
TEST_F(QueueTest, WalkSkipsElementsRemovedByTheWalkedFunction) {
    for (int i = 0; i < 5; ++i) qAppend(q, &items[i].links);
    WalkLog log;
    // At element 2, remove it and element 3.
    int result = qFlatten(
        q,
        [](Queue *queue, QueueElement *e, void *ctx) {
            auto *l = static_cast<WalkLog *>(ctx);
            l->visited.push_back(qElementKey(e));
            if (qElementKey(e) == 2) {
                // Read before the removal, which sets e->next to null.
                QueueElement *next = e->next;
                qRemove(queue, e);
                qRemove(queue, next);
            }
            return 0;
        },
        &log);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.visited, (std::vector<uintptr_t>{1, 2, 4, 5}));
    EXPECT_EQ(keys(q), (std::vector<uintptr_t>{1, 4, 5}));
    // The end of the walk must give up the snapshot and bring the depth back to zero, or the next
    // walk would count as nested.
    EXPECT_EQ(q->snapshot, nullptr);
    EXPECT_EQ(q->snapshotDepth, 0u);
}

TEST_F(QueueTest, ElementsAddedDuringAWalkAreNotVisited) {
    for (int i = 0; i < 3; ++i) qAppend(q, &items[i].links);
    WalkLog log;
    log.extra = &items[5];
    qFlatten(
        q,
        [](Queue *queue, QueueElement *e, void *ctx) {
            auto *l = static_cast<WalkLog *>(ctx);
            l->visited.push_back(qElementKey(e));
            // Only the first call appends. Clearing extra prevents a second append of an element
            // that is already on the queue.
            if (l->extra) {
                qAppend(queue, &l->extra->links);
                l->extra = nullptr;
            }
            return 0;
        },
        &log);
    EXPECT_EQ(log.visited, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(keys(q), (std::vector<uintptr_t>{1, 2, 3, 6}));
}

TEST_F(QueueTest, WalkStopsAtTheFirstNonZeroResult) {
    for (int i = 0; i < 5; ++i) qAppend(q, &items[i].links);
    WalkLog log;
    int result = qFlatten(
        q,
        [](Queue *, QueueElement *e, void *ctx) {
            auto *l = static_cast<WalkLog *>(ctx);
            l->visited.push_back(qElementKey(e));
            return l->visited.size() == 3 ? 42 : 0;
        },
        &log);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(log.visited.size(), 3u);
    // Stopping early has to release the snapshot just as a full walk does.
    EXPECT_EQ(q->snapshot, nullptr);
    // A null queue gives 0 without needing a function to call.
    EXPECT_EQ(qFlatten(nullptr, nullptr, nullptr), 0);
}

// A walk started from within another on the same queue uses the snapshot already there and raises
// the depth, and the trace reports how many walks are now open, here 2.
TEST_F(QueueTest, NestedWalkSharesTheSnapshotAndIsTraced) {
    TempDir dir;
    // The trace goes to dump.log in the settings directory, so this must be set before anything is
    // traced.
    iniSetDirectory(dir.str().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_STARTUP);
    for (int i = 0; i < 3; ++i) qAppend(q, &items[i].links);
    WalkLog log;
    qFlatten(
        q,
        [](Queue *queue, QueueElement *e, void *ctx) {
            auto *l = static_cast<WalkLog *>(ctx);
            l->visited.push_back(qElementKey(e));
            if (qElementKey(e) == 1) {
                EXPECT_EQ(queue->snapshotDepth, 1u);
                qFlatten(
                    queue,
                    [](Queue *, QueueElement *inner, void *c) {
                        // Adding 100 marks the visits of the inner walk, so one log shows how the
                        // two interleave: 1, then 101 102 103, then 2 and 3.
                        static_cast<WalkLog *>(c)->visited.push_back(100 + qElementKey(inner));
                        return 0;
                    },
                    ctx);
                EXPECT_NE(queue->snapshot, nullptr); // the outer walk still needs it
            }
            return 0;
        },
        &log);
    // Tracing goes off before the log is read, and so does not carry over into later tests.
    traceClearBits(0xFFFFFFFF);
    traceSetDebugSwitch(0);
    EXPECT_EQ(log.visited, (std::vector<uintptr_t>{1, 101, 102, 103, 2, 3}));
    std::string logText = readFile(dir.file("dump.log"));
    EXPECT_NE(logText.find("is already flat (2 times)."), std::string::npos) << logText;
    EXPECT_EQ(q->snapshot, nullptr);
    // Without this the setting would go on naming this test's temporary directory.
    iniSetDirectory("");
}

// Destroying a queue with elements left still succeeds: it is reported in the trace and each
// element is unlinked. The elements remain the caller's, and here they live on the stack.
TEST(QueueDestroy, NonEmptyQueueIsTracedAndItsElementsUnlinked) {
    TempDir dir;
    iniSetDirectory(dir.str().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_UNEXPECTED);
    Queue *q = qCreate();
    Item a = {}, b = {};
    qAppend(q, &a.links);
    qAppend(q, &b.links);
    EXPECT_EQ(qDestroy(q), 1);
    traceClearBits(0xFFFFFFFF);
    traceSetDebugSwitch(0);
    EXPECT_NE(readFile(dir.file("dump.log")).find("still has 2 elements"), std::string::npos);
    // No element keeps pointing at the freed header.
    EXPECT_EQ(a.links.owner, nullptr);
    EXPECT_EQ(b.links.owner, nullptr);
    EXPECT_EQ(a.links.next, nullptr);
    iniSetDirectory("");
}

TEST(QueueDestroy, DestroyAllHandsEveryElementOver) {
    // Static so that the lambda, which has no captures, can count in it, and set to 0 separately
    // so that a repeated run starts afresh.
    static int handed;
    handed = 0;
    Queue *q = qCreate();
    Item items[3] = {};
    for (Item &i : items) qAppend(q, &i.links);
    qDestroyAll(q, [](QueueElement *e) {
        // The element is already off the queue when the function gets it, as it must be if the
        // function is to free it or list it elsewhere.
        EXPECT_EQ(e->owner, nullptr);
        ++handed;
    });
    EXPECT_EQ(handed, 3);
}

TEST(QueueInit, EmbeddedHeaderIsZeroedWithMagic) {
    Queue q;
    // Filled with a non-zero pattern, so the checks below pass only if qInit writes those fields
    // itself.
    std::memset(&q, 0x5A, sizeof q);
    EXPECT_EQ(qInit(&q), 0);
    EXPECT_EQ(q.magic, QUEUE_MAGIC);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.count, 0u);
    EXPECT_EQ(q.snapshot, nullptr);
}

#ifdef TESS_ASSERTS
TEST(QueueDeathTest, ListingAnElementThatIsOnAnotherQueueIsCaught) {
    Queue a, b;
    qInit(&a);
    qInit(&b);
    QueueNode n{};
    qAppend(&a, &n.links);
    // Linking n into b would overwrite the links that a still relies on. EXPECT_DEATH runs the
    // call in a child process, so in this one n stays on a and the test can go on.
    EXPECT_DEATH(qAppend(&b, &n.links), "assertion failed: \\(element\\)->owner == nullptr");
    EXPECT_DEATH(qPrepend(&a, &n.links), "assertion failed");
    // Removal resets the owner, after which the same append is accepted.
    qRemove(&a, &n.links);
    EXPECT_EQ(qAppend(&b, &n.links), 1);
}
#endif

} // namespace
