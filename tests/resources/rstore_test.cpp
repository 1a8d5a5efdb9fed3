// The external image store over a temporary wsres directory: round trips
// with the exact index bytes, damaged index and data files, checksums on
// read, the fetched-image buffer and store names.
#include "os/os.h"
#include "resources/rstore.h"
#include "support/bytes.h"
#include "support/crc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Test images: bytes beginning "IMG" are of the big-endian image type,
// anything else is no image.
int testTypeOf(int, const uint8_t *bytes, uint32_t size) {
    return size >= 3 && std::memcmp(bytes, "IMG", 3) == 0 ? RTYPE_BIG_ENDIAN_IMAGE : RTYPE_DEFAULT;
}

std::function<void()> g_duringDecode;

void *testDecode(int, uint8_t *bytes, uint32_t) {
    if (g_duringDecode) g_duringDecode();
    return bytes;
}

Bytes image(const std::string &tail, size_t pad = 0) {
    Bytes b{'I', 'M', 'G'};
    for (char c : tail) b.push_back((uint8_t)c);
    b.resize(b.size() + pad, 0x5A);
    return b;
}

RBuffer *filled(const Bytes &bytes) {
    RBuffer *b = new RBuffer((uint32_t)bytes.size(), 0);
    std::memcpy(b->data, bytes.data(), bytes.size());
    b->Advance((uint32_t)bytes.size());
    return b;
}

char *dup(const char *s) {
    char *c = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(c, s);
    return c;
}

Bytes decodedBytes(const RStoreRecord *r, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(r->decoded);
    return p ? Bytes(p, p + n) : Bytes();
}

class RStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test cases run as processes of their own at once: the name and a
        // random number keep their directories apart.
        dir = fs::temp_directory_path() /
              ("tess_rstore_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        rsSetStoreDirectory((dir / "wsres").string().c_str());
        *rsTypeOps() = RsTypeOps{testTypeOf, nullptr, testDecode, nullptr};
        g_duringDecode = nullptr;
    }
    void TearDown() override {
        rsSetStoreDirectory(nullptr);
        *rsTypeOps() = RsTypeOps{};
        osSetPumpHook(nullptr);
        g_duringDecode = nullptr;
        fs::remove_all(dir);
    }
    fs::path file(const char *name) { return dir / "wsres" / name; }
    Bytes read(const char *name) {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void write(const char *name, const Bytes &bytes) {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    }
    void patch(const char *name, size_t offset, const Bytes &bytes) {
        Bytes b = read(name);
        if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), b.begin() + (long)offset);
        write(name, b);
    }
    int add(RStore &s, const char *name, const Bytes &bytes, uint32_t version) {
        RBuffer *b = filled(bytes);
        char *n = dup(name);
        int r = s.AddEntry(b, n, RTYPE_CONVERTER, version);
        if (r != RS_OK) std::free(n);
        delete b;
        return r;
    }
    fs::path dir;
};

Bytes le32(uint32_t v) {
    Bytes b(4);
    storeU32LE(b.data(), v);
    return b;
}

Bytes header(uint32_t count, uint32_t namesOffset, uint32_t namesBytes) {
    Bytes h{'X', 'I', 'B', 'P'};
    for (uint32_t v : {count, 24u, 28 * count, namesOffset, namesBytes}) {
        Bytes f = le32(v);
        h.insert(h.end(), f.begin(), f.end());
    }
    return h;
}

