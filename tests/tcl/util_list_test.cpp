// Lists, glob matching, dynamic strings, the interpreter result, list
// indexes, the regular-expression cache and the printing of doubles.

#include "tcl/regexp.h"
#include "tests/tcl/util_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using utiltest::UtilTest;

// Splits a list; the elements, or the error text prefixed by "ERROR: ".
std::vector<std::string> split(Tcl_Interp *interp, const std::string &list) {
    // Any split error comes back as a one-element vector, which lets the table below list good and
    // bad input in the same column.
    int argc = -1;
    char **argv = nullptr;
    Tcl_ResetResult(interp);
    if (Tcl_SplitList(interp, list.c_str(), &argc, &argv) != TCL_OK)
        return {std::string("ERROR: ") + interp->result};
    // The elements are copied out first, because the single free below releases the pointer array
    // and the element texts together; they share one block.
    std::vector<std::string> out(argv, argv + argc);
    // The array ends with a null pointer after the last element, also when the list is empty and
    // argc is 0.
    EXPECT_EQ(argv[argc], nullptr);
    std::free(argv);
    return out;
}

// The argv pointers refer to the strings in items, which therefore must stay unchanged until
// Tcl_Merge returns. With no items argc is 0 and the result is an empty text.
std::string merge(const std::vector<std::string> &items) {
    std::vector<const char *> argv;
    for (const std::string &s : items) argv.push_back(s.c_str());
    char *m = Tcl_Merge(static_cast<int>(argv.size()), argv.data());
    std::string out(m);
    std::free(m);
    return out;
}

using Strings = std::vector<std::string>;

// Covers the three element forms (plain, braced, quoted) and the errors of each. The text quoted
// in an error stops after 20 characters: of bcdefghijklmnopqrstuvwxyz only b to u appear.
TEST_F(UtilTest, SplitListTable) {
    const struct {
        const char *list;
        Strings expected;
    } cases[] = {
        {"a {b c} \"d e\" f\\ g", {"a", "b c", "d e", "f g"}},
        {"", {}},
        {"   \t\n ", {}},
        {"  a  ", {"a"}},
        {"{} \"\" x", {"", "", "x"}},
        {"{a {b} c}", {"a {b} c"}},
        {"{a\\}b}", {"a\\}b"}}, // braced: backslashes kept
        {"a\\nb", {"a\nb"}},    // plain: collapsed
        {"\"a\\tb\"", {"a\tb"}},
        {"a\\", {"a\\"}},                                                // trailing backslash
        {"\xb0\xa1 \xc7\xd1\xb1\xdb", {"\xb0\xa1", "\xc7\xd1\xb1\xdb"}}, // cp949 words
        {"x\xa0y", {"x\xa0y"}},                                          // 0xa0 is no white space
        {"{a}b", {"ERROR: list element in braces followed by \"b\" instead of space"}},
        {"{a}bcdefghijklmnopqrstuvwxyz rest",
         {"ERROR: list element in braces followed by \"bcdefghijklmnopqrstu\" instead of space"}},
        {"\"a\"b c", {"ERROR: list element in quotes followed by \"b\" instead of space"}},
        {"{a", {"ERROR: unmatched open brace in list"}},
        {"{a {b}", {"ERROR: unmatched open brace in list"}},
        {"\"a b", {"ERROR: unmatched open quote in list"}},
    };
    for (const auto &c : cases) EXPECT_EQ(split(interp, c.list), c.expected) << "list: " << c.list;
}

// With a null interpreter there is no place for a message, so the return code alone tells of the
// failure. Both error paths that would build a message are tried.
TEST(ListTest, SplitWithoutInterpreterReportsOnlyTheCode) {
    int argc = -1;
    char **argv = nullptr;
    EXPECT_EQ(Tcl_SplitList(nullptr, "{a", &argc, &argv), TCL_ERROR);
    EXPECT_EQ(Tcl_SplitList(nullptr, "{a}b", &argc, &argv), TCL_ERROR);
    // A failed split leaves argv as it was, so there is nothing to free after an error.
    EXPECT_EQ(argv, nullptr);
    ASSERT_EQ(Tcl_SplitList(nullptr, "a b", &argc, &argv), TCL_OK);
    EXPECT_EQ(argc, 2);
    std::free(argv);
}

