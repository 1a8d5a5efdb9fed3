// Hash tables (growth, key kinds, deletion during a walk, statistics) and
// the conversion of texts to integers, reals and booleans.

#include "tcl/tclInt.h"
#include "tests/tcl/util_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// The table is rebuilt by the insertion that brings it to three entries per bucket: 11 entries
// stay in 4 buckets, the 12th (3 * 4) makes 16, the 48th (3 * 16) makes 64 and the 192nd (3 * 64)
// makes 256. The rows sit just below, at and just above these limits.
TEST(HashTest, GrowsByFourWhenThreeEntriesPerBucket) {
    // Rows: entries in the table, buckets expected.
    const struct {
        int entries;
        int buckets;
    } cases[] = {{0, 4}, {11, 4}, {12, 16}, {13, 16}, {47, 16}, {48, 64}, {49, 64}, {192, 256}};
    for (const auto &c : cases) {
        Tcl_HashTable t;
        Tcl_InitHashTable(&t, TCL_STRING_KEYS);
        for (int i = 0; i < c.entries; i++) {
            int isNew = 0;
            Tcl_HashEntry *e = Tcl_CreateHashEntry(&t, ("key" + std::to_string(i)).c_str(), &isNew);
            EXPECT_EQ(isNew, 1);
            // Storing i + 1 keeps entry 0 from holding a null value, which is also what an entry
            // without a value holds.
            Tcl_SetHashValue(e, reinterpret_cast<ClientData>(static_cast<intptr_t>(i + 1)));
        }
        EXPECT_EQ(t.numBuckets, c.buckets) << c.entries << " entries";
        EXPECT_EQ(t.numEntries, c.entries);
        // Every entry is still found after the rebuilds.
        for (int i = 0; i < c.entries; i++) {
            Tcl_HashEntry *e = Tcl_FindHashEntry(&t, ("key" + std::to_string(i)).c_str());
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(reinterpret_cast<intptr_t>(Tcl_GetHashValue(e)), i + 1);
        }
        Tcl_DeleteHashTable(&t);
    }
}

// A second creation with the same key must not add an entry. It clears isNew and returns the first
// pointer, and this is how callers tell a found entry from a fresh one whose value is still null.
TEST(HashTest, CreateOfAnExistingKeyGivesTheSameEntry) {
    Tcl_HashTable t;
    Tcl_InitHashTable(&t, TCL_STRING_KEYS);
    int isNew;
    Tcl_HashEntry *a = Tcl_CreateHashEntry(&t, "x", &isNew);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(Tcl_GetHashValue(a), nullptr);
    Tcl_HashEntry *b = Tcl_CreateHashEntry(&t, "x", &isNew);
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(t.numEntries, 1);
    EXPECT_STREQ(Tcl_GetHashKey(&t, a), "x");
    Tcl_DeleteHashTable(&t);
}

TEST(HashTest, HighByteKeysAreDistinctAndFound) {
    // Keys that differ only in bytes of 0x80 and above (cp949 text).
    const char *keys[] = {"\xb0\xa1", "\xb0\xa2", "\xc8\xfe", "\xa1\xb0", "a\xff", "a\x80"};
    Tcl_HashTable t;
    Tcl_InitHashTable(&t, TCL_STRING_KEYS);
    for (const char *k : keys) {
        int isNew;
        // The value is the address of the key text itself, so the lookup below shows by pointer
        // which key's entry came back, not just that one was found.
        Tcl_SetHashValue(Tcl_CreateHashEntry(&t, k, &isNew), const_cast<char *>(k));
        EXPECT_EQ(isNew, 1);
    }
    for (const char *k : keys) {
        Tcl_HashEntry *e = Tcl_FindHashEntry(&t, k);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Tcl_GetHashValue(e), k);
    }
    Tcl_DeleteHashTable(&t);
}

