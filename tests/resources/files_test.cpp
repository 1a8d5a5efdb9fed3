// Open-file cache and store file layouts.
#include "rm_fixture.h"

#include <cstring>

using namespace rmtest;

namespace {

// Exercises the store's file layer from the bottom up: first the cache of open files, then the
// index, data and status files built on it, and last the lookup of versions and records by id. A
// successful open adds a use that a release must give back, and a slot without uses stays open
// until its place is needed. The layout tests compare raw bytes on disk, so a change to a header,
// slot or index entry shows up here. Multi-byte fields are big-endian.
class FileCacheTest : public StoreTest {
protected:
    void makeFile(const std::string &name, const std::vector<uint8_t> &content) { writeBytes(name, content); }
};

// Both opens return the same slot number, so the count reaches 2 and releasing a twice gives back
// both uses. At zero the file is still found under its name, which lets a later open reuse it.
TEST_F(FileCacheTest, SharesSlotByNameAndKeepsFileOpenAfterRelease) {
    makeFile("a.dat", {1, 2, 3});
    RmFile a, b;
    ASSERT_EQ(rm_file_open(&a, "a.dat", 0, RM_DIR_MAG), RM_OK);
    ASSERT_EQ(rm_file_open(&b, "a.dat", 0, RM_DIR_MAG), RM_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rm_file_refs(a), 2);
    rm_file_release(a);
    rm_file_release(a);
    EXPECT_EQ(rm_file_refs(a), 0);
    EXPECT_EQ(rm_file_find("a.dat"), a);
}

TEST_F(FileCacheTest, HolderGivesItsUseBackOnEveryWayOut) {
    makeFile("a.dat", {1, 2, 3});
    makeFile("b.dat", {4});
    RmFile a = -1;
    {
        RmFileRef held;
        // out() passes the holder's own variable to the open call, so the use is owned as soon as
        // the call succeeds and an early return from the test cannot leak it.
        ASSERT_EQ(rm_file_open(held.out(), "a.dat", 0, RM_DIR_MAG), RM_OK);
        a = held.get();
        EXPECT_EQ(rm_file_refs(a), 1);
        // Opening another file through the same holder gives the first back.
        ASSERT_EQ(rm_file_open(held.out(), "b.dat", 0, RM_DIR_MAG), RM_OK);
        EXPECT_EQ(rm_file_refs(a), 0);
        EXPECT_EQ(rm_file_refs(held.get()), 1);
    }
    // The end of the block gave the use back, but the slot itself is still in the cache and can be
    // looked up.
    EXPECT_EQ(rm_file_refs(rm_file_find("b.dat")), 0);
    // take() hands the use on: the holder no longer gives it back.
    RmFile taken = -1;
    {
        RmFileRef held;
        ASSERT_EQ(rm_file_open(held.out(), "a.dat", 0, RM_DIR_MAG), RM_OK);
        taken = held.take();
        EXPECT_FALSE(held.held());
    }
    // The count stays at 1 after the holder is gone, so the release below is now the caller's
    // duty.
    EXPECT_EQ(rm_file_refs(taken), 1);
    rm_file_release(taken);
}

TEST_F(FileCacheTest, OpeningWithoutCreateNeverMakesAFile) {
    RmFile f;
    // The same absent file gives different codes: RM_IO from open and RM_FILE_MISSING from the
    // size query. Callers that test for a missing file must know which call they made.
    EXPECT_EQ(rm_file_open(&f, "none.dat", 0, RM_DIR_MAG), RM_IO);
    EXPECT_FALSE(exists("none.dat"));
    uint32_t size;
    EXPECT_EQ(rm_file_size(&size, "none.dat", RM_DIR_MAG), RM_FILE_MISSING);
}

TEST_F(FileCacheTest, EvictsOnlyUnreferencedSlots) {
    RmFile slots[RM_CACHE_SLOTS];
    // Each file holds its own number as its single byte, so a read shows which file a slot really
    // refers to.
    for (int i = 0; i < RM_CACHE_SLOTS; i++) makeFile("f" + std::to_string(i) + ".dat", {(uint8_t)i});
    makeFile("eleven.dat", {11});
    for (int i = 0; i < RM_CACHE_SLOTS; i++) {
        std::string name = "f" + std::to_string(i) + ".dat";
        ASSERT_EQ(rm_file_open(&slots[i], name.c_str(), 0, RM_DIR_MAG), RM_OK);
    }
    RmFile extra;
    // With every slot in use there is nothing to evict, and the open fails instead of taking a
    // slot away from its user.
    EXPECT_EQ(rm_file_open(&extra, "eleven.dat", 0, RM_DIR_MAG), RM_IO);
    rm_file_release(slots[4]);
    ASSERT_EQ(rm_file_open(&extra, "eleven.dat", 0, RM_DIR_MAG), RM_OK);
    // The one released slot is reused, so f4.dat loses its entry and an old number kept for it
    // would now mean eleven.dat.
    EXPECT_EQ(extra, slots[4]);
    EXPECT_EQ(rm_file_find("f4.dat"), -1);
    uint8_t b = 0;
    // Reading 11 proves that nothing cached for f4.dat survived the change of file; a stale page
    // would give 4.
    ASSERT_EQ(rm_file_read(extra, 0, 1, &b), RM_OK);
    EXPECT_EQ(b, 11);
}

TEST_F(FileCacheTest, ReadsAcrossPagesAndSeesWritesThroughTheCachedPage) {
    std::vector<uint8_t> content = pattern(10000, 3);
    makeFile("big.dat", content);
    RmFile f;
    ASSERT_EQ(rm_file_open(&f, "big.dat", 0, RM_DIR_MAG), RM_OK);
    std::vector<uint8_t> got(6000);
    // The range 4000 to 9999 ends exactly at the last byte of the 10000-byte file.
    ASSERT_EQ(rm_file_read(f, 4000, 6000, got.data()), RM_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + 4000));