// The element is reported as a position and a length inside the original list; nothing is copied.
// The leading blanks are skipped, size leaves out the braces (3 for a b), and next already stands
// past the blanks that follow.
TEST_F(UtilTest, FindElementReportsPositions) {
    const char *list = "  {a b}  next";
    const char *element = nullptr, *next = nullptr;
    int size = -1, brace = -1;
    ASSERT_EQ(TclFindElement(interp, list, &element, &next, &size, &brace), TCL_OK);
    // The element is not terminated where it ends, as the closing brace follows it, so size is
    // needed to cut it out.
    EXPECT_EQ(std::string(element, static_cast<size_t>(size)), "a b");
    EXPECT_EQ(brace, 1);
    EXPECT_STREQ(next, "next");
    // The size and brace outputs are optional and may be null. next serves here as input and
    // output at once, as in a loop over a list.
    ASSERT_EQ(TclFindElement(interp, next, &element, &next, nullptr, nullptr), TCL_OK);
    // After the last element next points at the terminating null, which is how a caller sees the
    // end.
    EXPECT_STREQ(next, "");
}

// Merge chooses between leaving an element bare, bracing it and escaping it with backslashes.
// Braces are ruled out when they would not balance ({x) or when a final backslash would escape the
// closing one (x\\). An element that starts with a brace, such as {a b}, needs an outer pair so
// that a split does not strip its own.
TEST(ListTest, MergeTable) {
    const struct {
        Strings items;
        const char *expected;
    } cases[] = {
        {{"", "a b", "{x", "}", "\\"}, "{} {a b} \\{x \\} \\\\"},
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b"}, "a b"},
        {{"{a b}"}, "{{a b}}"},
        {{"$x", "[y]", "a;b"}, "{$x} {[y]} {a;b}"},
        {{"a\nb"}, "{a\nb}"},
        {{"\"q\""}, "{\"q\"}"},
        {{"x\\"}, "x\\\\"},        // trailing backslash: no braces
        {{"a\\\nb"}, "a\\\\\\nb"}, // backslash-newline: no braces
        {{"a}b"}, "a\\}b"},        // unbalanced close brace
        {{"{a"}, "\\{a"},
        {{"\xb0\xa1\xb3\xaa"}, "\xb0\xa1\xb3\xaa"}, // cp949 needs no quoting
        {{"\xb0\xa1 \xb3\xaa"}, "{\xb0\xa1 \xb3\xaa}"},
        {{"a{b}c"}, "a{b}c"},
    };
    for (const auto &c : cases) EXPECT_EQ(merge(c.items), c.expected);
}