// Covers the two key kinds that are not strings. With one-word keys the pointer itself is the key
// and what it points to plays no part; with a key type of 3 or more the key is an array of that
// many ints, compared by content.
TEST(HashTest, OneWordAndArrayKeys) {
    Tcl_HashTable words;
    Tcl_InitHashTable(&words, TCL_ONE_WORD_KEYS);
    // The array elements all hold 0, but their 100 addresses differ, so they make 100 different
    // keys.
    static int objects[100];
    for (int &o : objects) {
        int isNew;
        Tcl_SetHashValue(Tcl_CreateHashEntry(&words, &o, &isNew), &o);
    }
    EXPECT_EQ(words.numEntries, 100);
    for (int &o : objects) {
        Tcl_HashEntry *e = Tcl_FindHashEntry(&words, &o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Tcl_GetHashValue(e), &o);
        // A one-word key comes back as the word itself, not as the address of a stored copy.
        EXPECT_EQ(Tcl_GetHashKey(&words, e), reinterpret_cast<char *>(&o));
    }
    // The table's own address was never entered, so this is a lookup that must miss.
    EXPECT_EQ(Tcl_FindHashEntry(&words, &words), nullptr);
    Tcl_DeleteHashTable(&words);

    Tcl_HashTable arrays;
    Tcl_InitHashTable(&arrays, 3);
    for (int i = 0; i < 60; i++) {
        // i, -i and 7 add up to 7 for any i, so a hash built on the sum puts these 60 keys in one
        // bucket and only the comparison of the full arrays tells them apart. The array is local:
        // the lookup loop below rebuilds it at another place and must still find the entry.
        int key[3] = {i, -i, 7};
        int isNew;
        Tcl_SetHashValue(Tcl_CreateHashEntry(&arrays, key, &isNew),
                         reinterpret_cast<ClientData>(static_cast<intptr_t>(i)));
        EXPECT_EQ(isNew, 1);
    }
    // {1, 2, 7} and {2, 1, 7} have the same sum and must still differ.
    int a[3] = {1, 2, 7}, b[3] = {2, 1, 7};
    int isNew;
    Tcl_CreateHashEntry(&arrays, a, &isNew);
    EXPECT_EQ(isNew, 1);
    Tcl_CreateHashEntry(&arrays, b, &isNew);
    EXPECT_EQ(isNew, 1);
    for (int i = 0; i < 60; i++) {
        int key[3] = {i, -i, 7};
        Tcl_HashEntry *e = Tcl_FindHashEntry(&arrays, key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<intptr_t>(Tcl_GetHashValue(e)), i);
    }
    Tcl_DeleteHashTable(&arrays);
}

// The sizes 3, 13, 49 and 200 give tables of 4, 16, 64 and 256 buckets, so the walk is tried on
// chains in the first table and after one, two and three rebuilds.
TEST(HashTest, DeletingDuringAWalkVisitsEveryOtherEntryOnce) {
    for (int n : {3, 13, 49, 200}) {
        Tcl_HashTable t;
        Tcl_InitHashTable(&t, TCL_STRING_KEYS);
        for (int i = 0; i < n; i++) {
            int isNew;
            Tcl_CreateHashEntry(&t, std::to_string(i).c_str(), &isNew);
        }
        // A multiset keeps duplicates, so an entry visited twice shows up as a count of 2 instead
        // of being hidden.
        std::multiset<std::string> seen;
        Tcl_HashSearch search;
        int k = 0;
        for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&t, &search); e != nullptr;
             e = Tcl_NextHashEntry(&search)) {
            // The key is copied before the deletion below, since the key text goes away together
            // with its entry.
            seen.insert(Tcl_GetHashKey(&t, e));
            if (k++ % 2 == 0) Tcl_DeleteHashEntry(e); // the entry just returned
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; i++) EXPECT_EQ(seen.count(std::to_string(i)), 1u) << i;
        // The first, third, fifth and so on are deleted, so the half rounded down stays: of 13
        // entries 7 go and 6 remain.
        EXPECT_EQ(t.numEntries, n / 2);
        Tcl_DeleteHashTable(&t);
    }
}

// Pins the whole report for an empty table, where the average must come out as 0.0 although there
// is no entry to divide by. The report is a heap text that the caller releases.
TEST(HashTest, StatsText) {
    Tcl_HashTable t;
    Tcl_InitHashTable(&t, TCL_STRING_KEYS);
    char *empty = Tcl_HashStats(&t);
    EXPECT_EQ(std::string(empty), "0 entries in table, 4 buckets\n"
                                  "number of buckets with 0 entries: 4\n"
                                  "number of buckets with 1 entries: 0\n"
                                  "number of buckets with 2 entries: 0\n"
                                  "number of buckets with 3 entries: 0\n"
                                  "number of buckets with 4 entries: 0\n"
                                  "number of buckets with 5 entries: 0\n"
                                  "number of buckets with 6 entries: 0\n"
                                  "number of buckets with 7 entries: 0\n"
                                  "number of buckets with 8 entries: 0\n"
                                  "number of buckets with 9 entries: 0\n"
                                  "number of buckets with 10 or more entries: 0\n"
                                  "average search distance for entry: 0.0");
    std::free(empty);
    int isNew;
    Tcl_CreateHashEntry(&t, "only", &isNew);
    char *one = Tcl_HashStats(&t);
    EXPECT_NE(std::string(one).find("1 entries in table, 4 buckets\n"), std::string::npos);
    EXPECT_NE(std::string(one).find("number of buckets with 1 entries: 1\n"), std::string::npos);
    // One entry alone in its bucket is found at the first comparison, hence an average of 1.0.
    EXPECT_NE(std::string(one).find("average search distance for entry: 1.0"), std::string::npos);
    std::free(one);
    Tcl_DeleteHashTable(&t);
}

// Each EXPECT_DEATH runs its statement in a child process, so the panic ends only the child and
// the second check can use the same deleted table.
TEST(HashDeathTest, DeletedTablePanics) {
    Tcl_HashTable t;
    Tcl_InitHashTable(&t, TCL_STRING_KEYS);
    Tcl_DeleteHashTable(&t);
    EXPECT_DEATH(Tcl_FindHashEntry(&t, "x"), "called Tcl_FindHashEntry on deleted table");
    // The null isNew pointer does not matter here, because the panic comes before anything is
    // written through it.
    EXPECT_DEATH(Tcl_CreateHashEntry(&t, "x", nullptr), "called Tcl_CreateHashEntry on deleted table");
}