    uint8_t first[4];
    ASSERT_EQ(rm_file_read(f, 100, 4, first), RM_OK); // page 0 now cached
    const uint8_t fresh[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // The write must also reach or drop the cached page, otherwise the next read would return the
    // bytes from before it.
    ASSERT_EQ(rm_file_write(f, 100, 4, fresh), RM_OK);
    ASSERT_EQ(rm_file_read(f, 100, 4, first), RM_OK);
    EXPECT_EQ(std::memcmp(first, fresh, 4), 0);
}

TEST_F(FileCacheTest, ReadPastTheEndGivesTen) {
    makeFile("short.dat", pattern(100, 1));
    RmFile f;
    ASSERT_EQ(rm_file_open(&f, "short.dat", 0, RM_DIR_MAG), RM_OK);
    uint8_t buf[64];
    // No short reads: 80 + 50 = 130 passes the 100 bytes and the whole call fails, although 20
    // bytes were there. Below, 60 + 40 = 100 just fits.
    EXPECT_EQ(rm_file_read(f, 80, 50, buf), RM_BAD_HANDLE);
    EXPECT_EQ(rm_file_read(f, 9000, 4, buf), RM_BAD_HANDLE);
    EXPECT_EQ(rm_file_read(f, 60, 40, buf), RM_OK);
}

TEST_F(FileCacheTest, ExtendAndWriteOverSixtyFourKilobytes) {
    RmFile f;
    // The third argument 1 allows the file to be created.
    ASSERT_EQ(rm_file_open(&f, "grow.dat", 1, RM_DIR_MAG), RM_OK);
    uint32_t start = 1;
    // Extend reports the old end of the file, which is where the new space begins: 0 for the first
    // 10 bytes, then 10 for the next 70000.
    ASSERT_EQ(rm_file_extend(&start, f, 10), RM_OK);
    EXPECT_EQ(start, 0u);
    // 70000 does not fit in 16 bits; a length cut to that width would be 4464 and the size and
    // content checks below would fail.
    std::vector<uint8_t> big = pattern(70000, 9);
    ASSERT_EQ(rm_file_extend(&start, f, (uint32_t)big.size()), RM_OK);
    EXPECT_EQ(start, 10u);
    ASSERT_EQ(rm_file_write(f, start, (uint32_t)big.size(), big.data()), RM_OK);
    uint32_t size = 0;
    ASSERT_EQ(rm_file_size(&size, "grow.dat", RM_DIR_MAG), RM_OK);
    EXPECT_EQ(size, 70010u);
    rm_file_release(f);
    std::vector<uint8_t> disk = bytes("grow.dat");
    ASSERT_EQ(disk.size(), 70010u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), disk.begin() + 10));
}

