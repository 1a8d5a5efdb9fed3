/*
 * Tests file access through logical names such as mag:res/a.dat, which are turned into real paths
 * below configured root directories. The roots are state shared by the whole process: the fixture
 * makes them in a temporary directory, sets them before each test and resets them afterwards,
 * while the tests outside the fixture do their own reset. What was written is checked both through
 * the library's calls and by reading the real file directly.
 */
#include "support/file.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The separator as a string, so that expected paths can be joined with + on every platform.
const std::string S(1, OS_PATH_SEP);

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("mag"));
        std::filesystem::create_directory(dir.file("rom"));
        std::filesystem::create_directory(dir.file("spool"));
        mag = dir.file("mag");
        cd = dir.file("rom") + S; // given with its separator already
        spool = dir.file("spool");
        ioSetPaths(mag.c_str(), cd.c_str(), spool.c_str());
    }
    void TearDown() override { ioResetPaths(); }
    // Gives the resolved path, or a marker text when the call returns non-zero, so that refusals
    // fit in the same table as paths.
    std::string resolve(int mode, const char *name) {
        char out[IO_MAX_PATH];
        if (ioResolvePath(mode, name, out, sizeof out) != 0) return "<invalid>";
        return out;
    }
    TempDir dir;
    std::string mag, cd, spool;
};

TEST_F(FileTest, LogicalNamesResolveAgainstTheirRoots) {
    // An idx name opened for reading falls back to the cd root when the file is absent under mag,
    // but modes 3 and 7 take mag regardless. A path component of exactly .. is refused, at the
    // start or further in, while ..x is an ordinary name.
    struct Case {
        int mode;
        const char *name;
        std::string expected;
    } cases[] = {
        {0, "mag:res/a.dat", mag + S + "res" + S + "a.dat"},
        {0, "mag:res\\a.dat", mag + S + "res" + S + "a.dat"},
        {0, "cd:b.dat", cd + "b.dat"},
        {0, "spool:log", spool + S + "log"},
        {0, "idx:x.idx", cd + "x.idx"},      // not under mag
        {7, "idx:x.idx", mag + S + "x.idx"}, // opened for writing
        {3, "idx:x.idx", mag + S + "x.idx"},
        {0, "MAG:a.dat", "<invalid>"}, // prefixes are case-sensitive
        {0, "a.dat", "<invalid>"},
        {0, "mag:../secret", "<invalid>"},
        {0, "mag:res/../../x", "<invalid>"},
        {0, "mag:..x/ok", mag + S + "..x" + S + "ok"},
    };
    for (const Case &c : cases) EXPECT_EQ(resolve(c.mode, c.name), c.expected) << c.name;
    // The same name and mode now give another path, so the answer depends on what is on disk when
    // the call is made.
    writeFile(mag + S + "x.idx", "i");
    EXPECT_EQ(resolve(0, "idx:x.idx"), mag + S + "x.idx"); // present under mag now
}

TEST_F(FileTest, ResolveRefusesAnOutputThatDoesNotFit) {
    char small[8];
    // Eight bytes cannot hold the root and the name. The call fails instead of giving a cut path,
    // which could name some other file.
    EXPECT_EQ(ioResolvePath(0, "mag:a.dat", small, sizeof small), 1);
}

TEST(FileUninitialised, OpenBeforeSetPathsGivesCodeEight) {
    ioResetPaths();
    // A junk value that is not null, so that the null check below proves that a failed open clears
    // the handle.
    IoFile *f = reinterpret_cast<IoFile *>(1);
    EXPECT_EQ(ioOpen("mag:a.dat", 0, &f), IO_NOT_INITIALIZED);
    EXPECT_EQ(f, nullptr);
    EXPECT_STREQ(ioErrorText(8), "I/O Library Paths not initialized");
}