// The property that matters for quoting is that a split of a merge returns the same elements,
// whichever form merge chose. The list holds the texts that break simple quoting: empty ones, lone
// braces, final backslashes, white space and bytes of 0x80 and above.
TEST_F(UtilTest, MergeThenSplitGivesTheElementsBack) {
    const Strings tricky = {
        "",
        " ",
        "a b",
        "{",
        "}",
        "{}",
        "}{",
        "\\",
        "\\\\",
        "x\\",
        "a\\\nb",
        "\"",
        "\"a b\"",
        "$a",
        "[b]",
        ";",
        "\t\n\v\f\r",
        "{a b} c",
        "\\{",
        "a{",
        "\xb0\xa1",
        "\xb0\xa1 {\xc7\xd1",
        "\x80\xff\xa1",
        "{\\}",
        "a\\ b",
        "\\n",
    };
    // Every element alone and all of them together (more than 20 arguments,
    // so Tcl_Merge keeps its flags on the heap).
    for (const std::string &item : tricky)
        EXPECT_EQ(split(interp, merge({item})), Strings{item}) << "item: [" << item << "]";
    Strings many;
    // 26 texts three times over make 78 arguments, in which each quoting form also has neighbours
    // on both sides.
    for (int i = 0; i < 3; i++) many.insert(many.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(split(interp, merge(many)), many);
}

// Scan decides on the quoting and returns the room needed, convert then writes the text; the flags
// from the first are meant for the second. The checks on convert pass the flags by hand to force
// the backslash form.
TEST(ListTest, ScanAndConvertElement) {
    int flags = -1;
    // The size is an upper bound, not the final length: two bytes for each character in case all
    // are escaped, plus two for a pair of braces, so 2 * 3 + 2 = 8 although abc is written
    // unchanged.
    EXPECT_EQ(Tcl_ScanElement("abc", &flags), 8);
    EXPECT_EQ(flags, 0);
    Tcl_ScanElement("a b", &flags);
    EXPECT_EQ(flags & USE_BRACES, USE_BRACES);
    Tcl_ScanElement(nullptr, &flags);
    // A null text counts as an empty element, which must be written as {} to be seen in a list.
    EXPECT_EQ(flags, USE_BRACES);
    Tcl_ScanElement("a}", &flags);
    // Two separate facts are recorded: the element cannot be wrapped in braces, and its own brace
    // has no partner and so needs a backslash.
    EXPECT_EQ(flags, TCL_DONT_USE_BRACES | BRACES_UNMATCHED);
    Tcl_ScanElement("x\\", &flags);
    // Only the final backslash stands against braces here, so the flag for unmatched braces stays
    // clear.
    EXPECT_EQ(flags, TCL_DONT_USE_BRACES);

    char buf[64];
    // Forced backslash form of the empty text and of special bytes.
    EXPECT_EQ(Tcl_ConvertElement("", buf, TCL_DONT_USE_BRACES), 2);
    // The two characters are a backslash and the digit 0. Without them an empty element would
    // vanish between the blanks of the list.
    EXPECT_STREQ(buf, "\\0");
    Tcl_ConvertElement("a b\t{c}", buf, TCL_DONT_USE_BRACES);
    // The blank and the tab are escaped, but the balanced braces in the middle of the word stay as
    // they are.
    EXPECT_STREQ(buf, "a\\ b\\t{c}");
    Tcl_ConvertElement("{c}", buf, TCL_DONT_USE_BRACES);
    // A brace at the very start would open a braced element, so here it is escaped, and its
    // partner with it.
    EXPECT_STREQ(buf, "\\{c\\}");
}

// Each argument is trimmed at both ends and then joined with one blank. An argument that is empty
// after trimming adds no blank of its own, so the empty text in the middle does not give two
// blanks between a and b.
TEST(ListTest, ConcatTrimsAndJoins) {
    const char *args[] = {" a ", "", "b\n"};
    char *c = Tcl_Concat(3, args);
    EXPECT_STREQ(c, "a b");
    std::free(c);
    const char *blank[] = {"  ", "\t"};
    c = Tcl_Concat(2, blank);
    EXPECT_STREQ(c, "");
    std::free(c);
    // With a count of 0 the argument array is not read, and the result is still a heap text to be
    // freed.
    c = Tcl_Concat(0, nullptr);
    EXPECT_STREQ(c, "");
    std::free(c);
    const char *korean[] = {" \xb0\xa1", "{x y} "};
    // Concat adds no quoting and removes none: the braces of the second argument stay, so a split
    // of the result sees x y as one element.
    c = Tcl_Concat(2, korean);
    EXPECT_STREQ(c, "\xb0\xa1 {x y}");
    std::free(c);
}

// Matching goes byte by byte, so a two-byte cp949 character needs two question marks. The rows
// also fix the behaviour of odd patterns: a range may be written backwards ([c-a]), a set without
// a closing bracket still matches ([ab), a bracket right after the opening one closes an empty
// set, and a final backslash matches nothing.
TEST(ListTest, StringMatchTable) {
    const struct {
        const char *text;
        const char *pattern;
        int expected;
    } cases[] = {
        {"abc", "a*", 1},
        {"abc", "?b?", 1},
        {"abc", "[a-c]bc", 1},
        {"abc", "[c-a]bc", 1},
        {"abc", "a\\bc", 1},
        {"ab", "a[", 0},
        {"a", "[ab", 1},
        {"abc", "abc", 1},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"", "", 1},
        {"", "*", 1},
        {"", "?", 0},
        {"x", "", 0},
        {"abc", "*c", 1},
        {"abc", "*b", 0},
        {"abcbc", "*bc", 1},
        {"a*b", "a\\*b", 1},
        {"axb", "a\\*b", 0},
        {"a", "a\\", 0},
        {"abc", "a**c", 1},
        {"abc", "*?*?*?", 1},
        {"ab", "*?*?*?", 0},
        {"-", "[a-]", 0},
        {"b", "[a-", 0},
        {"]", "[]]", 0},
        {"q", "[xyq]", 1},
        {"mississippi", "*iss*ppi", 1},
        {"mississippi", "*iss*pxi", 0},
        {"\xb0\xa1\xb3\xaa", "\xb0\xa1*", 1}, // cp949 prefix
        {"\xb0\xa1", "[\xb0-\xc8]?", 1},      // range over lead bytes
        {"\xb0\xa1", "??", 1},
        {"\xb0\xa1", "?", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tcl_StringMatch(c.text, c.pattern), c.expected)
            << "'" << c.text << "' against '" << c.pattern << "'";
}

TEST(ListTest, StringMatchManyStarsStaysFast) {
    // Trying every split recursively would take exponential time here.
    std::string text(5000, 'a');
    // The text holds no b, so the match must fail, and a matcher that goes back to earlier stars
    // would try a huge number of splits before saying so.
    EXPECT_EQ(Tcl_StringMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"), 0);
    std::string deep(200000, 'x');
    std::string pattern;
    // A recursion with one level for each star would be 50000 levels deep. Each *x needs only one
    // of the 200000 characters, so the match succeeds.
    for (int i = 0; i < 50000; i++) pattern += "*x";
    EXPECT_EQ(Tcl_StringMatch(deep.c_str(), pattern.c_str()), 1);
}

// ---------------------------------------------------------------------------
// Dynamic strings

TEST(DStringTest, GrowsPastTheStaticSpace) {
    // A dynamic string starts in the space inside its own structure and moves to the heap once the
    // text no longer fits. The test follows it across that move and back.
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    EXPECT_EQ(ds.string, ds.staticSpace);
    EXPECT_EQ(ds.spaceAvl, TCL_DSTRING_STATIC_SIZE);
    std::string expected;
    // Ten pieces of 11 characters and twenty of 12 add up to 350, enough to leave the static
    // space; the text is compared after each step so that a loss during a move is caught at once.
    for (int i = 0; i < 30; i++) {
        std::string piece = "0123456789" + std::to_string(i);
        Tcl_DStringAppend(&ds, piece.c_str(), -1);
        expected += piece;
        EXPECT_EQ(std::string(Tcl_DStringValue(&ds)), expected);
        EXPECT_EQ(Tcl_DStringLength(&ds), static_cast<int>(expected.size()));
        // The length stays strictly below the space, since the terminating null needs a byte too.
        EXPECT_LT(Tcl_DStringLength(&ds), ds.spaceAvl);
    }
    EXPECT_NE(ds.string, ds.staticSpace);
    // A length of 2 takes just the first two bytes; the -1 used above means up to the terminating
    // null.
    Tcl_DStringAppend(&ds, "xyz", 2);
    expected += "xy";
    EXPECT_EQ(std::string(ds.string), expected);
    // Truncation only shortens; a negative length empties.
    Tcl_DStringTrunc(&ds, 5000);
    EXPECT_EQ(std::string(ds.string), expected);
    Tcl_DStringTrunc(&ds, 3);
    EXPECT_STREQ(ds.string, "012");
    Tcl_DStringTrunc(&ds, -4);
    EXPECT_STREQ(ds.string, "");
    Tcl_DStringFree(&ds);
    // Freeing leaves an empty string in its static space, ready to be used again.
    EXPECT_EQ(ds.string, ds.staticSpace);
    EXPECT_EQ(ds.length, 0);
}

// The source lies in the very buffer that has to grow, so the old buffer must stay readable until
// its text has been copied to its new place and appended.
TEST(DStringTest, AppendingItsOwnTextWhileGrowing) {
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_DStringAppend(&ds, std::string(150, 'q').c_str(), -1);
    Tcl_DStringAppend(&ds, ds.string, -1); // moves to the heap meanwhile
    EXPECT_EQ(std::string(ds.string), std::string(300, 'q'));
    // The same overlap for the element form, which also writes a separating blank: 300 + 1 + 300
    // characters.
    Tcl_DStringAppendElement(&ds, ds.string);
    EXPECT_EQ(std::string(ds.string), std::string(300, 'q') + " " + std::string(300, 'q'));
    Tcl_DStringFree(&ds);
}

// The separating blank is left out at the start of the text and right after the brace that opens a
// sublist; that is why x follows its brace directly. An empty element and an empty sublist both
// appear as {}.
TEST(DStringTest, ElementsAndSublists) {
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_DStringAppendElement(&ds, "a");
    Tcl_DStringAppendElement(&ds, "b c");
    Tcl_DStringStartSublist(&ds);
    Tcl_DStringAppendElement(&ds, "x");
    Tcl_DStringAppendElement(&ds, "");
    Tcl_DStringEndSublist(&ds);
    Tcl_DStringStartSublist(&ds);
    Tcl_DStringEndSublist(&ds);
    Tcl_DStringAppendElement(&ds, "\xb0\xa1");
    EXPECT_STREQ(ds.string, "a {b c} {x {}} {} \xb0\xa1");
    Tcl_DStringFree(&ds);

    // An escaped brace at the end is no list opening: a blank follows.
    Tcl_DStringInit(&ds);
    Tcl_DStringAppend(&ds, "\\{", -1);
    Tcl_DStringAppendElement(&ds, "z");
    EXPECT_STREQ(ds.string, "\\{ z");
    Tcl_DStringFree(&ds);
}

TEST_F(UtilTest, DStringResultMovesOrCopies) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // A long heap result, then a short dynamic string: the short text
    // lands in resultSpace and no heap block stays with the result.
    Tcl_SetResult(interp, std::string(500, 'L').c_str(), TCL_VOLATILE);
    // 500 characters do not fit in resultSpace, so the result owns a heap block, which the next
    // result has to release.
    EXPECT_EQ(interp->freeProc, TCL_DYNAMIC);
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_DStringAppend(&ds, "short", -1);
    Tcl_DStringResult(interp, &ds);
    EXPECT_STREQ(interp->result, "short");
    EXPECT_EQ(interp->result, iPtr->resultSpace);
    EXPECT_EQ(interp->freeProc, nullptr);
    // The dynamic string is left empty in its static space, so the test can go on appending
    // without another Tcl_DStringInit.
    EXPECT_EQ(ds.string, ds.staticSpace);
    EXPECT_EQ(ds.length, 0);

    // A heap text is handed over without copying.
    Tcl_DStringAppend(&ds, std::string(400, 'h').c_str(), -1);
    // The address is kept so that the check below can show that the result is this same block and
    // not a copy.
    char *heap = ds.string;
    Tcl_DStringResult(interp, &ds);
    EXPECT_EQ(interp->result, heap);
    // The interpreter now owns the block and the reset at the end releases it. ds needs no
    // Tcl_DStringFree, since it is back in its static space.
    EXPECT_EQ(interp->freeProc, TCL_DYNAMIC);
    EXPECT_EQ(ds.string, ds.staticSpace);
    Tcl_ResetResult(interp);
}

// ---------------------------------------------------------------------------
// The result

TEST_F(UtilTest, SetResultKinds) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // TCL_STATIC stores the pointer without copying, so the text must outlive its use as the
    // result; hence a static array.
    static char fixed[] = "static text";
    Tcl_SetResult(interp, fixed, TCL_STATIC);
    EXPECT_EQ(interp->result, fixed);
    EXPECT_EQ(interp->freeProc, nullptr);

    // 200 characters are the most that resultSpace takes from a volatile text; the 201 used
    // further down go to the heap.
    std::string shortText(200, 's');
    Tcl_SetResult(interp, shortText.c_str(), TCL_VOLATILE);
    EXPECT_EQ(interp->result, iPtr->resultSpace);
    EXPECT_EQ(std::string(interp->result), shortText);

    std::string longText(201, 'l');
    Tcl_SetResult(interp, longText.c_str(), TCL_VOLATILE);
    EXPECT_NE(interp->result, iPtr->resultSpace);
    EXPECT_EQ(interp->freeProc, TCL_DYNAMIC);
    EXPECT_EQ(std::string(interp->result), longText);

    // The new text may be part of the old result.
    Tcl_SetResult(interp, interp->result + 190, TCL_VOLATILE);
    // Offset 190 of 201 characters leaves 11. The source is in the heap block being replaced, so
    // that block may be released only after the copy.
    EXPECT_EQ(std::string(interp->result), std::string(11, 'l'));
    Tcl_SetResult(interp, interp->result + 5, TCL_VOLATILE); // inside resultSpace
    // Offset 5 of 11 leaves 6. Source and target overlap inside resultSpace here, so the copy has
    // to allow for that.
    EXPECT_EQ(std::string(interp->result), std::string(6, 'l'));

    // Dynamic texts released by TclDynamicFree and by free itself.
    char *d1 = static_cast<char *>(std::malloc(8));
    std::strcpy(d1, "dyn");
    // The interpreter takes over d1 and releases it when d2 replaces it; the test must not free
    // either of them itself.
    Tcl_SetResult(interp, d1, TCL_DYNAMIC);
    char *d2 = static_cast<char *>(std::malloc(8));
    std::strcpy(d2, "free");
    Tcl_SetResult(interp, d2, reinterpret_cast<Tcl_FreeProc *>(&free));
    EXPECT_STREQ(interp->result, "free");
    // A null text stands for an empty result, and setting it releases d2 through the free given
    // with it.
    Tcl_SetResult(interp, nullptr, TCL_STATIC);
    EXPECT_STREQ(interp->result, "");
    EXPECT_EQ(interp->result, iPtr->resultSpace);
}

