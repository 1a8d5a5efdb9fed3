/*
 * Tests byte swapping, the packing of zero runs, cutting of text with two-byte characters,
 * replacement, copying and splitting into words. Most tests run a table of cases, each with an
 * input and the exact bytes or words expected. Packed data is checked in both directions, first
 * against hand-written codes and then by a round trip. Results returned in allocated buffers are
 * copied into a vector or string, then released by the test.
 */
#include "support/bytes.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/zerorun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the packed result into a vector and frees the buffer at once, so that callers have
// nothing to release.
Bytes pack(const Bytes &in) {
    uint32_t n = 0;
    uint8_t *p = afPackZeroRuns(in.data(), (uint32_t)in.size(), &n);
    Bytes out(p, p + n);
    std::free(p);
    return out;
}

TEST(ByteOrder, SwapsInPlaceAndBack) {
    uint8_t b[4] = {1, 2, 3, 4};
    swapLong(b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{4, 3, 2, 1}));
    swapLong(b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
    swapShort(b);
    EXPECT_EQ(Bytes(b, b + 2), (Bytes{2, 1}));
}

TEST(ZeroRuns, PackedForms) {
    // In the codes 0xFF starts a run and the next byte is its length; 0xFF 0xFF stands for a
    // literal 0xFF, which limits a run to 254. So 300 zeros become 254 and 46 (0x2E). A single
    // zero between other bytes is written as it is.
    struct Case {
        Bytes in, codes;
    } cases[] = {
        {Bytes(300, 0), {0xFF, 0xFE, 0xFF, 0x2E}},
        {{0x00, 0xFF, 0x00, 0x00, 0x41}, {0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x41}},
        {Bytes(254, 0), {0xFF, 0xFE}},
        // A remainder of one zero after 254-zero codes is a code of its own.
        {Bytes(255, 0), {0xFF, 0xFE, 0xFF, 0x01}},
        {Bytes(509, 0), {0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0x01}},
        {Bytes(256, 0), {0xFF, 0xFE, 0xFF, 0x02}},
        {{0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        // The unpacked size comes first in four bytes, highest byte first: 300 is 00 00 01 2C.
        Bytes expected = {(uint8_t)(c.in.size() >> 24), (uint8_t)(c.in.size() >> 16),
                          (uint8_t)(c.in.size() >> 8), (uint8_t)c.in.size()};
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(pack(c.in), expected) << c.in.size();
    }
}

TEST(ZeroRuns, RoundTripOfMixedRuns) {
    Bytes in;
    unsigned seed = 12345;
    for (int block = 0; block < 200; ++block) {
        seed = seed * 1103515245u + 12345u;
        // Runs of up to 599 zeros need as many as three codes: 254, 254 and 91.
        int run = (int)((seed >> 16) % 600);
        in.insert(in.end(), (size_t)run, 0);
        seed = seed * 1103515245u + 12345u;
        in.push_back((uint8_t)(seed >> 16)); // may be 0 or 0xFF as well
    }
    Bytes packed = pack(in);
    uint8_t *out = nullptr;
    uint32_t n = 0;
    // The limit of 1048576 is well above the longest possible input, 200 blocks of at most 600
    // bytes.
    ASSERT_EQ(afUnpackZeroRuns(packed.data(), (uint32_t)packed.size(), 1u << 20, &out, &n), ZR_OK);
    EXPECT_EQ(Bytes(out, out + n), in);
    std::free(out);
}

TEST(ZeroRuns, StreamsWithoutARoomyCountAreRefused) {
    struct Case {
        Bytes packed;
        uint32_t limit;
        int code;
    } cases[] = {
        {{0x00, 0x00, 0x01}, 100, ZR_SHORT},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 1u << 20, ZR_TOO_LARGE}, // 4 GiB declared
    };
    for (const Case &c : cases) {
        // Both outputs start with values that are not null or zero, which shows that a refused
        // stream resets them and leaves nothing to free.
        uint8_t *out = reinterpret_cast<uint8_t *>(1);
        uint32_t n = 99;
        EXPECT_EQ(afUnpackZeroRuns(c.packed.data(), (uint32_t)c.packed.size(), c.limit, &out, &n), c.code);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
}

TEST(ZeroRuns, CodesBeyondTheCountAndALoneFFAreIgnored) {
    struct Case {
        Bytes packed;
        Bytes unpacked;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x03, 0x41, 0xFF}, {0x41, 0, 0}},       // a lone 0xFF at the end
        {{0x00, 0x00, 0x00, 0x02, 0x41, 0x42, 0x43}, {0x41, 0x42}}, // one byte too many
        {{0x00, 0x00, 0x00, 0x02, 0xFF, 0x05}, {0, 0}},             // a run past the count
        {{0x00, 0x00, 0x00, 0x03, 0x41, 0xFF, 0x05, 0x42}, {0x41, 0, 0}},
        {{0x00, 0x00, 0x00, 0x02, 0x41, 0x42, 0xFF, 0xFF, 0xFF}, {0x41, 0x42}},
    };
    // The declared count fixes the size of the result. In the fourth case 0x41 fills one of three
    // bytes, the run of five is clipped to the two left, and 0x42 is dropped.
    for (const Case &c : cases) {
        uint8_t *out = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(afUnpackZeroRuns(c.packed.data(), (uint32_t)c.packed.size(), 100, &out, &n), ZR_OK);
        EXPECT_EQ(Bytes(out, out + n), c.unpacked);
        std::free(out);
    }
}