TEST_F(RStoreTest, NewStoreFilesAndRoundTrip) {
    Bytes img = image("hello", 100);
    {
        RStore s("Seoul Plaza");
        EXPECT_EQ(s.openResult, RS_OK);
        EXPECT_EQ(read("SeoulPla.dat"), (Bytes{'F', 'D', 'B', 'P'}));
        EXPECT_EQ(read("SeoulPla.idx"), header(0, 24, 0));
        ASSERT_EQ(add(s, "Head.Sock.img", img, 7), RS_OK);
        Bytes idx = read("SeoulPla.idx");
        ASSERT_EQ(idx.size(), 56024u + 14u);
        EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 24), header(1, 56024, 14));
        EXPECT_EQ(loadU32LE(&idx[24]), storeCrc(img.data(), img.size()));
        EXPECT_EQ(loadU32LE(&idx[24 + 8]), 4u); // data offset after the magic
        EXPECT_EQ(loadU32LE(&idx[24 + 12]), 7u);
        EXPECT_EQ(loadU32LE(&idx[24 + 16]), (uint32_t)img.size());
        EXPECT_EQ(loadU32LE(&idx[24 + 20]), 2u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(&idx[56024])), "Head.Sock.img");
        RStoreRecord *r = nullptr;
        EXPECT_EQ(s.GetEntry(&r, "Head.Sock.img", 7), RS_OK);
        EXPECT_EQ(decodedBytes(r, img.size()), img);
        s.ReleaseEntry(r);
    }
    // Reopened: the entry is read back from the files and checked.
    {
        RStore s("Seoul Plaza");
        RStoreRecord *r = nullptr;
        EXPECT_EQ(s.GetEntry(&r, "Missing", 0), RS_NO_ENTRY);
        ASSERT_EQ(s.GetEntry(&r, "Head.Sock.img", 8), RS_OLDER);
        EXPECT_EQ(decodedBytes(r, img.size()), img);
        s.ReleaseEntry(r);
        Bytes newer = image("newer");
        RBuffer *b = filled(newer);
        EXPECT_EQ(s.UpdateEntry(b, "Head.Sock.img", 8), RS_OK);
        delete b;
        ASSERT_EQ(s.GetEntry(&r, "Head.Sock.img", 8), RS_OK);
        EXPECT_EQ(decodedBytes(r, newer.size()), newer);
        s.ReleaseEntry(r);
    }
    {
        RStore s("Seoul Plaza");
        RStoreRecord *r = nullptr;
        ASSERT_EQ(s.GetEntry(&r, "Head.Sock.img", 8), RS_OK);
        EXPECT_EQ(decodedBytes(r, 8), image("newer"));
        s.ReleaseEntry(r);
    }
}

TEST_F(RStoreTest, RefsShareOneDecodedImage) {
    RStore s("w");
    ASSERT_EQ(add(s, "a", image("a"), 1), RS_OK);
    RStoreRecord *r1 = nullptr, *r2 = nullptr;
    ASSERT_EQ(s.GetEntry(&r1, "a", 1), RS_OK);
    ASSERT_EQ(s.GetEntry(&r2, "a", 1), RS_OK);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(r1->refs, 2);
    s.ReleaseEntry(r1);
    EXPECT_NE(r1->decoded, nullptr);
    s.ReleaseEntry(r1);
    EXPECT_EQ(r1->decoded, nullptr);
    // Decoded again from the files on the next use.
    ASSERT_EQ(s.GetEntry(&r1, "a", 1), RS_OK);
    EXPECT_EQ(decodedBytes(r1, 4), image("a"));
    s.ReleaseEntry(r1);
}

TEST_F(RStoreTest, ManyEntriesMoveTheNameAreaAndReload) {
    {
        RStore s("many");
        for (int i = 0; i < 2001; i++)
            ASSERT_EQ(add(s, ("n" + std::to_string(i)).c_str(), image("x"), i), RS_OK);
        EXPECT_EQ(s.idx.header.namesOffset, 24u + 2 * 56000u);
    }
    RStore s("many");
    ASSERT_EQ(s.loaded.size(), 2001u);
    RStoreRecord *r = nullptr;
    for (int i : {0, 1999, 2000}) {
        ASSERT_EQ(s.GetEntry(&r, ("n" + std::to_string(i)).c_str(), i), RS_OK) << i;
        s.ReleaseEntry(r);
    }
}