TEST_F(UtilTest, AppendResultAcrossBufferGrowth) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The literal cannot be extended where it is, so the first append has to copy it into the
    // append buffer before adding to it.
    Tcl_SetResult(interp, "start", TCL_STATIC);
    std::string expected = "start";
    for (int i = 0; i < 100; i++) {
        std::string piece = " piece" + std::to_string(i);
        // The null pointer ends the variable argument list and must always be the last argument.
        Tcl_AppendResult(interp, piece.c_str(), "+", static_cast<char *>(nullptr));
        expected += piece + "+";
    }
    EXPECT_EQ(std::string(interp->result), expected);
    // By now 895 characters have been collected (5 + 10 * 8 + 90 * 9), and the result points at
    // the append buffer itself.
    EXPECT_EQ(interp->result, iPtr->appendResult);

    // A command points the result at a text of its own: the next append
    // starts from that text.
    interp->result = const_cast<char *>("fresh");
    Tcl_AppendResult(interp, "!", static_cast<char *>(nullptr));
    EXPECT_STREQ(interp->result, "fresh!");
    // Someone writes past the end of the text in place: it is measured again.
    size_t len = std::strlen(interp->result);
    interp->result[len] = '?';
    interp->result[len + 1] = '\0';
    // The length noted at the last append is out of date by one character; relying on it would
    // overwrite the question mark.
    Tcl_AppendResult(interp, "#", static_cast<char *>(nullptr));
    EXPECT_STREQ(interp->result, "fresh!?#");

    // A big append buffer is given back when another result replaces it.
    Tcl_SetResult(interp, "other", TCL_STATIC);
    Tcl_AppendResult(interp, "x", static_cast<char *>(nullptr));
    EXPECT_STREQ(interp->result, "otherx");
    // The 895 characters of the loop needed a larger buffer than this, so the limit fails if that
    // buffer is still held.
    EXPECT_LE(iPtr->appendAvl, 500);
}

