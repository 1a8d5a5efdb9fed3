// The main frame window: its children, layout, menu states, commands,
// timers, own messages and the key pre-translation of the main loop.
#include "ui/shell.h"

#include "commands/commands.h"
#include "net/netwin.h"
#include "os/os.h"
#include "ui/dyndlg.h"
#include "ui/squelch.h"
#include "support/trace.h"
#include "ui/block.h"
#include "ui/idlewatch.h"
#include "ui/keys.h"
#include "ui/layout.h"
#include "ui/pending.h"
#include "ui/requests.h"
#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/session.h"
#include "ui/session_win.h"
#include "ui/prefs.h"
#include "ui/uistate.h"
#include "ui/wtext.h"
#include "world/dispatch.h"
#include "world/msgqueue.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The one record of the main window's handles and modes. onDestroy resets it, so late callers find
// null handles instead of dead ones.
MainState gMain = {};

namespace {

#define TIMER_IDLEPASS 1
#define TIMER_WATCHDOG 2

// Emoticons inserted by 4896..4905, then the four arrows; the chat line
// reads the same table.
const char *const kChatEmoticons[14] = {"(。_°)", "(^o^)", "(;_;)",   "(`_')",     "(。_°)/\"",
                                        "m(__)m", "(?_?)", "(。_°)_", "(。_°))))", "..(。_°)..",
                                        "←",      "→",     "↑",       "↓"};

// Saved edit selection of the recipient box.
DWORD gRecipientSel = 0;

// A child stays hidden unless style has WS_VISIBLE; layout shows it. For a child window the menu
// argument carries the control id.
HWND makeChild(HWND parent, const wchar_t *cls, const wchar_t *text, DWORD style, int w, int h, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, w, h, parent, (HMENU)(INT_PTR)id, gInstance,
                           nullptr);
}

void createChildren(HWND main) {
    for (int id = ID_PANEL_LEFT; id <= ID_PANEL_FRAME; id++)
        gMain.child[id] = makeChild(main, L"pitcontrol", L"", 0, 1, 1, id);
    gMain.child[ID_CHATSCROLL] =
        makeChild(main, L"scrollbar", L"", SBS_VERT | SBS_RIGHTALIGN | WS_DISABLED, 1, 1, ID_CHATSCROLL);
    gMain.child[ID_PANEL_BOTTOM] = makeChild(main, L"pitcontrol", L"", WS_VISIBLE, 1, 1, ID_PANEL_BOTTOM);
    gMain.child[ID_TOLABEL] = makeChild(main, L"static", L"To:", SS_RIGHT, 1, 1, ID_TOLABEL);
    gMain.child[ID_RECIPIENTS] =
        makeChild(main, L"comboBox", L"",
                  CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VSCROLL, 1, 1, ID_RECIPIENTS);
    gMain.child[ID_CHATINPUT] =
        makeChild(main, L"edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 1, 1, ID_CHATINPUT);
    static const wchar_t *const modes[3] = {L"Speak", L"Think", L"ESP"};
    // Each button's control id is its command id (4865, 4866, 4867), which lets keyDecide post the
    // focused control's id as the command.
    for (int i = 0; i < 3; i++)
        gMain.speak[i] = makeChild(main, L"localbutton", modes[i], WS_TABSTOP, 29, 28, CMD_SPEAK + i);
    gMain.child[ID_CONTENTS] = makeChild(main, L"Contents", L"", WS_BORDER, 512, 288, ID_CONTENTS);
    for (int i = 0; i < TOOL_COUNT; i++)
        gMain.tools[i] = makeChild(main, L"toolbutton", L"", 0, 1, 1, CMD_TOOL_FIRST + i);
    gMain.toolStatus = makeChild(main, L"static", L"", SS_CENTER, 1, 1, ID_TOOLSTATUS);
    gMain.child[ID_CHATPANE] = makeChild(main, L"CommList", L"", 0, 1, 1, ID_CHATPANE);
    gMain.child[ID_VIEW] = makeChild(main, L"Main", L"", 0, 512, 288, ID_VIEW);
}

// Call it after the log is opened or closed: the label offers to stop keeping the log while it is
// open and to start while it is closed.
void setLogItemText(void) {
    if (!gMain.menu) return;
    std::wstring label = toWide(userLogIsOpen() ? "보존 중단(&L)" : "로그 보존(&L)");
    ModifyMenuW(gMain.menu, CMD_CHATLOG, MF_BYCOMMAND | MF_STRING, CMD_CHATLOG, label.c_str());
}

void checkOnly(int first, int last, int chosen) {
    CheckMenuRadioItem(gMain.menu, first, last, chosen, MF_BYCOMMAND);
    for (int id = first; id <= last; id++)
        CheckMenuItem(gMain.menu, id, MF_BYCOMMAND | (id == chosen ? MF_CHECKED : MF_UNCHECKED));
}

// Measures the window, lets layoutCompute decide, then applies the slots. Everything the decision
// reads from gMain, such as chatMode and toolbarMode, and the status bar's state must be up to
// date before the call.
void layout(HWND main) {
    RECT rc;
    GetClientRect(main, &rc);
    LayoutInput in = {};
    in.cw = rc.right;
    in.ch = rc.bottom;
    // The status bar's own record: the window's visibility also depends on
    // the main window's, which is still hidden while it is made.
    if (gMain.statusBar && statusBarIsShown() == 1) {
        RECT sr;
        GetClientRect(gMain.statusBar, &sr);
        in.statusH = sr.bottom;
    }
    HWND label = gMain.child[ID_TOLABEL];
    HDC dc = GetDC(label);
    // The label's width must be measured in the font it is drawn with; a fresh DC holds the system
    // font. The old font goes back in before the DC is released.
    HGDIOBJ old = SelectObject(dc, gMain.chatFont ? (HGDIOBJ)gMain.chatFont : GetStockObject(SYSTEM_FONT));
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, L"To:", 3, &sz);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    in.toW = sz.cx;
    // Taken before the box is closed, moved and shown, because those steps can disturb its edit
    // selection; put back after the slots are applied, while in the world.
    SaveRecipientSelection(0);
    in.sbW = GetSystemMetrics(SM_CXVSCROLL);
    in.viewW = gMain.viewW;
    in.viewH = gMain.viewH;
    in.toolbarMode = gMain.toolbarMode;
    in.espMode = gMain.chatMode == 2;
    in.inWorld = afGetSessionState();
    HWND combo = gMain.child[ID_RECIPIENTS];
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    RECT cr;
    GetClientRect(combo, &cr);
    in.cbH = cr.bottom;

    if (in.inWorld) {
        int32_t exits[4] = {0, 0, 0, 0}, mood = 0, orientation = 0;
        afGetValidExits(exits);
        afGetMood(&mood);
        afGetOrientation(&orientation);
        UpdateToolButtons(exits, mood, orientation);
    }

    LayoutResult out;
    layoutCompute(in, out);
    // Outside the world layoutCompute returns early with doubleSize 0, which says nothing about
    // the view, so the last value is kept.
    gMain.doubleSize = in.inWorld ? out.doubleSize : gMain.doubleSize;

    HWND slots[LS_COUNT] = {};
    slots[LS_SCROLL] = gMain.child[ID_CHATSCROLL];
    slots[LS_PANEL_LEFT] = gMain.child[ID_PANEL_LEFT];
    slots[LS_PANEL_RIGHT] = gMain.child[ID_PANEL_RIGHT];
    slots[LS_VIEW] = gMain.child[ID_VIEW];
    slots[LS_PANEL_FRAME] = gMain.child[ID_PANEL_FRAME];
    slots[LS_CHATPANE] = gMain.child[ID_CHATPANE];
    slots[LS_TOLABEL] = gMain.child[ID_TOLABEL];
    slots[LS_RECIPIENTS] = combo;
    slots[LS_CHATINPUT] = gMain.child[ID_CHATINPUT];
    slots[LS_PANEL_BOTTOM] = gMain.child[ID_PANEL_BOTTOM];
    slots[LS_SPEAK] = gMain.speak[0];
    slots[LS_THINK] = gMain.speak[1];
    slots[LS_ESP] = gMain.speak[2];
    slots[LS_TOOLSTATUS] = gMain.toolStatus;
    // Tool i must land in LS_TOOL0 + i, the slot order layoutCompute uses for ids 5889 and up.
    for (int i = 0; i < TOOL_COUNT; i++) slots[LS_TOOL0 + i] = gMain.tools[i];
    for (int s = 0; s < LS_COUNT; s++) {
        const LayoutRect &r = out.r[s];
        if (!slots[s]) continue;
        // Moves without repainting; the invalidation after the loop asks for the repaint once the
        // windows are in place.
        if (r.placed) MoveWindow(slots[s], r.x, r.y, r.w, r.h, FALSE);
        if (r.shown == 1) ShowWindow(slots[s], SW_SHOWNA);
        if (r.shown == 0) ShowWindow(slots[s], SW_HIDE);
    }
    if (in.inWorld) SaveRecipientSelection(1);

    // Repaint what the layout may have moved.
    for (int s = 0; s < LS_COUNT; s++)
        if (slots[s] && s != LS_VIEW && s != LS_PANEL_FRAME) InvalidateRect(slots[s], nullptr, TRUE);
    if (gMain.statusBar) InvalidateRect(gMain.statusBar, nullptr, TRUE);
}

