// The chat line's and chat log's Win32 procedures: the chat input and the
// recipient box, the broadcast menu, the helper box, the save dialog of the
// chat log, the connection clock's menu item, the status bar and the start
// of the notice program.
#include "ui/chat_win.h"

#include "commands/commands.h"
#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/dialogcmd.h"
#include "ui/wtext.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Handles and callbacks as last handed over. Zeroed at first, and each procedure below tests the
// handle it needs, so all of them can be called before the windows exist and then do nothing or
// give empty text.
ChatWindows s_windows;
HWND s_status = nullptr;
int s_statusState = 0; // 0 not made, 1 shown, 2 hidden
// Item data that marks the broadcast items' separator in the help menu.
const ULONG_PTR kBroadcastMark = 0x5384;

void readWindow(HWND window, char *buf, size_t size) {
    // A missing window reads as empty text, so the caller gets a terminated buffer whenever size
    // is at least 1. The copy relies on windowTextA keeping to the size - 1 bytes asked for: with
    // size 64 at most 63 bytes arrive and the NUL takes the last place.
    if (!buf || size == 0) return;
    std::string s = window ? windowTextA(window, size - 1) : std::string();
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
}

void getInput(char *buf, size_t size) { readWindow(s_windows.input, buf, size); }
void setInput(const char *text) {
    if (s_windows.input) setWindowTextA(s_windows.input, text);
}
void getRecipient(char *buf, size_t size) { readWindow(s_windows.recipient, buf, size); }
void setRecipient(const char *text) {
    if (s_windows.recipient) setWindowTextA(s_windows.recipient, text);
}

int findRecipientItem(const char *text) {
    if (!s_windows.recipient) return -1;
    // Starting at -1 searches the whole list from its first item. The result is the item's data,
    // not its position: 0 for a name, 2 for the address-book heading, so callers can tell a chosen
    // heading from a person.
    LRESULT i =
        SendMessageW(s_windows.recipient, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)toWide(text).c_str());
    if (i == CB_ERR) return -1;
    return (int)SendMessageW(s_windows.recipient, CB_GETITEMDATA, (WPARAM)i, 0);
}

void fillToCombo(int count, const char *const *names, const int *itemData) {
    HWND box = s_windows.recipient;
    if (!box) return;
    // CB_RESETCONTENT also empties the edit part, so the text being typed and its selection are
    // saved first. The refill can come while the user is typing a name.
    int n = GetWindowTextLengthW(box);
    std::vector<wchar_t> typed((size_t)n + 1);
    GetWindowTextW(box, typed.data(), n + 1);
    LRESULT selection = SendMessageW(box, CB_GETEDITSEL, 0, 0);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; i++) {
        LRESULT at = SendMessageW(box, CB_ADDSTRING, 0, (LPARAM)toWide(names[i]).c_str());
        // The data goes to the position CB_ADDSTRING returned, not to i, which stays right if the
        // box sorts its items. A negative result (CB_ERR, CB_ERRSPACE) means that the name was not
        // added, and it is skipped.
        if (at >= 0) SendMessageW(box, CB_SETITEMDATA, (WPARAM)at, (LPARAM)itemData[i]);
    }
    // Text first, then selection: setting the text moves the caret to the start and would undo a
    // selection restored before it.
    SetWindowTextW(box, typed.data());
    SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(LOWORD(selection), HIWORD(selection)));
}

int chatMode() { return s_windows.chatMode ? s_windows.chatMode() : CHAT_SPEAK; }

// The page dialog's commands (11, 12, 13, 18, 19, 20) as the dialog
// command dispatcher hands them on.
void pageDialogCommand(uint16_t command) { afPageDialogCommand(command); }

void buildBroadcastMenu(int32_t level) { afBuildBroadcastMenu(level); }

void setClockText(const char *text) {
    HMENU menu = s_windows.main ? GetMenu(s_windows.main) : nullptr;
    if (!menu) return;
    std::wstring w = toWide(text);
    // The clock ticks every second but shows minutes: redrawing the whole
    // menu bar for a text that did not change is all cost and no news.
    wchar_t shown[48];
    // A result of 0 also covers an item that is not in the menu yet, so the first call goes on to
    // create it below.
    if (GetMenuStringW(menu, CHAT_CLOCK_ITEM, shown, 48, MF_BYCOMMAND) > 0 && w == shown) return;
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
    info.fType = MFT_STRING | MFT_RIGHTJUSTIFY;
    info.fState = MFS_DISABLED;
    info.dwTypeData = &w[0];
    // Changing the item fails while the menu has none with this id; then it is appended. Later
    // calls find it by id and only replace its text, so the menu bar never collects several
    // clocks.
    if (!SetMenuItemInfoW(menu, CHAT_CLOCK_ITEM, FALSE, &info))
        AppendMenuW(menu, MF_STRING | MF_DISABLED | MF_RIGHTJUSTIFY, CHAT_CLOCK_ITEM, w.c_str());
    // Windows does not repaint a menu bar by itself when an item changes.
    DrawMenuBar(s_windows.main);
}