// ---------------------------------------------------------------------------
// Number parsing

using utiltest::UtilTest;

// The base follows the C prefixes: 0x1F is 31 and -010 is octal, so -8, while 08 fails because 8
// is no octal digit. White space is accepted around the number but not between sign and digits,
// and any other character left over makes the whole text an error.
TEST_F(UtilTest, GetIntTable) {
    const struct {
        const char *text;
        int ok;
        int value;
    } cases[] = {
        {"0", 1, 0},
        {"42", 1, 42},
        {"  0x1F  ", 1, 31},
        {"0X1f", 1, 31},
        {"-010", 1, -8},
        {"+7", 1, 7},
        {"\t-12\n", 1, -12},
        {"2147483647", 1, 2147483647},
        {"-2147483648", 1, INT32_MIN},
        {"4294967295", 1, -1}, // read as unsigned, kept in 32 bits
        {"4294967296", 0, 0},  // beyond 32 bits
        {"99999999999", 0, 0},
        {"12abc", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"--5", 0, 0},
        {"- 5", 0, 0},
        {"08", 0, 0},
        {"0x", 0, 0},
        {"0xg", 0, 0},
        {"1 2", 0, 0},
        {"\xb0\xa1", 0, 0},
    };
    for (const auto &c : cases) {
        Tcl_ResetResult(interp);
        // 12345 is not among the expected values, so it shows whether a failed conversion wrote to
        // the output.
        int value = 12345;
        int code = Tcl_GetInt(interp, c.text, &value);
        if (c.ok) {
            EXPECT_EQ(code, TCL_OK) << "'" << c.text << "'";
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        } else {
            EXPECT_EQ(code, TCL_ERROR) << "'" << c.text << "'";
            EXPECT_EQ(value, 12345) << "output untouched for '" << c.text << "'";
            EXPECT_EQ(std::string(interp->result),
                      std::string("expected integer but got \"") + c.text + "\"");
        }
    }
}

// C's strtod would accept inf, nan and 0x10, and would read 1e as 1 with a rest. All four must be
// refused here, so a plain strtod call would not pass. A point needs a digit on at least one side:
// .5 and 5. are good, a lone point is not.
TEST_F(UtilTest, GetDoubleTable) {
    const struct {
        const char *text;
        int ok;
        double value;
    } cases[] = {
        {"1.5", 1, 1.5}, {" -2e3 ", 1, -2000.0}, {".5", 1, 0.5}, {"5.", 1, 5.0}, {"+1E-2", 1, 0.01},
        {"7", 1, 7.0},   {"1e", 0, 0},           {"abc", 0, 0},  {"", 0, 0},     {".", 0, 0},
        {"inf", 0, 0},   {"nan", 0, 0},          {"0x10", 0, 0}, {"1.5x", 0, 0}, {"e5", 0, 0},
    };
    for (const auto &c : cases) {
        Tcl_ResetResult(interp);
        double value = -99.0;
        int code = Tcl_GetDouble(interp, c.text, &value);
        if (c.ok) {
            EXPECT_EQ(code, TCL_OK) << c.text;
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(code, TCL_ERROR) << c.text;
            EXPECT_EQ(value, -99.0);
            EXPECT_EQ(std::string(interp->result),
                      std::string("expected floating-point number but got \"") + c.text + "\"");
        }
    }
}

// A word may be shortened as long as it stays unique, in any letter case: ye is yes and of is off,
// but o alone could be on or off and is an error. Numbers are taken only as the single digits 0
// and 1, so 2 and 01 fail.
TEST_F(UtilTest, GetBooleanTable) {
    const struct {
        const char *text;
        int value; // -1: error
    } cases[] = {
        {"0", 0},  {"1", 1},   {"Y", 1},     {"yes", 1}, {"ye", 1},     {"FALSE", 0},
        {"f", 0},  {"n", 0},   {"No", 0},    {"t", 1},   {"TrUe", 1},   {"on", 1},
        {"of", 0}, {"off", 0}, {"OFF", 0},   {"o", -1},  {"ox", -1},    {"onn", -1},
        {"2", -1}, {"01", -1}, {"yess", -1}, {"", -1},   {"truex", -1}, {"\xb0\xa1", -1},
    };
    for (const auto &c : cases) {
        Tcl_ResetResult(interp);
        // 7 is neither of the two valid answers, so an untouched output can be recognised after an
        // error.
        int value = 7;
        int code = Tcl_GetBoolean(interp, c.text, &value);
        if (c.value >= 0) {
            EXPECT_EQ(code, TCL_OK) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(code, TCL_ERROR) << c.text;
            EXPECT_EQ(value, 7);
            EXPECT_EQ(std::string(interp->result),
                      std::string("expected boolean value but got \"") + c.text + "\"");
        }
    }
}

} // namespace