// Mimics typing: the low word of lParam is a repeat count of 1 and the scan code sits in bits 16
// to 23. Without a focus window nothing happens.
void postCharToFocus(WPARAM ch, UINT scan) {
    HWND focus = GetFocus();
    if (focus) PostMessageW(focus, WM_CHAR, ch, (LPARAM)(1 | (scan << 16)));
}

// TRUE lets the user undo the insertion. With nothing selected the text goes in at the caret. The
// temporary wide string lives until the synchronous send returns.
void insertAtSelection(const char *text) {
    SendMessageW(gMain.child[ID_CHATINPUT], EM_REPLACESEL, TRUE, (LPARAM)toWide(text).c_str());
}

int notBlocked(void) { return afTestBlock(0xFFFFu) == 0; }

void setChatMode(HWND main, int mode) {
    // Stored before layout, which reads it to show or hide the recipient box; the focus is set
    // last, once the box is visible.
    gMain.chatMode = mode;
    for (int i = 0; i < 3; i++) SendMessageW(gMain.speak[i], BM_SETCHECK, i == mode, 0);
    layout(main);
    if (mode == 2) {
        EnableWindow(gMain.child[ID_RECIPIENTS], TRUE);
        SetFocus(gMain.child[ID_RECIPIENTS]);
    } else {
        SetFocus(gMain.child[ID_CHATINPUT]);
    }
}