// Closing a store stamps the entries used in this session with the time;
// the others keep theirs.
TEST_F(RStoreTest, CloseStampsTheEntriesUsed) {
    {
        RStore s("w");
        ASSERT_EQ(add(s, "used", image("u"), 1), RS_OK);
        ASSERT_EQ(add(s, "idle", image("i"), 1), RS_OK);
    }
    patch("w.idx", 24 + 4, le32(0));
    patch("w.idx", 24 + 28 + 4, le32(0));
    {
        RStore s("w");
        RStoreRecord *r = nullptr;
        ASSERT_EQ(s.GetEntry(&r, "used", 1), RS_OK);
        s.ReleaseEntry(r);
    }
    Bytes idx = read("w.idx");
    EXPECT_NE(loadU32LE(&idx[24 + 4]), 0u);
    EXPECT_EQ(loadU32LE(&idx[24 + 28 + 4]), 0u);
}

// Reserved device names, characters Windows refuses in a name and a Korean
// world name still give two files inside wsres.
TEST_F(RStoreTest, DeviceAndStreamNamesStayFilesInTheStore) {
    for (const char *world : {"CON", "nul.txt", "a:b", "\xBC\xAD\xBF\xEF \xB1\xA4\xC0\xE5"}) {
        SCOPED_TRACE(world);
        {
            RStore s(world);
            EXPECT_EQ(s.openResult, RS_OK);
            ASSERT_EQ(add(s, "a", image("a"), 1), RS_OK);
        }
        std::string base = rsStoreBaseName(world);
        EXPECT_TRUE(fs::is_regular_file(file((base + ".dat").c_str())));
        EXPECT_TRUE(fs::is_regular_file(file((base + ".idx").c_str())));
        RStore s(world);
        RStoreRecord *r = nullptr;
        EXPECT_EQ(s.GetEntry(&r, "a", 1), RS_OK);
        s.ReleaseEntry(r);
    }
    size_t count = 0;
    for (auto &e : fs::directory_iterator(dir / "wsres")) count += e.is_regular_file();
    EXPECT_EQ(count, 8u);
}

// A damaged index is replaced by a fresh one: nothing is read past its end
// and the store works on.
TEST_F(RStoreTest, DamagedIndexStartsFresh) {
    struct Case {
        const char *what;
        std::function<Bytes(Bytes)> damage;
    };
    const Case cases[] = {
        {"bad magic",
         [](Bytes b) {
             b[0] = 'Y';
             return b;
         }},
        {"short header",
         [](Bytes b) {
             b.resize(20);
             return b;
         }},
        {"count beyond the entries",
         [](Bytes b) {
             storeU32LE(&b[4], 3);
             return b;
         }},
        {"huge count",
         [](Bytes b) {
             storeU32LE(&b[4], 0x40000000);
             storeU32LE(&b[12], 0);
             return b;
         }},
        {"names past the end",
         [](Bytes b) {
             storeU32LE(&b[20], 0x1000);
             return b;
         }},
        {"names offset wraps",
         [](Bytes b) {
             storeU32LE(&b[16], 0xFFFFFFF0);
             return b;
         }},
        {"entries over the names",
         [](Bytes b) {
             storeU32LE(&b[16], 30);
             return b;
         }},
        {"name not terminated",
         [](Bytes b) {
             b.back() = 'x';
             return b;
         }},
        {"file cut",
         [](Bytes b) {
             b.resize(b.size() - 5);
             return b;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "wsres");
        {
            RStore s("w");
            ASSERT_EQ(add(s, "a", image("a"), 1), RS_OK);
        }
        write("w.idx", c.damage(read("w.idx")));
        RStore s("w");
        EXPECT_TRUE(s.loaded.empty());
        EXPECT_EQ(read("w.idx"), header(0, 24, 0));
        RStoreRecord *r = nullptr;
        EXPECT_EQ(s.GetEntry(&r, "a", 1), RS_NO_ENTRY);
        ASSERT_EQ(add(s, "b", image("b"), 1), RS_OK);
        EXPECT_EQ(s.GetEntry(&r, "b", 1), RS_OK);
        s.ReleaseEntry(r);
    }
}

// Stored bytes are read only inside the data file and must pass their
// checksum; otherwise the record stays undecoded and answers 4.
TEST_F(RStoreTest, DamagedDataAnswersDamaged) {
    struct Case {
        const char *what;
        const char *file;
        size_t offset; // patched at (entries start at 24)
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {"flipped data byte", "w.dat", 6, {0x00}, RS_DAMAGED},
        {"checksum changed", "w.idx", 24, {1, 2, 3, 4}, RS_DAMAGED},
        {"offset past the end", "w.idx", 24 + 8, le32(0x7FFFFF00), RS_DAMAGED},
        {"offset into the magic", "w.idx", 24 + 8, le32(1), RS_DAMAGED},
        {"size past the end", "w.idx", 24 + 16, le32(0xFFFFFFF0), RS_DAMAGED},
        {"no data", "w.idx", 24 + 8, le32(0xFFFFFFFE), RS_NO_DATA},
        {"not stored", "w.idx", 24 + 8, le32(0), RS_NO_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "wsres");
        {
            RStore s("w");
            ASSERT_EQ(add(s, "a", image("abcdef"), 1), RS_OK);
        }
        patch(c.file, c.offset, c.bytes);
        RStore s("w");
        RStoreRecord *r = nullptr;
        EXPECT_EQ(s.GetEntry(&r, "a", 1), c.expected);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->decoded, nullptr);
        EXPECT_EQ(r->refs, 0);
    }
}

