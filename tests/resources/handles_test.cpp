// Handles, the type table, error texts and the table dump.
#include "rm_fixture.h"

#include "support/settings.h"

#include <cstring>

using namespace rmtest;

namespace {

// Adds one request helper to the store fixture. Tests that compare handleRefs depend on it,
// because each successful get() adds one reference that nothing gives back automatically.
class HandleTest : public StoreTest {
protected:
    // A mismatch is recorded without stopping the test, so the result may be null and callers that
    // dereference it assert first. Failing cases pass the expected code and can ignore the result.
    rmHandle *get(ResourceId id, uint32_t version = RM_ANY_VERSION, int expect = RM_OK) {
        rmHandle *h = nullptr;
        EXPECT_EQ(rm_get_handle(ResourceKey{id, version}, &h), expect) << std::hex << id;
        return h;
    }
};

// Version 2 is accepted here for a record stored as 7, while VersionRules has 5 refused as too
// new, so 2 does not act as an exact version. The handle reports the stored version, and getting
// it loads no data.
TEST_F(HandleTest, SecondRequestSharesTheHandleWhateverItsVersion) {
    store(0x00060001, 7, pattern(10, 1));
    rmHandle *a = get(0x00060001, 2);
    rmHandle *b = get(0x00060001, 7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->handleRefs, 2);
    EXPECT_EQ(a->version, 7u);
    EXPECT_EQ(a->dataLocks, 0);
    EXPECT_EQ(a->data, nullptr);
}

TEST_F(HandleTest, VersionRules) {
    store(0x00060002, 7, pattern(10, 1));
    store(0x00060003, 1, pattern(10, 1)); // version 1: a placeholder
    // Codes are seen from the record's side: with version 7 stored, asking for 8 finds it too old
    // and asking for 5 finds it too new. The placeholder counts as too old, unlike an id that was
    // never stored, which is missing.
    struct Case {
        ResourceId id;
        uint32_t version;
        int code;
    } cases[] = {
        {0x00060002, 7, RM_OK},      {0x00060002, 8, RM_TOO_OLD}, {0x00060002, 5, RM_TOO_NEW},
        {0x00060003, 2, RM_TOO_OLD}, {0x00060004, 2, RM_MISSING}, {0x00070001, 2, RM_MISSING},
    };
    for (const Case &c : cases) {
        rmHandle *h = get(c.id, c.version, c.code);
        EXPECT_EQ(h != nullptr, c.code == RM_OK);
        // The forced purge deletes the handle, so the next case for the same id cannot be answered
        // by sharing it and has to pass the version check itself.
        if (h) rm_purge(h, 1);
    }
    rmHandle *h = nullptr;
    EXPECT_EQ(rm_get_handle_arch(ResourceKey{0x00060002, 2}, &h, 4), RM_ILLEGAL);
}

// The two ids differ only in the top bit, 0x80000000. Each gets its own handle, yet both point at
// the same stored bytes.
TEST_F(HandleTest, RawAndCookedIdsAreSeparateHandlesOverOneRecord) {
    store(0x00020105, 3, pattern(40, 5));
    rmHandle *raw = get(0x00020105);
    rmHandle *cooked = get(0x80020105);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(cooked, nullptr);
    EXPECT_NE(raw, cooked);
    EXPECT_EQ(raw->location.sequence, cooked->location.sequence);
    EXPECT_EQ(raw->location.offset, cooked->location.offset);
    EXPECT_EQ(raw->location.size, 40u);
    EXPECT_EQ(raw->location.offset, 1032u + 2u);
    EXPECT_EQ(rm_find_handle(0x80020105), cooked);
}

TEST_F(HandleTest, LockLoadsOnceAndCountsLocks) {
    std::vector<uint8_t> data = pattern(5000, 3);
    store(0x00060005, 4, data);
    rmHandle *h = get(0x00060005);
    ASSERT_EQ(rm_lock(h), RM_OK);
    void *first = h->data;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h->loadedSize, 5000u);
    EXPECT_EQ(std::memcmp(h->data, data.data(), data.size()), 0);
    // The second lock must find the data already loaded: the pointer stays the same and only the
    // count rises from 1 to 2.
    ASSERT_EQ(rm_lock(h), RM_OK);
    EXPECT_EQ(h->data, first);
    EXPECT_EQ(h->dataLocks, 2);
    rm_unlock(h);
    rm_unlock(h);
    rm_unlock(h);
    EXPECT_EQ(h->dataLocks, 0); // never below 0
    EXPECT_EQ(h->data, first);  // unlocking keeps the data
    // The single get() took one reference and the locks took none, so the first release reaches 0
    // and the second must leave it there.
    rm_release_handle(h);
    rm_release_handle(h);
    EXPECT_EQ(h->handleRefs, 0);
    EXPECT_EQ(rm_release_handle(nullptr), RM_BAD_HANDLE);
    EXPECT_EQ(rm_unlock(nullptr), RM_BAD_HANDLE);
    EXPECT_EQ(rm_lock(nullptr), RM_BAD_HANDLE);
    // Unlike the separate unlock and release calls, the combined call accepts null and reports
    // success.
    EXPECT_EQ(rm_unlock_release(nullptr), RM_OK);
}

