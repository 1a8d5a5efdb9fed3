// The chat's Win32 side in real windows: the recipient box and chat input
// with Korean text, the clock's menu item, the broadcast menu, the status
// bar, and the chat pane's painting and scroll bar.
#include "commands/commands.h"
#include "ui/bridge.h"
#include "ui/chat.h"
#include "ui/chat_win.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/requests.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/structcodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The bridge entries of the shell that the linked parts reach; none is used.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(200, 0, 0), kGround = RGB(64, 64, 64);

// Tells palette indexes apart by colour: add() passes 1 and 2, so white and red pixels come from
// an entry's own colours, while another index shows up only as a shade of blue.
COLORREF paletteColor(uint8_t index) { return index == 1 ? kWhite : index == 2 ? kRed : RGB(0, 0, index); }
// Maps each index to itself. It writes no more than max entries but returns 3 even when max is
// smaller.
int colorMap(uint8_t *indexes, int max) {
    for (int i = 0; i < max && i < 3; i++) indexes[i] = (uint8_t)i;
    return 3;
}

// The buffer starts empty, so an id the menu lacks gives an empty string instead of stale text.
// Text past 63 characters is cut.
std::wstring menuText(HMENU menu, UINT id) {
    wchar_t text[64] = L"";
    GetMenuStringW(menu, id, text, 64, MF_BYCOMMAND);
    return text;
}

// Gives each test a fresh main window with a menu bar, pane, scroll bar, edit and combo box, and
// connects the chat to them. The chat's state is global, so SetUp resets it before use and
// TearDown resets it again for the next test.
class ChatWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = L"ChatTestMain";
        // The class outlives the window, so from the second test on this call fails because the
        // name is taken. The result is ignored for that reason.
        RegisterClassW(&wc);
        afChatRegisterClass(instance);
        HMENU bar = CreateMenu();
        for (int i = 0; i < 4; i++) AppendMenuW(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), L"menu");
        // The fixed part of the help menu is five items, separators included. The broadcast test
        // counts from this number.
        help = CreatePopupMenu();
        AppendMenuW(help, MF_STRING, 5378, L"help");
        AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(help, MF_STRING, 5380, L"about");
        AppendMenuW(help, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(help, MF_STRING, 5381, L"page");
        AppendMenuW(bar, MF_POPUP, (UINT_PTR)help, L"help");
        AppendMenuW(bar, MF_STRING | MF_DISABLED | MF_RIGHTJUSTIFY, CHAT_CLOCK_ITEM, L"");
        // The window takes over the menu bar, so destroying the window also destroys the bar and
        // its popups, help among them.
        main = CreateWindowExW(0, L"ChatTestMain", L"chat", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, bar,
                               instance, nullptr);
        pane = CreateWindowExW(0, CHAT_PANE_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, main, (HMENU)1,
                               instance, nullptr);
        scroll = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | SBS_VERT, 300, 0, 16, 200,
                                 main, (HMENU)2, instance, nullptr);
        input = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 210, 200, 20, main, (HMENU)3,
                                instance, nullptr);
        // For a drop-down combo the height of 200 includes the opened list, not just the box.
        combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 210, 210, 150, 200,
                                main, (HMENU)5, instance, nullptr);
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(main && pane && scroll && input && combo);
        ShowWindow(main, SW_SHOW);
        ChatWindows w = {};
        w.main = main;
        w.input = input;
        w.recipient = combo;
        w.pane = pane;
        w.view = pane;
        w.scrollBar = scroll;
        w.paletteColor = paletteColor;
        // Both resets come before the windows are installed and the colour map is set, so they
        // can't undo either. A test that replaces another proc has to do so after SetUp.
        chatResetShellProcs();
        chatLogResetProcs();
        afChatInstallWindows(&w);
        chatShellProcs()->colorMap = colorMap;
        afConnectTimeReset();
    }
    void TearDown() override {
        // Takes the child windows, the menu and any status bar or other child a test added with
        // it, so tests don't destroy those themselves. The chat is then given null so that it
        // keeps no dead handles.
        DestroyWindow(main);
        afChatInstallWindows(nullptr);
        chatResetShellProcs();
        chatLogResetProcs();
    }
    // Handles what is waiting and returns without blocking. Key messages are not translated, so
    // tests put text in with edit messages instead.
    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    HWND main = nullptr, pane = nullptr, scroll = nullptr, input = nullptr, combo = nullptr;
    HMENU help = nullptr;
};

