// Chunked resource update: record layout, chunk rules, in-place rewrites,
// refused chunks and the notice payload.
#include "rm_fixture.h"

#include "os/os.h"

#include <cstdlib>
#include <cstring>

using namespace rmtest;

namespace {

// The hook is installed as a plain function that can hold no state of its own, so what it receives
// goes into these globals. SetUp clears both, which keeps one test's failure text out of the next.
std::string g_fatalText;
int g_fatalCount = 0;
// Returns to its caller, so a test can go on after a fatal report and look at both the text and
// the result code of the call that raised it.
void recordFatal(const char *text, int) {
    g_fatalText = text;
    g_fatalCount++;
}

// Adds a recording fatal hook to the store fixture. The hook goes in after the base set-up and
// comes out before the base tear-down, so it is active only while the store of the test exists.
class UpdateTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        g_fatalText.clear();
        g_fatalCount = 0;
        osSetFatalExitHook(recordFatal);
    }
    void TearDown() override {
        osSetFatalExitHook(nullptr);
        StoreTest::TearDown();
    }
    // Builds a notice payload: four 32-bit fields, high byte first, then the chunk as it is.
    // Nothing is checked or adjusted, so a test can pass a dataSize that disagrees with the chunk.
    // The id 0x00050010 becomes the bytes 00 05 00 10, and a 64-byte chunk gives 16 + 64 = 80
    // bytes.
    static std::vector<uint8_t> notice(uint32_t id, uint32_t version, uint32_t fullSize, uint32_t dataSize,
                                       const std::vector<uint8_t> &chunk) {
        std::vector<uint8_t> p;
        for (uint32_t v : {id, version, fullSize, dataSize})
            for (int k = 3; k >= 0; k--) p.push_back((uint8_t)(v >> (8 * k)));
        p.insert(p.end(), chunk.begin(), chunk.end());
        return p;
    }
};

TEST_F(UpdateTest, SingleChunkGoldenLayout) {
    std::vector<uint8_t> data = pattern(300, 1);
    // A chunk whose dataSize equals its fullSize is first and last at once, so this single call
    // leaves a complete record and a clean status.
    ASSERT_EQ(rm_update(0x00050001, 700, data.data(), 300, 300), RM_OK);

    std::vector<uint8_t> d = bytes("cd050000.dat");
    // The first record begins at 1032. Two 2-byte markers enclose the data, so 300 bytes take 304
    // in the file.
    ASSERT_EQ(d.size(), 1032u + 304u);
    EXPECT_EQ(u16(d, 6), 1); // one slot in use
    DataSlot s = slotOf("cd050000.dat", 0);
    EXPECT_EQ(s.id, 0x00050001u);
    EXPECT_EQ(s.version, 700u);
    EXPECT_EQ(s.offset, 1032u);
    EXPECT_EQ(s.size, 300u);
    EXPECT_EQ(u16(d, 1032), 0x734D);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.begin() + 1034));
    // The end marker follows the data directly: 1032 + 2 + 300 = 1334.
    EXPECT_EQ(u16(d, 1334), 0x654D);

    IndexEntry e = entryOf("widx0500.idx", 0x00050001);
    EXPECT_EQ(e.sequence, 0);
    EXPECT_EQ(e.slot, 0);
    EXPECT_EQ(e.version, 700u);
    // The size fits an 8-byte header and 256 entries of 8 bytes: 8 + 2048 = 2056. One entry is
    // already enough to give the file its full length.
    EXPECT_EQ(sizeOf("widx0500.idx"), 2056u);
    EXPECT_EQ(statusFlags(), 0x0001); // clean
    EXPECT_EQ(statusVersion(), 700u);
    EXPECT_EQ(load(0x00050001), data);
}