// Elements are quoted as in a merge and separated by a blank, except at the start of the result.
TEST_F(UtilTest, AppendElementSeparators) {
    Tcl_AppendElement(interp, "a");
    Tcl_AppendElement(interp, "b c");
    Tcl_AppendElement(interp, "");
    Tcl_AppendElement(interp, "{");
    EXPECT_STREQ(interp->result, "a {b c} {} \\{");
    Tcl_SetResult(interp, "list {", TCL_STATIC);
    Tcl_AppendElement(interp, "x");
    // A result that ends in an open brace counts as the start of a sublist, so x follows without a
    // blank.
    EXPECT_STREQ(interp->result, "list {x");
}

// The flags are set by hand and a heap result is put in place, so one reset must clear the error
// state as well as release the text. Flags left over would affect how the next error is recorded.
TEST_F(UtilTest, ResetClearsErrorFlags) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    iPtr->flags |= ERR_IN_PROGRESS | ERR_ALREADY_LOGGED | ERROR_CODE_SET;
    Tcl_SetResult(interp, std::string(300, 'x').c_str(), TCL_VOLATILE);
    Tcl_ResetResult(interp);
    EXPECT_EQ(iPtr->flags & (ERR_IN_PROGRESS | ERR_ALREADY_LOGGED | ERROR_CODE_SET), 0u);
    EXPECT_STREQ(interp->result, "");
    EXPECT_EQ(interp->freeProc, nullptr);
}