void setToolbarMode(HWND main, int mode) {
    gMain.toolbarMode = mode;
    layout(main);
    // Mode 0 has the smallest minimum width, so a window that fitted before still fits and needs
    // no resize unless it is kept at its smallest.
    if (mode != 0 || gMain.smallest) {
        RECT wr;
        GetWindowRect(main, &wr);
        // A width of 1 asks for the narrowest window and relies on the minimum from
        // WM_GETMINMAXINFO, which reads the mode stored above, to widen it.
        int width = gMain.smallest ? 1 : wr.right - wr.left;
        SetWindowPos(main, nullptr, 0, 0, width, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    checkOnly(CMD_TOOLBAR0, CMD_TOOLBAR0 + 2, CMD_TOOLBAR0 + mode);
}

// [Browser] program with one argument.
void runBrowser(const char *argument) {
    char program[512];
    osGetProfileString("Browser", "program", "", program, sizeof program, TESS_INI);
    if (!program[0]) {
        MessageBoxW(MainWindow, toWide("웹브라우저가 지정되지 않았습니다.").c_str(),
                    toWide("경고 메시지").c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Both parts are quoted so that blanks in a path don't split it.
    std::string line = "\"" + std::string(program) + "\" \"" + argument + "\"";
    // CreateProcessW may write into its command line, so wline must be a modifiable buffer and not
    // a literal.
    std::wstring wprogram = toWide(program), wline = toWide(line.c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(wprogram.c_str(), &wline[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        MessageBoxW(MainWindow, toWide("웹브라우저를 기동할 수 없습니다.").c_str(),
                    toWide("경고 메시지").c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// tail must begin with a backslash. A root directory already ends in one, so "C:\" with "\help"
// gives "C:\help". When the directory can't be read, path is empty and tail is returned alone.
std::string currentDirJoin(const char *tail) {
    wchar_t dir[512];
    DWORD n = GetCurrentDirectoryW(511, dir);
    if (n == 0 || n > 511) dir[0] = 0;
    std::string path = fromWide(dir);
    if (!path.empty() && path.back() == '\\') return path + (tail + 1);
    return path + tail;
}

void onlineHelp(void) {
    // TTY 0, also the default, opens the guide under the configured start page; another value
    // opens the local copy.
    if (osGetProfileInt("KIVARA", "TTY", 0, TESS_INI) == 0) {
        char url[512];
        osGetProfileString("Browser", "startupurl", "", url, sizeof url, TESS_INI);
        if (!url[0]) {
            MessageBoxW(MainWindow, toWide("시작 웹브라우저가 지정되지 않았습니다.").c_str(),
                        toWide("경고 메시지").c_str(), MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        std::string page = url;
        // back() is valid because an empty url has returned above; the test avoids doubling the
        // slash at the join.
        page += page.back() == '/' ? "help/guide.php" : "/help/guide.php";
        runBrowser(page.c_str());
    } else {
        runBrowser(currentDirJoin("\\help\\guide.php").c_str());
    }
}

void showAbout(HWND main) {
    if (!gMain.about)
        gMain.about = CreateDialogParamW(gInstance, MAKEINTRESOURCEW(IDD_ABOUT), main, AboutDlgProc, 0);
    if (gMain.about) ShowWindow(gMain.about, SW_SHOW);
}

void toolCommand(HWND, int id) {
    // When afTestBlock reports a block the button sends nothing, but the focus still goes back to
    // the chat line.
    if (!notBlocked()) {
        RefocusChatInput();
        return;
    }
    if (id >= 5889 && id <= 5892) {
        // Indexed by id - 5889: button 5889 walks exit 3, 5890 exit 0, 5891 exit 2 and 5892 exit
        // 1.
        static const int rel[4] = {3, 0, 2, 1};
        afWalkExitRelative(rel[id - 5889]);
    } else if (id == 5893 || id == 5894) {
        // 15 is the value followGhost takes as a ghost; it gets the coordinate reset instead of
        // the target request.
        if (PlayerActor != 15)
            afSendTarget();
        else
            afSendCoordsReset();
    } else if (id >= 5895 && id <= 5904) {
        afDoFunctionKey(id - 5895);
    } else if (id >= 5905 && id <= 5908) {
        // Indexed by id - 5905; only the first two are out of order, so 5905 sends 2 and 5906
        // sends 1.
        static const int dir[4] = {2, 1, 3, 4};
        afSendDirection(dir[id - 5905]);
    } else if (id == 5909) {
        afSendType(58);
        afSendType(14);
    } else if (id == 5910) {
        afSendType(59);
    }
    RefocusChatInput();
}

void onCommand(HWND main, int id, int code, HWND from) {
    int inWorld = afGetSessionState();
    int ghost = gMain.ghost == 1;
    if (id >= CMD_TOOL_FIRST && id <= CMD_TOOL_LAST) {
        toolCommand(main, id);
        return;
    }
    if (id >= CMD_EXPRESSION0 && id <= CMD_EXPRESSION0 + 9) {
        // Outside the world, as a ghost or while blocked the slot is not sent, yet the key still
        // counts as activity.
        if (inWorld && !ghost && notBlocked()) afDoFunctionKey(id - CMD_EXPRESSION0);
        ActivityNotice();
        return;
    }
    if (id >= CMD_EMOTICON0 && id <= CMD_EMOTICON0 + 9) {
        if (inWorld) insertAtSelection(kChatEmoticons[id - CMD_EMOTICON0]);
        ActivityNotice();
        return;
    }
    switch (id) {
        case CMD_SUBMIT:
            if (inWorld) afSubmitChatInput(gMain.child[ID_CHATINPUT], gMain.child[ID_RECIPIENTS]);
            ActivityNotice();
            break;
        case ID_RECIPIENTS:
            if (code == CBN_EDITCHANGE) {
                std::string text = windowTextA(from, 63);
                // Choosing this entry empties the box, so its text can't remain as a recipient.
                if (text == "<<주소록>>") SetWindowTextW(from, L"");
            } else if (code == CBN_SELCHANGE) {
                // At CBN_SELCHANGE the edit field doesn't yet show the chosen entry. The posted
                // change is handled after the box has updated it, so the test above sees the new
                // text.
                PostMessageW(main, WM_COMMAND, MAKEWPARAM(ID_RECIPIENTS, CBN_EDITCHANGE), (LPARAM)from);
            }
            break;
        case CMD_EXIT: afFatalExit(nullptr, 0); break;
        case CMD_SYSTEMSETTINGS: afShowSystemSettings(); break;
        case CMD_AVATARBOOK: afOpenAvatarBook(); break;
        case CMD_PLACEBOOK: afOpenPlaceBook(); break;
        case CMD_CHATLOG:
            userLogToggle(0);
            setLogItemText();
            break;
        case CMD_WHISPERSETTINGS: afShowWhisperSettings(); break;
        // The characters are what Ctrl+Z, X, C and V type (26, 24, 3, 22), with the scan codes of
        // those keys; an edit field treats them as undo, cut, copy and paste.
        case CMD_UNDO: postCharToFocus(26, 0x2C); break;
        case CMD_CUT: postCharToFocus(24, 0x2D); break;
        case CMD_COPY: postCharToFocus(3, 0x2E); break;
        case CMD_PASTE: postCharToFocus(22, 0x2F); break;
        case CMD_SPEAK:
            // Choosing the current mode again is ignored, which spares a layout. A ghost is
            // refused Speak and Think but may use ESP.
            if (inWorld && !ghost && gMain.chatMode != 0) setChatMode(main, 0);
            break;
        case CMD_THINK:
            if (inWorld && !ghost && gMain.chatMode != 1) setChatMode(main, 1);
            break;
        case CMD_ESP:
            if (inWorld && gMain.chatMode != 2) setChatMode(main, 2);
            break;
        case CMD_INSERTURL: {
            char *url = webGetURL();
            if (url) {
                insertAtSelection(url);
                // webGetURL hands over a heap string, which is ours to free.
                std::free(url);
            }
            break;
        }
        case CMD_SQUELCHADD: afShowSquelchAdd(); break;
        case CMD_SQUELCHREMOVE: afShowSquelchRemove(); break;
        case CMD_MANUAL: runBrowser(currentDirJoin("\\manual\\index.htm").c_str()); break;
        case CMD_ONLINEHELP: onlineHelp(); break;
        case CMD_ABOUT: showAbout(main); break;
        case CMD_PAGEHELPER: afPageHelpHelper(); break;
        case CMD_PAGEORACLE: afPageOracle(); break;
        case CMD_PAGEALLACOLYTES: afPageAllAcolytes(); break;
        case CMD_PAGEALLORACLES: afPageAllOracles(); break;
        case CMD_PAGEALLUSERS: afPageAllUsers(); break;
        case CMD_TOOLBAR0:
        case CMD_TOOLBAR0 + 1:
        case CMD_TOOLBAR0 + 2: setToolbarMode(main, id - CMD_TOOLBAR0); break;
        case CMD_STATUSWINDOW:
            // Through the status bar's own functions, which keep its state.
            if (statusBarIsShown() == 1) {
                // State 1 is shown and 2 hidden; any other value changes nothing.
                statusBarShow(SW_HIDE);
                CheckMenuItem(gMain.menu, CMD_STATUSWINDOW, MF_BYCOMMAND | MF_UNCHECKED);
            } else if (statusBarIsShown() == 2) {
                statusBarShow(SW_SHOW);
                CheckMenuItem(gMain.menu, CMD_STATUSWINDOW, MF_BYCOMMAND | MF_CHECKED);
            }
            layout(main);
            break;
    }
}

// Polled from the 100 ms timer. ghost starts at -1, becomes 0 or 1 on the first pass in the world,
// and later changes only when PlayerActor turns to or from 15.
void followGhost(HWND main) {
    if (!afGetSessionState()) return;
    int noid = PlayerActor;
    if (gMain.ghost == 1) {
        // 0xFFFF is not taken as the end of the ghost state; a value other than it and 15 is
        // awaited.
        if (noid != 15 && noid != 0xFFFF) {
            // Must be cleared before CMD_SPEAK is sent, because onCommand refuses Speak while
            // ghost is 1.
            gMain.ghost = 0;
            RefreshMenuStates();
            layout(main);
            SendMessageW(main, WM_COMMAND, CMD_SPEAK, 0);
        }
    } else if (gMain.ghost == 0) {
        if (noid == 15) {
            gMain.ghost = 1;
            RefreshMenuStates();
            layout(main);
            SendMessageW(main, WM_COMMAND, CMD_ESP, 0);
        }
    } else {
        // The first decision. chatMode is still -1 unless a mode was chosen, so the command sent
        // next really sets the mode, its buttons and the focus.
        gMain.ghost = noid == 15 ? 1 : 0;
        SendMessageW(main, WM_COMMAND, gMain.ghost ? CMD_ESP : CMD_SPEAK, 0);
    }
}

void showIdleWarning(HWND main) {
    gMain.idleWarning =
        CreateDialogParamW(gInstance, MAKEINTRESOURCEW(IDD_IDLEWARN), main, EditDialogProc, 0);
    // The countdown goes on without a dialog; watchdogTick checks the handle and still ends the
    // client at expiry.
    if (!gMain.idleWarning) return;
    HWND text = GetDlgItem(gMain.idleWarning, IDC_IDLE_TEXT);
    std::string format = windowTextA(text, 1023);
    char line[1200];
    // The dialog's own text is the format string, so the resource must fit a single unsigned long
    // argument, the minutes.
    std::snprintf(line, sizeof line, format.c_str(), (unsigned long)gIdleWatch.minutes);
    setWindowTextA(text, line);
    // idleTick has just set the countdown to 60, so the box starts in step with it.
    SetDlgItemInt(gMain.idleWarning, IDC_IDLE_COUNT, 60, FALSE);
    ShowWindow(gMain.idleWarning, SW_SHOW);
}

// Called once a second. The pointer is polled because moves over child windows don't reach the
// main window's WM_MOUSEMOVE; they count just while the window under the pointer belongs to this
// process. Polling precedes the tick, so a move in the last second still keeps the client running.
void watchdogTick(HWND main) {
    if (!gIdleWatch.enabled) return;
    POINT p;
    if (GetCursorPos(&p)) {
        HWND under = WindowFromPoint(p);
        DWORD pid = 0;
        if (under) GetWindowThreadProcessId(under, &pid);
        // GetCursorPos gives screen coordinates, hence no window to convert from.
        if (under && pid == GetCurrentProcessId()) NoteMousePosition(nullptr, p);
    }
    switch (idleTick(gIdleWatch)) {
        case IDLE_EXPIRED:
            afFatalExit(
                "입력이 감지되지 않았으므로 종료합니다.\n이 설정은 시스템 설정으로 확장할 수 있습니다.", 0);
            break;
        case IDLE_COUNTDOWN:
            if (gMain.idleWarning) {
                SetDlgItemInt(gMain.idleWarning, IDC_IDLE_COUNT, (UINT)gIdleWatch.countdown, FALSE);
                SetForegroundWindow(gMain.idleWarning);
            }
            break;
        case IDLE_SHOW_WARNING: showIdleWarning(main); break;
        case IDLE_NOTHING: break;
    }
}

void onActivity(void) {
    if (idleActivity(gIdleWatch) && gMain.idleWarning) {
        HWND w = gMain.idleWarning;
        // Cleared before DestroyWindow, which sends messages while it works; code they reach must
        // not find the dying handle.
        gMain.idleWarning = nullptr;
        DestroyWindow(w);
    }
}

void onCreate(HWND main) {
    // Set first because messages sent during creation can reach functions that test or use it.
    MainWindow = main;
    gMain.chatMode = -1;
    gMain.ghost = -1;
    gMain.viewW = 512;
    gMain.viewH = 288;
    gMain.localBitmap = LoadBitmapW(gInstance, MAKEINTRESOURCEW(IDB_LOCALBUTTONS));
    gMain.toolBitmap = LoadBitmapW(gInstance, MAKEINTRESOURCEW(IDB_TOOLBUTTONS));
    createChildren(main);
    SendMessageW(gMain.child[ID_CHATINPUT], EM_LIMITTEXT, 255, 0);
    gMain.chatFont = CreateChatFont(SystemFontHeight(main));
    for (int id : {ID_CHATINPUT, ID_RECIPIENTS, ID_TOLABEL})
        SendMessageW(gMain.child[id], WM_SETFONT, (WPARAM)gMain.chatFont, FALSE);
    setLogItemText();
    layout(main);
    // The watchdog needs exactly this second, because idleTick counts calls as seconds.
    SetTimer(main, TIMER_WATCHDOG, 1000, nullptr);
    SetTimer(main, TIMER_IDLEPASS, 100, nullptr);
    SendMessageW(main, UM_REFRESHMENU, 0, 0);
    // Posted, not sent, so login begins from the message loop after creation has finished.
    PostMessageW(main, UM_START, 0, 0);
    CheckMenuItem(gMain.menu, CMD_TOOLBAR0 + gMain.toolbarMode, MF_BYCOMMAND | MF_CHECKED);
    // 1 means shown, the default; onDestroy writes 2 for hidden.
    int status = osGetProfileInt("Toolbar", "status", 1, TESS_INI);
    gMain.statusBar = statusBarCreate(main, ID_STATUSBAR, "Lumora99 L12B");
    if (status == 1)
        CheckMenuItem(gMain.menu, CMD_STATUSWINDOW, MF_BYCOMMAND | MF_CHECKED);
    else
        statusBarShow(SW_HIDE);
}

// Settings are saved first, while the window and gMain still hold them; then objects are released,
// and the state is cleared last.
void onDestroy(HWND main) {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (GetWindowPlacement(main, &wp)) {
        // The normal rectangle is the restored size even while the window is maximized or
        // minimized.
        const RECT &r = wp.rcNormalPosition;
        WriteProfileInt("LastPosition", "xOrg", r.left, TESS_INI);
        WriteProfileInt("LastPosition", "yOrg", r.top, TESS_INI);
        WriteProfileInt("LastPosition", "xExt", r.right - r.left, TESS_INI);
        WriteProfileInt("LastPosition", "yExt", r.bottom - r.top, TESS_INI);
        // A window minimized from the maximized state also counts as maximized.
        WriteProfileInt("LastPosition", "fMax",
                        (wp.showCmd == SW_SHOWMAXIMIZED || (wp.flags & WPF_RESTORETOMAXIMIZED)) ? 1 : 0,
                        TESS_INI);
    }
    WriteProfileInt("Toolbar", "mode", gMain.toolbarMode, TESS_INI);
    WriteProfileInt("Toolbar", "smallest", gMain.smallest, TESS_INI);
    WriteProfileInt("Toolbar", "status", statusBarIsShown() == 1 ? 1 : 2, TESS_INI);
    char mask[16];
    std::snprintf(mask, sizeof mask, "%8.8lX", (unsigned long)traceGetMask());
    osWriteProfileString("Debug", "logging", mask, TESS_INI);
    if (gMain.chatFont) DeleteObject(gMain.chatFont);
    if (gMain.localBitmap) DeleteObject(gMain.localBitmap);
    if (gMain.toolBitmap) DeleteObject(gMain.toolBitmap);
    KillTimer(main, TIMER_IDLEPASS);
    KillTimer(main, TIMER_WATCHDOG);
    if (gMain.loginBegun) {
        afFreeAddressBooks();
        afFreeNameLists();
    }
    PostQuitMessage(0);
    userLogToggle(1);
    // Nothing that runs after this (the fatal path, nested pumps) may
    // touch the window or what its creation made.
    gMain = MainState{};
    // With this null, ActivityNotice, afWhisperTo and ShowMainWindow return at once.
    MainWindow = nullptr;
    SetActiveModeless(nullptr);
}

void onVScroll(HWND, WPARAM wParam) {
    HWND bar = gMain.child[ID_CHATSCROLL];
    int page = afChatVisibleCount();
    if (page < 1) page = 1;
    int lo = 0, hi = 0;
    GetScrollRange(bar, SB_CTL, &lo, &hi);
    int pos = GetScrollPos(bar, SB_CTL), was = pos;
    switch (LOWORD(wParam)) {
        case SB_LINEUP: pos -= 1; break;
        case SB_LINEDOWN: pos += 1; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = (short)HIWORD(wParam); break;
        case SB_TOP: pos = lo; break;
        case SB_BOTTOM: pos = hi; break;
    }
    if (pos < lo) pos = lo;
    if (pos > hi) pos = hi;
    if (pos != was) {
        SetScrollPos(bar, SB_CTL, pos, TRUE);
        // The pane counts from the bottom: with hi 100, pos 90 becomes 10 and the lowest position
        // 0. It is repainted just when afSetChatScroll reports nonzero.
        if (afSetChatScroll(hi - pos)) InvalidateRect(gMain.child[ID_CHATPANE], nullptr, TRUE);
    }
}

LRESULT onPalette(HWND main, UINT message, WPARAM wParam) {
    HPALETTE palette = afDisplayPalette();
    if (!gPaletteMode || !palette) return 0;
    // Answering the change this window itself caused would realize the palette again and could go
    // on without end.
    if (message == WM_PALETTECHANGED && (HWND)wParam == main) return 0;
    HDC dc = GetDC(main);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    UINT changed = RealizePalette(dc);
    if (changed) {
        InvalidateRect(main, nullptr, TRUE);
        InvalidateRect(gMain.child[ID_VIEW], nullptr, FALSE);
        InvalidateRect(gMain.child[ID_CHATPANE], nullptr, FALSE);
    }
    SelectPalette(dc, old, FALSE);
    ReleaseDC(main, dc);
    return changed;
}

// The name afWhisperTo is sending, while it sends.
const char *gWhisperName = nullptr;

void onWhisperTo(HWND main, LPARAM lParam) {
    // The name is a pointer: taken only from afWhisperTo on this thread,
    // never from a message posted or sent by anyone else.
    if (InSendMessageEx(nullptr) != ISMEX_NOSEND || !gWhisperName || (const char *)lParam != gWhisperName)
        return;
    const char *name = gWhisperName;
    // ESP comes first because it shows the recipient box and puts the focus there; the focus then
    // moves to the chat line, ready for the message.
    SendMessageW(main, WM_COMMAND, CMD_ESP, 0);
    setWindowTextA(gMain.child[ID_RECIPIENTS], name);
    SetFocus(gMain.child[ID_CHATINPUT]);
}

} // namespace

// The send is synchronous, so name has to live only for this call. gWhisperName is set just around
// it, which is how onWhisperTo knows the pointer is ours.
void afWhisperTo(const char *name) {
    if (!MainWindow || !name) return;
    gWhisperName = name;
    SendMessageW(MainWindow, UM_WHISPERTO, 0, (LPARAM)name);
    gWhisperName = nullptr;
}

void ActivityNotice(void) {
    if (MainWindow) SendMessageW(MainWindow, UM_ACTIVITY, 0, 0);
}

int SystemFontHeight(HWND window) {
    TEXTMETRICW tm;
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return tm.tmHeight;
}

HFONT CreateChatFont(int height) {
    // A positive height is the cell height, which is what tmHeight from SystemFontHeight measures.
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 129, 4, 0, 2, 5,
                       toWide("바탕체").c_str());
}

// CB_GETEDITSEL packs start and end into one DWORD, the same form CB_SETEDITSEL takes, so it is
// kept as it comes. One value is stored: a second save overwrites the first.
void SaveRecipientSelection(int restore) {
    HWND combo = gMain.child[ID_RECIPIENTS];
    if (!combo) return;
    if (restore)
        SendMessageW(combo, CB_SETEDITSEL, 0, (LPARAM)gRecipientSel);
    else
        gRecipientSel = (DWORD)SendMessageW(combo, CB_GETEDITSEL, 0, 0);
}

void WriteProfileInt(const char *section, const char *key, int value, const char *file) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    osWriteProfileString(section, key, text, file);
}

void ShowMainWindow(void) {
    if (!MainWindow) return;
    if (IsIconic(MainWindow)) ShowWindow(MainWindow, SW_RESTORE);
    SetForegroundWindow(MainWindow);
}

void NoteMousePosition(HWND window, POINT point) {
    // Both sources must agree in screen coordinates, or mouseNote would see a move between two
    // readings of a resting pointer.
    if (window) ClientToScreen(window, &point);
    if (mouseNote(gMouseTrack, point.x, point.y)) ActivityNotice();
}

// Runs when the menu is about to open and on UM_REFRESHMENU. Outside the world it stops after
// greying positions 1 to 3 and the helper page, so the finer states below keep their last values
// until the world is entered.
void RefreshMenuStates(void) {
    HMENU m = gMain.menu;
    if (!m) return;
    int dyn = afDialogOpen();
    UINT dynState = dyn ? MF_GRAYED : MF_ENABLED;
    EnableMenuItem(m, CMD_SYSTEMSETTINGS, MF_BYCOMMAND | dynState);
    EnableMenuItem(m, CMD_WHISPERSETTINGS, MF_BYCOMMAND | dynState);
    if (!afGetSessionState()) {
        for (int pos = 1; pos <= 3; pos++) EnableMenuItem(m, pos, MF_BYPOSITION | MF_GRAYED);
        EnableMenuItem(m, CMD_PAGEHELPER, MF_BYCOMMAND | MF_GRAYED);
        return;
    }
    for (int pos = 1; pos <= 3; pos++) EnableMenuItem(m, pos, MF_BYPOSITION | MF_ENABLED);
    HWND focus = GetFocus();
    HWND edit = nullptr;
    // The recipient box's typing field is a child of the box, so its parent is compared.
    if (focus == gMain.child[ID_CHATINPUT] || (focus && GetParent(focus) == gMain.child[ID_RECIPIENTS]))
        edit = focus;
    if (edit) {
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        UINT sel = start != end ? MF_ENABLED : MF_GRAYED;
        EnableMenuItem(m, CMD_CUT, MF_BYCOMMAND | sel);
        EnableMenuItem(m, CMD_COPY, MF_BYCOMMAND | sel);
        EnableMenuItem(m, CMD_PASTE,
                       MF_BYCOMMAND | (IsClipboardFormatAvailable(CF_TEXT) ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(m, CMD_UNDO,
                       MF_BYCOMMAND | (SendMessageW(edit, EM_CANUNDO, 0, 0) ? MF_ENABLED : MF_GRAYED));
    } else {
        for (int id = CMD_UNDO; id <= CMD_PASTE; id++) EnableMenuItem(m, id, MF_BYCOMMAND | MF_GRAYED);
    }
    for (int i = 0; i < 3; i++)
        CheckMenuItem(m, CMD_SPEAK + i, MF_BYCOMMAND | (gMain.chatMode == i ? MF_CHECKED : MF_UNCHECKED));
    HMENU chat = GetSubMenu(m, 2);
    if (IgnoreScope == 0) {
        // Deleting by command id makes a repeat harmless: the second time the ids are no longer
        // found.
        DeleteMenu(chat, CMD_SQUELCHADD, MF_BYCOMMAND);
        DeleteMenu(chat, CMD_SQUELCHREMOVE, MF_BYCOMMAND);
    } else {
        EnableMenuItem(m, CMD_SQUELCHADD, MF_BYCOMMAND | dynState);
        EnableMenuItem(m, CMD_SQUELCHREMOVE,
                       MF_BYCOMMAND | (!dyn && afCountSquelched() > 0 ? MF_ENABLED : MF_GRAYED));
    }
    UINT special = afInSpecialContainer() ? MF_GRAYED : MF_ENABLED;
    for (int id = 4885; id <= 4889; id++) EnableMenuItem(m, id, MF_BYCOMMAND | special);
    int blocked = afTestBlock(0xFFFFu) != 0;
    if (gMain.ghost == 1) {
        EnableMenuItem(m, CMD_SPEAK, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(m, CMD_THINK, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(chat, 3, MF_BYPOSITION | MF_GRAYED);
        EnableMenuItem(chat, 4, MF_BYPOSITION | MF_GRAYED);
    } else {
        EnableMenuItem(m, CMD_SPEAK, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(m, CMD_THINK, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(chat, 3, MF_BYPOSITION | (blocked ? MF_GRAYED : MF_ENABLED));
        EnableMenuItem(chat, 4, MF_BYPOSITION | (blocked ? MF_GRAYED : MF_ENABLED));
    }
    EnableMenuItem(m, CMD_PAGEHELPER, MF_BYCOMMAND | (blocked ? MF_GRAYED : MF_ENABLED));
}

// Gathers the message and key state, asks keyDecide, then carries the answer out. Nonzero means
// the caller must not pass the message on.
int PreTranslateKey(HWND main, MSG *msg) {
    KeyInput in = {};
    switch (msg->message) {
        case WM_KEYDOWN: in.kind = KM_KEYDOWN; break;
        case WM_KEYUP: in.kind = KM_KEYUP; break;
        case WM_SYSKEYDOWN: in.kind = KM_SYSKEYDOWN; break;
        case WM_SYSKEYUP: in.kind = KM_SYSKEYUP; break;
        default: in.kind = KM_OTHER; break;
    }
    in.vk = (unsigned)msg->wParam;
    in.lParam = (uint32_t)msg->lParam;
    // The sign bit of GetKeyState says the key is down; the low bit, used for altToggled, flips
    // with each press.
    in.shiftOrCtrl = (GetKeyState(VK_SHIFT) < 0) || (GetKeyState(VK_CONTROL) < 0);
    in.altDown = GetKeyState(VK_MENU) < 0;
    in.altToggled = GetKeyState(VK_MENU) & 1;
    HWND focus = GetFocus();
    in.focusId = focus ? GetDlgCtrlID(focus) : 0;
    HWND parent = focus ? GetParent(focus) : nullptr;
    in.parentId = parent ? GetDlgCtrlID(parent) : 0;
    // Only the main window's own descendants count. A control of the same
    // id in a dialog does not, though GetParent of a dialog that the main
    // window owns gives the main window.
    if (focus && GetAncestor(focus, GA_ROOT) != main) in.focusId = in.parentId = 0;
    KeyAction a = keyDecide(in);
    if (a.translate && gAccelerators) TranslateAcceleratorW(main, gAccelerators, msg);
    // The handle goes along because MainWndProc ignores WM_VSCROLL from any bar but the chat's.
    if (a.scroll >= 0) SendMessageW(main, WM_VSCROLL, (WPARAM)a.scroll, (LPARAM)gMain.child[ID_CHATSCROLL]);
    // Set before the command is posted, so the flag is in place when it is handled.
    if (a.keyboardPress) gMain.keyboardPress = 1;
    if (a.post) PostMessageW(main, WM_COMMAND, a.post, 0);
    return a.consumed;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: onCreate(window); return 0;
        case UM_START:
            // 0 comes from onCreate and starts the login; WM_ACTIVATE posts 1 just to put the
            // focus in the chat line.
            if (wParam == 0) {
                // Set before the login step, so a window destroyed during it still frees the
                // address books and name lists.
                gMain.loginBegun = 1;
                afRunLoginStep(LaunchFilePath);
            } else {
                InvalidateRect(gMain.child[ID_RECIPIENTS], nullptr, TRUE);
                SetFocus(gMain.child[ID_CHATINPUT]);
            }
            return 0;
        case UM_LAYOUT: layout(window); return 0;
        case UM_ACTIVITY: onActivity(); return 0;
        case UM_REFRESHMENU:
            RefreshMenuStates();
            DrawMenuBar(window);
            layout(window);
            return 0;
        case UM_WHISPERTO: onWhisperTo(window, lParam); return 0;
        case UM_SOCKET: tcpSocketEvent(wParam, lParam); return 0;
        case UM_TELEPORT:
            if (wParam <= 0x7FFFFFFFu) afSendGotoRegion((uint32_t)wParam);
            return 0;
        case V2T_FINISH_VENNEL:
            WinLog("V2T_FINISH_VENNEL");
            afStopVennelWatch();
            return 0;
        case V2T_LOGIN_RESULT:
            WinLog("V2T_LOGIN_RESULT(ret=%u)", (unsigned)wParam);
            if (wParam != 1) afStopVennelWatch();
            return 0;
        case V2T_REQUEST:
            WinLog("V2T_REQUEST(lock=%d)", afVennelLocked());
            if (afVennelLocked()) afAnswerVennelRequest(window, lParam);
            return 0;
        case WM_INITMENU: RefreshMenuStates(); return 0;
        case WM_COMMAND: onCommand(window, LOWORD(wParam), HIWORD(wParam), (HWND)lParam); return 0;
        case WM_TIMER:
            if (wParam == TIMER_IDLEPASS) {
                // The loop's own pass step: when it does work, the world
                // socket's event is back in the loop's wait.
                IdlePass();
                // The pass may end with the window destroyed, after which MainWindow is null.
                if (MainWindow) followGhost(window);
            } else if (wParam == TIMER_WATCHDOG) {
                watchdogTick(window);
            }
            return 0;
        case WM_GETMINMAXINFO: {
            MINMAXINFO *mm = (MINMAXINFO *)lParam;
            mm->ptMinTrackSize.x = layoutMinTrackWidth(GetSystemMetrics(SM_CXFRAME), gMain.toolbarMode);
            mm->ptMinTrackSize.y = layoutMinTrackHeight(
                GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYMENU), GetSystemMetrics(SM_CYCAPTION));
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                SetActiveModeless(window);
                // Posted, so the focus moves after activation has run its course and isn't
                // overridden by it.
                PostMessageW(window, UM_START, 1, 0);
            } else {
                SetActiveModeless(nullptr);
            }
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) layout(window);
            if (gMain.statusBar) SendMessageW(gMain.statusBar, WM_SIZE, 0, 0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT r;
            GetClientRect(window, &r);
            FillRect(dc, &r, (HBRUSH)GetStockObject(DKGRAY_BRUSH));
            EndPaint(window, &ps);
            return 0;
        }
        // Nothing is erased here; the whole area is queued for WM_PAINT, and 1 tells the system
        // the background is dealt with.
        case WM_ERASEBKGND: InvalidateRect(window, nullptr, FALSE); return 1;
        case WM_CTLCOLORSTATIC:
            SetBkMode((HDC)wParam, TRANSPARENT);
            return (LRESULT)GetStockObject(LTGRAY_BRUSH);
        case WM_SETCURSOR: {
            UINT hit = LOWORD(lParam);
            // wParam is the window under the pointer, so children get the program's cursor too.
            // TRUE ends the search; border hits fall through to the system's sizing arrows.
            if ((HWND)wParam != window || hit == HTCLIENT) {
                SetCursor(gCurrentCursor ? gCurrentCursor : LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            if (hit == HTCAPTION || hit == HTSYSMENU || hit == HTMENU || hit == HTMINBUTTON ||
                hit == HTMAXBUTTON) {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            break;
        }
        case WM_MOUSEMOVE: {
            // The casts keep negative coordinates, which occur left of or above the client area.
            POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            NoteMousePosition(window, p);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP: ActivityNotice(); break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam itself, so they are masked off before
            // comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                afFatalExit(nullptr, 0);
                return 0;
            }
            break;
        case WM_VSCROLL:
            if ((HWND)lParam == gMain.child[ID_CHATSCROLL]) onVScroll(window, wParam);
            return 0;
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED: return onPalette(window, message, wParam);
        case WM_QUERYOPEN:
            WinLog("WM_QUERYOPEN(lock=%d)", afVennelLocked());
            // FALSE keeps the minimized window from being opened while the lock holds.
            if (afVennelLocked()) return FALSE;
            break;
        case WM_DESTROY: onDestroy(window); return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
