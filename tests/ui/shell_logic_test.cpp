// The portable decisions of the shell: layout geometry, key
// pre-translation, the idle watch and mouse filter, the block state,
// preferences, menu labels and function-key slots.
#include "os/os.h"
#include "support/dbcs.h"
#include "ui/block.h"
#include "ui/idlewatch.h"
#include "ui/ids.h"
#include "ui/keys.h"
#include "ui/layout.h"
#include "ui/objmenu_label.h"
#include "ui/prefs.h"
#include "ui/uistate.h"
#include "script/host.h"
#include "tcl/tcl.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Layout

LayoutInput worldInput(int cw, int ch) {
    // Zeroing the struct first keeps espMode at 0 unless a test sets it, so the cases start with
    // the recipient box out of play.
    LayoutInput in = {};
    in.cw = cw;
    in.ch = ch;
    in.cbH = 24;
    in.statusH = 20;
    in.toW = 18;
    in.sbW = 16;
    in.viewW = 512;
    in.viewH = 288;
    in.toolbarMode = 2;
    in.inWorld = 1;
    return in;
}

// Both limits must be met. The table tries each one a pixel short: 1023 x 673 and 1024 x 672 both
// stay at the single 512-wide view.
TEST(Layout, DoubleSizeStartsAt1024By673) {
    struct {
        int cw, ch, doubled;
    } cases[] = {{1024, 673, 1}, {1023, 673, 0}, {1024, 672, 0}, {1280, 1000, 1}, {640, 480, 0}};
    for (auto &c : cases) {
        LayoutResult out;
        layoutCompute(worldInput(c.cw, c.ch), out);
        EXPECT_EQ(out.doubleSize, c.doubled) << c.cw << "x" << c.ch;
        EXPECT_EQ(out.vw, c.doubled ? 1024 : 512);
    }
}

// Each row computes the layout afresh and checks one slot. At 640 wide the view is centred at (640
// - 512) / 2 = 64. The frame surrounds it by 4 on every side, giving 60, 102, 520 and 296. The
// pane gives up sbW to the scroll bar: 640 - 16 = 624. The input ends 95 short of the right edge
// at both widths checked: 8 + 537 = 545 of 640, and 172 + 1013 = 1185 of 1280.
TEST(Layout, ChildrenAtTheirPlacesForThreeSizes) {
    // 640 x 480, toolbar 2, status shown: rowH 28, bottomH 20 + 56 + 8 = 84,
    // chatH 480 - 84 - 288 - 2 = 106, side 64.
    struct Expect {
        int cw, ch, mode, esp;
        int slot, x, y, w, h;
    } cases[] = {
        {640, 480, 2, 0, LS_VIEW, 64, 106, 512, 288},
        {640, 480, 2, 0, LS_CHATPANE, 0, 0, 624, 106},
        {640, 480, 2, 0, LS_SCROLL, 624, 0, 16, 106},
        {640, 480, 2, 0, LS_PANEL_LEFT, 0, 106, 61, 292},
        {640, 480, 2, 0, LS_PANEL_RIGHT, 579, 106, 61, 292},
        {640, 480, 2, 0, LS_PANEL_FRAME, 60, 102, 520, 296},
        {640, 480, 2, 0, LS_CHATINPUT, 8, 431, 537, 24},
        {640, 480, 2, 0, LS_PANEL_BOTTOM, -1, 396, 642, 85},
        {640, 480, 2, 0, LS_SPEAK, 547, 430, 29, 28},
        {640, 480, 2, 0, LS_ESP, 605, 430, 29, 28},
        {640, 480, 2, 0, LS_TOOL0 + 0, 4, 399, 29, 28},
        {640, 480, 2, 0, LS_TOOL0 + 16, 460, 399, 29, 28},
        // Gesture row: start = 149 + (640 - 629) / 2 = 154; the gestures 12 further.
        {640, 480, 2, 0, LS_TOOL0 + 6, 154, 399, 29, 28},
        {640, 480, 2, 0, LS_TOOL0 + 10, 154 + 116 + 12, 399, 29, 28},
        // 1024 x 673 doubles the view: chatH 673 - 84 - 576 - 2 = 11.
        {1024, 673, 2, 0, LS_VIEW, 0, 11, 1024, 576},
        {1024, 673, 2, 0, LS_CHATPANE, 0, 0, 1008, 11},
        // 1280 x 900, ESP mode, toolbar 1.
        {1280, 900, 1, 1, LS_TOLABEL, 4, 854, 18, 20},
        {1280, 900, 1, 1, LS_RECIPIENTS, 24, 851, 140, 504},
        {1280, 900, 1, 1, LS_CHATINPUT, 172, 851, 1013, 24},
        {1280, 900, 1, 1, LS_TOOLSTATUS, 149, 825, 951, 20},
    };
    for (auto &c : cases) {
        LayoutInput in = worldInput(c.cw, c.ch);
        in.toolbarMode = c.mode;
        in.espMode = c.esp;
        LayoutResult out;
        layoutCompute(in, out);
        const LayoutRect &r = out.r[c.slot];
        // placed says whether the slot was given a rectangle, and is separate from shown. The
        // coordinates mean something only when it is 1.
        EXPECT_EQ(r.placed, 1) << c.cw << " slot " << c.slot;
        EXPECT_EQ(r.x, c.x) << c.cw << " slot " << c.slot;
        EXPECT_EQ(r.y, c.y) << c.cw << " slot " << c.slot;
        EXPECT_EQ(r.w, c.w) << c.cw << " slot " << c.slot;
        EXPECT_EQ(r.h, c.h) << c.cw << " slot " << c.slot;
    }
}