TEST_F(FileCacheTest, DeletingAnOpenFileClosesItsSlotFirst) {
    RmFile f;
    ASSERT_EQ(rm_file_open(&f, "gone.dat", 1, RM_DIR_MAG), RM_OK);
    const uint8_t b[3] = {1, 2, 3};
    ASSERT_EQ(rm_file_write(f, 0, 3, b), RM_OK);
    // The use from the open above is still held here. Deleting closes the slot regardless, so f is
    // stale from this point and must not be released or used until it is opened again.
    ASSERT_EQ(rm_file_delete("gone.dat", RM_DIR_MAG), RM_OK);
    EXPECT_FALSE(exists("gone.dat"));
    EXPECT_EQ(rm_file_find("gone.dat"), -1);
    // It can be made again at once.
    ASSERT_EQ(rm_file_open(&f, "gone.dat", 1, RM_DIR_MAG), RM_OK);
    rm_file_release(f);
    EXPECT_EQ(rm_file_delete("gone.dat", RM_DIR_MAG), RM_OK);
    EXPECT_EQ(rm_file_delete("gone.dat", RM_DIR_MAG), RM_FILE_MISSING);
}

// ---------------------------------------------------------------------------
// Store file layouts

class StoreFilesTest : public StoreTest {};

TEST_F(StoreFilesTest, FileNames) {
    char name[16];
    // The name takes the architecture letter and the two middle bytes of the id. For 0x00050123
    // these are 05 and 01; the low byte 0x23 picks the entry within the file, and the top byte, as
    // in 0x80AB0000, is left out.
    rm_index_file_name(name, sizeof name, 0x00050123, RM_ARCH_WINDOWS);
    EXPECT_STREQ(name, "widx0501.idx");
    rm_index_file_name(name, sizeof name, 0x80AB0000, RM_ARCH_X11);
    EXPECT_STREQ(name, "xidxab00.idx");
    rm_data_file_name(name, sizeof name, 5, 0);
    EXPECT_STREQ(name, "cd050000.dat");
    // Data files are named by type in two hex digits and sequence in four, in lower case.
    rm_data_file_name(name, sizeof name, 0x1F, 0x3ffd);
    EXPECT_STREQ(name, "cd1f3ffd.dat");
    rm_status_file_name(name, sizeof name, RM_ARCH_WINDOWS);
    EXPECT_STREQ(name, "w_status.dat");
}

TEST_F(StoreFilesTest, NewIndexFileGoldenBytes) {
    RmFile f;
    ASSERT_EQ(rm_create_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_OK);
    rm_file_release(f);
    std::vector<uint8_t> b = bytes("widx0501.idx");
    // 8 header bytes and 256 entries of 8 bytes: 8 + 2048 = 2056. One entry exists for each value
    // of the id's low byte.
    ASSERT_EQ(b.size(), 2056u);
    std::vector<uint8_t> header(b.begin(), b.begin() + 8);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x69, 0x4D, 0x00, 0x13, 0x00, 0x01, 0x00, 0x00}));
    // An empty entry has sequence 0x3FFF, slot 0xFFFF and version 0.
    const std::vector<uint8_t> empty{0x3F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    for (size_t n = 0; n < 256; n++)
        ASSERT_EQ(std::vector<uint8_t>(b.begin() + 8 + 8 * n, b.begin() + 16 + 8 * n), empty) << n;
    // Creating never overwrites: an existing index would lose its entries.
    EXPECT_EQ(rm_create_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_FILE_EXISTS);
}

