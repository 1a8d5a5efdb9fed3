#include "support/registry.h"

#include <gtest/gtest.h>

#include <set>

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
    EXPECT_EQ(regAdd(&a, KIND_A), ida);   // one id per object and kind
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

} // namespace