// The words become elements of one list in errorCode, so the text with blanks is braced and a
// script can take the parts apart with the list commands.
TEST_F(UtilTest, SetErrorCodeMakesAList) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Tcl_SetErrorCode(interp, "ARITH", "DIVZERO", "divide by zero", static_cast<char *>(nullptr));
    EXPECT_STREQ(Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY), "ARITH DIVZERO {divide by zero}");
    EXPECT_NE(iPtr->flags & ERROR_CODE_SET, 0u);
    Tcl_SetErrorCode(interp, "NONE", static_cast<char *>(nullptr));
    // A second call replaces the old code; it does not add to it.
    EXPECT_STREQ(Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY), "NONE");
}

// An empty text, end and its shortened forms give INT_MAX, and a negative number becomes 0. The
// message depends on how the text begins: 3x gets the one of the integer conversion, while x and
// endx get the one that also names end.
TEST_F(UtilTest, ListIndexTable) {
    const struct {
        const char *text;
        int ok;
        int index;
        const char *error;
    } cases[] = {
        {"3", 1, 3, nullptr},
        {"-5", 1, 0, nullptr},
        {"0x10", 1, 16, nullptr},
        {"", 1, INT_MAX, nullptr},
        {"e", 1, INT_MAX, nullptr},
        {"end", 1, INT_MAX, nullptr},
        {"endx", 0, 0, "bad index \"endx\": must be integer or \"end\""},
        {"x", 0, 0, "bad index \"x\": must be integer or \"end\""},
        {"3x", 0, 0, "expected integer but got \"3x\""},
    };
    for (const auto &c : cases) {
        Tcl_ResetResult(interp);
        int index = -77;
        int code = TclGetListIndex(interp, c.text, &index);
        if (c.ok) {
            EXPECT_EQ(code, TCL_OK) << c.text;
            EXPECT_EQ(index, c.index) << c.text;
        } else {
            EXPECT_EQ(code, TCL_ERROR) << c.text;
            EXPECT_STREQ(interp->result, c.error);
        }
    }
}

