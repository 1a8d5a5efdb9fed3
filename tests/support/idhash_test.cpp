/*
 * Tests a hash table whose elements are allocated by the caller and linked into one doubly linked
 * chain per bucket, kept in ascending key order. The helpers chain and walk turn one bucket or the
 * whole table into a list of keys to compare. The table takes over an element once it is inserted
 * and releases it on delete or destroy, but a refused element stays with the caller.
 */
#include "support/idhash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The memory is zeroed, so both links start as null, and it comes from calloc, so std::free must
// release it.
IdHashElement *element(uint32_t key) {
    IdHashElement *e = static_cast<IdHashElement *>(std::calloc(1, sizeof(IdHashElement)));
    e->key = key;
    return e;
}

// Reads a bucket directly instead of through the table's calls, and checks on the way that each
// prev link leads back to the element just visited, or is null at the head.
std::vector<uint32_t> chain(IdHashTable *t, int bucket) {
    std::vector<uint32_t> out;
    IdHashElement *prev = nullptr;
    // A link points at the links member of the next element, so this cast holds only while links
    // is the first member.
    for (IdHashElement *e = t->buckets[bucket]; e; e = reinterpret_cast<IdHashElement *>(e->links.next)) {
        EXPECT_EQ(e->links.prev, prev ? &prev->links : nullptr);
        out.push_back(e->key);
        prev = e;
    }
    return out;
}

std::vector<uint32_t> walk(IdHashTable *t) {
    std::vector<uint32_t> out;
    htWalk(
        t,
        [](IdHashElement *e, void *ctx) {
            static_cast<std::vector<uint32_t> *>(ctx)->push_back(e->key);
            return 0;
        },
        &out);
    return out;
}

TEST(IdHash, ChainsStaySortedAndDuplicatesAreRefused) {
    IdHashTable *t = htCreate(10);
    ASSERT_NE(t, nullptr);
    for (uint32_t k : {27u, 7u, 17u}) EXPECT_EQ(htInsert(t, element(k)), 1);
    EXPECT_EQ(chain(t, 7), (std::vector<uint32_t>{7, 17, 27}));
    // The key 17 is already present, so the table does not take this element and the test has to
    // free it.
    IdHashElement *dup = element(17);
    EXPECT_EQ(htInsert(t, dup), 0);
    std::free(dup);
    EXPECT_EQ(chain(t, 7), (std::vector<uint32_t>{7, 17, 27}));
    EXPECT_EQ(htFind(t, 17)->key, 17u);
    EXPECT_EQ(htFind(t, 37), nullptr);
    EXPECT_EQ(htFind(t, 8), nullptr);
    htDestroy(t);
}

TEST(IdHash, DeletingAChainHeadMakesItsSuccessorTheHead) {
    IdHashTable *t = htCreate(10);
    for (uint32_t k : {7u, 17u, 27u}) htInsert(t, element(k));
    EXPECT_EQ(htDelete(t, 7), 1);
    EXPECT_EQ(t->buckets[7]->key, 17u);
    EXPECT_EQ(t->buckets[7]->links.prev, nullptr);
    EXPECT_EQ(htDelete(t, 27), 1); // the tail
    EXPECT_EQ(chain(t, 7), (std::vector<uint32_t>{17}));
    EXPECT_EQ(htDelete(t, 27), 0);
    htDestroy(t);
}

TEST(IdHash, WalkVisitsEveryKeyInAscendingOrderAcrossBuckets) {
    IdHashTable *t = htCreate(10);
    // With ten buckets, 0 and 30 share a chain, as do 5 and 15, so going through the buckets one
    // after another would give 30 before 5. The two largest keys would come first if they were
    // compared as signed numbers.
    for (uint32_t k : {30u, 5u, 12u, 0xFFFFFFFFu, 0u, 0x80040007u, 15u}) htInsert(t, element(k));
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{0, 5, 12, 15, 30, 0x80040007u, 0xFFFFFFFFu}));
    htDestroy(t);
}

TEST(IdHash, WalkStopsAtANonZeroResult) {
    IdHashTable *t = htCreate(9);
    for (uint32_t k : {30u, 5u, 12u}) htInsert(t, element(k));
    std::vector<uint32_t> seen;
    int r = htWalk(
        t,
        [](IdHashElement *e, void *ctx) {
            auto *v = static_cast<std::vector<uint32_t> *>(ctx);
            v->push_back(e->key);
            // The call for 12 returns 9, so 30 is not visited and 9 becomes the result of the
            // walk.
            return v->size() == 2 ? 9 : 0;
        },
        &seen);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(seen, (std::vector<uint32_t>{5, 12}));
    htDestroy(t);
}

TEST(IdHash, DestroyAndDeleteUseTheFreeProcedure) {
    // Static, because a lambda without captures could not reach an ordinary local variable.
    static std::vector<uint32_t> freed;
    freed.clear();
    IdHashTable *t = htCreate(4);
    t->freeElement = [](IdHashElement *e) {
        freed.push_back(e->key);
        std::free(e);
    };
    for (uint32_t k : {1u, 2u, 3u}) htInsert(t, element(k));
    htDelete(t, 2);
    EXPECT_EQ(freed, (std::vector<uint32_t>{2}));
    EXPECT_EQ(htDestroy(t), 1);
    // One element was freed by the delete and two by the destroy.
    EXPECT_EQ(freed.size(), 3u);
    EXPECT_EQ(htDestroy(nullptr), 0);
    EXPECT_EQ(htCreate(0), nullptr);
}

} // namespace
