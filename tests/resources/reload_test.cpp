// Dropping the loaded data of an updated resource, and the registry of
// update procedures.
#include "rm_fixture.h"

#include <cstring>

using namespace rmtest;

namespace {

class ReloadTest : public StoreTest {
protected:
    rmHandle *lockedHandle(ResourceId id) {
        rmHandle *h = rm_get_locked(ResourceKey{id, RM_ANY_VERSION});
        EXPECT_NE(h, nullptr) << std::hex << id;
        return h;
    }
    static std::vector<uint8_t> dataOf(const rmHandle *h) {
        if (!h->data) return {};
        return std::vector<uint8_t>((const uint8_t *)h->data, (const uint8_t *)h->data + h->loadedSize);
    }
};

// After an update, reloading makes both handles read the new record: one
// written in place over the old area and one that had to move to the end
// of the data file.
TEST_F(ReloadTest, HandlesReadTheNewVersionAfterReload) {
    struct Case {
        uint32_t newSize;
    } cases[] = {{200}, {300}, {4000}};
    ResourceId id = 0x00060030;
    uint32_t version = 4;
    store(id, version, pattern(300, 1));
    rmHandle *raw = lockedHandle(id);
    rmHandle *cooked = lockedHandle(id | RM_COOKED_BIT);
    ASSERT_TRUE(raw && cooked);
    rm_unlock(raw);
    rm_unlock(cooked);
    for (const Case &c : cases) {
        std::vector<uint8_t> fresh = pattern(c.newSize, (uint8_t)(version + 10));
        std::vector<uint8_t> before = dataOf(raw);
        store(id, ++version, fresh);
        EXPECT_EQ(dataOf(raw), before) << c.newSize; // the update leaves loaded data alone

        EXPECT_EQ(rm_reload_resource(id | RM_COOKED_BIT), RM_OK) << c.newSize;
        EXPECT_EQ(raw->data, nullptr);
        EXPECT_EQ(raw->loadedSize, 0u);
        EXPECT_EQ(cooked->data, nullptr);
        for (rmHandle *h : {raw, cooked}) {
            ASSERT_EQ(rm_lock(h), RM_OK);
            EXPECT_EQ(h->version, version) << c.newSize;
            EXPECT_EQ(dataOf(h), fresh) << c.newSize;
            rm_unlock(h);
        }
    }
    EXPECT_EQ(raw->handleRefs, 1); // reloading takes no reference
}

TEST_F(ReloadTest, LockedDataStaysWithItsUsers) {
    store(0x00060031, 4, pattern(300, 2));
    rmHandle *h = lockedHandle(0x00060031);
    ASSERT_NE(h, nullptr);
    void *data = h->data;
    store(0x00060031, 5, pattern(100, 3));
    EXPECT_EQ(rm_reload_resource(0x00060031), RM_LOCKED);
    EXPECT_EQ(h->data, data);
    EXPECT_EQ(dataOf(h), pattern(300, 2));
    // Once unlocked, a second reload gets the new version through.
    rm_unlock(h);
    EXPECT_EQ(rm_reload_resource(0x00060031), RM_OK);
    ASSERT_EQ(rm_lock(h), RM_OK);
    EXPECT_EQ(dataOf(h), pattern(100, 3));
    rm_unlock(h);
}

TEST_F(ReloadTest, ResourcesWithoutHandlesOrNoLongerStored) {
    // No handle at all: nothing to drop.
    EXPECT_EQ(rm_reload_resource(0x00060032), RM_OK);
    // A handle whose record has gone: its data is dropped and its next
    // lock fails instead of reading a stale area.
    store(0x00060033, 4, pattern(50, 4));
    rmHandle *h = lockedHandle(0x00060033);
    ASSERT_NE(h, nullptr);
    rm_unlock(h);
    patchU32("widx0600.idx", RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * 0x33 + 4, RM_PLACEHOLDER_VERSION);
    EXPECT_EQ(rm_reload_resource(0x00060033), RM_TOO_OLD);
    EXPECT_EQ(h->data, nullptr);
}

TEST_F(ReloadTest, ReloadIsTraced) {
    store(0x00060034, 4, pattern(16, 5));
    rmHandle *raw = lockedHandle(0x00060034);
    rmHandle *cooked = lockedHandle(0x80060034);
    ASSERT_TRUE(raw && cooked);
    rm_unlock(raw);
    rm_unlock(cooked);
    std::string text = traced(*this, TRACE_REGION, [&] { rm_reload_resource(0x00060034); });
    size_t a = text.find("Reloading Resource: 00060034 00060034.00000004  1  0 [   16 ");
    size_t b = text.find("Reloading COOKED Resource: 80060034 80060034.00000004  1  0 [   16 ");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    // Nothing without the category.
    std::filesystem::remove(file("dump.log"));
    text = traced(*this, TRACE_HANDLE, [&] { rm_reload_resource(0x00060034); });
    EXPECT_EQ(text.find("Reloading"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Update procedures

std::vector<std::string> g_calls;

void noteA(ResourceId id) {
    char text[32];
    std::snprintf(text, sizeof text, "A %08lx", (unsigned long)id);
    g_calls.push_back(text);
}
void noteB(ResourceId id) {
    char text[32];
    std::snprintf(text, sizeof text, "B %08lx", (unsigned long)id);
    g_calls.push_back(text);
}
// Takes itself and noteB back when it runs.
void removeSelfAndB(ResourceId id) {
    g_calls.push_back("remover");
    rm_remove_update_callback(id, removeSelfAndB);
    rm_remove_update_callback(id, noteB);
}

class CallbackTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(CallbackTest, RunsTheProceduresOfTheIdInOrder) {
    EXPECT_EQ(rm_add_update_callback(0x00050001, noteB), RM_OK);
    EXPECT_EQ(rm_add_update_callback(0x80050001, noteA), RM_OK); // cooked id: same resource
    EXPECT_EQ(rm_add_update_callback(0x00050001, noteB), RM_OK); // again: no second entry
    EXPECT_EQ(rm_add_update_callback(0x00050002, noteA), RM_OK);
    EXPECT_EQ(rm_add_update_callback(0x00050001, nullptr), RM_ILLEGAL);

    EXPECT_EQ(rm_run_update_callbacks(0x80050001), 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B 00050001", "A 00050001"}));

    // Reloading a resource tells its procedures, with or without handles.
    g_calls.clear();
    EXPECT_EQ(rm_reload_resource(0x00050002), RM_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A 00050002"}));

    g_calls.clear();
    EXPECT_EQ(rm_remove_update_callback(0x00050001, noteB), RM_OK);
    EXPECT_EQ(rm_remove_update_callback(0x00050001, noteB), RM_BAD_HANDLE);
    EXPECT_EQ(rm_remove_update_callback(0x00050003, noteA), RM_BAD_HANDLE);
    EXPECT_EQ(rm_run_update_callbacks(0x00050001), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A 00050001"}));
    EXPECT_EQ(rm_run_update_callbacks(0x00050004), 0);
}

TEST_F(CallbackTest, ProceduresMayTakeRegistrationsBackWhileRunning) {
    rm_add_update_callback(0x00050001, removeSelfAndB);
    rm_add_update_callback(0x00050001, noteB);
    rm_add_update_callback(0x00050001, noteA);
    EXPECT_EQ(rm_run_update_callbacks(0x00050001), 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"remover", "A 00050001"}));
    g_calls.clear();
    EXPECT_EQ(rm_run_update_callbacks(0x00050001), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A 00050001"}));
}

TEST_F(CallbackTest, ShutdownForgetsEveryRegistration) {
    rm_add_update_callback(0x00050001, noteA);
    restart();
    EXPECT_EQ(rm_run_update_callbacks(0x00050001), 0);
    EXPECT_TRUE(g_calls.empty());
}

} // namespace