// Lengths are counted in bytes, so a Hangul syllable counts as two. A negative x wraps in the
// cast: -1 is passed on as 65535.
void add(const char *name, const char *text, uint16_t type, int16_t x) {
    afAddChatEntry(0, name, (uint16_t)strlen(name), text, (uint16_t)strlen(text), 1, 2, (uint16_t)x, type);
}

} // namespace

TEST_F(ChatWinTest, InputAndRecipientBoxCarryKoreanText) {
    ChatShellProcs *p = chatShellProcs();
    p->setInput("안녕하세요 (^o^)");
    char buf[64];
    p->getInput(buf, sizeof buf);
    EXPECT_STREQ(buf, "안녕하세요 (^o^)");
    // Size 6 leaves five bytes for text. Two syllables take four, and the fifth could hold only
    // half of the next, so it stays unused.
    p->getInput(buf, 6); // cut on a character: "안녕" and no half of "하"
    EXPECT_STREQ(buf, "안녕");

    // "Ki" is the beginning of the item "Kim", so a list fill that selected or completed a
    // matching item would show up below.
    SetWindowTextW(combo, L"Ki");
    const char *names[] = {"Kim", "<<주소록>>", "박지성"};
    // One value per name. findRecipientItem returns this value and not the position: the third
    // name is at position 2 but gives 0. A name that isn't in the list gives -1.
    const int data[] = {0, 2, 0};
    p->fillToCombo(3, names, data);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    p->getRecipient(buf, sizeof buf);
    EXPECT_STREQ(buf, "Ki"); // what the user typed stays
    // The match ignores case: "KIM" finds "Kim".
    EXPECT_EQ(p->findRecipientItem("KIM"), 0);
    EXPECT_EQ(p->findRecipientItem("<<주소록>>"), 2);
    EXPECT_EQ(p->findRecipientItem("박지성"), 0);
    EXPECT_EQ(p->findRecipientItem("Lee"), -1);
    p->setRecipient("박지성");
    p->getRecipient(buf, sizeof buf);
    EXPECT_STREQ(buf, "박지성");
}

TEST_F(ChatWinTest, ClockItemAndBroadcastMenu) {
    // 3660 seconds are one hour and one minute, shown as 01:01. The same tick passes the full
    // hour, which also puts a notice in the chat.
    afConnectTimeTick(3660);
    HMENU bar = GetMenu(main);
    EXPECT_EQ(menuText(bar, CHAT_CLOCK_ITEM), L"약 01:01");
    // Changing the text must leave the item disabled, or the clock could be chosen like a command.
    EXPECT_TRUE(GetMenuState(bar, CHAT_CLOCK_ITEM, MF_BYCOMMAND) & MF_DISABLED);
    ASSERT_EQ(afChatEntryCount(), 1); // the hourly notice

    afBuildBroadcastMenu(999);
    // Level 999 adds nothing, and 1000 below is enough for part of the menu.
    EXPECT_EQ(GetMenuItemCount(help), 5);
    // Built again and again (each region sets the helpers), the items stand
    // once each behind the fixed ones.
    for (int i = 0; i < 3; i++) afBuildBroadcastMenu(2000);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(help); i++) ids.push_back(GetMenuItemID(help, i));
    // GetMenuItemID gives 0 for a separator. The five fixed items are followed by 5383, a
    // separator and three more, ten in all however often the menu is built.
    EXPECT_EQ(ids, (std::vector<UINT>{5378, 0, 5380, 0, 5381, 5383, 0, 5384, 5385, 5386}));
    EXPECT_EQ(menuText(help, 5383), L"Dog에게 동보");
    EXPECT_EQ(menuText(help, 5386), L"모두에게 동보");
    afBuildBroadcastMenu(1000);
    // Going down from 2000 must take away what the higher level added: only 5383 goes, so ten
    // items become nine.
    EXPECT_EQ(GetMenuItemCount(help), 9);
    // GetMenuState returns -1 for an id that the menu doesn't hold.
    EXPECT_EQ(GetMenuState(help, 5383, MF_BYCOMMAND), (UINT)-1);
    afBuildBroadcastMenu(0);
    EXPECT_EQ(GetMenuItemCount(help), 5);
}

