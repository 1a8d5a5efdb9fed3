// Regular-expression compiler and matcher: syntax, leftmost-first
// matching, submatches, anchors, sets over cp949 bytes, the error texts,
// and the bounds that keep hostile patterns from crashing or hanging.

#include "tcl/regexp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Freer {
    void operator()(regexp *r) const { std::free(r); }
};
using Program = std::unique_ptr<regexp, Freer>;

Program compile(const std::string &pattern) {
    TclRegError(nullptr);
    return Program(regComp(pattern.c_str()));
}

// The whole match as text, "<none>" when there is none.
std::string match(const std::string &pattern, const std::string &text, int sub = 0) {
    Program p = compile(pattern);
    if (!p) return std::string("<compile: ") + (tclRegexpError ? tclRegexpError : "?") + ">";
    if (!regExec(p.get(), text.c_str(), text.c_str())) return "<none>";
    if (p->startp[sub] == nullptr) return "<unset>";
    return std::string(p->startp[sub], p->endp[sub]);
}

struct MatchCase {
    const char *pattern;
    const char *text;
    int sub;
    const char *expected;
};

TEST(RegexpTest, MatchesTable) {
    const MatchCase cases[] = {
        {"a|ab", "abc", 0, "a"}, // first alternative that succeeds
        {"(a|ab)c", "abc", 0, "abc"},
        {"(a|ab)c", "abc", 1, "ab"},
        {"x*", "abc", 0, ""}, // empty match at position 0
        {"b+", "abbbc", 0, "bbb"},
        {"(a)*", "aaa", 1, "a"}, // last iteration
        {"(ab)*c", "xababc", 0, "ababc"},
        {"(ab)*c", "xababc", 1, "ab"},
        {"a?b", "xb", 0, "b"},
        {"a?b", "xab", 0, "ab"},
        {"colou?r", "my color", 0, "color"},
        {"[]a]", "x]", 0, "]"},
        {"[^-z]", "-z-q", 0, "q"},
        {"[a-]", "x-", 0, "-"},
        {"[0-9]+", "ab123c", 0, "123"},
        {"[a-a]", "ba", 0, "a"},
        {"^ab", "abab", 0, "ab"},
        {"b$", "abab", 0, "b"},
        {"^$", "", 0, ""},
        {"a.c", "xabcx", 0, "abc"},
        {"\\.", "a.b", 0, "."},
        {"\\*+", "a**b", 0, "**"},
        {"(x)(y)(z)", "xyz", 3, "z"},
        {"(a)|b", "b", 1, "<unset>"}, // subexpression not taken
        {"((a)(b))", "ab", 2, "a"},
        {"a(.*)b", "xaqqbqqb", 1, "qqbqq"}, // greedy
        {"abc", "xxabd", 0, "<none>"},
        {"^b", "ab", 0, "<none>"},
        {"(foo|bar|baz)[0-9]", "xbaz7", 1, "baz"},
        {"ab+c", "abbbbc", 0, "abbbbc"},
        {"a[bc]*d", "abcbcd", 0, "abcbcd"},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(match(c.pattern, c.text, c.sub), c.expected)
            << "pattern " << c.pattern << " text " << c.text;
}

TEST(RegexpTest, CompileErrorsTable) {
    const struct {
        const char *pattern;
        const char *message;
    } cases[] = {
        {"a**", "nested *?+"},
        {"a*?", "nested *?+"},
        {"(a*)*", "*+ operand could be empty"},
        {"(a*)+", "*+ operand could be empty"},
        {"*a", "?+* follows nothing"},
        {"a|*b", "?+* follows nothing"},
        {"a)", "unmatched ()"},
        {"(a", "unmatched ()"},
        {"a\\", "trailing \\"},
        {"[z-a]", "invalid [] range"},
        {"[abc", "unmatched []"},
        {"((((((((((a))))))))))", "too many ()"},
    };
    for (const auto &c : cases) {
        Program p = compile(c.pattern);
        EXPECT_EQ(p, nullptr) << c.pattern;
        ASSERT_NE(tclRegexpError, nullptr) << c.pattern;
        EXPECT_STREQ(tclRegexpError, c.message) << c.pattern;
    }
    TclRegError(nullptr);
    EXPECT_EQ(regComp(nullptr), nullptr);
    EXPECT_STREQ(tclRegexpError, "NULL argument");
}

TEST(RegexpTest, NineGroupsAreAccepted) {
    EXPECT_EQ(match("(((((((((a)))))))))", "a", 9), "a");
    EXPECT_EQ(tclRegexpError, nullptr);
}

TEST(RegexpTest, CaretHoldsAtTheGivenBeginning) {
    // Matching resumed inside a string keeps "^" at the real start.
    Program p = compile("^b");
    const char *text = "ab";
    EXPECT_EQ(regExec(p.get(), text + 1, text), 0);
    EXPECT_EQ(regExec(p.get(), text + 1, text + 1), 1);
}

TEST(RegexpTest, MatcherHints) {
    Program lit = compile("abc");
    EXPECT_EQ(lit->regstart, 'a');
    EXPECT_EQ(lit->reganch, 0);
    Program anch = compile("^x");
    EXPECT_EQ(anch->reganch, 1);
    // A pattern that starts with a loop gets the longest literal it must
    // contain; of two of equal length the later one.
    Program must = compile("x*ab.*cd");
    ASSERT_NE(must->regmust, nullptr);
    EXPECT_EQ(std::string(must->regmust, static_cast<size_t>(must->regmlen)), "cd");
    EXPECT_EQ(regExec(must.get(), "abxxcx", "abxxcx"), 0);
    EXPECT_EQ(regExec(must.get(), "abxxcd", "abxxcd"), 1);
    Program plain = compile("ab.*cd");
    EXPECT_EQ(plain->regmust, nullptr);
    // Two branches give no hints.
    Program alt = compile("ab|cd");
    EXPECT_EQ(alt->regstart, '\0');
    EXPECT_EQ(alt->regmust, nullptr);
}

TEST(RegexpTest, HighBytesAreOrdinaryAndRangesUnsigned) {
    // "가" is b0 a1 in cp949, "힣" is c8 fe.
    const std::string ga = "\xb0\xa1", hih = "\xc8\xfe";
    std::string range = "[\xb0-\xc8][\xa1-\xfe]";
    EXPECT_EQ(match(range, "x" + ga + "y"), ga);
    EXPECT_EQ(match(range, "x" + hih + "y"), hih);
    EXPECT_EQ(match(range, "\xaf\xa1"), "<none>");
    EXPECT_EQ(match("[^a]+", ga + "a"), ga);
    EXPECT_EQ(match(ga + "+", ga + "\xa1\xa1"), ga + "\xa1\xa1");
    EXPECT_EQ(match(".", "\xff"), "\xff");
}

TEST(RegexpTest, RunTimeErrors) {
    TclRegError(nullptr);
    EXPECT_EQ(regExec(nullptr, "a", "a"), 0);
    EXPECT_STREQ(tclRegexpError, "NULL parameter");
    Program p = compile("a");
    p->program[0] = 0;
    TclRegError(nullptr);
    EXPECT_EQ(regExec(p.get(), "a", "a"), 0);
    EXPECT_STREQ(tclRegexpError, "corrupted program");
}

TEST(RegexpTest, DeepLoopsFailInsteadOfOverflowingTheStack) {
    // A looped group nests the matcher once per iteration.
    std::string text(200000, 'a');
    text += "b";
    Program p = compile("(a)*b");
    TclRegError(nullptr);
    EXPECT_EQ(regExec(p.get(), text.c_str(), text.c_str()), 0);
    ASSERT_NE(tclRegexpError, nullptr);
    EXPECT_STREQ(tclRegexpError, "recursion too deep");
    // The same with an alternation loop and without a required literal.
    Program alt = compile("(a|c)*");
    TclRegError(nullptr);
    EXPECT_EQ(regExec(alt.get(), text.c_str(), text.c_str()), 0);
    EXPECT_STREQ(tclRegexpError, "recursion too deep");

    // A few thousand iterations are fine.
    std::string shortText(2000, 'a');
    shortText += "b";
    Program q = compile("(a)*b");
    TclRegError(nullptr);
    EXPECT_EQ(regExec(q.get(), shortText.c_str(), shortText.c_str()), 1);
    EXPECT_EQ(tclRegexpError, nullptr);
    EXPECT_EQ(q->endp[0] - q->startp[0], 2001);
}

TEST(RegexpTest, ExponentialBacktrackingIsCutOff) {
    std::string text(40, 'a');
    text += "!";
    // Anchored, every way of splitting the a's is tried before failing:
    // far too many to finish, so the matcher gives up with an error.
    Program q = compile("^(a|aa)*$");
    TclRegError(nullptr);
    EXPECT_EQ(regExec(q.get(), text.c_str(), text.c_str()), 0);
    ASSERT_NE(tclRegexpError, nullptr);
    EXPECT_STREQ(tclRegexpError, "too many backtracking steps");
}

TEST(RegexpTest, NestedStarsOnLongTextAreCutOff) {
    // Cubic work without any nested call per byte given back: the bytes
    // given back count as steps too.
    std::string text = "yb" + std::string(20000, 'a');
    Program p = compile("a.*.*.*yb");
    TclRegError(nullptr);
    EXPECT_EQ(regExec(p.get(), text.c_str(), text.c_str()), 0);
    EXPECT_STREQ(tclRegexpError, "too many backtracking steps");
}

TEST(RegexpTest, TooBigProgram) {
    std::string big(40000, 'x');
    big = "a|" + big;
    Program q = compile(big);
    EXPECT_EQ(q, nullptr);
    EXPECT_STREQ(tclRegexpError, "regexp too big");
}

} // namespace