TEST(ZeroRuns, CodesThatStopEarlyLeaveZerosAndFF00IsNothing) {
    Bytes packed = {0x00, 0x00, 0x00, 0x05, 0x41, 0xFF, 0x00, 0x42};
    uint8_t *out = nullptr;
    uint32_t n = 0;
    // The limit equals the declared count of 5, which is still accepted. The codes yield 0x41 and
    // 0x42, the empty run adds nothing, and the last three bytes stay zero.
    ASSERT_EQ(afUnpackZeroRuns(packed.data(), (uint32_t)packed.size(), 5, &out, &n), ZR_OK);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x41, 0x42, 0, 0, 0}));
    std::free(out);
    Bytes countOnly = {0x00, 0x00, 0x00, 0x03};
    ASSERT_EQ(afUnpackZeroRuns(countOnly.data(), 4, 3, &out, &n), ZR_OK);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0, 0, 0}));
    std::free(out);
}

TEST(Dbcs, TruncationNeverSplitsACharacter) {
    // Literals are split after the hex escapes because an escape takes in all hex digits that
    // follow; "\xA1abcd" in one piece would read the letters as part of the number.
    struct Case {
        std::string text;
        int n;
        std::string expected;
    } cases[] = {
        {"\xB0\xA1"
         "abcd",
         6,
         "\xB0\xA1"
         "ab"},
        {"\xB0\xA1"
         "abcd",
         4, "\xB0\xA1"},
        {"\xB0\xA1"
         "abcd",
         3,
         "\xB0\xA1"
         "abcd"}, // reaching n - 1 in the first character: no cut
        {"ab\xB0\xA1"
         "c",
         5, "ab"}, // would end at 4 >= n - 1
        {"a\x81\x41"
         "b",
         4, "a"}, // extended Hangul: lead 0x81, trail 'A'
        {"abc", 10, "abc"},
        {"", 1, ""},
    };
    // Whole characters are kept while their end stays below n - 1. For the first case and n = 6
    // the ends are 2, 3 and 4, and the next one reaches 5, so four bytes remain.
    for (const Case &c : cases) {
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back(0);
        dbcsTruncate(buf.data(), c.n);
        EXPECT_EQ(std::string(buf.data()), c.expected) << c.n;
    }
    dbcsTruncate(nullptr, 4);
}

TEST(Dbcs, ALoneLeadByteAtTheEndIsOneCharacter) {
    // The walk must stop at the terminator, not take it as a trail byte.
    char *text = static_cast<char *>(std::malloc(4));
    // The block has exactly four bytes, terminator included, so a walk that steps over the
    // terminator would read outside it.
    std::memcpy(text, "ab\xB0", 4);
    EXPECT_EQ(dbcsFitLength(text, 55), 4);
    dbcsTruncate(text, 55);
    EXPECT_STREQ(text, "ab\xB0");
    // Without a cut the length includes the terminator, hence 4 above. Here the lone lead byte
    // would end at 3, which reaches n - 1, so the result is the 2 bytes before it.
    EXPECT_EQ(dbcsFitLength(text, 4), 2);
    std::free(text);
    EXPECT_EQ(dbcsCharLength("\xB0"), 1);
    EXPECT_EQ(dbcsCharLength("\xB0\xA1"), 2);
}