TEST_F(ChatWinTest, StatusBarStates) {
    HWND status = statusBarCreate(main, STATUS_BAR_ID, "Lumora99 L12B");
    ASSERT_NE(status, nullptr);
    // The state is 1 while shown and 2 while hidden. Both are nonzero, so a caller has to compare
    // the number and not test it as a boolean.
    EXPECT_EQ(statusBarIsShown(), 1);
    wchar_t text[32];
    SendMessageW(status, WM_GETTEXT, 32, (LPARAM)text);
    EXPECT_STREQ(text, L"Lumora99 L12B");
    statusBarShow(SW_HIDE);
    EXPECT_EQ(statusBarIsShown(), 2);
    // Text set while the bar is hidden is dropped: the window still holds the old text afterwards.
    statusBarSetText("ignored while hidden");
    SendMessageW(status, WM_GETTEXT, 32, (LPARAM)text);
    EXPECT_STREQ(text, L"Lumora99 L12B");
    statusBarShow(SW_SHOWNORMAL);
    EXPECT_EQ(statusBarIsShown(), 1);
    statusBarSetText("상태");
    SendMessageW(status, WM_GETTEXT, 32, (LPARAM)text);
    EXPECT_STREQ(text, L"상태");
}

TEST_F(ChatWinTest, PaneDrawsBalloonsFromTheBottomAndFollowsTheScrollBar) {
    add("Lee", "psst", CHAT_TYPE_WHISPER, 100);      // at the left edge
    // A balloon starting at 290 would run past the pane's width of 300, so it has to move left
    // until it ends at the edge.
    add("Kim", "right edge", CHAT_TYPE_SPEECH, 290); // pushed left
    HDC screen = GetDC(pane);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context because a new memory context holds a one-pixel monochrome
    // bitmap, and a bitmap compatible with that would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 200);
    ReleaseDC(pane, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    afChatPaint(pane, dc, 0);
    SIZE x;
    // The row height depends on the font, so it is measured in the context that was painted
    // instead of being written as a number.
    GetTextExtentPoint32W(dc, L"X", 1, &x);
    int h = x.cy;
    // The newest (Kim) is at the bottom, ending at the pane's right edge;
    // the whisper above it starts at the left edge.
    EXPECT_EQ(GetPixel(dc, 297, 200 - 2), kRed);
    EXPECT_EQ(GetPixel(dc, 1, 200 - 2), kGround);
    // Goes up from row 198 by one balloon of h + 4 and a gap of 2. With h = 16 that is 200 - 20 -
    // 2 - 2 = 176, two pixels above the whisper's lower edge.
    int whisperRow = 200 - (h + 4) - 2 - 2;
    EXPECT_EQ(GetPixel(dc, 2, whisperRow), kRed);
    EXPECT_EQ(GetPixel(dc, 297, whisperRow), kGround);
    EXPECT_EQ(GetPixel(dc, 150, 5), kGround); // the rest is ground
    EXPECT_EQ(afChatVisibleCount(), 2);
    // The old bitmap goes back first, since a bitmap can't be deleted while it is selected into a
    // context.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // When every entry fits the bar is off; more than fit turn it on with
    // the newest at the bottom.
    InvalidateRect(pane, nullptr, FALSE);
    // Sends the paint message at once. The scroll bar is checked only after the pane has painted,
    // when the number of entries that fit is known.
    UpdateWindow(pane);
    EXPECT_FALSE(IsWindowEnabled(scroll));
    // With the two entries above this makes 42, far more than 200 pixels can hold.
    for (int i = 0; i < 40; i++) add("n", "line", CHAT_TYPE_SPEECH, 100);
    pump();
    UpdateWindow(pane);
    int shown = afChatVisibleCount();
    EXPECT_LT(shown, 42);
    EXPECT_TRUE(IsWindowEnabled(scroll));
    int minimum = 0, maximum = 0;
    GetScrollRange(scroll, SB_CTL, &minimum, &maximum);
    // The range counts the entries that don't fit: if nine are shown, the maximum is 42 - 9 = 33.
    EXPECT_EQ(maximum, 42 - shown);
    EXPECT_EQ(GetScrollPos(scroll, SB_CTL), maximum);
    // The bar counts from the oldest entry and afChatScroll from the newest, so three steps above
    // the maximum is a scroll of 3.
    afChatScrollBarMoved(maximum - 3);
    EXPECT_EQ(afChatScroll(), 3);
}

// The target and the text of a page on the send queue (taken off it), or
// "none".
std::string nextPage() {
    Message *page = msgQueuePop(msgOutgoing);
    if (!page) return "none";
    // Stays "?" when the message is not a page or is too short, which tells that case from an
    // empty queue.
    std::string seen = "?";
    // Ten bytes are two leading ones and two four-byte slots, the target at 2 and the text at 6.
    // The length is checked before either slot is read.
    if (msgGetNumber(page) == MSG_PAGE && msgGetLength(page) >= 10) {
        const uint8_t *data = msgGetData(page);
        const char *target = structStringText(structLoadSlot(data + 2));
        const char *text = structStringText(structLoadSlot(data + 6));
        seen = std::string(target ? target : "") + ": " + (text ? text : "");
    }
    // Disposed only after both texts were copied into seen, because they were reached through the
    // message's data.
    msgDispose(page);
    return seen;
}

TEST_F(ChatWinTest, PageDialogSendsItsTextOrCancelsThroughTheDialogCommands) {
    // The queues must exist before a dialog sends its page, and nextPage reads from them.
    msgQueuesInit();
    afSetHelperNames("Ora", "Aco", "Helpy");
    PlayerPermLevel = 2000;
    afPageAllUsers();
    HWND dialog = afPageDialog();
    ASSERT_NE(dialog, nullptr);
    wchar_t text[64] = L"";
    GetWindowTextW(dialog, text, 64);
    // The title is "Page " followed by the target, and this target is itself called "Page All
    // User".
    EXPECT_STREQ(text, L"Page Page All User");
    GetDlgItemTextW(dialog, 102, text, 64);
    EXPECT_STREQ(text, L"Page All User paged from the Help menu.");
    // A second request while a dialog is open leaves the first one standing and makes no new one.
    afPageAcolyte(); // one at a time
    EXPECT_EQ(afPageDialog(), dialog);
    // Cancel: command 13 as a dialog command message.
    msgDispatch(afMakeLocalCommand(11, 0xF002, 13));
    EXPECT_EQ(afPageDialog(), nullptr);
    // The window itself must be gone, not just forgotten by afPageDialog.
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(nextPage(), "none");

    // Each send command pages its own target with the edit's text, then
    // closes the dialog; a message works as well as the button.
    const struct {
        void (*open)(void);
        uint16_t command;
        // True sends IDOK, which names no target: the open dialog must know its own command. The
        // command number then serves only to label a failure.
        bool button;
        const char *page;
    } cases[] = {
        {afPageAcolyte, 11, true, "Aco: 도와주세요"},
        {afPageOracle, 12, false, "Ora: 도와주세요"},
        {afPageAllAcolytes, 18, false, "Page All Acolyte: 도와주세요"},
        {afPageAllOracles, 19, true, "Page All Oracle: 도와주세요"},
        {afPageAllUsers, 20, false, "Page All User: 도와주세요"},
    };
    for (const auto &c : cases) {
        c.open();
        dialog = afPageDialog();
        ASSERT_NE(dialog, nullptr) << c.command;
        // Replaces the text the dialog starts with, so the page must carry what the edit holds at
        // the time of sending.
        SetDlgItemTextW(dialog, 102, L"도와주세요");
        if (c.button)
            SendMessageW(dialog, WM_COMMAND, IDOK, 0); // Enter: the send button
        else
            msgDispatch(afMakeLocalCommand(11, 0xF002, c.command));
        EXPECT_EQ(afPageDialog(), nullptr) << c.command;
        EXPECT_EQ(nextPage(), c.page) << c.command;
        // A second pop finds nothing, so each command sent exactly one page.
        EXPECT_EQ(nextPage(), "none") << c.command;
    }

    // The edit takes 255 characters, 510 bytes of Hangul, and they go out
    // whole.
    afPageAllUsers();
    dialog = afPageDialog();
    ASSERT_NE(dialog, nullptr);
    // Emptied first, because the starting text would use up part of the 255 characters.
    SetDlgItemTextW(dialog, 102, L"");
    std::wstring typed(300, L'한');
    SendDlgItemMessageW(dialog, 102, EM_REPLACESEL, FALSE, (LPARAM)typed.c_str()); // typed: the limit holds
    msgDispatch(afMakeLocalCommand(11, 0xF002, 20));
    std::string hangul;
    // The limit counts characters: 255 syllables make 510 bytes here, so a buffer sized for 255
    // bytes would lose half of them.
    for (int i = 0; i < CHAT_INPUT_MAX; i++) hangul += "한";
    EXPECT_EQ(nextPage(), "Page All User: " + hangul);
    // The queues, the level and the helper names are global and the fixture doesn't reset them, so
    // the test clears them itself.
    msgQueuesFree();
    PlayerPermLevel = 0;
    afFreeNameLists();
}

TEST_F(ChatWinTest, ChatInputReadsAFullLineOfHangulWhole) {
    // The input (as the main window makes it) holds 255 characters, here
    // 510 bytes of cp949.
    HWND wide = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 240, 200, 20,
                                main, (HMENU)7, GetModuleHandleW(nullptr), nullptr);
    // The limit is in characters, not bytes, so the 300 syllables put in below are cut to 255.
    SendMessageW(wide, EM_LIMITTEXT, CHAT_INPUT_MAX, 0);
    std::wstring line(300, L'글');
    SendMessageW(wide, EM_REPLACESEL, FALSE, (LPARAM)line.c_str()); // typed: the limit holds
    Message *sent = nullptr;
    // The proc is a plain function pointer, so its lambda can't capture. It reaches the local
    // variable through this static, which is set again on each run.
    static Message **slot;
    slot = &sent;
    // Keeps the message instead of sending it on, so the test owns it and frees it below.
    chatShellProcs()->sendWaiting = [](Message *m) { *slot = m; };
    afSubmitChatInput(wide, combo);
    ASSERT_NE(sent, nullptr);
    std::string hangul;
    for (int i = 0; i < CHAT_INPUT_MAX; i++) hangul += "글";
    const char *text = structStringText(structLoadSlot(msgGetData(sent) + 8));
    EXPECT_EQ(std::string(text ? text : ""), hangul);
    msgFree(sent);
    // A submitted line is removed from the edit.
    EXPECT_EQ(GetWindowTextLengthW(wide), 0);
}

