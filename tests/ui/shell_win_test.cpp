// The main window's own logic under wine, in process: the menu states over
// the program's own menu (read from TESS32.EXE) in and out of the world,
// the key pre-translation's rule that only the main window's own controls
// count, and the main loop's wait on the world socket's event.
#include "commands/commands.h"
#include "net/netwin.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "script/host.h"
#include "tcl/tcl.h"
#include "ui/block.h"
#include "ui/dyndlg.h"
#include "ui/shell.h"
#include "ui/uistate.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string programDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

void drainMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// What the stand-in main window received through SendMessage.
int gVScrolls = 0;

LRESULT CALLBACK standInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL) gVScrolls++;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A stand-in main window with the chat input (3) and the recipient box (5)
// as its children, and a popup owned by it, as a dialog is, with controls
// of the same ids.
struct Windows {
    HWND main = nullptr;
    HWND input = nullptr, recipients = nullptr, recipientEdit = nullptr, speak = nullptr;
    HWND dialog = nullptr;
    HWND dialogInput = nullptr, dialogRecipients = nullptr, dialogRecipientEdit = nullptr,
         dialogButton = nullptr;
};

HWND child(HWND parent, const wchar_t *cls, DWORD style, int id) {
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 24, parent,
                           (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
}

HWND comboEdit(HWND combo) { return FindWindowExW(combo, nullptr, L"Edit", nullptr); }

Windows &windows() {
    static Windows w;
    if (w.main) return w;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = standInProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ShellWinTestMain";
    RegisterClassW(&wc);
    w.main = CreateWindowExW(0, wc.lpszClassName, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                             nullptr, nullptr, wc.hInstance, nullptr);
    w.input = child(w.main, L"edit", ES_AUTOHSCROLL, ID_CHATINPUT);
    w.recipients = child(w.main, L"combobox", CBS_DROPDOWN | CBS_AUTOHSCROLL, ID_RECIPIENTS);
    w.recipientEdit = comboEdit(w.recipients);
    w.speak = child(w.main, L"button", BS_PUSHBUTTON, CMD_SPEAK);
    w.dialog = CreateWindowExW(0, wc.lpszClassName, L"dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50,
                               300, 200, w.main, nullptr, wc.hInstance, nullptr);
    w.dialogInput = child(w.dialog, L"edit", ES_AUTOHSCROLL, ID_CHATINPUT);
    w.dialogRecipients = child(w.dialog, L"combobox", CBS_DROPDOWN | CBS_AUTOHSCROLL, ID_RECIPIENTS);
    w.dialogRecipientEdit = comboEdit(w.dialogRecipients);
    w.dialogButton = child(w.dialog, L"button", BS_PUSHBUTTON, CMD_SPEAK);
    gMain.child[ID_CHATINPUT] = w.input;
    gMain.child[ID_RECIPIENTS] = w.recipients;
    drainMessages();
    return w;
}

// ---------------------------------------------------------------------------
// Menu states

// The program's own menu, loaded anew from TESS32.EXE.
HMENU programMenu() {
    static HMODULE program = nullptr;
    if (!program) {
        std::string path = programDir() + "\\" + TESS32_FROM_TEST;
        program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    return program ? LoadMenuW(program, MAKEINTRESOURCEW(IDM_MAINMENU)) : nullptr;
}

// "@obj ..." answers with the class number of the avatar's container.
const char *gContainerClass = "12";
int fakeObjCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    Tcl_SetResult(interp, gContainerClass, TCL_STATIC);
    return TCL_OK;
}

// What RefreshMenuStates reads.
struct World {
    int inWorld = 1;
    int dialogOpen = 0;
    int ghost = 0;
    int blocked = 0;
    int chatMode = 0;
    int ignoreScope = 1;
    int squelched = 0;
    int special = 0;
};

void enter(const World &w) {
    static bool fake = false;
    if (!fake) {
        Tcl_CreateCommand(scriptCreateInterp(), "@obj", fakeObjCmd, nullptr, nullptr);
        fake = true;
    }
    Tcl_Interp *interp = scriptCreateInterp();
    Tcl_UnsetVar(interp, "Ignored", TCL_GLOBAL_ONLY);
    for (int i = 0; i < w.squelched; i++) {
        std::string name = "avatar" + std::to_string(i);
        Tcl_SetVar2(interp, "Ignored", name.c_str(), "1", TCL_GLOBAL_ONLY);
    }
    gContainerClass = w.special ? "53" : "12";
    IgnoreScope = w.ignoreScope;
    gMain.ghost = w.ghost;
    gMain.chatMode = w.chatMode;
    blockReset();
    if (w.blocked) afSetBlock(BLOCK_SCRIPT);
    if (afDialogOpen()) afKillDialog(1);
    if (w.dialogOpen) {
        uintptr_t dialog = 0;
        ASSERT_EQ(DD_OK, afCreateDialog(100, 60, "dialog", &dialog, 0));
    }
    afSetSessionState(w.inWorld);
}

void leave() {
    if (afDialogOpen()) afKillDialog(1);
    blockReset();
    afSetSessionState(0);
    IgnoreScope = 0;
    gMain.ghost = -1;
    gMain.chatMode = -1;
}

// The state of an item as the table gives it: '-' absent, 'g' greyed, 'c'
// checked, 'e' enabled and not checked.
char itemState(HMENU menu, UINT item, UINT by) {
    UINT s = GetMenuState(menu, item, by);
    if (s == (UINT)-1) return '-';
    if (s & (MF_GRAYED | MF_DISABLED)) return 'g';
    if (s & MF_CHECKED) return 'c';
    return 'e';
}

// The items the rules touch, in a fixed order: 4354 4358, the menus at
// positions 1 2 3, 5381, 4865 4866 4867, 4869 4870, 4884 4885 4889, and the
// chat menu's submenus at positions 3 and 4.
std::string menuStates(HMENU m) {
    std::string s;
    auto add = [&](HMENU menu, UINT item, UINT by) { s += itemState(menu, item, by); };
    add(m, CMD_SYSTEMSETTINGS, MF_BYCOMMAND);
    add(m, CMD_WHISPERSETTINGS, MF_BYCOMMAND);
    s += ' ';
    for (int pos = 1; pos <= 3; pos++) add(m, pos, MF_BYPOSITION);
    s += ' ';
    add(m, CMD_PAGEHELPER, MF_BYCOMMAND);
    s += ' ';
    for (int id = CMD_SPEAK; id <= CMD_ESP; id++) add(m, id, MF_BYCOMMAND);
    s += ' ';
    add(m, CMD_SQUELCHADD, MF_BYCOMMAND);
    add(m, CMD_SQUELCHREMOVE, MF_BYCOMMAND);
    s += ' ';
    for (int id : {4884, 4885, 4889}) add(m, id, MF_BYCOMMAND);
    s += ' ';
    HMENU chat = GetSubMenu(m, 2);
    add(chat, 3, MF_BYPOSITION);
    add(chat, 4, MF_BYPOSITION);
    return s;
}

TEST(MenuStates, GreyAndCheckAsTheWorldStateSays) {
    windows();
    SetFocus(windows().main);
    struct Case {
        const char *what;
        World world;
        const char *states;
    };
    // The resource's own states, which the rules start from: everything
    // enabled, nothing checked.
    const char *fresh = "ee eee e eee ee eee ee";
    World out;
    out.inWorld = 0;
    World outBusy = out;
    outBusy.dialogOpen = outBusy.ghost = outBusy.blocked = outBusy.special = 1;
    outBusy.chatMode = 1;
    outBusy.ignoreScope = 0;
    World plain;
    World esp = plain;
    esp.chatMode = 2;
    esp.squelched = 2;
    World dialog = plain;
    dialog.dialogOpen = 1;
    dialog.squelched = 2;
    World noScope = plain;
    noScope.ignoreScope = 0;
    World special = plain;
    special.special = 1;
    World ghost = plain;
    ghost.ghost = 1;
    ghost.chatMode = 2;
    World blocked = plain;
    blocked.blocked = 1;
    World ghostBlocked = ghost;
    ghostBlocked.blocked = 1;
    World noMode = plain;
    noMode.chatMode = -1;
    const Case cases[] = {
        {"out of the world", out, "ee ggg g eee ee eee ee"},
        {"out of the world only the dialog rule joins", outBusy, "gg ggg g eee ee eee ee"},
        {"in the world", plain, "ee eee e cee eg eee ee"},
        {"ESP with squelched avatars", esp, "ee eee e eec ee eee ee"},
        {"a dynamic dialog open", dialog, "gg eee e cee gg eee ee"},
        {"no squelch scope", noScope, "ee eee e cee -- eee ee"},
        {"in the special container", special, "ee eee e cee eg egg ee"},
        {"the ghost", ghost, "ee eee e ggc eg eee gg"},
        {"blocked", blocked, "ee eee g cee eg eee gg"},
        {"the ghost blocked", ghostBlocked, "ee eee g ggc eg eee gg"},
        {"no chat mode yet", noMode, "ee eee e eee eg eee ee"},
    };
    for (const Case &c : cases) {
        HMENU menu = programMenu();
        ASSERT_NE(menu, nullptr) << "TESS32.EXE's menu";
        EXPECT_EQ(menuStates(menu), fresh) << "the resource's states";
        gMain.menu = menu;
        enter(c.world);
        RefreshMenuStates();
        EXPECT_EQ(menuStates(menu), c.states) << c.what;
        gMain.menu = nullptr;
        DestroyMenu(menu);
        leave();
    }
}

TEST(MenuStates, LeavingTheWorldGreysTheMenusAndKeepsTheRest) {
    windows();
    HMENU menu = programMenu();
    ASSERT_NE(menu, nullptr);
    gMain.menu = menu;
    World w;
    w.chatMode = 1;
    w.special = 1;
    enter(w);
    RefreshMenuStates();
    EXPECT_EQ(menuStates(menu), "ee eee e ece eg egg ee");
    w.inWorld = 0;
    w.special = 0;
    w.chatMode = 0;
    enter(w);
    RefreshMenuStates();
    EXPECT_EQ(menuStates(menu), "ee ggg g ece eg egg ee");
    gMain.menu = nullptr;
    DestroyMenu(menu);
    leave();
}

void setClipboardText(const char *text) {
    ASSERT_TRUE(OpenClipboard(windows().main));
    EmptyClipboard();
    if (text) {
        size_t n = std::strlen(text) + 1;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, n);
        std::memcpy(GlobalLock(memory), text, n);
        GlobalUnlock(memory);
        SetClipboardData(CF_TEXT, memory);
    }
    CloseClipboard();
}

