/*
 * Tests settings files at two levels. The ini calls put a directory held for the whole process in
 * front of the file name, while the profile calls beneath take a path and follow the rules of
 * Windows private profile files. Tests write a file in a temporary directory and read it back, and
 * those that change a shared directory clear it again at the end so that later tests do not
 * inherit it.
 */
#include "support/settings.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string S(1, OS_PATH_SEP);

TEST(Settings, DirectoryIsKeptAndCut) {
    iniSetDirectory("C:\\Prog");
    EXPECT_STREQ(iniGetDirectory(), "C:\\Prog");
    std::string longDir(400, 'd');
    iniSetDirectory(longDir.c_str());
    // The directory is cut to INI_DIR_MAX - 1 characters, which leaves room for the closing zero.
    EXPECT_EQ(std::string(iniGetDirectory()), longDir.substr(0, INI_DIR_MAX - 1));
    iniSetDirectory("");
}

TEST(Settings, WrappersJoinDirectoryAndNameAndRoundTrip) {
    TempDir dir;
    iniSetDirectory(dir.str().c_str());
    // The name itself brings the separator that stands between it and the directory.
    const std::string name = S + "t.ini";
    EXPECT_EQ(iniWriteInt("Sec", "Neg", -5, name.c_str()), 1);
    EXPECT_EQ(iniWriteString("Sec", "Name", "정보", name.c_str()), 1);
    EXPECT_NE(readFile(dir.file("t.ini")).find("Neg=-5"), std::string::npos);
    EXPECT_EQ(iniGetInt("Sec", "Neg", 0, name.c_str()), -5);
    char out[32];
    // The result is a length in bytes without the closing zero: two characters of two bytes each
    // give 4. Section and key are found although their case differs from what was written.
    EXPECT_EQ(iniGetString("sec", "name", "", out, sizeof out, name.c_str()), 4u);
    EXPECT_STREQ(out, "정보"); // cp949 bytes as stored
    iniSetDirectory("");
}

TEST(Profile, ReadingFollowsThePrivateProfileRules) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    // The sample mixes a comment line, a section name with a space, blanks around keys and values,
    // a quoted value and both kinds of line ending.
    writeFile(path, "; comment\r\n"
                    "[Connect Info]\r\n"
                    "  Host = example.net  \r\n"
                    "quoted=\"  spaced  \"\r\n"
                    "Port=7000\r\n"
                    "Neg=-12\r\n"
                    "Junk=12abc\r\n"
                    "Words=abc\r\n"
                    "Empty=\r\n"
                    "[Other]\n"
                    "Host=other\n");
    char out[64];
    // Blanks around a value are dropped, but those inside quotes are kept and the quotes removed.
    // A key with nothing after the equals sign gives an empty string, because the default is for a
    // missing key or section.
    struct Case {
        const char *section, *key, *def, *expected;
    } cases[] = {
        {"Connect Info", "Host", "", "example.net"},
        {"connect info", "HOST", "", "example.net"},
        {"Connect Info", "quoted", "", "  spaced  "},
        {"Connect Info", "missing", "fallback", "fallback"},
        {"Connect Info", "Empty", "fallback", ""},
        {"Other", "Host", "", "other"},
        {"Absent", "Host", "d", "d"},
    };
    for (const Case &c : cases) {
        osGetProfileString(c.section, c.key, c.def, out, sizeof out, path.c_str());
        EXPECT_STREQ(out, c.expected) << c.section << "/" << c.key;
    }
    // A buffer of 5 takes four characters and the closing zero. The result is the length stored,
    // 4, and not the 11 of the whole value.
    EXPECT_EQ(osGetProfileString("Connect Info", "Host", "", out, 5, path.c_str()), 4u);
    EXPECT_STREQ(out, "exam");
    EXPECT_EQ(osGetProfileInt("Connect Info", "Port", 1, path.c_str()), 7000);
    EXPECT_EQ(osGetProfileInt("Connect Info", "Neg", 1, path.c_str()), -12);
    // Digits count up to the first other character, so 12abc gives 12 and abc gives 0. The default
    // of 1 is not used, because both keys exist.
    EXPECT_EQ(osGetProfileInt("Connect Info", "Junk", 1, path.c_str()), 12);
    EXPECT_EQ(osGetProfileInt("Connect Info", "Words", 1, path.c_str()), 0);
    EXPECT_EQ(osGetProfileInt("Connect Info", "Absent", 33, path.c_str()), 33);
    // A file that does not exist acts like a missing key: the default is copied and its length
    // returned.
    EXPECT_EQ(osGetProfileString("A", "B", "x", out, sizeof out, dir.file("none.ini").c_str()), 1u);
}

TEST(Profile, WritingReplacesAddsAndDeletes) {
    TempDir dir;
    const std::string path = dir.file("w.ini");
    const char *f = path.c_str();
    ASSERT_EQ(osWriteProfileString("A", "one", "1", f), 1);
    ASSERT_EQ(osWriteProfileString("B", "two", "2", f), 1);
    ASSERT_EQ(osWriteProfileString("a", "ONE", "uno", f), 1); // replaces, same key
    // B is the last section by now, so simply adding the line at the end of the file would put the
    // key in the wrong section.
    ASSERT_EQ(osWriteProfileString("A", "three", "3", f), 1); // added to A, not B
    char out[16];
    osGetProfileString("A", "one", "", out, sizeof out, f);
    EXPECT_STREQ(out, "uno");
    osGetProfileString("A", "three", "", out, sizeof out, f);
    EXPECT_STREQ(out, "3");
    osGetProfileString("B", "three", "none", out, sizeof out, f);
    EXPECT_STREQ(out, "none");
    ASSERT_EQ(osWriteProfileString("A", "one", nullptr, f), 1); // deletes the key
    osGetProfileString("A", "one", "gone", out, sizeof out, f);
    EXPECT_STREQ(out, "gone");
    // A null key stands for the whole section, while a key with a null value, as above, removes
    // one entry. The read of A afterwards shows that its neighbour is left intact.
    ASSERT_EQ(osWriteProfileString("B", nullptr, nullptr, f), 1); // deletes the section
    osGetProfileString("B", "two", "gone", out, sizeof out, f);
    EXPECT_STREQ(out, "gone");
    osGetProfileString("A", "three", "", out, sizeof out, f);
    EXPECT_STREQ(out, "3");
}

TEST(Profile, BareNamesUseTheProfileDirectory) {
    // Natively the directory set here; on Windows the Windows directory.
    TempDir dir;
    osSetProfileDir(dir.str().c_str());
    // There is no directory in this name, so where the file goes depends on the profile directory.
    // On Windows that place is shared with other programs, so the name must not clash with theirs.
    const char *name = "tess_found_profile_test.ini";
    ASSERT_EQ(osWriteProfileString("Debug", "logging", "40", name), 1);
    EXPECT_EQ(osGetProfileInt("Debug", "logging", 0, name), 40);
#ifndef _WIN32
    EXPECT_TRUE(fileExists(dir.file(name)));
#endif
    // On Windows the section would otherwise outlast the test and be there on the next run.
    osWriteProfileString("Debug", nullptr, nullptr, name);
    EXPECT_EQ(osGetProfileInt("Debug", "logging", 7, name), 7);
    // Null takes back the directory set above, which the temporary directory's own end would not
    // do.
    osSetProfileDir(nullptr);
}

} // namespace