namespace {

// Writes a 24-bit bitmap file of the memory context's bitmap.
void saveBitmap(HDC dc, HBITMAP bitmap, int width, int height, const std::string &path) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height asks for the rows from the bottom up, the order the file needs.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Each row is padded to a multiple of four bytes: 300 pixels take 900 as they are, 301 would
    // take 903 and be padded to 904.
    int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels((size_t)stride * height);
    GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    // Pixels with 24 bits need no colour table, so they follow directly after the two headers.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + (DWORD)pixels.size();
    FILE *out = std::fopen(path.c_str(), "wb");
    // The picture is only for looking at, so a file that can't be opened is skipped without
    // failing the test.
    if (!out) return;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
}

} // namespace

TEST_F(ChatWinTest, HangulBalloonsWrapWithTheChatFont) {
    // A negative height sets the size of the characters themselves, without the font's extra
    // leading.
    HFONT font =
        CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, HANGEUL_CHARSET, 0, 0, 0, FIXED_PITCH, L"GulimChe");
    add("친구", "안녕하세요! 데모 광장에 오신 것을 환영합니다.", CHAT_TYPE_SPEECH, 240);
    add("", "약 1 시간 경과했습니다.", 3, -1);
    // 28 syllables at about 14 pixels each come to some 392, more than the pane's 300, so this
    // entry has to wrap.
    add("tester", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하", CHAT_TYPE_THOUGHT, 60);
    HDC screen = GetDC(pane);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 200);
    ReleaseDC(pane, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Selected before painting because the lines are broken by the widths measured in this
    // context.
    HGDIOBJ oldFont = SelectObject(dc, font);
    afChatPaint(pane, dc, 0);
    // The newest entry is the head of the history, so this is the thought added last.
    const ChatEntry *thought = reinterpret_cast<const ChatEntry *>(afChatHistory()->head);
    EXPECT_GT(thought->lineCount, 1);
    for (int i = 0; i < thought->lineCount; i++) {
        // The 6 is room that the balloon needs beside the text.
        EXPECT_LE(thought->lines[i].width + 6, 300) << i;                 // each line fits the pane
        // The "(" is one byte and each syllable two, so a line may start only at an odd offset: 41
        // is after 20 syllables, 42 would split one.
        if (i > 0) EXPECT_EQ((thought->lines[i].offset - 1) % 2, 0) << i; // after "(" on a character
    }
    EXPECT_EQ(afChatVisibleCount(), 3);
    // The picture is written only when the variable is set.
    const char *binary = std::getenv("TESS_BINARY_DIR");
    if (binary) saveBitmap(dc, bitmap, 300, 200, std::string(binary) + "/chat_pane.bmp");
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteObject(font);
}