void runProgram(const char *path, const char *commandLine) {
    // CreateProcessW may write into the command line it is given, so it gets the buffer of this
    // local string and never a constant.
    std::wstring application = toWide(path), line = toWide(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(application.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        // Nobody waits for the program. Closing the two handles does not end it, it only lets the
        // system release its objects once it exits. A failed start is passed over silently.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The save dialog: the proposed name, ".LOG" added when missing, and the
// question before appending to a file that exists.
char *askLogName() {
    static const wchar_t kFilter[] = L"로그 파일\0*.log\0";
    // Each round starts afresh with a newly proposed name. The loop ends with null when the dialog
    // is cancelled, or with a malloc copy of the path that the caller has to free.
    for (;;) {
        wchar_t file[256] = {}, title[256] = {};
        std::wstring proposal = toWide(userLogProposedName(std::time(nullptr)).c_str());
        // The array is zeroed and one element longer than the copy limit, so a proposal of 255 or
        // more characters is still terminated.
        wcsncpy(file, proposal.c_str(), 255);
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = s_windows.main;
        ofn.lpstrFilter = kFilter;
        ofn.lpstrFile = file;
        ofn.nMaxFile = 256;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = 256;
        ofn.lpstrTitle = L"Lumora99:로그 파일명 입력";
        ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_LONGNAMES;
        if (!GetSaveFileNameW(&ofn)) return nullptr;
        std::string path = userLogWithExtension(fromWide(file));
        // The test uses the path after the extension was added. For a typed "talk" it is
        // "talk.LOG" that matters, a name the save dialog itself never saw.
        if (GetFileAttributesW(toWide(path.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES) {
            int answer =
                MessageBoxW(s_windows.main, L"이미 파일이 있습니다.\n이 파일에 추가 기록합니다.\n좋습니까?",
                            L"Lumora99 로그 기록 확인", MB_YESNO | MB_ICONQUESTION);
            // Anything but yes goes back to the dialog and does not cancel the save.
            if (answer != IDYES) continue;
        }
        char *copy = static_cast<char *>(std::malloc(path.size() + 1));
        if (copy) std::memcpy(copy, path.c_str(), path.size() + 1);
        return copy;
    }
}

void repaintPane() {
    // Only marks the pane as dirty; the painting follows with its next WM_PAINT. FALSE leaves the
    // background unerased.
    if (s_windows.pane) InvalidateRect(s_windows.pane, nullptr, FALSE);
}

} // namespace

void afChatInstallWindows(const ChatWindows *windows) {
    // The structure is copied, so the caller may pass a local one. Null clears all handles but
    // leaves the procedures installed, and those then find no window to work on.
    s_windows = windows ? *windows : ChatWindows{};
    ChatShellProcs *shell = chatShellProcs();
    shell->getInput = getInput;
    shell->setInput = setInput;
    shell->getRecipient = getRecipient;
    shell->setRecipient = setRecipient;
    shell->findRecipientItem = findRecipientItem;
    shell->fillToCombo = fillToCombo;
    shell->chatMode = chatMode;
    shell->confirmHelperPage = confirmHelperPage;
    shell->buildBroadcastMenu = buildBroadcastMenu;
    shell->showPageDialog = afShowPageDialog;
    // The buttons of the page dialog arrive through the dialog command dispatcher, so opening the
    // dialog and receiving its commands have to be wired together here.
    dialogCommandHooks()->pageCommand = pageDialogCommand;
    ChatLogProcs *log = chatLogProcs();
    log->askName = askLogName;
    log->setClockText = setClockText;
    log->runProgram = runProgram;
    afChatSetRepaintProc(repaintPane);
}

const ChatWindows *afChatWindows(void) { return &s_windows; }

int confirmHelperPage(void) {
    return MessageBoxW(nullptr,
                       L"오라클 또는 어코라이터를 부릅니다. 좋습니까? (회화는 귀엣말로 합니다) \n"
                       L"※「부재」라고 표시된 경우에는 로그인하지 않습니다. 양해하십시오.",
                       L"오라클 또는 어코라이터를 부릅니다.", MB_YESNO) == IDYES;
}

void afBuildBroadcastMenu(int32_t level) {
    HMENU bar = s_windows.main ? GetMenu(s_windows.main) : nullptr;
    // The help menu is found by position, as the fifth entry of the menu bar. A bar with fewer
    // submenus leaves nothing to build.
    HMENU help = bar ? GetSubMenu(bar, 4) : nullptr;
    if (!help) return;
    // The items of an earlier build go by their ids and the separator by its
    // mark, so that a menu with fewer fixed items than the positions below
    // neither keeps old items nor loses fixed ones.
    for (int position = GetMenuItemCount(help) - 1; position >= 0; position--) {
        // Runs from the last position down, so that a deletion does not shift the items still to
        // be examined. The separator has id 0 and cannot be told from others by id, hence the look
        // at its item data.
        UINT id = GetMenuItemID(help, position);
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA;
        GetMenuItemInfoW(help, (UINT)position, TRUE, &info);
        if ((id >= 5383 && id <= 5386) || info.dwItemData == kBroadcastMark)
            DeleteMenu(help, (UINT)position, MF_BYPOSITION);
    }
    // Below 1000 the menu only loses its old broadcast items. From 1000 on the separator and three
    // items are added, from 2000 on also 5383 in front of them.
    if (level >= 2000) InsertMenuW(help, 8, MF_BYPOSITION | MF_STRING, 5383, L"Dog에게 동보");
    if (level >= 1000) {
        InsertMenuW(help, 9, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        // Past the end InsertMenu appends: find the separator just made.
        int count = GetMenuItemCount(help);
        // With 8 fixed items and level 1000 the separator lands at position 8, the count is 9 and
        // at becomes 8. With 9 or more items before it the separator sits at 9. Marking the wrong
        // item would make the next build delete a fixed one.
        int at = count > 9 ? 9 : count - 1;
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA;
        info.dwItemData = kBroadcastMark;
        SetMenuItemInfoW(help, (UINT)at, TRUE, &info);
        InsertMenuW(help, 10, MF_BYPOSITION | MF_STRING, 5384, L"어코라이터에게 동보");
        InsertMenuW(help, 11, MF_BYPOSITION | MF_STRING, 5385, L"오라클에게 동보");
        InsertMenuW(help, 12, MF_BYPOSITION | MF_STRING, 5386, L"모두에게 동보");
    }
}

int WINAPI ShowConnectTime(const int64_t *, const int64_t *elapsed) {
    // Only the elapsed time is used; a null pointer counts as 0.
    afConnectTimeTick(elapsed ? *elapsed : 0);
    return 0;
}

HWND statusBarCreate(HWND parent, int id, const char *text) {
    // The status window class has to be registered by the common controls before CreateWindowExW
    // can find it. Position and size are given as 0 because a status bar places itself along the
    // bottom of its parent.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    s_status =
        CreateWindowExW(0, STATUSCLASSNAMEW, toWide(text).c_str(), WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                        0, 0, 0, parent, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    s_statusState = s_status ? 1 : 0;
    return s_status;
}

void afSubmitChatInput(HWND input, HWND recipients) {
    // The handles are stored, not just used for this call: later reads and writes of the input or
    // the recipient box go to them too. A null argument keeps the window known so far.
    if (input) s_windows.input = input;
    if (recipients) s_windows.recipient = recipients;
    afSubmitChatInput();
}

void statusBarSetText(const char *text) {
    // Text that arrives while the bar is hidden is dropped, not kept for the next time it is
    // shown.
    if (s_status && s_statusState == 1) setWindowTextA(s_status, text);
}

int statusBarShow(int command) {
    if (!s_status) return 0;
    // Other show commands reach the window but leave the recorded state as it was.
    if (command == SW_HIDE) {
        s_statusState = 2;
    } else if (command == SW_SHOWNORMAL || command == SW_SHOW) {
        s_statusState = 1;
    }
    ShowWindow(s_status, command);
    return s_statusState;
}

// Hidden is 2, not 0, so callers must compare with 1 rather than test for non-zero.
int statusBarIsShown(void) { return s_statusState; }