// Undo, cut, copy, paste as the table gives them.
std::string editStates(HMENU m) {
    std::string s;
    for (int id = CMD_UNDO; id <= CMD_PASTE; id++) s += itemState(m, id, MF_BYCOMMAND);
    return s;
}

TEST(MenuStates, EditItemsFollowTheFocusedChatControl) {
    Windows &w = windows();
    struct Case {
        const char *what;
        HWND focus;
        const char *text;
        int selFrom, selTo;
        bool undoable;
        const char *clipboard;
        const char *states; // undo, cut, copy, paste
    };
    const Case cases[] = {
        {"the chat input with a selection, text to paste and an undo", w.input, "hello", 0, 3, true, "x",
         "eeee"},
        {"the chat input, empty selection, nothing to paste or undo", w.input, "hello", 2, 2, false, nullptr,
         "gggg"},
        {"the recipient box's edit field", w.recipientEdit, "bob", 0, 3, false, nullptr, "geeg"},
        {"the recipient box's field, text to paste", w.recipientEdit, "bob", 1, 1, false, "x", "ggge"},
        {"a dialog's edit with the chat input's id", w.dialogInput, "hello", 0, 3, true, "x", "gggg"},
        {"another control of the main window", w.speak, "", 0, 0, false, "x", "gggg"},
    };
    for (const Case &c : cases) {
        HWND edit = c.focus == w.speak ? nullptr : c.focus;
        if (edit) {
            SetWindowTextW(edit, L"");
            SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
            std::wstring text(c.text, c.text + std::strlen(c.text));
            SendMessageW(edit, EM_REPLACESEL, c.undoable, (LPARAM)text.c_str());
            if (!c.undoable) SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
            SendMessageW(edit, EM_SETSEL, c.selFrom, c.selTo);
        }
        setClipboardText(c.clipboard);
        SetFocus(c.focus);
        ASSERT_EQ(GetFocus(), c.focus) << c.what;
        HMENU menu = programMenu();
        ASSERT_NE(menu, nullptr);
        gMain.menu = menu;
        World world;
        enter(world);
        RefreshMenuStates();
        EXPECT_EQ(editStates(menu), c.states) << c.what;
        gMain.menu = nullptr;
        DestroyMenu(menu);
        leave();
    }
    setClipboardText(nullptr);
}