TEST_F(StoreFilesTest, NewDataFileGoldenBytes) {
    RmFile f;
    StoreFileHeader h;
    ASSERT_EQ(rm_create_data_file(&f, &h, "cd050000.dat", RM_ARCH_COMMON), RM_OK);
    rm_file_release(f);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.flags, 0x7);
    std::vector<uint8_t> b = bytes("cd050000.dat");
    // 8 header bytes and 64 slots of 16 bytes: 8 + 1024 = 1032. The whole slot table exists from
    // the start, so record bytes come after it.
    ASSERT_EQ(b.size(), 1032u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8),
              (std::vector<uint8_t>{0x64, 0x4D, 0x00, 0x13, 0x00, 0x07, 0x00, 0x00}));
    // Id and offset are all ones in a free slot, version and size are zero.
    const std::vector<uint8_t> freeSlot{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    for (size_t s = 0; s < 64; s++)
        ASSERT_EQ(std::vector<uint8_t>(b.begin() + 8 + 16 * s, b.begin() + 24 + 16 * s), freeSlot) << s;
}

TEST_F(StoreFilesTest, StatusFileGoldenBytesAndStates) {
    uint32_t version = 99;
    // Missing: made with version 0 and reported as just created.
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_STATUS_DIRTY);
    EXPECT_EQ(version, 0u);
    // The flags on disk are 0x0001, without the dirty bit. The dirty answer above comes from the
    // file having just been made, not from a stored flag.
    EXPECT_EQ(bytes("w_status.dat"),
              (std::vector<uint8_t>{0x73, 0x4D, 0x00, 0x13, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0}));
    // Writing a version also leaves the status without the dirty bit, so the next read returns
    // RM_OK.
    ASSERT_EQ(rm_status_write(RM_ARCH_WINDOWS, 0x01020304), RM_OK);
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_OK);
    EXPECT_EQ(version, 0x01020304u);
    ASSERT_EQ(rm_status_mark_dirty(RM_ARCH_WINDOWS), RM_OK);
    // Marking dirty only adds 0x2000 to the flags, 0x0001 to 0x2001, and keeps the stored version.
    EXPECT_EQ(bytes("w_status.dat"),
              (std::vector<uint8_t>{0x73, 0x4D, 0x00, 0x13, 0x20, 0x01, 0x00, 0x00, 1, 2, 3, 4}));
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_STATUS_DIRTY);
    EXPECT_EQ(version, 0x01020304u);
    // 4 is not an accepted architecture, and the call is refused.
    EXPECT_EQ(rm_status_read(&version, 4), RM_ILLEGAL);
}

TEST_F(StoreFilesTest, StatusFileOfWrongSizeIsMadeAgain) {
    // Three bytes instead of twelve: the file is handled like a missing one, with version 0 and
    // the dirty answer.
    writeBytes("w_status.dat", {0x73, 0x4D, 0x00});
    uint32_t version = 5;
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_STATUS_DIRTY);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(sizeOf("w_status.dat"), 12u);
}

