/*
 * Covers a list of at most 1000 strings and a store that gives out numeric ids for strings the
 * caller has allocated. The list tests check the order, the packing of the slots and how two-byte
 * characters are compared. The store tests follow a string from its id back to its address,
 * through removal or clearing, and check that the old id no longer resolves. The store is set up
 * before each of its tests and cleared before it is destroyed.
 */
#include "support/registry.h"
#include "support/strlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const StringList &l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Get(i));
    return out;
}

TEST(StringList, CapacityIsAThousand) {
    StringList l;
    // Add returns the new number of entries, so the first one gives 1; a full list gives -1 and
    // stays as it was.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(l.Add(std::to_string(i).c_str()), i + 1);
    EXPECT_EQ(l.Add("one too many"), -1);
    EXPECT_EQ(l.Count(), 1000);
    EXPECT_STREQ(l.Get(999), "999");
    EXPECT_EQ(l.Get(1000), nullptr);
    EXPECT_EQ(l.Get(-1), nullptr);
}

TEST(StringList, ContainsAndRemoveFoldOnlySingleByteLetters) {
    StringList l;
    l.Add("x");
    l.Add("X");
    l.Add("y");
    l.Add("\x81\x41"); // an extended Hangul syllable whose trail byte is 'A'
    EXPECT_EQ(l.Contains("Y"), 1);
    EXPECT_EQ(l.Contains("\x81\x41"), 1);
    // Folding byte by byte would turn the trail byte 0x61 into 0x41 and report a match.
    EXPECT_EQ(l.Contains("\x81\x61"), 0); // a different syllable, not a case variant
    // One call removes both "x" and "X", yet returns 1 rather than their number. The two remaining
    // texts move down, which leaves slot 2 null.
    EXPECT_EQ(l.Remove("x"), 1);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"y", "\x81\x41"}));
    EXPECT_EQ(l.slots[2], nullptr);
    EXPECT_EQ(l.Remove("zzz"), 0);
}

TEST(StringList, SortIsByUnsignedBytes) {
    StringList l;
    for (const char *t : {"b", "A", "a", "\xB0\xA1", "ab", ""}) l.Add(t);
    EXPECT_EQ(l.Sort(), 1);
    // Compared as signed characters, 0xB0 would be negative and sort before the letters instead of
    // last.
    EXPECT_EQ(texts(l), (std::vector<std::string>{"", "A", "a", "ab", "b", "\xB0\xA1"}));
    l.Swap(0, 5);
    EXPECT_STREQ(l.Get(0), "\xB0\xA1");
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Get(0), nullptr);
}

class LargeStrings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lstringInit(), 1); }
    void TearDown() override {
        lstringClear();
        lstringDestroy();
    }
    // Texts must come from malloc, because clearing the store frees those it still holds. After
    // lstringRemove the text belongs to the caller again.
    static char *dup(const char *s) {
        char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
        std::strcpy(p, s);
        return p;
    }
};

TEST_F(LargeStrings, HandlesAreLiveIdsOnly) {
    char *a = dup("alpha");
    uint32_t id = lstringAdd(a);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(lstringLookup(id), a);
    EXPECT_EQ(lstringIdOf(a), id);
    // A second add of the same address returns 0, so one address cannot have two ids.
    EXPECT_EQ(lstringAdd(a), 0u);                 // listed already
    EXPECT_EQ(lstringLookup(id + 1000), nullptr); // forged
    EXPECT_EQ(lstringLookup(0), nullptr);
    EXPECT_EQ(regLookup(id, REG_KIND('M', 'S', 'G', ' ')), nullptr); // wrong kind

    EXPECT_EQ(lstringRemove(a), 1);        // back to the caller
    EXPECT_EQ(lstringLookup(id), nullptr); // stale
    EXPECT_EQ(lstringRemove(a), 0);
    std::free(a);
    char never[] = "never";
    EXPECT_EQ(lstringRemove(never), 0);
}

TEST_F(LargeStrings, ClearFreesTextsAndKillsTheirIds) {
    char *a = dup("a");
    uint32_t ida = lstringAdd(a);
    uint32_t idb = lstringAdd(dup("b"));
    lstringClear();
    EXPECT_EQ(lstringLookup(ida), nullptr);
    EXPECT_EQ(lstringLookup(idb), nullptr);
    EXPECT_EQ(lstringRemove(a), 0); // freed with the store; only the address is compared
    lstringClear();                 // empty: nothing
    uint32_t idc = lstringAdd(dup("c"));
    // Clearing does not make ids available again at once, so an id kept from before cannot resolve
    // to the new text.
    EXPECT_NE(idc, ida);
    EXPECT_NE(idc, idb);
}

} // namespace