// ---------------------------------------------------------------------------
// Key pre-translation

TEST(PreTranslateKey, OnlyTheMainWindowsOwnControlsCount) {
    Windows &w = windows();
    struct Case {
        const char *what;
        HWND focus;
        UINT vk;
        int consumed;
        UINT posted; // the command posted to the main window, or 0
        int scrolls; // WM_VSCROLL sent to the main window
    };
    const Case cases[] = {
        {"Enter in the chat input", w.input, VK_RETURN, 1, CMD_SUBMIT, 0},
        {"Enter in the recipient box", w.recipientEdit, VK_RETURN, 1, CMD_SUBMIT, 0},
        {"Page up in the chat input", w.input, VK_PRIOR, 1, 0, 1},
        {"Space on the Speak button", w.speak, VK_SPACE, 1, CMD_SPEAK, 0},
        {"Enter in a dialog's edit of id 3", w.dialogInput, VK_RETURN, 0, 0, 0},
        {"Enter in a dialog's combo of id 5", w.dialogRecipientEdit, VK_RETURN, 0, 0, 0},
        {"Page up in a dialog's edit of id 3", w.dialogInput, VK_PRIOR, 0, 0, 0},
        {"Space on a dialog's button of id 4865", w.dialogButton, VK_SPACE, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SetFocus(c.focus);
        ASSERT_EQ(GetFocus(), c.focus) << c.what;
        drainMessages();
        gVScrolls = 0;
        MSG msg = {};
        msg.hwnd = c.focus;
        msg.message = WM_KEYDOWN;
        msg.wParam = c.vk;
        msg.lParam = 1;
        EXPECT_EQ(PreTranslateKey(w.main, &msg), c.consumed) << c.what;
        MSG posted;
        UINT command = 0;
        while (PeekMessageW(&posted, w.main, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            command = LOWORD(posted.wParam);
        EXPECT_EQ(command, c.posted) << c.what;
        EXPECT_EQ(gVScrolls, c.scrolls) << c.what;
    }
    SetFocus(w.main);
    drainMessages();
}

// ---------------------------------------------------------------------------
// The main loop's wait on the world socket

void recordFatal(const char *, int disconnect) {
    if (disconnect) tlDisconnect();
}

// The transport connected to a listener of the test's own, which stands
// for the world server and sends frames.
class MainLoopWait : public ::testing::Test {
protected:
    SOCKET listener = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
    HANDLE wake = nullptr;

    void SetUp() override {
        windows();
        osSetFatalExitHook(recordFatal);
        netWin32Install();
        msgClientQueuesInit();
        msgQueuesInit();
        tlInstall();
        ASSERT_EQ(0, osNetStart(nullptr));
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        ASSERT_EQ(0, listen(listener, 1));
        int len = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
        tlSetServer("127.0.0.1", ntohs(sa.sin_port));
        ASSERT_EQ(0, tlInit());
        ASSERT_EQ(0, tlConnect());
        peer = accept(listener, nullptr, nullptr);
        ASSERT_NE(peer, INVALID_SOCKET);
        wake = (HANDLE)osMainLoopEvent();
        ASSERT_NE(wake, nullptr);
        // A frame handed on by a pass: whatever an earlier test left, the
        // loop waits on the event again.
        sendFrame(20, 1);
        waitOnce();
        while (IdlePass()) {}
    }
    void TearDown() override {
        tlDisconnect();
        if (peer != INVALID_SOCKET) closesocket(peer);
        if (listener != INVALID_SOCKET) closesocket(listener);
        tlShutdown();
        tlReset();
        msgQueuesFree();
        msgResetPumpHooks();
        osNetStop();
        osSetFatalExitHook(nullptr);
    }

    // A frame of the world server with no payload.
    void sendFrame(uint16_t noid, uint16_t number) {
        const char header[8] = {(char)(noid >> 8), (char)noid, (char)(number >> 8), (char)number, 0, 0, 0, 0};
        ASSERT_EQ(8, send(peer, header, 8, 0));
        // The frame has reached the client's socket once the event signals.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(wake, 5000));
    }
    bool signalled() { return WaitForSingleObject(wake, 0) == WAIT_OBJECT_0; }
    // One wait of the main loop, with a window timer that ends it when
    // nothing else does.
    void waitOnce() {
        drainMessages();
        UINT_PTR guard = SetTimer(nullptr, 0, 300, nullptr);
        WaitForWork();
        KillTimer(nullptr, guard);
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {}
    }
    // What the main window's 100 ms timer (id 1) runs.
    void timerPass() { MainWndProc(windows().main, WM_TIMER, 1, 0); }
};

TEST_F(MainLoopWait, AWakeBySocketClearsTheEventAndThePassesPollsLeaveItClear) {
    sendFrame(20, 7);
    waitOnce();
    EXPECT_FALSE(signalled()) << "the wake by the event clears it before the pass";
    uint32_t dispatched = msgDispatchCount();
    EXPECT_EQ(1, IdlePass()) << "the pass reads the frame and hands it on";
    EXPECT_EQ(dispatched + 1, msgDispatchCount());
    EXPECT_FALSE(signalled()) << "the pass's poll does not signal the event again";
    EXPECT_EQ(0, IdlePass());
    EXPECT_FALSE(signalled());
    // The next frame wakes the wait again.
    sendFrame(20, 8);
    waitOnce();
    EXPECT_FALSE(signalled());
    EXPECT_EQ(1, IdlePass());
}

TEST_F(MainLoopWait, TheTimersPassThatDoesWorkPutsTheEventBackIntoTheWait) {
    // A signal with no news wakes the loop for nothing; one such wake
    // leaves the event in the wait.
    SetEvent(wake);
    waitOnce();
    EXPECT_FALSE(signalled());
    EXPECT_EQ(0, IdlePass());
    SetEvent(wake);
    waitOnce();
    EXPECT_FALSE(signalled()) << "after one wake for nothing the event is still waited on";
    EXPECT_EQ(0, IdlePass());
    // A second in a row takes it out: a frame now does not end the wait,
    // and the event stays set.
    sendFrame(20, 9);
    waitOnce();
    EXPECT_TRUE(signalled()) << "the event is out of the wait";
    // The main window's timer runs the pass that reads the frame...
    uint32_t dispatched = msgDispatchCount();
    timerPass();
    EXPECT_EQ(dispatched + 1, msgDispatchCount()) << "the timer's pass handed the frame on";
    // ... and the event is back: its old signal ends the next wait, which
    // clears it.
    waitOnce();
    EXPECT_FALSE(signalled()) << "the timer's working pass put the event back into the wait";
    EXPECT_EQ(0, IdlePass());
    // That wake for nothing (the timer's pass had read the frame) leaves
    // the event in the wait: the next frame ends the wait at once.
    sendFrame(20, 10);
    waitOnce();
    EXPECT_FALSE(signalled());
    EXPECT_EQ(1, IdlePass());
}

} // namespace
