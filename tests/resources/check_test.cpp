// Start-up consistency check over stores damaged in each way it knows.
#include "rm_fixture.h"

#include <cstdlib>
#include <functional>

using namespace rmtest;

namespace {

// Drives rm_check over stores damaged on purpose and compares its return code, version, message
// and what it leaves on disk. A case builds a good store through the fixture, breaks single fields
// by patching bytes at known offsets, then calls check(), which restarts before the check runs.
// The status file decides how far the check goes: without its dirty bit the data files are not
// examined, so a case that wants them scanned must mark the status dirty after building its store.
class CheckTest : public StoreTest {
public:
    struct Result {
        int code;
        uint32_t version;
        std::string message;
    };
    // Restarts, runs the check and copies its message into a std::string, because the C string
    // belongs to the caller and must be released with free. EXPECT is used since ASSERT macros
    // cannot return from a function with a result, so the null test below is still needed.
    Result check() {
        restart();
        Result r{};
        char *message = nullptr;
        r.code = rm_check(&r.version, &message, RM_ARCH_WINDOWS);
        EXPECT_NE(message, nullptr);
        if (message) r.message = message;
        std::free(message);
        return r;
    }
    // Three complete records (versions 700, 650, 500) in slots 0 to 2 of
    // cd050000.dat, and a dirty status file holding version 500.
    void threeRecords() {
        store(0x00050001, 700, pattern(100, 1));
        store(0x00050002, 650, pattern(200, 2));
        store(0x00050003, 500, pattern(300, 3));
        ASSERT_EQ(rm_status_mark_dirty(RM_ARCH_WINDOWS), RM_OK);
    }
    // Begins a record of 3000 bytes and stops after its first chunk.
    void interrupted(ResourceId id, uint32_t version) {
        std::vector<uint8_t> data = pattern(3000, 7);
        // Only 1000 of the 3000 announced bytes are handed over, so the slot stays marked
        // incomplete.
        ASSERT_EQ(rm_update(id, version, data.data(), 1000, 3000), RM_OK);
    }
    // File offset of slot s: the header comes first, then fixed-size slots. With 8 and 16 bytes,
    // slot 2 starts at 8 + 16 * 2 = 40. Inside a slot the big-endian fields are id at 0, version
    // at 4, offset at 8 and size at 12.
    static size_t slotAt(int s) { return RM_HEADER_SIZE + RM_SLOT_SIZE * (size_t)s; }
};

TEST_F(CheckTest, CleanStatusIsTrustedWithoutReadingDataFiles) {
    // Magic, format 0x0013 = 19, flags 0x0001 without the dirty bit 0x2000, count 0, then version
    // 0x00000200 = 512, which the check must hand back unchanged.
    writeBytes("w_status.dat", {0x73, 0x4D, 0x00, 0x13, 0x00, 0x01, 0, 0, 0, 0, 0x02, 0x00});
    writeBytes("cd050000.dat", std::vector<uint8_t>(2000, 0xAA)); // would be "bad magic"
    Result r = check();
    EXPECT_EQ(r.code, RM_OK);
    EXPECT_EQ(r.version, 512u);
    EXPECT_EQ(r.message, "rm_check: resources clean");
}

TEST_F(CheckTest, MissingStatusOverAnEmptyStore) {
    Result r = check();
    EXPECT_EQ(r.code, RM_OK);
    EXPECT_EQ(r.version, 0u);
    EXPECT_EQ(r.message, "rm_check: resources clean");
    // The status file is made during the check and ends without the dirty bit, so the next start
    // can skip the scan.
    EXPECT_EQ(statusFlags(), 0x0001);
    EXPECT_EQ(sizeOf("w_status.dat"), 12u);
}

// Each damaged store, the check's answer and what it leaves behind.
TEST_F(CheckTest, DamagedStores) {
    struct Case {
        const char *what;
        std::function<void(CheckTest &)> damage;
        int code;
        uint32_t version;
        std::string message;
        // May be empty; a nullptr entry in the table converts to a std::function that tests false.
        std::function<void(CheckTest &)> after;
    };
    const std::string clean = "rm_check: resources clean";
    const Case cases[] = {
        {"incomplete record below count, older than the newest",
         [](CheckTest &t) {
             t.threeRecords();
             // Lands in slot 3. As 600 is below the newest complete version 700, the answer is 700
             // - 1 = 699; the 800 in the next case does not lower it.
             t.interrupted(0x00050004, 600);
         },
         RM_OK, 699, clean,
         [](CheckTest &t) {
             DataSlot s = t.slotOf("cd050000.dat", 3);
             EXPECT_EQ(s.id, 0x00050004u);
             // The unfinished record becomes a placeholder: incomplete bit gone from the id,
             // version 1, size 0. Its index entry must carry the same version 1, or the two would
             // disagree at the next check.
             EXPECT_EQ(s.version, 1u);
             EXPECT_EQ(s.size, 0u);
             EXPECT_NE(s.offset, RM_SLOT_FREE);
             IndexEntry e = t.entryOf("widx0500.idx", 0x00050004);
             EXPECT_EQ(e.sequence, 0);
             EXPECT_EQ(e.slot, 3);
             EXPECT_EQ(e.version, 1u);
             EXPECT_EQ(t.statusFlags(), 0x0001);
             EXPECT_EQ(t.statusVersion(), 699u);
         }},
        {"incomplete record newer than every complete one",
         [](CheckTest &t) {
             t.threeRecords();
             t.interrupted(0x00050004, 800);
         },
         RM_OK, 700, clean, nullptr},
        {"incomplete slot beyond the count is freed",
         [](CheckTest &t) {
             t.threeRecords();
             // Slot 5 lies past the count of 3. The bytes give id 0x00050009 with the incomplete
             // bit 0x10000000, version 9, offset 2000 and size 0; version 9 is below 700, hence
             // 699 again.
             t.patch("cd050000.dat", slotAt(5),
                     {0x10, 0x05, 0x00, 0x09, 0, 0, 0, 9, 0, 0, 0x07, 0xD0, 0, 0, 0, 0});
         },
         RM_OK, 699, clean,
         [](CheckTest &t) {
             DataSlot s = t.slotOf("cd050000.dat", 5);
             EXPECT_EQ(s.id, RM_SLOT_FREE);
             EXPECT_EQ(s.version, 0u);
             EXPECT_EQ(s.offset, RM_SLOT_FREE);
             EXPECT_EQ(s.size, 0u);
         }},
        {"free slot below the count",
         [](CheckTest &t) {
             t.threeRecords();
             // All ones in the id marks a free slot, yet slot 2 is still inside the count of 3.
             // The corrupt cases report 700, the newest version in the data file, not the 500 in
             // the status file.
             t.patchU32("cd050000.dat", slotAt(2), 0xFFFFFFFF);
         },
         RM_CORRUPT, 700, "rm_check: file cd050000.dat datarec 0002 is corrupt",
         [](CheckTest &t) { EXPECT_EQ(t.statusFlags() & RM_FLAG_DIRTY, RM_FLAG_DIRTY); }},
        {"slot of another type",
         [](CheckTest &t) {
             t.threeRecords();
             t.patchU32("cd050000.dat", slotAt(1), 0x00060002);
         },
         RM_CORRUPT, 700, "rm_check: file cd050000.dat datarec 0001 is corrupt", nullptr},
        {"complete slot beyond the count",
         [](CheckTest &t) {
             t.threeRecords();
             // Header offset 6 is the count. Lowering it from 3 to 2 leaves the complete record in
             // slot 2 outside it.
             t.patchU16("cd050000.dat", 6, 2);
         },
         RM_CORRUPT, 700, "rm_check: file cd050000.dat datarec 0002 is corrupt", nullptr},
        {"record running past the end of the file",
         [](CheckTest &t) {
             t.threeRecords();
             t.patchU32("cd050000.dat", slotAt(2) + 12, 100000);
         },
         RM_CORRUPT, 700, "rm_check: file cd050000.dat datarec 0002 is corrupt", nullptr},
        {"index entry naming another version",
         [](CheckTest &t) {
             t.threeRecords();
             // Index entries are 8 bytes after an 8-byte header: sequence, slot, then version at
             // 4. Entry 2 has its version at 8 + 16 + 4 = 28, and 651 no longer matches the slot's
             // 650.
             t.patchU32("widx0500.idx", 8 + 8 * 2 + 4, 651);
         },
         RM_CORRUPT, 700, "rm_check: index file for id 0x00050002 is corrupt", nullptr},
        {"empty index entry",
         [](CheckTest &t) {
             t.threeRecords();
             t.patch("widx0500.idx", 8 + 8 * 3, {0x3F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
         },
         RM_CORRUPT, 700, "rm_check: id 0x00050003 index read failed - retval 1", nullptr},
        {"index file missing",
         [](CheckTest &t) {
             t.threeRecords();
             t.removeFile("widx0500.idx");
         },
         RM_FILE_MISSING, 500, "rm_check: id 0x00050001 index open failed - retval 15", nullptr},
        {"data file with a bad magic",
         [](CheckTest &t) {
             t.threeRecords();
             t.patchU16("cd050000.dat", 0, 0x1234);
         },
         RM_BAD_MAGIC, 500, "rm_check: file cd050000.dat - bad magic", nullptr},
        {"data file of another format version",
         [](CheckTest &t) {
             t.threeRecords();
             t.patchU16("cd050000.dat", 2, 18);
         },
         RM_BAD_FORMAT, 500, "rm_check: file cd050000.dat - bad version 18, expected 19", nullptr},
        {"status file with a bad magic",
         [](CheckTest &t) {
             t.threeRecords();
             t.patchU16("w_status.dat", 0, 0x1234);
         },
         RM_BAD_MAGIC, 0, "rm_check: check of status file failed - retval 18", nullptr},
        {"short data file is deleted and the next sequence checked",
         [](CheckTest &t) {
             t.threeRecords();
             t.restart();
             std::filesystem::rename(t.file("cd050000.dat"), t.file("cd050001.dat"));
             // The records now live in sequence 1, so their index entries must say so, or the
             // check would find index and data file in conflict.
             for (int n = 1; n <= 3; n++) t.patchU16("widx0500.idx", 8 + 8 * (size_t)n, 1);
             t.writeBytes("cd050000.dat", pattern(500, 0));
             // Slot 0 and its index entry both get version 1, so 700 drops out and 650 is the
             // newest left. A placeholder does not lower the answer as an unfinished record does.
             t.patchU32("cd050001.dat", slotAt(0) + 4, 1); // a placeholder there
             t.patchU32("widx0500.idx", 8 + 8 * 1 + 4, 1);
         },
         RM_OK, 650, clean,
         [](CheckTest &t) {
             EXPECT_FALSE(t.exists("cd050000.dat"));
             EXPECT_TRUE(t.exists("cd050001.dat"));
         }},
        {"half-made data file of one type, interrupted record of a later one",
         [](CheckTest &t) {
             t.threeRecords();
             t.interrupted(0x00050004, 600);
             t.store(0x00030001, 300, pattern(10, 1));
             t.patchU16("cd030000.dat", 4, 0x1007); // still flagged as being made
             // Marked again after the last store, since a status without the dirty bit would end
             // the check before either data file is read.
             ASSERT_EQ(rm_status_mark_dirty(RM_ARCH_WINDOWS), RM_OK);
         },
         RM_OK, 699, clean,
         [](CheckTest &t) {
             EXPECT_FALSE(t.exists("cd030000.dat"));
             EXPECT_EQ(t.slotOf("cd050000.dat", 3).version, 1u);
             EXPECT_EQ(t.slotOf("cd050000.dat", 3).id, 0x00050004u);
             rmHandle *h = nullptr;
             // Even a request for any version does not accept the placeholder, while the record
             // whose data file was deleted counts as missing.
             EXPECT_EQ(rm_get_handle(ResourceKey{0x00050004, RM_ANY_VERSION}, &h), RM_TOO_OLD);
             EXPECT_EQ(rm_get_handle(ResourceKey{0x00030001, RM_ANY_VERSION}, &h), RM_MISSING);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one test body, so the store is rebuilt by hand for each. The first
        // TearDown pairs with the framework's SetUp, and the last SetUp with its final TearDown.
        TearDown();
        SetUp();
        c.damage(*this);
        Result r = check();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.message, c.message);
        if (c.after) c.after(*this);
    }
}

} // namespace