TEST_F(HandleTest, PurgeRespectsLocksUnlessForced) {
    store(0x00060006, 4, pattern(100, 3));
    rmHandle *h = get(0x00060006);
    ASSERT_EQ(rm_lock(h), RM_OK);
    // An unforced purge of a locked handle changes nothing: data and table entry both survive.
    EXPECT_EQ(rm_purge(h, 0), RM_LOCKED);
    EXPECT_NE(h->data, nullptr);
    EXPECT_EQ(rm_find_handle(0x00060006), h);

    // Unlocked but still referenced: the data goes, the handle stays.
    rm_unlock(h);
    EXPECT_EQ(rm_purge(h, 0), RM_OK);
    EXPECT_EQ(rm_find_handle(0x00060006), h);
    EXPECT_EQ(h->data, nullptr);
    EXPECT_EQ(h->loadedSize, 0u);
    ASSERT_EQ(rm_lock(h), RM_OK); // loads again
    EXPECT_NE(h->data, nullptr);

    // Forced: data freed and handle deleted though references remain.
    EXPECT_EQ(rm_purge(h, 1), RM_OK);
    // From here on h points to a deleted handle, so the test looks it up by id and does not read
    // through it.
    EXPECT_EQ(rm_find_handle(0x00060006), nullptr);

    rmHandle *g = get(0x00060006);
    rm_release_handle(g);
    EXPECT_EQ(rm_purge(g, 0), RM_OK); // no references: deleted
    EXPECT_EQ(rm_find_handle(0x00060006), nullptr);
}

TEST_F(HandleTest, PurgeAllEmptiesTheTable) {
    store(0x00060007, 4, pattern(100, 3));
    store(0x00060008, 4, pattern(100, 4));
    rmHandle *a = get(0x00060007);
    rmHandle *b = get(0x80060008); // cooked id of a raw-only type loads raw
    ASSERT_EQ(rm_lock(a), RM_OK);
    ASSERT_EQ(rm_lock(b), RM_OK);
    EXPECT_EQ(b->loadedSize, 100u);
    // The argument has the same meaning as for a single purge: 0 respects locks, 1 overrides them.
    rm_purge_all(0);
    EXPECT_EQ(rm_find_handle(0x00060007), a); // locked ones stay
    rm_purge_all(1);
    EXPECT_EQ(rm_find_handle(0x00060007), nullptr);
    EXPECT_EQ(rm_find_handle(0x80060008), nullptr);
}

TEST_F(HandleTest, CountersSaturateInsteadOfWrapping) {
    store(0x00060009, 4, pattern(10, 3));
    rmHandle *h = get(0x00060009);
    ASSERT_EQ(rm_lock(h), RM_OK); // a locked handle holds its data
    // Setting the fields directly avoids tens of thousands of calls. Two gets then take handleRefs
    // from 0xFFFE to 0xFFFF and hold it there; three locks do the same for dataLocks, where a
    // 16-bit wrap would have given 1.
    h->handleRefs = 0xFFFE;
    h->dataLocks = 0xFFFE;
    get(0x00060009);
    get(0x00060009);
    ASSERT_EQ(rm_lock(h), RM_OK);
    ASSERT_EQ(rm_lock(h), RM_OK);
    ASSERT_EQ(rm_lock(h), RM_OK);
    EXPECT_EQ(h->handleRefs, 0xFFFF);
    EXPECT_EQ(h->dataLocks, 0xFFFF);
    // A saturated count no longer tells how many users remain: it stays,
    // so that an unforced purge never frees data still in use.
    rm_release_handle(h);
    rm_unlock(h);
    EXPECT_EQ(h->handleRefs, 0xFFFF);
    EXPECT_EQ(h->dataLocks, 0xFFFF);
    EXPECT_EQ(rm_purge(h, 0), RM_LOCKED);
}

