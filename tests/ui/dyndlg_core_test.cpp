// The dynamic dialog builder's template, control registry, text helpers
// and item columns.
#include "ui/dyndlg_core.h"
#include "world/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ASCII to UTF-16, one unit per byte; enough for the layout checks.
std::u16string asciiWide(const char *text) {
    std::u16string w;
    // Read as unsigned, so a byte of 0x80 or more isn't sign-extended into a wrong unit.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) w += (char16_t)*p;
    return w;
}

// Copies the bytes because an offset need not be aligned for the type. The caller must keep the
// offset and the value's size inside the template.
uint16_t u16(const DlgTemplate &t, size_t at) {
    uint16_t v;
    std::memcpy(&v, &t.bytes[at], 2);
    return v;
}

uint32_t u32(const DlgTemplate &t, size_t at) {
    uint32_t v;
    std::memcpy(&v, &t.bytes[at], 4);
    return v;
}

TEST(DynTemplate, HeaderByFlagsAndTitle) {
    struct {
        uint32_t flags;
        uint32_t style;
    } cases[] = {{0, 0x80000040u}, {1, 0x800000C0u}, {2, 0x80C00040u}, {3, 0x80C000C0u}};
    // The two flag bits act independently: 1 adds 0x80 to the style and 2 adds 0x00C00000, so 3
    // gives both.
    for (auto &c : cases) {
        DlgTemplate t;
        ddTemplateBegin(t, asciiWide, 200, 45, "Ti", c.flags);
        EXPECT_EQ(u32(t, 0), c.style);
        EXPECT_EQ(u32(t, 4), 0u);
        // Style and extended style take 8 bytes, then the count and the position three words,
        // which puts the width at 14.
        EXPECT_EQ(u16(t, 14), 200);
        EXPECT_EQ(u16(t, 16), 45);
        EXPECT_EQ(u16(t, 22), 'T'); // title after menu and class words
        EXPECT_EQ(u16(t, 24), 'i');
        EXPECT_EQ(u16(t, 26), 0);
        EXPECT_EQ(u16(t, 28), 10); // point size
    }
    DlgTemplate t;
    ddTemplateBegin(t, asciiWide, 10, 10, "", 0);
    EXPECT_EQ(u16(t, 22), 0);  // no title: one zero word
    EXPECT_EQ(u16(t, 24), 10); // then the point size
}

TEST(DynTemplate, ControlsAreAlignedNumberedAndCounted) {
    DlgTemplate t;
    ddTemplateBegin(t, asciiWide, 100, 100, "abc", 3);
    uint16_t ids[10];
    size_t starts[10];
    for (int i = 0; i < 10; i++) {
        size_t before = t.bytes.size();
        // Rounds up to the next multiple of four, where the control's record must begin: a size of
        // 50 gives 52.
        starts[i] = (before + 3) & ~(size_t)3;
        ids[i] = ddTemplateAddControl(t, CK_BUTTON, 1, 2, 3, 4, "x");
    }
    EXPECT_EQ(ids[0], 4097);
    EXPECT_EQ(ids[9], 4106);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(starts[i] % 4, 0u);
        EXPECT_EQ(u32(t, starts[i]), 0x50010000u);
        // The id follows two four-byte styles and four words of position and size, so it is at 16.
        EXPECT_EQ(u16(t, starts[i] + 16), ids[i]);
    }
    EXPECT_EQ(ddTemplateFinish(t), DD_OK);
    EXPECT_EQ(u16(t, t.countOffset), 10);
    // A kind that isn't known gives 0, which is no valid id because ids start at 4097.
    EXPECT_EQ(ddTemplateAddControl(t, 14, 0, 0, 1, 1, "bad kind"), 0);
}

TEST(DynTemplate, GraphicTextIsEmpty) {
    DlgTemplate t;
    ddTemplateBegin(t, asciiWide, 10, 10, "", 0);
    size_t start = (t.bytes.size() + 3) & ~(size_t)3;
    ddTemplateAddControl(t, CK_GRAPHIC, 0, 0, 5, 5, "0x00010000");
    // The class name starts right behind the id. Its 14 letters and a zero take 30 bytes, so the
    // text is at start + 48.
    size_t cls = start + 18;
    std::u16string name = asciiWide("GraphicControl");
    size_t text = cls + (name.size() + 1) * 2;
    EXPECT_EQ(u16(t, text), 0);     // empty text
    EXPECT_EQ(u16(t, text + 2), 0); // no creation data
    EXPECT_EQ(t.bytes.size(), text + 4);
}

TEST(DynTemplate, GrowingPast65535BytesFailsTheBuild) {
    DlgTemplate t;
    ddTemplateBegin(t, asciiWide, 10, 10, "", 0);
    // With its zero the text takes 8194 bytes as UTF-16. Seven controls stay below 65535 and the
    // eighth passes it, since 8 * 8194 is 65552.
    std::string big(4096, 'a');
    int made = 0;
    while (ddTemplateAddControl(t, CK_TEXTEDIT, 0, 0, 1, 1, big.c_str()) != 0) made++;
    EXPECT_GT(made, 5);
    EXPECT_LT(made, 9);
    EXPECT_EQ(t.error, DD_NOMEM);
    EXPECT_EQ(ddTemplateAddControl(t, CK_STATIC, 0, 0, 1, 1, "small"), 0); // the error sticks
    EXPECT_EQ(ddTemplateFinish(t), DD_NOMEM);
}