TEST_F(RStoreTest, WhatIsStoredOfUnusualBuffers) {
    RStore s("w");
    // Not all bytes arrived: nothing is stored.
    RBuffer partial(16, 0);
    std::memcpy(partial.data, "IMG", 3);
    partial.Advance(10);
    char *n = dup("p");
    EXPECT_EQ(s.AddEntry(&partial, n, RTYPE_CONVERTER, 1), RS_INCOMPLETE);
    std::free(n);
    EXPECT_EQ(s.idx.header.count, 0u);
    // A complete image holding a long run of 0xCD is an image like any other.
    Bytes flat = image("");
    flat.resize(600, 0xCD);
    ASSERT_EQ(add(s, "flat", flat, 1), RS_OK);
    RStoreRecord *r = nullptr;
    ASSERT_EQ(s.GetEntry(&r, "flat", 1), RS_OK);
    EXPECT_EQ(decodedBytes(r, flat.size()), flat);
    s.ReleaseEntry(r);
    // Bytes of no known type are indexed without data and never read.
    uint32_t datSize = s.dat.Size();
    ASSERT_EQ(add(s, "blob", Bytes(50, 7), 3), RS_OK);
    EXPECT_EQ(s.dat.Size(), datSize);
    EXPECT_EQ(s.GetEntry(&r, "blob", 3), RS_NO_DATA);
    // Replacing it with no image again only takes the version.
    RBuffer *b = filled(Bytes(20, 8));
    EXPECT_EQ(s.UpdateEntry(b, "blob", 4), RS_OK);
    delete b;
    EXPECT_EQ(s.Find("blob")->version, 4u);
    EXPECT_EQ(s.GetEntry(&r, "blob", 4), RS_NO_DATA);
}

TEST_F(RStoreTest, BufferFillAndChecksum) {
    RBuffer b(10, 0);
    EXPECT_EQ(b.data[9], 0xCD);
    EXPECT_EQ(b.Advance(4), 0);
    EXPECT_EQ(b.Advance(100), 1); // never past the size
    EXPECT_EQ(b.fill, 10u);
    EXPECT_EQ(b.CheckCrc(), 1);
    EXPECT_EQ(b.expected, storeCrc(b.data, 10));
    RBuffer c(3, 0xCA6598D0u);
    std::memcpy(c.data, "abc", 3);
    EXPECT_EQ(c.CheckCrc(), 1);
    c.data[0] = 'x';
    EXPECT_EQ(c.CheckCrc(), 0);
}