// Mode 0 drops both tool rows. espMode is still 0 here, and the To label and recipient box are
// hidden as well.
TEST(Layout, ModesHideWhatTheyDoNotShow) {
    LayoutInput in = worldInput(800, 600);
    in.toolbarMode = 0;
    in.statusH = 0;
    LayoutResult out;
    layoutCompute(in, out);
    // With no status bar and no tool rows, one row of 28 and the 8 of padding are left of the 84
    // that mode 2 needs.
    EXPECT_EQ(out.bottomH, 28 + 8);
    for (int i = 0; i < 22; i++) EXPECT_EQ(out.r[LS_TOOL0 + i].shown, 0) << i;
    EXPECT_EQ(out.r[LS_TOOLSTATUS].shown, 0);
    EXPECT_EQ(out.r[LS_TOLABEL].shown, 0);
    EXPECT_EQ(out.r[LS_RECIPIENTS].shown, 0);
    // 5894 is never placed, in any mode.
    in.toolbarMode = 2;
    layoutCompute(in, out);
    EXPECT_EQ(out.r[LS_TOOL0 + 5].shown, 0);
    EXPECT_EQ(out.r[LS_TOOL0 + 5].placed, 0);
}

TEST(Layout, OutsideTheWorldHidesTheBottomAndKeepsThePane) {
    LayoutInput in = worldInput(800, 600);
    in.inWorld = 0;
    LayoutResult out;
    layoutCompute(in, out);
    for (int s :
         {(int)LS_SPEAK, (int)LS_THINK, (int)LS_ESP, (int)LS_CHATINPUT, (int)LS_PANEL_BOTTOM,
          (int)LS_PANEL_LEFT, (int)LS_PANEL_FRAME, (int)LS_TOOLSTATUS, (int)LS_TOOL0, (int)LS_TOOL0 + 21})
        EXPECT_EQ(out.r[s].shown, 0) << s;
    // The pane and its scroll bar get no rectangle outside the world. Only placed is checked for
    // them, while the loop above checks shown for the other slots.
    EXPECT_EQ(out.r[LS_CHATPANE].placed, 0);
    EXPECT_EQ(out.r[LS_SCROLL].placed, 0);
}

TEST(Layout, MinimumTrackSizeByToolbarMode) {
    EXPECT_EQ(layoutMinTrackWidth(4, 2), 650);
    EXPECT_EQ(layoutMinTrackWidth(4, 1), 600);
    EXPECT_EQ(layoutMinTrackWidth(4, 0), 520);
    EXPECT_EQ(layoutMinTrackHeight(4, 19, 18), 473);
}

// ---------------------------------------------------------------------------
// Key pre-translation