// The patches edit the record's slot, which starts at byte 8 of the data file, with the id at +0,
// the offset at +8 and the size at +12. Each case puts back the field changed before it, so only
// one is wrong at a time.
TEST_F(HandleTest, RecordsThatDoNotFitTheirFileAreRefused) {
    store(0x0006000A, 4, pattern(100, 3));
    // A slot whose size runs past the end of the data file.
    patchU32("cd060000.dat", 8 + 12, 0x7FFFFFF0);
    get(0x0006000A, 2, RM_BAD_INDEX);
    // A slot whose offset points into the slot table.
    patchU32("cd060000.dat", 8 + 12, 100);
    // Record data begins at 1032, so 16 falls among the slots although offset and size together
    // still lie inside the file.
    patchU32("cd060000.dat", 8 + 8, 16);
    get(0x0006000A, 2, RM_BAD_INDEX);
    // An index entry naming a slot of another id.
    patchU32("cd060000.dat", 8 + 8, 1032);
    patchU32("cd060000.dat", 8, 0x0006000B);
    get(0x0006000A, 2, RM_BAD_INDEX);
}

TEST_F(HandleTest, GetLockedAndUnlockRelease) {
    store(0x0006000C, 4, pattern(10, 3));
    // One call takes both a reference and a lock, and rm_unlock_release gives both back. When the
    // get fails, the result is null and there is nothing to release.
    rmHandle *h = rm_get_locked(ResourceKey{0x0006000C, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->handleRefs, 1);
    EXPECT_EQ(h->dataLocks, 1);
    EXPECT_EQ(rm_unlock_release(h), RM_OK);
    EXPECT_EQ(h->handleRefs, 0);
    EXPECT_EQ(h->dataLocks, 0);
    EXPECT_EQ(rm_get_locked(ResourceKey{0x0006000D, 2}), nullptr);
}

TEST_F(HandleTest, HandleAndKeyTexts) {
    store(0x0006000E, 0x1234, pattern(10, 3));
    rmHandle *h = get(0x0006000E);
    char text[96];
    // The fields are id and version in hex, references, locks, then the loaded size in decimal and
    // the data address, both zero while nothing is loaded.
    EXPECT_STREQ(rm_handle_text(h, text, sizeof text), "0006000e.00001234  1  0 [    0 00000000]");
    EXPECT_STREQ(rm_key_text(ResourceKey{0x8001000F, 2}, text, sizeof text), "8001000f.00000002");
}

TEST(ResourceErrorText, CodesZeroToFourteenAndOthers) {
    const char *expected[] = {
        "OK",
        "Resource missing",
        "Resource too old",
        "Resource too new",
        "No memory available",
        "Insufficient disk space",
        "Resource already locked",
        "Duplicate resource id",
        "I/O:  ",
        "Illegal Parameter",
        "Invalid Resource or Resource Handle",
        "No Update Needed",
        "Incompatible Resource Format\n",
        "Error Cooking Resource\n",
        "Error Indexing Resource",
    };
    // The array index is the code itself, so the order of the texts matters. Trailing spaces and
    // newlines belong to some texts and are compared too.
    for (int code = 0; code <= 14; code++) EXPECT_STREQ(rm_error_text(code), expected[code]) << code;
    for (int code : {15, 19, -1, 1000}) EXPECT_STREQ(rm_error_text(code), "Unknown Resource Manager Error");
}

TEST_F(HandleTest, TypeTableHoldsTheBuiltInTypes) {
    struct Case {
        uint16_t type;
        uint16_t flags;
    } cases[] = {{10, 0x10}, {1, 0x30}, {5, 0x20}, {2, 0x10}, {4, 0x10}};
    for (const Case &c : cases) {
        rmType *t = rm_find_type(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        EXPECT_EQ(t->flags, c.flags) << c.type;
        EXPECT_NE(t->size, nullptr);
        EXPECT_NE(t->cleanup, nullptr);
    }
    EXPECT_EQ(rm_find_type(10)->cook, rm_find_type(4)->cook);
    EXPECT_NE(rm_find_type(10)->cook, nullptr);
    // Type 6 has no entry, which is why the 0x0006 ids in the other tests load their records
    // uncooked.
    for (uint16_t t : {0, 3, 6, 11, 13}) EXPECT_EQ(rm_find_type(t), nullptr) << t;

    rmType replacement{};
    replacement.type = 2;
    replacement.flags = 0x20;
    // Registering a type number that is already present takes over its entry: the lookups below
    // see the new flags and the null cook.
    EXPECT_EQ(rm_register_type(&replacement), 1);
    EXPECT_EQ(rm_find_type(2)->flags, 0x20);
    EXPECT_EQ(rm_find_type(2)->cook, nullptr);
}

TEST_F(HandleTest, EveryHandleOperationIsTraced) {
    store(0x00060020, 4, pattern(16, 3));
    // The calls walk the counts up and down: two gets, two locks, a refused purge, two unlocks,
    // two releases, and a purge that succeeds because both counts are back at 0.
    std::string text = traced(*this, TRACE_HANDLE, [&] {
        rmHandle *h = get(0x00060020);
        get(0x00060020);
        rm_lock(h);
        rm_lock(h);
        rm_purge(h, 0);
        rm_unlock(h);
        rm_unlock(h);
        rm_release_handle(h);
        rm_release_handle(h);
        rm_purge(h, 0);
    });
    // Lines with loaded data are split around the address, which differs between runs.
    const char *lines[] = {
        "HANDLE: 00060020.00000004  1  0 [    0 00000000] handle created\n",
        "HANDLE: 00060020.00000004  2  0 [    0 00000000] handle reference\n",
        "HANDLE: 00060020.00000004  2  1 [   16 ",
        "] data reference created\n",
        "HANDLE: 00060020.00000004  2  2 [   16 ",
        "] data reference\n",
        "] purge attempted while locked\n",
        "] data dereference\n",
        "HANDLE: 00060020.00000004  0  0 [   16 ",
        "] handle dereference\n",
        "] purged\n",
    };
    size_t at = 0;
    for (const char *line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin\n" << text;
        // Searching onward from just past the last match checks the order while allowing other
        // lines in between, such as the second dereference.
        at = found + 1;
    }
    // Nothing is written without the handle category.
    std::filesystem::remove(file("dump.log"));
    // The purge above deleted the earlier handle, so this get creates one again and the release
    // drops it, both of which would be logged if the category were on.
    text = traced(*this, TRACE_REGION, [&] { rm_release_handle(get(0x00060020)); });
    EXPECT_EQ(text.find("HANDLE:"), std::string::npos);
}

TEST_F(HandleTest, DumpReportsEntriesDataAndOverhead) {
    store(0x00060010, 4, pattern(100, 3));
    store(0x00060011, 4, pattern(50, 3));
    rmHandle *a = get(0x00060010);
    ASSERT_EQ(rm_lock(a), RM_OK);
    get(0x00060011);
    std::string logDir = dir.string();
    iniSetDirectory(logDir.c_str());
    traceSetDebugSwitch(1);
    uint32_t mask = traceGetMask();
    // With every category cleared the dump must still be written, so it does not depend on the
    // mask. The saved mask is put back afterwards because later tests share it.
    traceClearBits(0xFFFFFFFF);
    traceDump(4);
    traceSetBits(mask);
    traceSetDebugSwitch(0);
    iniSetDirectory("");
    std::vector<uint8_t> log = bytes("dump.log");
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("Resource Manager Hash Table\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  00060010.00000004  1  1 [  100 "), std::string::npos) << text;
    EXPECT_NE(text.find("  00060011.00000004  1  0 [    0 00000000]\n\r\n"), std::string::npos) << text;
    // Only the locked record counts as data: 0x64 is its 100 bytes, and the 50-byte record adds
    // nothing because it was never loaded. The overhead for the two entries is 0x9c, or 156 bytes.
    EXPECT_NE(text.find("  2 Entries - Data size: 0x64 bytes, Overhead: 0x9c bytes\n"), std::string::npos)
        << text;
    EXPECT_EQ(traceGetMask(), mask);
}

} // namespace