TEST_F(StoreFilesTest, StatusFileWithBadMagicOrVersion) {
    writeBytes("w_status.dat", {0x00, 0x4D, 0x00, 0x13, 0x00, 0x01, 0, 0, 0, 0, 0, 1});
    uint32_t version;
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_BAD_MAGIC);
    // The magic is right this time and the format is 0x12 = 18 instead of 19, so each error is
    // reached by itself.
    writeBytes("w_status.dat", {0x73, 0x4D, 0x00, 0x12, 0x00, 0x01, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(rm_status_read(&version, RM_ARCH_WINDOWS), RM_BAD_FORMAT);
}

TEST_F(StoreFilesTest, UnusableIndexFilesAreDeletedAndReadAsMissing) {
    RmFile f;
    ASSERT_EQ(rm_create_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_OK);
    rm_file_release(f);
    std::vector<uint8_t> b = bytes("widx0501.idx");
    b.pop_back();
    writeBytes("widx0501.idx", b); // 2055 bytes
    EXPECT_EQ(rm_open_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_FILE_MISSING);
    EXPECT_FALSE(exists("widx0501.idx"));

    // This succeeds only because the failed open removed the short file; otherwise it would return
    // RM_FILE_EXISTS.
    ASSERT_EQ(rm_create_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_OK);
    rm_file_release(f);
    // Header offset 4 holds the flags; 0x1000 is the bit for a file whose creation did not finish,
    // added to the usual 0x0001.
    patchU16("widx0501.idx", 4, 0x1001); // still flagged as being created
    EXPECT_EQ(rm_open_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_FILE_MISSING);
    EXPECT_FALSE(exists("widx0501.idx"));

    ASSERT_EQ(rm_create_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_OK);
    rm_file_release(f);
    patchU16("widx0501.idx", 0, 0x1234);
    EXPECT_EQ(rm_open_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_BAD_MAGIC);
    // The magic is put back first, so that the format is the only fault left. Unlike a short or
    // half-made file, one with a foreign magic or format is kept.
    patchU16("widx0501.idx", 0, RM_MAGIC_INDEX);
    patchU16("widx0501.idx", 2, 18);
    EXPECT_EQ(rm_open_index_file(&f, 0x00050100, RM_ARCH_WINDOWS), RM_BAD_FORMAT);
    EXPECT_TRUE(exists("widx0501.idx"));
}

TEST_F(StoreFilesTest, ShortDataFileIsDeletedWhenOpened) {
    writeBytes("cd050000.dat", pattern(500, 0));
    RmFile f;
    // 500 bytes cannot hold the 1032 bytes of header and slot table, so the file is removed and
    // reported as missing.
    EXPECT_EQ(rm_open_data_file(&f, 0x00050001, 0, RM_ARCH_WINDOWS), RM_FILE_MISSING);
    EXPECT_FALSE(exists("cd050000.dat"));
}

TEST_F(StoreFilesTest, SlotsAreTakenInOrderAndFullFilesSkipped) {
    // Data files of sequences 0 and 1 full: the next record goes to a new
    // sequence 2, slot 0.
    for (uint16_t seq = 0; seq < 2; seq++) {
        char name[16];
        rm_data_file_name(name, sizeof name, 5, seq);
        RmFile f;
        StoreFileHeader h;
        ASSERT_EQ(rm_create_data_file(&f, &h, name, RM_ARCH_COMMON), RM_OK);
        // Only the count in the header says the file is full; its slots are still free. The
        // allocator must therefore go by the count.
        h.count = 64;
        ASSERT_EQ(rm_write_header(f, &h), RM_OK);
        rm_file_release(f);
    }
    RecordLocation loc{};
    uint16_t slot = 99;
    RmFile f;
    DataSlot fresh{0x00050007 | RM_SLOT_INCOMPLETE, 3, RM_SLOT_FREE, 0};
    // Allocation returns the file open with a use for the caller, which is why each call is
    // followed by a release.
    ASSERT_EQ(rm_alloc_data_slot(&loc, &slot, &f, &fresh, RM_ARCH_WINDOWS, 0), RM_OK);
    rm_file_release(f);
    EXPECT_EQ(loc.sequence, 2);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(u16(bytes("cd050002.dat"), 6), 1); // count
    // The same slot contents again get a slot of their own: the allocator does not look for an id
    // already present.
    ASSERT_EQ(rm_alloc_data_slot(&loc, &slot, &f, &fresh, RM_ARCH_WINDOWS, 0), RM_OK);
    rm_file_release(f);
    EXPECT_EQ(loc.sequence, 2);
    EXPECT_EQ(slot, 1);
    DataSlot s1 = slotOf("cd050002.dat", 1);
    // The id is stored with the incomplete bit still set, 0x00050007 with 0x10000000 added.
    EXPECT_EQ(s1.id, 0x10050007u);
    EXPECT_EQ(s1.version, 3u);
}

} // namespace

// ---------------------------------------------------------------------------
// Reading a stored version and a whole record by id