TEST(Keys, DecisionTable) {
    // Bit 30 of a key message's lParam is set when the key was already down. The low bits hold the
    // repeat count, so 0x40000001 is one auto-repeated press.
    const uint32_t first = 1, repeat = 0x40000001u;
    struct {
        KeyMsgKind kind;
        unsigned vk;
        uint32_t lParam;
        // focus is the id of the focused control and parent that of its parent. The recipient box
        // needs the second: its edit field has an id of its own, so Enter there is recognised by
        // the parent being ID_RECIPIENTS.
        int shiftCtrl, alt, focus, parent;
        // The two results are independent. Enter in the input sets both, a repeated F3 is consumed
        // without translation, and Alt-F4 is translated but not consumed.
        int consumed, translate;
        // The function-key commands follow the key number: 4878 + 4 = 4882 for F4 and 4878 + 10 =
        // 4888 for F10. Shift or Ctrl adds 16, giving 4898 and 4904. 0 means nothing is posted.
        unsigned post;
        // scroll is -1 when the pane stays put, otherwise a KS_ code. press is 1 only for the
        // Space that pushes a button, not for its release.
        int scroll, press;
        const char *what;
    } cases[] = {
        {KM_KEYDOWN, KV_F1 + 2, repeat, 0, 0, 3, 0, 1, 0, 0, -1, 0, "auto-repeated F3 is eaten"},
        {KM_KEYDOWN, KV_F1 + 2, first, 0, 0, 3, 0, 0, 1, 0, -1, 0, "first F3 goes to the accelerators"},
        {KM_SYSKEYDOWN, KV_F10, first, 0, 0, 3, 0, 1, 0, 4888, -1, 0, "Sys-F10 posts 4888"},
        {KM_SYSKEYDOWN, KV_F10, first, 1, 0, 3, 0, 1, 0, 4904, -1, 0, "Shift-F10 posts 4904"},
        {KM_KEYDOWN, KV_F4, first, 0, 0, 0, 0, 1, 0, 4882, -1, 0, "F4 posts 4882"},
        {KM_KEYDOWN, KV_F4, first, 1, 0, 0, 0, 1, 0, 4898, -1, 0, "Ctrl-F4 posts 4898"},
        {KM_SYSKEYDOWN, KV_F4, first, 0, 1, 0, 0, 0, 1, 0, -1, 0, "Alt-F4 reaches the close handling"},
        {KM_KEYDOWN, KV_RETURN, first, 0, 0, ID_CHATINPUT, 0, 1, 1, CMD_SUBMIT, -1, 0, "Enter in the input"},
        {KM_KEYUP, KV_RETURN, first, 0, 0, ID_CHATINPUT, 0, 1, 1, 0, -1, 0, "Enter's release is eaten"},
        {KM_KEYDOWN, KV_RETURN, first, 0, 0, 1001, ID_RECIPIENTS, 1, 1, CMD_SUBMIT, -1, 0,
         "Enter in the box"},
        {KM_KEYDOWN, KV_PRIOR, first, 0, 0, ID_CHATINPUT, 0, 1, 1, 0, KS_PAGEUP, 0, "PgUp scrolls the pane"},
        {KM_KEYDOWN, KV_DOWN, first, 0, 0, ID_CHATINPUT, 0, 1, 1, 0, KS_LINEDOWN, 0, "Down scrolls a line"},
        {KM_KEYDOWN, KV_SPACE, first, 0, 0, 5895, 0, 1, 1, 5895, -1, 1, "Space on a tool button"},
        {KM_KEYUP, KV_SPACE, first, 0, 0, 4866, 0, 1, 1, 0, -1, 0, "its release is eaten"},
        {KM_KEYDOWN, 'A', first, 0, 0, 4866, 0, 0, 1, 0, -1, 0, "other keys on a button go on"},
        {KM_KEYDOWN, KV_RETURN, first, 0, 0, 7, 0, 0, 1, 0, -1, 0, "Enter elsewhere is not taken"},
    };
    for (auto &c : cases) {
        // The initialisers are positional and must follow the order of KeyInput's fields. The
        // sixth is held at 0 in every case.
        KeyInput in = {c.kind, c.vk, c.lParam, c.shiftCtrl, c.alt, 0, c.focus, c.parent};
        KeyAction a = keyDecide(in);
        EXPECT_EQ(a.consumed, c.consumed) << c.what;
        EXPECT_EQ(a.translate, c.translate) << c.what;
        EXPECT_EQ(a.post, c.post) << c.what;
        EXPECT_EQ(a.scroll, c.scroll) << c.what;
        EXPECT_EQ(a.keyboardPress, c.press) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Idle watch and mouse filter

TEST(IdleWatch, WarnsAfterTheMinutesAndEndsSixtySecondsLater) {
    // The watch is a global that other tests also change, so each idle test starts from a fresh
    // one.
    gIdleWatch = IdleWatch{};
    afSetIdleTimeout(1, 12);
    // The countdown runs in seconds: 12 * 60 = 720.
    EXPECT_EQ(gIdleWatch.countdown, 720);
    // These values lie outside 1 to 65535. None of them reaches minutes, which still reads 12
    // after each call.
    for (uint32_t bad : {0u, 65536u, 0xFFFFFFFFu}) {
        afSetIdleTimeout(1, bad);
        EXPECT_EQ(gIdleWatch.minutes, 12u) << bad;
    }
    afSetIdleTimeout(1, 1);
    IdleWatch &w = gIdleWatch;
    // For one minute the first 59 ticks are silent and the 60th shows the warning. ASSERT stops at
    // the first wrong tick, since every later count would be off as well.
    for (int s = 1; s < 60; s++) ASSERT_EQ(idleTick(w), IDLE_NOTHING) << s;
    EXPECT_EQ(idleTick(w), IDLE_SHOW_WARNING);
    EXPECT_EQ(w.countdown, 60);
    // Activity in the second the warning appeared changes nothing.
    EXPECT_EQ(idleActivity(w), 0);
    EXPECT_TRUE(w.warningShown);
    // The warning has a countdown of its own: 59 ticks report it running and the 60th expires, 120
    // ticks after the start.
    for (int s = 0; s < 59; s++) ASSERT_EQ(idleTick(w), IDLE_COUNTDOWN);
    EXPECT_EQ(idleTick(w), IDLE_EXPIRED);
}

TEST(IdleWatch, LaterActivityClosesTheWarningAndRestarts) {
    gIdleWatch = IdleWatch{};
    afSetIdleTimeout(1, 2);
    IdleWatch &w = gIdleWatch;
    for (int s = 1; s < 120; s++) ASSERT_EQ(idleTick(w), IDLE_NOTHING);
    ASSERT_EQ(idleTick(w), IDLE_SHOW_WARNING);
    // One tick must pass after the warning appears, because activity at a countdown of 60 is
    // ignored. At 59 it counts.
    idleTick(w);
    // The return value of 1 reports that a warning was closed. The countdown then starts again
    // from the full 2 * 60 = 120.
    EXPECT_EQ(idleActivity(w), 1);
    EXPECT_FALSE(w.warningShown);
    EXPECT_EQ(w.countdown, 120);
    // With the watch switched off a tick returns nothing and takes nothing from the countdown, so
    // it stays at 120.
    afSetIdleTimeout(0, 2);
    EXPECT_EQ(idleTick(w), IDLE_NOTHING);
    EXPECT_EQ(w.countdown, 120);
}

TEST(MouseTrack, FirstMoveOnlyRecordsAndRepeatsDoNotCount) {
    // The starting -1 values stand for no position seen yet, which is why the first call returns
    // 0.
    MouseTrack t = {-1, -1, -1, -1};
    EXPECT_EQ(mouseNote(t, 10, 10), 0);
    EXPECT_EQ(mouseNote(t, 10, 10), 0);
    EXPECT_EQ(mouseNote(t, 11, 10), 1);
    EXPECT_EQ(mouseNote(t, 11, 10), 0);
    // Only the last position is compared, so going back to an earlier one counts as a move.
    EXPECT_EQ(mouseNote(t, 10, 10), 1);
}

// ---------------------------------------------------------------------------
// Block state

std::vector<BlockCursor> gCursors;
// Keeping every cursor in order lets a test check how often one was chosen as well as which.
void recordCursor(BlockCursor c) { gCursors.push_back(c); }

// The block state is shared by the whole process. The hook goes in after the reset and comes out
// before the next one, so whatever a reset does to the cursor is not recorded and each test starts
// with an empty list.
class Block : public ::testing::Test {
protected:
    void SetUp() override {
        blockReset();
        gCursors.clear();
        blockSetCursorHook(recordCursor);
    }
    void TearDown() override {
        blockSetCursorHook(nullptr);
        blockReset();
    }
};

// The pairs fix the order of the rules. 0x01 and 0x04 both win over 0x08, and 0x20 wins over 0x02:
// alone 0x02 gives the wait cursor, with 0x20 the arrow.
TEST_F(Block, CursorByFirstMatchingRule) {
    struct {
        uint32_t state;
        BlockCursor cursor;
    } cases[] = {{0, CURSOR_ARROW},      {0x01 | 0x08, CURSOR_REQUEST}, {0x04 | 0x08, CURSOR_REGION},
                 {0x08, CURSOR_BLOCKED}, {0x20 | 0x02, CURSOR_ARROW},   {0x02, CURSOR_WAIT},
                 {0x40, CURSOR_WAIT},    {0x80 | 0x20, CURSOR_ARROW}};
    for (auto &c : cases) EXPECT_EQ(blockCursorFor(c.state), c.cursor) << c.state;
}

TEST_F(Block, OnlyChangesChooseACursor) {
    afSetBlock(BLOCK_LOCAL);
    afSetBlock(BLOCK_LOCAL);
    afClearBlock(BLOCK_SCRIPT);
    // Three calls give one cursor: setting a bit that is set, or clearing one that is not, changes
    // nothing and so does not reach the hook.
    ASSERT_EQ(gCursors.size(), 1u);
    EXPECT_EQ(gCursors[0], CURSOR_WAIT);
    // The test returns those of the asked bits that are set, not a plain 1, so it can be compared
    // with the mask.
    EXPECT_EQ(afTestBlock(BLOCK_LOCAL | BLOCK_REQUEST), BLOCK_LOCAL);
    afClearBlock(BLOCK_LOCAL);
    EXPECT_EQ(afGetBlock(), 0u);
    ASSERT_EQ(gCursors.size(), 2u);
    EXPECT_EQ(gCursors[1], CURSOR_ARROW);
}

// Dialogs are counted, since two can be open at once. With a plain flag the first close would
// clear the bit under the second dialog.
TEST_F(Block, DialogBitHeldUntilTheLastDialogCloses) {
    blockDialogOpened(); // About box
    blockDialogOpened(); // idle warning
    blockDialogClosed();
    EXPECT_EQ(afTestBlock(BLOCK_DIALOG), BLOCK_DIALOG);
    blockDialogClosed();
    EXPECT_EQ(afTestBlock(BLOCK_DIALOG), 0u);
    blockDialogClosed(); // an extra close does not go below zero
    blockDialogOpened();
    // Had the extra close left the count at -1, this open would only bring it back to 0 and the
    // bit could stay clear.
    EXPECT_EQ(afTestBlock(BLOCK_DIALOG), BLOCK_DIALOG);
}

TEST_F(Block, SendWaitingQueuesLocallyAndSetsTheBit) {
    // The queues must exist before anything is sent, because afSendWaiting puts the message into
    // msgLocal.
    msgClientQueuesInit();
    Message *m = msgNew(4);
    ASSERT_NE(m, nullptr);
    afSendWaiting(m);
    EXPECT_EQ(afTestBlock(BLOCK_LOCAL), BLOCK_LOCAL);
    EXPECT_EQ(msgLocal->count, 1u);
    msgQueuesFree();
}

// ---------------------------------------------------------------------------
// Preferences and settings text

class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        // Test cases run side by side as processes of their own: each takes
        // a directory of its own.
        dir_ =
            std::filesystem::temp_directory_path() / ("tess_prefs_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        osSetProfileDir(dir_.string().c_str());
        osWriteProfileString("User Preferences", nullptr, nullptr, TESS_INI);
        osWriteProfileString("Browser", nullptr, nullptr, TESS_INI);
    }
    void TearDown() override {
        // The profile directory is unset before it is deleted, so later profile calls do not point
        // at a removed path. The error_code overload keeps a failed removal from throwing out of
        // the teardown.
        osSetProfileDir(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

// Only a missing value or "X" gives the caller's default. Other text is read as a number from its
// leading digits: "42x" gives 42, and "abc" or an empty value gives 0, not 7.
TEST_F(Prefs, XOrMissingGivesTheDefault) {
    struct {
        const char *stored;
        int32_t expect;
    } cases[] = {{nullptr, 7}, {"X", 7}, {"0", 0}, {"abc", 0}, {"", 0}, {"-12", -12}, {"42x", 42}};
    for (auto &c : cases) {
        osWriteProfileString("User Preferences", "Probe", c.stored, TESS_INI);
        EXPECT_EQ(afReadPreference("Probe", 7), c.expect) << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(Prefs, WrittenValuesReadBack) {
    EXPECT_EQ(afWritePreference("SoundEnabled", 1), 1);
    // The default of 5 differs from the value written, so a read that fell back to it would fail
    // here.
    EXPECT_EQ(afReadPreference("SoundEnabled", 5), 1);
    EXPECT_EQ(afWritePreference("LengthIdleTimeout", -3), 1);
    EXPECT_EQ(afReadPreference("LengthIdleTimeout", 5), -3);
}

// A value out of range becomes 12, not the nearest limit: 65535 is kept, but 65536 gives 12. Text
// without digits reads as 0 and ends at 12 too.
TEST_F(Prefs, IdleMinutesAreClamped) {
    struct {
        const char *stored;
        uint32_t minutes;
    } cases[] = {{"5", 5},         {"0", 12},     {"-1", 12},   {"abc", 12},
                 {"65535", 65535}, {"65536", 12}, {nullptr, 12}};
    for (auto &c : cases) {
        osWriteProfileString("User Preferences", "LengthIdleTimeout", c.stored, TESS_INI);
        afApplyIdlePreferences();
        EXPECT_EQ(gIdleWatch.minutes, c.minutes) << (c.stored ? c.stored : "(missing)");
        // The largest case, 65535 * 60 = 3932100, still fits the signed countdown.
        EXPECT_EQ(gIdleWatch.countdown, (int32_t)(c.minutes * 60));
    }
}

TEST_F(Prefs, WorldTextCannotPlantSectionsOrKeys) {
    const char *planted = "x\r\n[Browser]\r\nProgram=evil.exe";
    // The line breaks are what would start a new section and key in the file. Without them the
    // text stays one value on the StartupURL line.
    EXPECT_EQ(afWriteBrowserSetting("StartupURL", planted), 1);
    char out[128];
    osGetProfileString("Browser", "Program", "none", out, sizeof out, TESS_INI);
    EXPECT_STREQ(out, "none");
    osGetProfileString("Browser", "StartupURL", "", out, sizeof out, TESS_INI);
    EXPECT_STREQ(out, "x[Browser]Program=evil.exe");
    struct {
        const char *in, *out;
    } cases[] = {{"[sec]", "sec]"}, {"a\tb\x7f", "ab"}, {"정보", "정보"}, {"ab\xB0", "ab"}, {"", ""}};
    // A bracket is dropped only at the start, so "[sec]" becomes "sec]" while "x[Browser]" keeps
    // its own. Control characters go, whole double-byte characters stay, and a lead byte with no
    // trail byte at the end is cut off.
    for (auto &c : cases) {
        char clean[32];
        iniCleanText(clean, sizeof clean, c.in);
        EXPECT_STREQ(clean, c.out) << c.in;
    }
}

TEST_F(Prefs, StartupUrlHasTheServiceDefault) {
    // No StartupURL is stored in the new directory, so the default comes back. It is a heap copy
    // that the caller frees.
    char *url = afReadStartupURL();
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, kServiceStartPage);
    std::free(url);
}

// ---------------------------------------------------------------------------
// Object-menu labels

TEST(MenuLabel, EmoticonsAndDoubleByteCharacters) {
    // A code is a backquote and two digits. Codes up to 13 are replaced, while 14, 20 and a single
    // digit are left as typed, backquote included.
    struct {
        const char *in, *out;
    } cases[] = {
        {"`10 go", "← go"},
        {"`03", "(^o^)"},
        {"`00`13", "(。_°)↓"},
        {"`14 stays", "`14 stays"},
        {"`20", "`20"},
        {"`1", "`1"},
        {"말`05", "말(。_°)/\""},
        // A trail byte that looks like a backquote is part of its character.
        {"\xB0`01", "\xB0`01"},
        {"end\xB0", "end\xB0"},
    };
    for (auto &c : cases) {
        char *text = objMenuExpandLabel(c.in);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.out) << c.in;
        std::free(text);
    }
}

// ---------------------------------------------------------------------------
// Function keys

TEST(FunctionKeys, SlotsTakeKeysTwoToTwenty) {
    // Key k goes to slot k - 2, so keys 2 to 20 fill slots 0 to 18, and these three have no slot.
    for (int key : {1, 21, -3}) afSetFunctionKey(key, msgNew(2)); // freed, no slot changes
    for (int s = 0; s < FUNKEY_SLOTS; s++) EXPECT_EQ(afFunctionKeyMessage(s), nullptr);
    Message *m = msgNew(2);
    afSetFunctionKey(2, m);
    // The slot holds the very pointer passed in and owns it from then on. After the replacement
    // below, m must not be used again.
    EXPECT_EQ(afFunctionKeyMessage(0), m);
    Message *n = msgNew(2);
    afSetFunctionKey(2, n); // replaces and frees the first
    EXPECT_EQ(afFunctionKeyMessage(0), n);
    afSetFunctionKey(20, msgNew(2));
    EXPECT_NE(afFunctionKeyMessage(18), nullptr);
    afFreeFunctionKeys();
    EXPECT_EQ(afFunctionKeyMessage(0), nullptr);
}

// "@obj ..." answers with the class number the test sets.
const char *gClassNumber = "0";
int fakeObjCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    // TCL_STATIC makes Tcl keep the pointer instead of copying the text, so gClassNumber may only
    // point at strings that last, such as literals.
    Tcl_SetResult(interp, gClassNumber, TCL_STATIC);
    return TCL_OK;
}

TEST(FunctionKeys, QueuedCopyTakesThePlayerAndHonoursTheSpecialContainer) {
    Tcl_CreateCommand(scriptCreateInterp(), "@obj", fakeObjCmd, nullptr, nullptr);
    msgClientQueuesInit();
    blockReset();
    PlayerActor = 33;
    // 0xFFFF differs from PlayerActor's 33, so the checks below can tell the queued copy from the
    // slot's message.
    Message *m = msgNew(2);
    msgSetNoid(m, 0xFFFF);
    afSetFunctionKey(2, m);
    // Key 7 fills slot 5, the one tried first with class 53 and again with class 12.
    afSetFunctionKey(7, msgNew(2));
    gClassNumber = "53";
    EXPECT_EQ(afInSpecialContainer(), 1);
    afDoFunctionKey(5); // a gesture slot in the special container: nothing
    EXPECT_EQ(msgLocal->count, 0u);
    afDoFunctionKey(0); // a mood slot still goes
    // This must hold before the next line looks at the head of the queue, hence ASSERT.
    ASSERT_EQ(msgLocal->count, 1u);
    EXPECT_EQ(msgGetNoid(msgQueuePeek(msgLocal)), 33);
    EXPECT_EQ(msgGetNoid(afFunctionKeyMessage(0)), 0xFFFF); // the slot keeps its own
    EXPECT_EQ(afTestBlock(BLOCK_LOCAL), BLOCK_LOCAL);
    gClassNumber = "12";
    // The same slot is sent now that the class is not 53. The BLOCK_LOCAL bit left by the first
    // send does not hold it back.
    afDoFunctionKey(5);
    EXPECT_EQ(msgLocal->count, 2u);
    afDoFunctionKey(3); // empty slot: nothing
    EXPECT_EQ(msgLocal->count, 2u);
    // The slots and the queue own separate messages, so both are freed. The block state and
    // PlayerActor are globals and are put back for later tests.
    afFreeFunctionKeys();
    msgQueuesFree();
    blockReset();
    PlayerActor = 0;
}

} // namespace