// An operation re-entered from a nested pump while the store works gives 5
// at once instead of waiting for an operation lower on the same stack.
TEST_F(RStoreTest, NestedPumpMeetsABusyStore) {
    {
        RStore s("w");
        ASSERT_EQ(add(s, "a", image("a"), 1), RS_OK);
    }
    RStore s("w");
    static RStore *store;
    static int inner;
    store = &s;
    inner = -1;
    osSetPumpHook([]() {
        Bytes other = image("b");
        RBuffer *b = filled(other);
        char *n = dup("b");
        inner = store->AddEntry(b, n, RTYPE_CONVERTER, 1);
        if (inner != RS_OK) std::free(n);
        delete b;
        return 0;
    });
    g_duringDecode = [] { PumpPendingMessages(); };
    RStoreRecord *r = nullptr;
    EXPECT_EQ(s.GetEntry(&r, "a", 1), RS_OK);
    EXPECT_EQ(inner, RS_FILE_ERROR);
    g_duringDecode = nullptr;
    EXPECT_EQ(add(s, "b", image("b"), 1), RS_OK); // fine once the outer one ended
    s.ReleaseEntry(r);
}

// A gap opened in a file and closed again: the rest of the file moves
// through the piece buffer (wider gaps than it take several pieces); closing
// a gap keeps the file's length, its last bytes as they were.
TEST_F(RStoreTest, GapsAreOpenedAndClosedInsideAFile) {
    fs::create_directories(dir / "wsres");
    Bytes original(30000);
    for (size_t i = 0; i < original.size(); i++) original[i] = (uint8_t)(i * 7 + i / 251);
    struct Case {
        const char *what;
        uint32_t offset, count;
        int result;
    };
    const Case cases[] = {
        {"in the middle, wider than a piece", 100, 12000, RS_OK},
        {"at the start", 0, 5, RS_OK},
        {"reaching the end", 29000, 1000, RS_OK},
        {"of nothing", 500, 0, RS_OK},
        {"past the end", 29999, 2, RS_FILE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write("gap", original);
        RFile f;
        ASSERT_EQ(f.Open("gap", 0), RS_OK);
        EXPECT_EQ(f.RemoveSpace(c.offset, c.count), c.result);
        f.Close();
        Bytes want = original;
        if (c.result == RS_OK)
            std::copy(original.begin() + c.offset + c.count, original.end(), want.begin() + c.offset);
        EXPECT_EQ(read("gap"), want);
    }
    // Opening a gap and closing it gives the bytes back.
    write("gap", original);
    RFile f;
    ASSERT_EQ(f.Open("gap", 0), RS_OK);
    ASSERT_EQ(f.InsertSpace(100, 12000), RS_OK);
    EXPECT_EQ(f.Size(), 42000u);
    ASSERT_EQ(f.RemoveSpace(100, 12000), RS_OK);
    f.Close();
    Bytes got = read("gap");
    ASSERT_EQ(got.size(), 42000u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 30000), original);
    RFile closed;
    EXPECT_EQ(closed.RemoveSpace(0, 1), RS_FILE_ERROR);
}

TEST(RStoreNames, WorldNamesBecomeSafeFileNames) {
    struct Case {
        const char *world;
        const char *base;
    } const cases[] = {
        {"Seoul Plaza", "SeoulPla"},
        {"abc.defgh", "abc.def"},
        {"a:b*c?d", "a_b_c_d"},
        {"..\\..\\evil", "_.___"},
        {"x/y\\z", "x_y_z"},
        {"CON", "_CON"},
        {"com1.txt", "_com1.txt"},
        {"", "_"},
        {"   ", "_"},
        {"tab\there", "tab_here"},
        // Eight bytes: the fourth double-byte character does not fit whole.
        {"\xB0\xA1\xB0\xA1\xB0\xA1x\xB0\xA1", "\xB0\xA1\xB0\xA1\xB0\xA1x"},
    };
    for (const Case &c : cases) {
        std::string base = rsStoreBaseName(c.world);
        EXPECT_EQ(base, c.base) << c.world;
        EXPECT_EQ(base.find_first_of("\\/:"), std::string::npos);
    }
}

} // namespace