// ---------------------------------------------------------------------------
// The regular-expression cache

TEST_F(UtilTest, RegexpCacheKeepsTheFiveMostRecent) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    const char *pats[] = {"p1+", "p2+", "p3+", "p4+", "p5+", "p6+"};
    regexp *progs[6];
    // The interpreter is shared by the tests, so five new patterns are compiled to push out
    // whatever earlier ones left in the cache. The returned programs are kept to tell a cache hit
    // from a new compilation.
    for (int i = 0; i < 5; i++) progs[i] = TclCompileRegexp(interp, pats[i]);
    // Slot 0 is the latest.
    EXPECT_STREQ(iPtr->patterns[0], "p5+");
    EXPECT_STREQ(iPtr->patterns[4], "p1+");
    // A hit moves to the front without compiling again.
    EXPECT_EQ(TclCompileRegexp(interp, "p2+"), progs[1]);
    EXPECT_STREQ(iPtr->patterns[0], "p2+");
    EXPECT_STREQ(iPtr->patterns[1], "p5+");
    // p1+ keeps the last place, because a hit in slot 3 moves only the slots in front of it. The
    // order is now p2, p5, p4, p3, p1.
    EXPECT_STREQ(iPtr->patterns[4], "p1+");
    // A sixth pattern evicts the least recently used (p1+).
    progs[5] = TclCompileRegexp(interp, pats[5]);
    EXPECT_STREQ(iPtr->patterns[0], "p6+");
    for (int i = 0; i < NUM_REGEXPS; i++) EXPECT_STRNE(iPtr->patterns[i], "p1+");
    // The same program pointer as before shows that p5+ survived the eviction and was not compiled
    // again.
    EXPECT_EQ(TclCompileRegexp(interp, "p5+"), progs[4]);
}

// The answer has three values: 1 for a match, 0 for none and -1 for an error with its message in
// the result, so a caller must not test it as a plain boolean.
TEST_F(UtilTest, RegExpMatchAnswersAndErrors) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    EXPECT_EQ(Tcl_RegExpMatch(interp, "hello world", "o w"), 1);
    EXPECT_EQ(Tcl_RegExpMatch(interp, "hello", "^e"), 0);
    char *before[NUM_REGEXPS];
    // Taken after the two matches above, as those put their own patterns into the cache. The
    // pointers are compared, so even a slot refilled with the same text elsewhere would show.
    std::memcpy(before, iPtr->patterns, sizeof before);
    EXPECT_EQ(Tcl_RegExpMatch(interp, "x", "a**"), -1);
    EXPECT_STREQ(interp->result, "couldn't compile regular expression pattern: nested *?+");
    // A failed compile leaves the cache as it was.
    EXPECT_EQ(std::memcmp(before, iPtr->patterns, sizeof before), 0);
    Tcl_ResetResult(interp);
    // The group is repeated 100000 times, too deep for a matcher that recurses on each repetition.
    // The pattern itself compiles; it is the match that must end with an error and not exhaust the
    // stack.
    std::string deep(100000, 'a');
    deep += "b";
    EXPECT_EQ(Tcl_RegExpMatch(interp, deep.c_str(), "(a)*b"), -1);
    EXPECT_STREQ(interp->result, "error while matching regular expression: recursion too deep");
}