TEST_F(FileTest, WriteReadAppendAndShortReads) {
    IoFile *f = nullptr;
    ASSERT_EQ(ioOpen("mag:data.bin", IO_MODE_CREATE, &f), IO_OK);
    EXPECT_EQ(ioWrite(f, 0, 5, "hello"), IO_OK);
    // The file is 5 bytes long here, so these 6 make it 11. The write after it replaces byte 0 and
    // leaves the length alone.
    EXPECT_EQ(ioWrite(f, -1, 6, " world"), IO_OK); // appends
    EXPECT_EQ(ioWrite(f, 0, 1, "H"), IO_OK);
    char buf[32] = {};
    // The count goes in as the room in the buffer and comes out as the bytes read, so it must be
    // set again before each read.
    uint32_t count = sizeof buf;
    EXPECT_EQ(ioRead(f, 0, &count, buf), IO_OK); // short read at the end
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(std::string(buf, count), "Hello world");
    count = 4;
    EXPECT_EQ(ioRead(f, 6, &count, buf), IO_OK);
    EXPECT_EQ(std::string(buf, count), "worl");
    count = 4;
    EXPECT_EQ(ioRead(f, 100, &count, buf), IO_OK); // past the end
    EXPECT_EQ(count, 0u);
    count = 4;
    // A negative offset is an error, while the read at 100 above succeeds with nothing read. Both
    // leave the count at 0.
    EXPECT_EQ(ioRead(f, -5, &count, buf), IO_SEEK_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ioClose(&f), IO_OK);
    EXPECT_EQ(f, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(ioFileSize("mag:data.bin", &size), IO_OK);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(readFile(mag + S + "data.bin"), "Hello world");
}

TEST_F(FileTest, OpenModes) {
    writeFile(mag + S + "m.bin", "abcdef");
    IoFile *f = nullptr;
    // Mode 3 keeps an existing file.
    ASSERT_EQ(ioOpen("mag:m.bin", IO_MODE_UPDATE, &f), IO_OK);
    EXPECT_EQ(ioWrite(f, 2, 2, "XY"), IO_OK);
    ioClose(&f);
    EXPECT_EQ(readFile(mag + S + "m.bin"), "abXYef");
    // Mode 3 makes a missing file.
    ASSERT_EQ(ioOpen("mag:new.bin", IO_MODE_UPDATE, &f), IO_OK);
    ioClose(&f);
    EXPECT_TRUE(fileExists(mag + S + "new.bin"));
    // Mode 6 truncates.
    ASSERT_EQ(ioOpen("mag:m.bin", IO_MODE_WRITE, &f), IO_OK);
    EXPECT_EQ(ioWrite(f, 0, 1, "z"), IO_OK);
    ioClose(&f);
    EXPECT_EQ(readFile(mag + S + "m.bin"), "z");
    // Read-only handles refuse writes.
    ASSERT_EQ(ioOpen("mag:m.bin", IO_MODE_READ, &f), IO_OK);
    EXPECT_EQ(ioWrite(f, 0, 1, "q"), IO_READ_ONLY);
    EXPECT_STREQ(ioErrorText(IO_READ_ONLY), "Media is Read Only ");
    ioClose(&f);
    // Bytes go through untranslated.
    const char raw[] = "a\r\nb\n\x1a"
                       "c";
    // The bytes include CR LF, a lone LF and 0x1A, which text mode on Windows would translate or
    // take as the end of the file. The literal is split before c because c would otherwise be read
    // as one more hex digit of the escape.
    ASSERT_EQ(ioOpen("mag:raw.bin", IO_MODE_CREATE, &f), IO_OK);
    ioWrite(f, 0, sizeof raw - 1, raw);
    ioClose(&f);
    EXPECT_EQ(readFile(mag + S + "raw.bin"), std::string(raw, sizeof raw - 1));
}

TEST_F(FileTest, MissingFilesAndTheErrorTexts) {
    IoFile *f = nullptr;
    EXPECT_EQ(ioOpen("mag:absent.bin", IO_MODE_READ, &f), IO_NOT_FOUND);
    // An unknown prefix gives the same code as a missing file.
    EXPECT_EQ(ioOpen("nowhere:x", IO_MODE_READ, &f), IO_NOT_FOUND);
    uint32_t size = 7;
    EXPECT_EQ(ioFileSize("mag:absent.bin", &size), IO_NOT_FOUND);
    // A directory that does not exist cannot be created into.
    EXPECT_NE(ioOpen("mag:nodir/x.bin", IO_MODE_CREATE, &f), IO_OK);
    // Opening a directory as a file fails with a system text.
    int code = ioOpen("mag:", IO_MODE_CREATE, &f);
    EXPECT_TRUE(code == IO_OPEN_ERROR || code == IO_NOT_FOUND) << code;
    if (code == IO_OPEN_ERROR) {
        EXPECT_EQ(std::string(ioErrorText(IO_OPEN_ERROR)).rfind("Open Error: ", 0), 0u);
    }
    struct Text {
        int code;
        const char *prefix;
    } texts[] = {{0, "OK"},           {1, "File Not found"}, {3, "Write Error: "},     {4, "Read Error: "},
                 {5, "Seek Error: "}, {7, "Misc err: "},     {42, "Unknown I/O Error"}};
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text free.
    for (const Text &t : texts) EXPECT_EQ(std::string(ioErrorText(t.code)).rfind(t.prefix, 0), 0u) << t.code;
    EXPECT_EQ(ioClose(nullptr), IO_OK);
}

TEST(FileDefaults, MissingRootsGetTheDefaults) {
    // A null root selects a default. The one for cd is relative, so it depends on the current
    // directory of the process.
    ioSetPaths(nullptr, nullptr, nullptr);
    char out[IO_MAX_PATH];
    ASSERT_EQ(ioResolvePath(0, "cd:a", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(".") + OS_PATH_SEP + "cd" + OS_PATH_SEP + "a");
    ioResetPaths();
}

} // namespace
