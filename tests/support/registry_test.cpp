#include "support/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <vector>

namespace {

const uint32_t KIND_A = REG_KIND('M', 'S', 'G', ' ');
const uint32_t KIND_B = REG_KIND('O', 'B', 'J', ' ');

TEST(Registry, LiveIdsResolveOnlyUnderTheirKind) {
    int a = 1, b = 2;
    uint32_t ida = regAdd(&a, KIND_A);
    uint32_t idb = regAdd(&b, KIND_A);
    ASSERT_NE(ida, 0u);
    ASSERT_NE(idb, 0u);
    EXPECT_NE(ida, idb);
    EXPECT_EQ(regLookup(ida, KIND_A), &a);
    EXPECT_EQ(regLookup(ida, KIND_B), nullptr);
    EXPECT_EQ(regKindOf(ida), KIND_A);
    EXPECT_EQ(regIdOf(&b, KIND_A), idb);
    EXPECT_EQ(regAdd(&a, KIND_A), ida); // one id per object and kind
    uint32_t idaB = regAdd(&a, KIND_B);
    EXPECT_NE(idaB, ida);
    EXPECT_EQ(regLookup(idaB, KIND_B), &a);
    regRemove(ida);
    regRemove(idb);
    regRemove(idaB);
}

TEST(Registry, StaleAndForgedIdsFindNothing) {
    int a = 1;
    uint32_t id = regAdd(&a, KIND_A);
    EXPECT_EQ(regRemove(id), 1);
    EXPECT_EQ(regLookup(id, KIND_A), nullptr);
    EXPECT_EQ(regRemove(id), 0);
    // The same object registered again gets a new id: the old one stays dead.
    uint32_t again = regAdd(&a, KIND_A);
    EXPECT_NE(again, id);
    EXPECT_EQ(regLookup(id, KIND_A), nullptr);
    for (uint32_t forged : {0u, 0xFFFFFFFFu, again + 1, again + 77777u})
        EXPECT_EQ(regLookup(forged, KIND_A), nullptr) << forged;
    EXPECT_EQ(regRemoveObject(&a, KIND_A), 1);
    EXPECT_EQ(regLookup(again, KIND_A), nullptr);
    EXPECT_EQ(regAdd(nullptr, KIND_A), 0u);
}

TEST(Registry, ManyObjectsKeepDistinctIds) {
    static int objects[5000];
    std::set<uint32_t> ids;
    for (int &o : objects) ids.insert(regAdd(&o, KIND_B));
    EXPECT_EQ(ids.size(), 5000u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_GE(regCount(KIND_B), 5000u);
    for (int &o : objects) EXPECT_EQ(regLookup(regIdOf(&o, KIND_B), KIND_B), &o);
    for (int &o : objects) regRemoveObject(&o, KIND_B);
    EXPECT_EQ(regCount(KIND_B), 0u);
}

// Heavy churn hands the places of dead ids to new ones many times over (far
// more rounds than the registry holds places after the tests above), around
// an object that stays registered throughout; then the registry grows. A
// dead id must still find nothing, be refused by every call, and never be
// handed out again, while every live id keeps resolving.
TEST(Registry, DeadIdsStayDeadWhenTheirPlacesAreReused) {
    static int objects[40], steady, later[5000];
    const uint32_t KIND_C = REG_KIND('C', 'H', 'R', 'N');
    const uint32_t steadyId = regAdd(&steady, KIND_B);
    std::vector<uint32_t> dead;
    std::unordered_set<uint32_t> given{steadyId};
    uint32_t live[40] = {};
    for (int round = 0; round < 100000; ++round) {
        int k = (round * 7) % 40;
        if (live[k]) {
            ASSERT_EQ(regRemove(live[k]), 1);
            dead.push_back(live[k]);
        }
        live[k] = regAdd(&objects[k], round % 2 ? KIND_C : KIND_A);
        ASSERT_NE(live[k], 0u);
        ASSERT_TRUE(given.insert(live[k]).second) << "id " << live[k] << " given out twice";
    }
    ASSERT_EQ(regLookup(steadyId, KIND_B), &steady);
    std::vector<uint32_t> laterIds;
    for (int &o : later) {
        laterIds.push_back(regAdd(&o, KIND_C));
        ASSERT_TRUE(given.insert(laterIds.back()).second);
    }
    for (uint32_t id : dead) {
        ASSERT_EQ(regLookup(id, KIND_A), nullptr) << id;
        ASSERT_EQ(regLookup(id, KIND_C), nullptr) << id;
        ASSERT_EQ(regKindOf(id), 0u) << id;
        ASSERT_EQ(regRemove(id), 0) << id;
    }
    for (int k = 0; k < 40; ++k) {
        uint32_t kind = regKindOf(live[k]);
        ASSERT_TRUE(kind == KIND_A || kind == KIND_C) << k;
        EXPECT_EQ(regLookup(live[k], kind), &objects[k]);
        EXPECT_EQ(regIdOf(&objects[k], kind), live[k]);
        EXPECT_EQ(regRemoveObject(&objects[k], kind), 1);
    }
    for (size_t i = 0; i < laterIds.size(); ++i) {
        ASSERT_EQ(regLookup(laterIds[i], KIND_C), &later[i]) << i;
        EXPECT_EQ(regRemove(laterIds[i]), 1);
    }
    EXPECT_EQ(regLookup(steadyId, KIND_B), &steady);
    EXPECT_EQ(regRemove(steadyId), 1);
    EXPECT_EQ(regCount(KIND_C), 0u);
}

// Objects at scattered addresses, each under several kinds, removed in an
// order unlike that of registration: every remaining registration stays
// findable from its id and from its object.
TEST(Registry, RemovalKeepsTheOtherRegistrationsFindable) {
    static char pool[1 << 20];
    std::vector<char *> objects;
    std::unordered_set<uint32_t> offsets;
    uint32_t x = 12345;
    while (objects.size() < 3000) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (offsets.insert(x % sizeof pool).second) objects.push_back(pool + x % sizeof pool);
    }
    const uint32_t kinds[3] = {KIND_A, KIND_B, REG_KIND('T', 'H', 'R', 'D')};
    const size_t n = objects.size();
    std::vector<uint32_t> ids(3 * n);
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_NE(ids[3 * i + k] = regAdd(objects[i], kinds[k]), 0u);
    auto removedFirst = [](size_t i, int k) { return i % 2 == 0 && k == (int)(i % 3); };
    auto removedThen = [](size_t i, int k) { return i % 3 == 1 && k == (int)((i + 1) % 3); };
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            if (removedFirst(i, k)) {
                ASSERT_EQ(regRemoveObject(objects[i], kinds[k]), 1);
            }
    for (size_t i = n; i-- > 0;)
        for (int k = 0; k < 3; ++k)
            if (removedThen(i, k)) {
                ASSERT_EQ(regRemove(ids[3 * i + k]), 1);
            }
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            bool removed = removedFirst(i, k) || removedThen(i, k);
            uint32_t id = ids[3 * i + k];
            ASSERT_EQ(regLookup(id, kinds[k]), removed ? nullptr : objects[i]) << i << " " << k;
            ASSERT_EQ(regIdOf(objects[i], kinds[k]), removed ? 0u : id) << i << " " << k;
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) regRemoveObject(objects[i], kinds[k]);
    EXPECT_EQ(regCount(KIND_A), 0u);
}
} // namespace