TEST_F(UpdateTest, ThreeChunksMakeOneRecordThatIsIncompleteUntilTheLast) {
    std::vector<uint8_t> data = pattern(2500, 4);
    // Only the first chunk carries the real full size. Later chunks use the field as a mark:
    // 0xFFFFFFFF for a middle chunk, 0 for the last.
    ASSERT_EQ(rm_update(0x00050002, 40, data.data(), 1000, 2500), RM_OK);
    EXPECT_EQ(statusFlags() & RM_FLAG_DIRTY, RM_FLAG_DIRTY);
    rmHandle *h = nullptr;
    EXPECT_EQ(rm_get_handle(ResourceKey{0x00050002, RM_ANY_VERSION}, &h), RM_MISSING);
    ASSERT_EQ(rm_update(0x00050002, 40, data.data() + 1000, 1000, 0xFFFFFFFF), RM_OK);
    DataSlot mid = slotOf("cd050000.dat", 0);
    // While chunks are outstanding the slot holds the id with 0x10000000 added, so a lookup of the
    // plain id does not find it. The slot's size is the count of bytes received so far, here 1000
    // + 1000.
    EXPECT_EQ(mid.id, 0x10050002u);
    EXPECT_EQ(mid.size, 2000u);
    EXPECT_EQ(rm_get_handle(ResourceKey{0x00050002, RM_ANY_VERSION}, &h), RM_MISSING);
    ASSERT_EQ(rm_update(0x00050002, 40, data.data() + 2000, 500, 0), RM_OK);

    DataSlot s = slotOf("cd050000.dat", 0);
    EXPECT_EQ(s.id, 0x00050002u);
    EXPECT_EQ(s.size, 2500u);
    // The chunks lie end to end inside one pair of markers; three separate records would have cost
    // 12 extra bytes instead of 4.
    EXPECT_EQ(sizeOf("cd050000.dat"), 1032u + 2504u);
    EXPECT_EQ(statusFlags(), 0x0001);
    EXPECT_EQ(statusVersion(), 40u);
    EXPECT_EQ(load(0x00050002), data);
}

TEST_F(UpdateTest, NewVersionIsWrittenInPlaceWhenItFitsElseAtTheEnd) {
    store(0x00050003, 10, pattern(300, 1));
    store(0x00050004, 10, pattern(50, 2)); // the neighbour behind it
    // At this point the file is 1032 + 304 + 54 = 1390 bytes long.
    uint64_t size = sizeOf("cd050000.dat");
    std::vector<uint8_t> smaller = pattern(200, 3);
    // 200 bytes fit the area of the old 300, so neither the offset nor the file length may change.
    store(0x00050003, 11, smaller);
    EXPECT_EQ(sizeOf("cd050000.dat"), size);
    EXPECT_EQ(slotOf("cd050000.dat", 0).offset, 1032u);
    EXPECT_EQ(load(0x00050003), smaller);

    std::vector<uint8_t> larger = pattern(400, 4);
    // 400 bytes would run into the neighbour at 1336, so the record moves to the old end of the
    // file, 1390, and the file grows by 404. Slot 0 stays in use and only its offset changes.
    store(0x00050003, 12, larger);
    EXPECT_EQ(sizeOf("cd050000.dat"), size + 404);
    EXPECT_EQ(slotOf("cd050000.dat", 0).offset, (uint32_t)size);
    EXPECT_EQ(load(0x00050003), larger);
    EXPECT_EQ(load(0x00050004), pattern(50, 2));
    EXPECT_EQ(entryOf("widx0500.idx", 0x00050003).version, 12u);
}

TEST_F(UpdateTest, HandlesKeepLoadedDataAndUnloadedOnesReadTheNewVersion) {
    store(0x00050030, 10, pattern(300, 1));
    store(0x00050031, 10, pattern(300, 2));
    // A locked handle owns a loaded copy, which a later rewrite of the same file area must not
    // alter.
    rmHandle *loaded = rm_get_locked(ResourceKey{0x00050030, 2});
    ASSERT_NE(loaded, nullptr);
    rmHandle *unloaded = nullptr;
    ASSERT_EQ(rm_get_handle(ResourceKey{0x00050031, 2}, &unloaded), RM_OK);
    store(0x00050030, 11, pattern(200, 3)); // in place
    store(0x00050031, 11, pattern(200, 4)); // in place, over what the handle named
    EXPECT_EQ(loaded->loadedSize, 300u);
    EXPECT_EQ(std::memcmp(loaded->data, pattern(300, 1).data(), 300), 0);
    // The handle was obtained at version 10 but has read nothing yet. Locking it has to pick up
    // the version and size now stored, not the 300 bytes it was first resolved to.
    ASSERT_EQ(rm_lock(unloaded), RM_OK);
    EXPECT_EQ(unloaded->version, 11u);
    // Stops the test on a wrong size, since the comparison below reads 200 bytes from the handle.
    ASSERT_EQ(unloaded->loadedSize, 200u);
    EXPECT_EQ(std::memcmp(unloaded->data, pattern(200, 4).data(), 200), 0);
}