TEST_F(StoreFilesTest, StoredVersionOfPresentEmptyAndMissingEntries) {
    ResourceKey key{0x00060031, 0};
    EXPECT_EQ(rm_stored_version(&key), RM_FILE_MISSING); // no index file yet
    EXPECT_EQ(key.version, 0u);
    // Storing a neighbour creates the index file that covers 0x00060000 to 0x000600FF and leaves
    // entry 0x31 empty, which turns the answer from RM_FILE_MISSING into RM_MISSING.
    store(0x00060030, 9, pattern(20, 1));
    EXPECT_EQ(rm_stored_version(&key), RM_MISSING); // index file, empty entry
    store(0x00060031, 7, pattern(20, 2));
    EXPECT_EQ(rm_stored_version(&key), RM_OK);
    EXPECT_EQ(key.version, 7u);
    // A newer version written over it is what is reported next.
    store(0x00060031, 8, pattern(10, 3));
    EXPECT_EQ(rm_stored_version(&key), RM_OK);
    EXPECT_EQ(key.version, 8u);
}

TEST_F(StoreFilesTest, ReadRecordGivesTheStoredBytesOfTheExactSize) {
    std::vector<uint8_t> first = pattern(300, 4), second = pattern(5000, 5);
    store(0x00060040, 3, first);
    store(0x00060041, 3, second); // spans pages of the data file
    std::vector<uint8_t> buffer(5000, 0xEE);
    ASSERT_EQ(rm_read_record(0x00060041, 5000, buffer.data()), RM_OK);
    EXPECT_EQ(buffer, second);
    buffer.assign(300, 0xEE);
    ASSERT_EQ(rm_read_record(0x00060040, 300, buffer.data()), RM_OK);
    EXPECT_EQ(buffer, first);

    // Any other size is refused before a byte is written to the buffer.
    for (uint32_t size : {0u, 299u, 301u}) {
        // Filled with 0xEE and one byte longer than the record, so a write by any of the refused
        // calls would show.
        std::vector<uint8_t> small(301, 0xEE);
        EXPECT_EQ(rm_read_record(0x00060040, size, small.data()), RM_BAD_HANDLE) << size;
        EXPECT_EQ(small, std::vector<uint8_t>(301, 0xEE)) << size;
    }
}

TEST_F(StoreFilesTest, ReadRecordOfMissingOrDamagedRecords) {
    std::vector<uint8_t> buffer(300);
    // Unlike rm_stored_version, this call gives RM_MISSING for an absent index file too.
    EXPECT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_MISSING); // no index file
    store(0x00060050, 3, pattern(300, 6));
    EXPECT_EQ(rm_read_record(0x00060051, 300, buffer.data()), RM_MISSING); // empty entry
    // A placeholder left by the start-up check is no real version.
    patchU32("widx0600.idx", RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * 0x50 + 4, RM_PLACEHOLDER_VERSION);
    EXPECT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_TOO_OLD);
    // Back to the slot's own version 3, so that the following faults are tested one at a time.
    patchU32("widx0600.idx", RM_HEADER_SIZE + RM_INDEX_ENTRY_SIZE * 0x50 + 4, 3);
    ASSERT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_OK);

    // The slot names another resource: the index points at the wrong place.
    DataSlot slot = slotOf("cd060000.dat", 0);
    // The first slot starts right after the header and begins with its id.
    patchU32("cd060000.dat", RM_HEADER_SIZE, 0x00060099);
    EXPECT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_BAD_INDEX);
    patchU32("cd060000.dat", RM_HEADER_SIZE, slot.id);

    // The data file was cut short inside the record: refused before any
    // read, the buffer untouched.
    std::vector<uint8_t> all = bytes("cd060000.dat");
    // The slot table stays whole, but the 300-byte record now runs past the end of the file.
    all.resize(slot.offset + 2 + 100);
    writeBytes("cd060000.dat", all);
    buffer.assign(300, 0xEE);
    EXPECT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_BAD_INDEX);
    EXPECT_EQ(buffer, std::vector<uint8_t>(300, 0xEE));

    // The data file is gone.
    removeFile("cd060000.dat");
    EXPECT_EQ(rm_read_record(0x00060050, 300, buffer.data()), RM_MISSING);
}