TEST(CtrlList, HoldsAHundredAndFreesWhatItOwns) {
    // The list is global, so records from an earlier test would use up places.
    ctrlListClear();
    for (uint32_t i = 0; i < DD_MAX_CONTROLS; i++) {
        CtrlInfo *info = ctrlListAdd(4097 + i);
        ASSERT_NE(info, nullptr);
        // The record takes over the message and the script, and removing it or clearing the list
        // frees them. The script therefore comes from malloc.
        info->message = msgNew(4);
        info->script = (char *)std::malloc(8);
        std::strcpy(info->script, "puts x");
    }
    // The list is full at DD_MAX_CONTROLS, and a further add returns null. Removing one record
    // below makes room again.
    EXPECT_EQ(ctrlListAdd(5000), nullptr);
    EXPECT_EQ(ctrlListFind(4100)->id, 4100u);
    ctrlListRemove(4100);
    EXPECT_EQ(ctrlListFind(4100), nullptr);
    EXPECT_EQ(ctrlListCount(), 99);
    EXPECT_NE(ctrlListAdd(5000), nullptr);
    CtrlInfo *info = ctrlListFind(5000);
    info->kind = CK_LIST;
    info->tabStops = {40, 80};
    EXPECT_EQ(ctrlInfoProperty(info, 7), (uintptr_t)CK_LIST);
    // Property 1 gives 2 for the two tab stops. Numbers without a value, such as 9 and 0, give 0.
    EXPECT_EQ(ctrlInfoProperty(info, 1), 2u);
    EXPECT_EQ(ctrlInfoProperty(info, 9), 0u);
    EXPECT_EQ(ctrlInfoProperty(info, 0), 0u);
    // Every record goes, as when a dialog that was never made is killed.
    ctrlListClear();
    EXPECT_EQ(ctrlListCount(), 0);
    EXPECT_EQ(ctrlListFind(4097), nullptr);
}

TEST(DynText, StripControlsAndExpandNewlines) {
    char out[16];
    // Tab, 0x7F and 0x01 are dropped but the carriage return stays, as afExpandNewlines needs it.
    // The result counts the bytes written without the NUL.
    EXPECT_EQ(afStripControls(out, sizeof out, "a\tb\rc\x7f\x01", 7), 4u);
    EXPECT_STREQ(out, "ab\rc");
    EXPECT_EQ(afStripControls(out, 3, "abcdef", 6), 3u); // a full output gets no NUL
    EXPECT_EQ(afExpandNewlines(out, sizeof out, "a\rb\r", 4), 6u);
    EXPECT_STREQ(out, "a\r\nb\r\n");
    // The pair is written only when both fit.
    std::memset(out, 'z', sizeof out);
    // After "ab" one byte of three is left, too little for the pair, so it takes the NUL.
    EXPECT_EQ(afExpandNewlines(out, 3, "ab\r", 3), 2u);
    EXPECT_EQ(out[2], 0);
    // The given length ends the input, not the NUL.
    EXPECT_EQ(afExpandNewlines(out, sizeof out, "abc", 2), 2u);
    EXPECT_STREQ(out, "ab");
}

TEST(DynColumns, StopsAndWidths) {
    std::vector<uint32_t> one = {40};
    EXPECT_EQ(ddColumnStop(one, 0), 40);
    // A single stop repeats at its own distance: index 2 is 3 * 40 = 120.
    EXPECT_EQ(ddColumnStop(one, 2), 120);
    std::vector<DdColumn> cols = ddColumns(one, 4, 8, 1000);
    // Ends at 28, 56, 84 dialog units: left edges at 0, 56, 112 pixels.
    EXPECT_EQ(cols[0].left, 0);
    EXPECT_EQ(cols[1].left, 56);
    EXPECT_EQ(cols[2].left, 112);
    EXPECT_EQ(cols[3].left, 168);
    // At 8 pixels for 4 units each unit is 2 pixels. The column ends at 26 units, two before the
    // next one starts at 28, so it is 52 wide.
    EXPECT_EQ(cols[0].width, 26 * 8 / 4);
    EXPECT_EQ(cols[1].width, 54 * 8 / 4 - 56);
    EXPECT_EQ(cols[3].width, 1000 - 168 - 2); // the last column takes the rest
    std::vector<uint32_t> two = {20, 50};
    EXPECT_EQ(ddColumnStop(two, 1), 50);
    // Past the last stop the last distance of 30 repeats: 50 + 2 * 30 = 110. With no stops at all
    // they are 32 apart, so index 1 gives 64.
    EXPECT_EQ(ddColumnStop(two, 3), 110);
    EXPECT_EQ(ddColumnStop({}, 1), 64);
    // A column never passes the item's right edge.
    cols = ddColumns(one, 2, 8, 40);
    // The full 52 pixels don't fit into 40, so the width is cut to 40 - 2.
    EXPECT_EQ(cols[0].width, 38);
}

} // namespace