// ---------------------------------------------------------------------------
// Doubles

std::string printDouble(Tcl_Interp *interp, double v) {
    char buf[30];
    // The buffer is filled with Z so that the null found below must have been written by
    // Tcl_PrintDouble. Without one the conversion to a string at the end would read past the
    // buffer.
    std::memset(buf, 'Z', sizeof buf);
    Tcl_PrintDouble(interp, v, buf);
    EXPECT_NE(std::memchr(buf, '\0', sizeof buf), nullptr);
    return buf;
}

// A whole number gets .0 added so that it still reads as a real and not as an integer. The
// variable tcl_precision sets the number of digits, and a trace on it checks each write.
TEST_F(UtilTest, PrintDoubleAndPrecision) {
    EXPECT_EQ(printDouble(interp, 2.0), "2.0");
    EXPECT_EQ(printDouble(interp, 0.5), "0.5");
    EXPECT_EQ(printDouble(interp, -3.0), "-3.0");
    std::string big = printDouble(interp, 1e20);
    // A text with an exponent already reads as a real and gets no .0; C libraries differ in
    // writing two or three exponent digits.
    EXPECT_TRUE(big == "1e+20" || big == "1e+020") << big;

    // 17 digits give the longest texts: a sign, 17 digits, a point and e-300 make the 24
    // characters checked below.
    ASSERT_NE(Tcl_SetVar(interp, "tcl_precision", "17", TCL_GLOBAL_ONLY), nullptr);
    EXPECT_EQ(printDouble(interp, 0.1), "0.10000000000000001");
    // The longest texts still fit the caller's 30 bytes.
    EXPECT_EQ(printDouble(interp, -1.2345678901234567e-300).size(), 24u);

    // Refused values put 17 back and fail the write.
    for (const char *bad : {"18", "0", "", "5x", "-3", "99999999999999999999", " 5"}) {
        Tcl_ResetResult(interp);
        // TCL_LEAVE_ERR_MSG is needed for the message checked next; without it only the null
        // return would tell of the refusal.
        EXPECT_EQ(Tcl_SetVar(interp, "tcl_precision", bad, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG), nullptr)
            << bad;
        EXPECT_STREQ(interp->result, "can't set \"tcl_precision\": improper value for precision");
        EXPECT_STREQ(Tcl_GetVar(interp, "tcl_precision", TCL_GLOBAL_ONLY), "17");
        // Printing again shows that the format in use was kept too, not only the text of the
        // variable.
        EXPECT_EQ(printDouble(interp, 0.1), "0.10000000000000001");
    }

    ASSERT_NE(Tcl_SetVar(interp, "tcl_precision", "3", TCL_GLOBAL_ONLY), nullptr);
    // The precision counts significant digits, not decimals, so 3 gives 3.14.
    EXPECT_EQ(printDouble(interp, 3.14159), "3.14");

    // Unsetting goes back to %g and keeps the trace for later writes.
    EXPECT_EQ(Tcl_UnsetVar(interp, "tcl_precision", TCL_GLOBAL_ONLY), 0);
    EXPECT_EQ(printDouble(interp, 0.1), "0.1");
    ASSERT_NE(Tcl_SetVar(interp, "tcl_precision", "12", TCL_GLOBAL_ONLY), nullptr);
    // 12 digits appear, which shows that the write after the unset still reached the trace.
    EXPECT_EQ(printDouble(interp, 1.0 / 3.0), "0.333333333333");
    EXPECT_EQ(Tcl_SetVar(interp, "tcl_precision", "40", TCL_GLOBAL_ONLY), nullptr);
    // The interpreter is shared, so the variable is removed again and later tests start from the
    // default of six significant digits.
    EXPECT_EQ(Tcl_UnsetVar(interp, "tcl_precision", TCL_GLOBAL_ONLY), 0);
    EXPECT_EQ(printDouble(interp, 1.0 / 3.0), "0.333333");
}

} // namespace