TEST(Dbcs, FitLength) {
    EXPECT_EQ(dbcsFitLength("0123456789", 55), 11);
    EXPECT_EQ(dbcsFitLength("", 55), 1);
    EXPECT_EQ(dbcsFitLength(nullptr, 55), 0);
    EXPECT_EQ(dbcsFitLength("\xB0\xA1\xB0\xA1\xB0\xA1", 5), 2);
    // The first character already ends at n - 1 = 2, so nothing fits and the result is 0.
    EXPECT_EQ(dbcsFitLength("\xB0\xA1"
                            "abc",
                            3),
              0);
}

TEST(StrReplace, Cases) {
    struct Case {
        const char *source, *pattern, *replacement;
        size_t limit;
        const char *expected;
    } cases[] = {
        {"Helper paged from the Help menu.", "Helper", "Kim", 100, "Kim paged from the Help menu."},
        {"no pattern here", "Helper", "Kim", 100, "no pattern here"}, // copied, not emptied
        {"no pattern here", "Helper", "Kim", 5, "no pa"},
        {"0123456789Helper tail", "Helper", "Kim", 6, "012345"},      // the part before is bounded
        {"ab Helper cd", "Helper", "a-very-long-name", 10, "ab  cd"}, // replacement left out
        {"ab Helper cdefghij", "Helper", "Kim", 10, "ab Kim"},        // rest left out whole
        {"\xB0\xA1\xB0\xA1", "x", "y", 3, "\xB0\xA1"},                // no character split
    };
    // Replacement and remainder are each written whole or not at all. With limit 10, "ab Kim" has
    // 6 bytes and the remaining 9 do not fit; the 16-byte replacement is left out, but the short "
    // cd" after it still is copied.
    for (const Case &c : cases) {
        // The limit does not count the terminator, hence one byte more. The '#' filling means the
        // terminator must be written by the call.
        std::vector<char> out(c.limit + 1, '#');
        strReplace(c.source, c.pattern, c.replacement, out.data(), c.limit);
        EXPECT_STREQ(out.data(), c.expected) << c.source << " / " << c.limit;
    }
}

TEST(TextHooks, CopiesWithTheirLength) {
    int32_t n = -1;
    char *s = S2E("정보", &n);
    // The expected 4 counts two bytes for each syllable, so the literal has to be compiled in a
    // double-byte Korean encoding; UTF-8 would use three for each.
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(s, "정보");
    textFree(s);
    char *e = E2S(nullptr, &n);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(n, 0);
    char *f = E2S("x", nullptr);
    EXPECT_FALSE(textIsFallback(f));
    textFree(f);
}

TEST(SplitWords, QuotesBracesAndEscapes) {
    struct Case {
        const char *text;
        std::vector<std::string> words;
    } cases[] = {
        {"  one two\tthree ", {"one", "two", "three"}},
        {"\"quoted words\" bare", {"quoted words", "bare"}},
        {"{outer {inner} \\n} x", {"outer {inner} \\n", "x"}},
        {"a\\tb \\x41 \\101 \\0101 \\0x41 \\q", {"a\tb", "A", "e", "A", "A", "q"}},
        {"ab\"cd ef\"", {"ab", "cd ef"}},
    };
    // Braces keep nested braces and backslashes as they are, and a quote opens a new word even
    // directly after "ab". Of the numeric escapes, \101 is decimal and gives 'e', while \0101 is
    // octal and \0x41 hexadecimal, both giving 'A'.
    for (const Case &c : cases) {
        int32_t count = 0;
        char **words = nullptr;
        ASSERT_EQ(splitWords(c.text, &count, &words), 0) << c.text;
        std::vector<std::string> got(words, words + count);
        EXPECT_EQ(got, c.words) << c.text;
        std::free(words);
    }
    int32_t count = 0;
    char **words = nullptr;
    // Text of blanks alone is reported as -1, and there is no array to free.
    EXPECT_EQ(splitWords("   ", &count, &words), -1);
    EXPECT_EQ(words, nullptr);
}

} // namespace
