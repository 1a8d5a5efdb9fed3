// Byte rules of the chat line: escaping and unescaping, the TO: line and
// the emoticon scan.
#include "ui/chat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string escape(const std::string &in, size_t size) {
    std::vector<char> out(size + 1, '#');
    uint32_t n = afEscapeText(out.data(), size, in.data(), (uint32_t)in.size());
    // Nothing is written at or past the size.
    EXPECT_EQ(out[size], '#');
    return std::string(out.data(), n) + (size && out[n] == 0 ? "" : "<no NUL>");
}

std::string unescape(const std::string &in, size_t size, uint32_t length) {
    std::vector<char> out(size + 1, '#');
    uint32_t n = afUnescapeText(out.data(), size, in.data(), length);
    EXPECT_EQ(out[size], '#');
    return std::string(out.data(), n) + (n < size && out[n] == 0 ? "" : "<no NUL>");
}

} // namespace

TEST(ChatEscape, EverySpecialByteAndItsSubstitute) {
    const struct {
        char raw;
        const char *escaped;
    } cases[] = {{'"', "`'"},  {'$', "`S"}, {'[', "`<"}, {']', "`>"},
                 {'\\', "`/"}, {'{', "`("}, {'}', "`)"}, {'`', "``"}};
    for (const auto &c : cases) {
        std::string raw = std::string("a") + c.raw + "b";
        std::string escaped = std::string("a") + c.escaped + "b";
        EXPECT_EQ(afEscapedLength(raw.data(), 3), 4u) << c.raw;
        EXPECT_EQ(escape(raw, 5), escaped) << c.raw;
        EXPECT_EQ(unescape(escaped, 16, 4), raw) << c.raw;
        char stripped[8];
        EXPECT_EQ(afStripSpecials(stripped, sizeof stripped, raw.data(), 3), 2u);
        EXPECT_STREQ(stripped, "ab");
    }
    // Bytes outside the set, double-byte text included, pass unchanged.
    std::string korean = "안녕 (^o^)";
    EXPECT_EQ(afEscapedLength(korean.data(), (uint32_t)korean.size()), korean.size());
    EXPECT_EQ(escape(korean, korean.size() + 1), korean);
}

TEST(ChatEscape, OutputStopsAtTheFirstGroupThatDoesNotFit) {
    // "a{b}" needs 6 bytes and the terminator.
    EXPECT_EQ(escape("a{b}", 7), "a`(b`)");
    EXPECT_EQ(escape("a{b}", 6), "a`(b"); // the pair of } does not fit
    EXPECT_EQ(escape("a{b}", 3), "a");    // nor does the pair of {
    EXPECT_EQ(escape("a{b}", 1), "");
    EXPECT_EQ(escape("", 2), "");
    // A NUL among the length bytes is copied like any other.
    std::string withNul("x\0y", 3);
    std::vector<char> out(8, '#');
    EXPECT_EQ(afEscapeText(out.data(), out.size(), withNul.data(), 3), 3u);
    EXPECT_EQ(std::string(out.data(), 4), std::string("x\0y\0", 4));
}

TEST(ChatUnescape, UnknownEscapesTrailingBackquoteAndLimits) {
    EXPECT_EQ(unescape("`x", 8, 2), "x");   // unknown escape: the byte itself
    EXPECT_EQ(unescape("ab`", 8, 3), "ab"); // a last backquote ends the text
    EXPECT_EQ(unescape(std::string("a`\0b", 4), 8, 4), "a");
    EXPECT_EQ(unescape("a`(b`)", 8, 6), "a{b}");
    EXPECT_EQ(unescape("abcdef", 8, 3), "abc"); // length bounds the input
    EXPECT_EQ(unescape(std::string("ab\0cd", 5), 8, 5), "ab");
    EXPECT_EQ(unescape("abcdef", 4, 6), "abcd<no NUL>"); // a full output gets no NUL
    // In place, as balloons are unescaped.
    char text[] = "say `Shello``";
    uint32_t n = afUnescapeText(text, sizeof text, text, (uint32_t)sizeof text - 1);
    EXPECT_EQ(std::string(text, n), "say $hello`");
    EXPECT_EQ(text[n], 0);
}

TEST(ChatToLine, Cases) {
    const struct {
        const char *line;
        const char *name; // null: not a TO: line
        const char *text;
    } cases[] = {
        {"to:Kim hello there", "Kim", "hello there"},
        {"To:Kim x", "Kim", "x"},
        {"TO:Kim", nullptr, nullptr},  // a name alone
        {"TO:Kim ", nullptr, nullptr}, // nothing behind the blank
        {"TO: hello", nullptr, nullptr},
        {"TO:", nullptr, nullptr},
        {"T0:Kim hi", nullptr, nullptr},
        {"xTO:Kim hi", nullptr, nullptr},
        // 12 bytes at most; the byte after them is dropped.
        {"TO:abcdefghijklmnop", "abcdefghijkl", "nop"},
        {"TO:abcdefghijkl hi", "abcdefghijkl", "hi"},
        {"TO:abcdefghijklm", nullptr, nullptr},
        // Double-byte names: 12 bytes hold six characters; a seventh that
        // would be split is dropped whole as the name's end.
        {"TO:가나다라마바 hi", "가나다라마바", "hi"},
        {"TO:a가나다라마바사text", "a가나다라마", "사text"},
        {"TO:a가나다라마바text", "a가나다라마", "text"},
    };
    for (const auto &c : cases) {
        char *text = reinterpret_cast<char *>(1), *name = reinterpret_cast<char *>(1);
        std::string line = c.line;
        int r = afParseToLine(line.c_str(), line.size() + 1, &text, &name);
        if (!c.name) {
            EXPECT_EQ(r, 0) << c.line;
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_EQ(r, 1) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_STREQ(text, c.text) << c.line;
        std::free(text);
        std::free(name);
    }
    // The size bounds the line read.
    char *text = nullptr, *name = nullptr;
    EXPECT_EQ(afParseToLine("TO:Kim hello", 8, &text, &name), 0);
    EXPECT_EQ(afParseToLine("TO:Kim hello", 10, &text, &name), 1);
    EXPECT_STREQ(text, "he");
    std::free(text);
    std::free(name);
}

TEST(ChatEmoticons, OrderAndOverlaps) {
    const struct {
        const char *line;
        std::vector<int> fired;
    } cases[] = {
        {"hi (^o^) and (;_;)", {1, 2}},
        {"..(。_°)..", {9}},
        {"(。_°))))", {8}},
        {"(。_°)/\"", {4}},
        {"(。_°)_", {7}},
        {"(。_°)", {0}},
        {"(。_°)(。_°)", {0, 0}},
        {"m(__)m (?_?) (`_')", {5, 6, 3}},
        {"(。_°)..(。_°)..", {0, 9}}, // the scan goes on behind the first match
        {"no faces here", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        int found[16];
        int n = afFindEmoticons(c.line, found, 16);
        EXPECT_EQ(std::vector<int>(found, found + n), c.fired) << c.line;
    }
    // A trail byte never starts a match: 0xB1 0x6D is one character whose
    // trail byte is the letter m.
    const char trail[] = "\xB1m(__)m";
    int found[4];
    EXPECT_EQ(afFindEmoticons(trail, found, 4), 0);
    const char lead[] = "\xB1\xB1m(__)m";
    ASSERT_EQ(afFindEmoticons(lead, found, 4), 1);
    EXPECT_EQ(found[0], 5);
}
