/*
 * Checks a checksum, a string hash table built on it, the bucket lists and a node pool against
 * results worked out in the tests. The checksum tests derive the expected table from a bitwise
 * formula, so a wrong table entry or a wrong multi-byte step shows up separately. The table tests
 * store small integers cast to pointers, which identify an entry without any memory to own. They
 * insert past the growth limit, add duplicates and remove from chains, then look up what must be
 * left. Key texts are literals or strings declared before the table, so they outlive it.
 */
#include "support/crc.h"
#include "support/strhash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The standard reflected CRC-32 table entry (polynomial 0xEDB88320).
uint32_t standardEntry(uint32_t d) {
    // Eight shifts push the index through the register, and the polynomial is folded in each time
    // a 1 falls out. For d = 0x80 seven plain shifts give 1, and the eighth folds, so the entry is
    // 0xEDB88320 itself.
    uint32_t c = d;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

TEST(StoreCrc, KnownValues) {
    // The register starts at 0 and is not inverted at the end, which is why empty input gives 0,
    // with or without a pointer.
    EXPECT_EQ(storeCrc("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(storeCrc("", 0), 0u);
    EXPECT_EQ(storeCrc(nullptr, 0), 0u);
    // Continuing over a split gives the same checksum.
    const char *text = "tessaly image store";
    size_t n = std::strlen(text);
    // The checksum of the first 7 bytes serves directly as the running value for the other 12,
    // since no final step has to be undone.
    EXPECT_EQ(storeCrcUpdate(storeCrc(text, 7), text + 7, n - 7), storeCrc(text, n));
}

TEST(StoreCrc, TableDiffersFromCrc32OnlyWhereBitOneIsSet) {
    // From crc 0 a single byte d gives the table entry T[d] itself.
    for (uint32_t d = 0; d < 256; ++d) {
        uint8_t b = (uint8_t)d;
        // Indices with bit 1 set, such as 2, 3, 6 and 7, have 0x00500000 flipped in their entry; 4
        // and 5 keep the standard one. Putting the standard table in place of this one would
        // change the checksums of existing data.
        uint32_t expected = standardEntry(d) ^ ((d & 2) ? 0x00500000u : 0u);
        ASSERT_EQ(storeCrc(&b, 1), expected) << "d=" << d;
    }
}

TEST(StoreCrc, WordAtATimeMatchesTheByteAtATimeDefinition) {
    // The definition: one byte at a time over the table given by formula.
    uint32_t table[256];
    for (uint32_t d = 0; d < 256; ++d) table[d] = standardEntry(d) ^ ((d & 2) ? 0x00500000u : 0u);
    std::vector<uint8_t> data(1000);
    uint32_t seed = 7;
    for (uint8_t &b : data) {
        // A fixed seed repeats the same bytes on every run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        b = (uint8_t)(seed >> 24);
    }
    // The lengths fall on both sides of a four-byte word: 1 and 3 are tails alone, 4, 8 and 64
    // whole words, 5, 13 and 999 words with a tail.
    for (size_t length : {1u, 3u, 4u, 5u, 8u, 13u, 64u, 999u, 1000u}) {
        // Offsets 1 and 3 move the start off the alignment of the buffer, so word reads are tried
        // at uneven addresses too.
        for (size_t start : {0u, 1u, 3u}) {
            uint32_t crc = 0;
            // The second bound clips at the end of the buffer, as std::min does below: length 1000
            // from start 3 covers 997 bytes.
            for (size_t i = start; i < start + length && i < data.size(); ++i)
                crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
            size_t n = std::min(length, data.size() - start);
            ASSERT_EQ(storeCrc(data.data() + start, n), crc) << length << " at " << start;
        }
    }
}

struct Entry {
    std::string key;
    int value;
};

// Growth comes with the insertion that exceeds three entries per bucket: 16 buckets hold 48
// entries, the 49th doubles them to 32 with a limit of 96, and the 97th doubles them to 64.
TEST(StrHash, GrowsAtThreeEntriesPerBucket) {
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("key" + std::to_string(i));
    StrHash h(nullptr, 16);
    // Values start at 1 because Find returns null for a missing key, and a stored 0 would look the
    // same.
    for (int i = 0; i < 48; ++i) h.Insert((void *)(uintptr_t)(i + 1), keys[i].c_str());
    EXPECT_EQ(h.bucketCount, 16u);
    h.Insert((void *)49, keys[48].c_str());
    EXPECT_EQ(h.bucketCount, 32u);
    EXPECT_EQ(h.growThreshold, 96u);
    EXPECT_EQ(h.entryCount, 49u);
    for (int i = 49; i < 96; ++i) h.Insert((void *)(uintptr_t)(i + 1), keys[i].c_str());
    EXPECT_EQ(h.bucketCount, 32u);
    h.Insert((void *)97, keys[96].c_str());
    EXPECT_EQ(h.bucketCount, 64u);
    // After two growths each key must still lead to its own value, so no node may be lost or left
    // in the wrong bucket when chains are redistributed.
    for (int i = 0; i < 97; ++i) ASSERT_EQ(h.Find(keys[i].c_str()), (void *)(uintptr_t)(i + 1)) << i;
}

TEST(StrHash, NewestDuplicateWinsAlsoAfterGrowth) {
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i) keys.push_back("n" + std::to_string(i));
    StrHash h(nullptr, 16);
    h.Insert((void *)1, "same");
    h.Insert((void *)2, "same");
    EXPECT_EQ(h.Find("same"), (void *)2);
    // With the two "same" entries this makes 62, past the limit of 48 for 16 buckets, so the
    // chains are rebuilt once.
    for (const std::string &k : keys) h.Insert((void *)3, k.c_str()); // forces growth
    ASSERT_GT(h.bucketCount, 16u);
    // A rebuild that reversed the order within a chain would bring the older value 1 to the front
    // here.
    EXPECT_EQ(h.Find("same"), (void *)2);
    // Remove takes out one entry, the newest, and thereby uncovers the older one of the same key.
    EXPECT_EQ(h.Remove("same"), 1);
    EXPECT_EQ(h.Find("same"), (void *)1);
    EXPECT_EQ(h.Remove("same"), 1);
    EXPECT_EQ(h.Find("same"), nullptr);
    EXPECT_EQ(h.Remove("same"), 0);
}

TEST(StrHash, DestructorCallsEntryDestroyForEveryEntry) {
    // A lambda converts to a plain function pointer only without captures, so the record has to be
    // static; it is cleared first because it outlives a single run of the test.
    static std::vector<std::string> destroyed;
    destroyed.clear();
    {
        StrHash h(
            [](StrHash *, void *value, const char *key) {
                destroyed.push_back(std::string(key) + "=" + std::to_string((uintptr_t)value));
            },
            4);
        h.Insert((void *)1, "a");
        h.Insert((void *)2, "b");
        h.Insert((void *)3, "a");
    }
    // The order of destruction depends on which buckets the keys fall into, so the records are
    // sorted before comparing. Both entries of the duplicate key "a" must appear.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a=1", "a=3", "b=2"}));
}

TEST(StrHash, WalkCoversEveryEntry) {
    StrHash h(nullptr, 8);
    const char *keys[] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) h.Insert((void *)(uintptr_t)(i + 1), keys[i]);
    uintptr_t sum = 0;
    h.Walk([](void *arg, void *value, const char *) { *static_cast<uintptr_t *>(arg) += (uintptr_t)value; },
           &sum);
    // 1 + 2 + 3 + 4 = 10; an entry left out would lower the sum, and one visited twice would raise
    // it.
    EXPECT_EQ(sum, 10u);
}

// Twelve keys in four buckets (no growth yet) make chains of several nodes;
// removing each key in turn takes nodes from the head, middle and tail of
// chains, and every other key must stay findable and walked.
TEST(StrHash, RemovalAnywhereInAChainKeepsTheRest) {
    std::vector<std::string> keys;
    for (int i = 0; i < 12; ++i) keys.push_back("k" + std::to_string(i));
    for (const std::string &removed : keys) {
        // Each key gets a fresh table, so every removal starts from the same full chains.
        StrHash h(nullptr, 4);
        for (int i = 0; i < 12; ++i) h.Insert((void *)(uintptr_t)(i + 1), keys[i].c_str());
        // Twelve entries are exactly three per bucket, which does not exceed the limit; one more
        // would grow the table and shorten the chains.
        ASSERT_EQ(h.bucketCount, 4u);
        EXPECT_EQ(h.Remove(removed.c_str()), 1) << removed;
        EXPECT_EQ(h.Find(removed.c_str()), nullptr) << removed;
        EXPECT_EQ(h.Remove(removed.c_str()), 0) << removed;
        std::vector<std::string> expected;
        for (int i = 0; i < 12; ++i) {
            if (keys[i] == removed) continue;
            expected.push_back(keys[i]);
            EXPECT_EQ(h.Find(keys[i].c_str()), (void *)(uintptr_t)(i + 1)) << removed << " " << keys[i];
        }
        std::vector<std::string> walked;
        h.Walk([](void *arg, void *,
                  const char *key) { static_cast<std::vector<std::string> *>(arg)->push_back(key); },
               &walked);
        std::sort(walked.begin(), walked.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(walked, expected) << removed;
    }
}

// Two different keys of the same checksum share a bucket and a stored
// checksum; the texts still tell them apart.
TEST(StrHash, KeysOfEqualChecksumStayApart) {
    // Maps each checksum to the first key that produced it.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    // Random sixteen-letter keys meet on a checksum after some 2^16 tries.
    uint32_t x = 2463534242u;
    while (second.empty()) {
        std::string key(16, 'a');
        for (char &c : key) {
            // The three shifts form a xorshift generator, which never reaches 0 from a nonzero
            // start. The fixed start value makes every run find the same pair.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = (char)('a' + x % 26);
        }
        // emplace inserts nothing when the checksum is already present; it then returns false and
        // the place of the earlier key.
        auto known = seen.emplace(storeCrc(key.data(), key.size()), key);
        // Comparing the texts rules out the same key drawn twice, which would not be a collision.
        if (!known.second && known.first->second != key) {
            first = known.first->second;
            second = key;
        }
    }
    StrHash h(nullptr, 16);
    h.Insert((void *)1, first.c_str());
    // The lookup meets a node of equal checksum in the right bucket and must still reject it by
    // its text.
    EXPECT_EQ(h.Find(second.c_str()), nullptr);
    h.Insert((void *)2, second.c_str());
    EXPECT_EQ(h.Find(first.c_str()), (void *)1);
    EXPECT_EQ(h.Find(second.c_str()), (void *)2);
    // Removal has to compare texts as well: matching on the checksum alone could take out the
    // entry of the second key.
    EXPECT_EQ(h.Remove(first.c_str()), 1);
    EXPECT_EQ(h.Find(first.c_str()), nullptr);
    EXPECT_EQ(h.Find(second.c_str()), (void *)2);
}

TEST(StrBucket, ListOperations) {
    StrBucket b;
    b.Add((void *)1, "one");
    b.Add((void *)2, "two");
    b.Add((void *)3, "one"); // head: one(3) two(2) one(1)
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.Find("one"), (void *)3);
    EXPECT_EQ(b.Find("none"), nullptr);
    // FindFrom starts at the node holding the start value, that node included.
    EXPECT_EQ(b.FindFrom("one", (void *)2), (void *)1);
    EXPECT_EQ(b.FindFrom("one", (void *)3), (void *)3);
    // A start value that is in no node gives null, while a null start value, as in the next line,
    // searches from the head.
    EXPECT_EQ(b.FindFrom("one", (void *)99), nullptr);
    EXPECT_EQ(b.FindFrom("two", nullptr), (void *)2);
    b.MoveToFront("two");
    EXPECT_EQ(b.head->value, (void *)2);
    EXPECT_EQ(b.FindIf([](void *, void *v, const char *) { return (int)((uintptr_t)v == 1); }, nullptr),
              (void *)1);
    // MoveToFront has left the list as two(2) one(3) one(1), with the order of the other nodes
    // unchanged.
    EXPECT_EQ(b.RemoveKey("one"), 1); // the first "one": value 3
    EXPECT_EQ(b.Find("one"), (void *)1);
}

TEST(StrBucket, RemoveIfRemovesNeighboursAndDestroysThem) {
    static std::vector<uintptr_t> destroyedValues;
    destroyedValues.clear();
    StrBucket b([](void *v) { destroyedValues.push_back((uintptr_t)v); }, nullptr);
    for (uintptr_t v = 1; v <= 5; ++v) b.Add((void *)v, "k"); // head 5 4 3 2 1
    // Values 4 and 3 are neighbours: after unlinking 4 the walk must continue with 3 and not step
    // over it. The destroy calls come in list order, 4 before 3.
    int removed = b.RemoveIf(
        [](void *, void *v, const char *) { return (int)((uintptr_t)v == 4 || (uintptr_t)v == 3); }, nullptr);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(destroyedValues, (std::vector<uintptr_t>{4, 3}));
    std::vector<uintptr_t> left;
    b.Walk([](void *arg, void *v,
              const char *) { static_cast<std::vector<uintptr_t> *>(arg)->push_back((uintptr_t)v); },
           &left);
    EXPECT_EQ(left, (std::vector<uintptr_t>{5, 2, 1}));
}

TEST(NodePool, TakenNodesAreZeroedAndReused) {
    StrNode *a = NodePoolTake();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->key, nullptr);
    EXPECT_EQ(a->value, nullptr);
    // A leftover key is set on purpose, so that the null seen after the second take proves the
    // node was cleared in between.
    a->key = "x";
    NodePoolGive(a);
    StrNode *b = NodePoolTake();
    // The node given back last is the first to be handed out again.
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->key, nullptr);
    NodePoolGive(b);
}

} // namespace