TEST_F(UpdateTest, EmptyResourceIsStoredAsARecordOfNoBytes) {
    // Id 0x00050008, version 0x02BC = 700, and zero for both sizes. A full size of 0 otherwise
    // marks a last chunk; with no data and no record begun it stands for a whole, empty resource.
    const uint8_t notice17[16] = {0x00, 0x05, 0x00, 0x08, 0, 0, 0x02, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(rm_res_update_notice(notice17, sizeof notice17), RM_OK);
    EXPECT_EQ(g_fatalCount, 0) << g_fatalText;
    DataSlot s = slotOf("cd050000.dat", 0);
    EXPECT_EQ(s.id, 0x00050008u);
    EXPECT_EQ(s.version, 700u);
    EXPECT_EQ(s.size, 0u);
    std::vector<uint8_t> d = bytes("cd050000.dat");
    ASSERT_EQ(d.size(), 1032u + 4u);
    EXPECT_EQ(u16(d, 1032), 0x734D);
    EXPECT_EQ(u16(d, 1034), 0x654D);
    EXPECT_EQ(statusFlags(), 0x0001);
    EXPECT_EQ(statusVersion(), 700u);
    // A record of no bytes reads as a missing resource...
    rmHandle *h = nullptr;
    EXPECT_EQ(rm_get_handle(ResourceKey{0x00050008, RM_ANY_VERSION}, &h), RM_MISSING);
    // ...and passes the next start-up check of a dirty store.
    ASSERT_EQ(rm_status_mark_dirty(RM_ARCH_WINDOWS), RM_OK);
    uint32_t version = 0;
    char *message = nullptr;
    EXPECT_EQ(rm_check(&version, &message, RM_ARCH_WINDOWS), RM_OK) << message;
    EXPECT_EQ(version, 700u);
    std::free(message);
}

TEST_F(UpdateTest, OlderVersionIsRefusedAndStatusTakesTheStoredOne) {
    store(0x00050005, 50, pattern(10, 1));
    std::vector<uint8_t> old = pattern(10, 2);
    // RM_TOO_NEW describes the stored record, version 50, as seen from the offered 40. The refused
    // update still leaves the status clean and at version 50.
    EXPECT_EQ(rm_update(0x00050005, 40, old.data(), 10, 10), RM_TOO_NEW);
    EXPECT_EQ(statusVersion(), 50u);
    EXPECT_EQ(statusFlags(), 0x0001);
    EXPECT_EQ(load(0x00050005), pattern(10, 1));
}

TEST_F(UpdateTest, RefusedChunks) {
    std::vector<uint8_t> data = pattern(3000, 5);
    store(0x00050006, 20, pattern(100, 9)); // a complete neighbour

    // Each row breaks one rule on its own. Id 0x00050007 is never stored, so its later chunks have
    // no record to continue, while 0x00050006 is already complete and can take no more.
    struct Case {
        const char *what;
        uint32_t id, version, dataSize, fullSize;
    } cases[] = {
        {"middle chunk without a first", 0x00050007, 20, 100, 0xFFFFFFFF},
        {"last chunk without a first", 0x00050007, 20, 100, 0},
        {"middle chunk of a complete record", 0x00050006, 20, 10, 0xFFFFFFFF},
        {"chunk larger than its full size", 0x00050007, 20, 200, 100},
        {"empty middle chunk", 0x00050007, 20, 0, 0xFFFFFFFF},
        {"cooked id", 0x80050007, 20, 10, 10},
        {"version 0", 0x00050007, 0, 10, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rm_update(c.id, c.version, data.data(), c.dataSize, c.fullSize), RM_ILLEGAL) << c.what;
    EXPECT_EQ(load(0x00050006), pattern(100, 9));
    // No way out of a refused chunk keeps a file of the cache in use.
    for (RmFile slot = 0; slot < RM_CACHE_SLOTS; slot++) EXPECT_EQ(rm_file_refs(slot), 0) << slot;
}

// A middle chunk must leave at least one byte for the last, and the last must end exactly on the
// announced size. After 1000 of 1500 bytes, a middle chunk of 500 is refused for reaching 1500,
// and last chunks of 400 and 600 are refused for ending at 1400 and 1600.
TEST_F(UpdateTest, LaterChunksMayNotRunPastTheAnnouncedSize) {
    std::vector<uint8_t> data = pattern(3000, 5);
    // Each case begins a record of 1500 bytes with a first chunk of 1000;
    // the record written right behind it must survive the refused chunk.
    struct Case {
        const char *what;
        uint32_t version, dataSize, fullSize;
    } cases[] = {
        {"middle chunk reaching the full size", 30, 500, 0xFFFFFFFF},
        {"middle chunk passing the full size", 30, 1000, 0xFFFFFFFF},
        {"last chunk ending short", 30, 400, 0},
        {"last chunk ending past the full size", 30, 600, 0},
        {"last chunk of another version", 31, 500, 0},
    };
    ResourceId id = 0x00050100;
    for (const Case &c : cases) {
        ASSERT_EQ(rm_update(id, 30, data.data(), 1000, 1500), RM_OK) << c.what;
        // The offset 0x80 keeps the neighbours' ids apart from the ids under test, which run from
        // 0x00050100 to 0x00050105.
        store(id + 0x80, 30, pattern(100, 9));
        EXPECT_EQ(rm_update(id, c.version, data.data() + 1000, c.dataSize, c.fullSize), RM_ILLEGAL) << c.what;
        EXPECT_EQ(load(id + 0x80), pattern(100, 9)) << c.what;
        // A fresh id for each case, so that none starts from the unfinished record of the one
        // before.
        id++;
    }
    ASSERT_EQ(rm_update(id, 30, data.data(), 1000, 1500), RM_OK);
    // The longest middle chunk allowed: 1000 + 499 = 1499, which leaves one byte for the last
    // chunk to bring.
    ASSERT_EQ(rm_update(id, 30, data.data() + 1000, 499, 0xFFFFFFFF), RM_OK);
    ASSERT_EQ(rm_update(id, 30, data.data() + 1499, 1, 0), RM_OK);
    EXPECT_EQ(load(id), std::vector<uint8_t>(data.begin(), data.begin() + 1500));
}

TEST_F(UpdateTest, RecordsOverSixtyFourKilobytesAreStoredWhole) {
    // A size kept in 16 bits anywhere along the way would turn 200000 into 3392.
    std::vector<uint8_t> big = pattern(200000, 7);
    store(0x0005000A, 5, big);
    EXPECT_EQ(load(0x0005000A), big);
}

// The payload length must be exactly 16 plus dataSize. The good notice has 80 bytes; the cases
// below have 10, 79, 81, and 80 with a dataSize that claims far more.
TEST_F(UpdateTest, NoticePayloadIsCheckedAgainstItsLength) {
    std::vector<uint8_t> chunk = pattern(64, 2);
    std::vector<uint8_t> good = notice(0x00050010, 9, 64, 64, chunk);
    EXPECT_EQ(rm_res_update_notice(good.data(), good.size()), RM_OK);
    EXPECT_EQ(g_fatalCount, 0);
    EXPECT_EQ(load(0x00050010), chunk);

    struct Case {
        const char *what;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"shorter than the fields", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"chunk cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"bytes beyond the chunk",
         [&] {
             auto p = good;
             p.push_back(0);
             return p;
         }()},
        {"dataSize far past the message", notice(0x00050010, 9, 0x7FFFFFFF, 0x7FFFFFFF, chunk)},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or the text of an earlier failure would satisfy the check.
        g_fatalText.clear();
        EXPECT_EQ(rm_res_update_notice(c.payload.data(), c.payload.size()), RM_ILLEGAL) << c.what;
        EXPECT_EQ(g_fatalText.substr(0, 24), "Error updating resource ") << c.what;
    }
    // This payload has a consistent length, so the refusal comes from the chunk rules: it is a
    // middle chunk for a record that was never begun.
    std::vector<uint8_t> p = notice(0x00050011, 9, 0xFFFFFFFF, 64, chunk);
    rm_res_update_notice(p.data(), p.size());
    EXPECT_EQ(g_fatalText, "Error updating resource 0x00050011 - error code 9\n");
    EXPECT_EQ(load(0x00050010), chunk);
}

TEST_F(UpdateTest, StaleIndexEntryIsForgottenAndTheRecordPlacedAnew) {
    store(0x00050012, 5, pattern(20, 1));
    // Point the entry at a slot of another id.
    store(0x00050013, 5, pattern(20, 2));
    IndexEntry other = entryOf("widx0500.idx", 0x00050013);
    // Entries are found by the low byte of the id: 8 for the header, 8 * 0x12 = 144 for the
    // entries before it, and 2 to reach the slot field, which gives offset 154.
    patchU16("widx0500.idx", 8 + 8 * 0x12 + 2, other.slot);
    std::vector<uint8_t> fresh = pattern(30, 3);
    store(0x00050012, 6, fresh);
    EXPECT_EQ(load(0x00050012), fresh);
    EXPECT_EQ(load(0x00050013), pattern(20, 2));
    // The slot named by the entry holds 0x00050013, so it must not be overwritten. The record gets
    // the next free slot, 2, and the old slot 0 is not searched for.
    EXPECT_EQ(entryOf("widx0500.idx", 0x00050012).slot, 2);
}

TEST_F(UpdateTest, UpdateCutOffHalfwayIsRepairedByTheNextCheck) {
    store(0x00050020, 700, pattern(100, 1));
    std::vector<uint8_t> data = pattern(2500, 4);
    ASSERT_EQ(rm_update(0x00050021, 701, data.data(), 1000, 2500), RM_OK);
    // 2000 of 2500 bytes have arrived, so the record is still incomplete and the status still
    // dirty when the store restarts.
    ASSERT_EQ(rm_update(0x00050021, 701, data.data() + 1000, 1000, 0xFFFFFFFF), RM_OK);
    restart(); // the client stopped here

    uint32_t version = 0;
    char *message = nullptr;
    EXPECT_EQ(rm_check(&version, &message, RM_ARCH_WINDOWS), RM_OK);
    EXPECT_STREQ(message, "rm_check: resources clean");
    std::free(message);
    EXPECT_EQ(version, 700u); // the lost record (701) is newer than every complete one
    DataSlot s = slotOf("cd050000.dat", 1);
    EXPECT_EQ(s.id, 0x00050021u);
    // The check turns the partial record into an empty placeholder of version 1, in both the slot
    // and the index. The plain id is back, and a lookup now answers RM_TOO_OLD instead of
    // RM_MISSING.
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.size, 0u);
    EXPECT_EQ(entryOf("widx0500.idx", 0x00050021).version, 1u);
    EXPECT_EQ(statusFlags(), 0x0001);
    rmHandle *h = nullptr;
    EXPECT_EQ(rm_get_handle(ResourceKey{0x00050021, RM_ANY_VERSION}, &h), RM_TOO_OLD);

    // A second check trusts the clean status.
    EXPECT_EQ(rm_check(&version, &message, RM_ARCH_WINDOWS), RM_OK);
    std::free(message);
    EXPECT_EQ(version, 700u);

    // The server sends it again: the placeholder's area is reused.
    ASSERT_EQ(rm_update(0x00050021, 701, data.data(), 1000, 2500), RM_OK);
    // The full size of 0 marks this as the last chunk, and 1000 + 1500 meets the announced 2500
    // exactly.
    ASSERT_EQ(rm_update(0x00050021, 701, data.data() + 1000, 1500, 0), RM_OK);
    EXPECT_EQ(load(0x00050021), data);
}

} // namespace
