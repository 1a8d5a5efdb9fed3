// The Win32 side of the chat: the "CommList" chat pane window and its
// painting, the chat input and recipient box behind the chat line's
// procedures, the save dialog and boxes of the chat log, the status bar,
// the connection clock's menu item and the notice program's start. The
// main window hands over its child windows with afChatInstallWindows.
#pragma once

#include <windows.h>

#include <cstdint>

// Window class of the chat pane.
#define CHAT_PANE_CLASS L"CommList"
// Menu-bar item of the connection clock.
#define CHAT_CLOCK_ITEM 4613
// Status window id.
#define STATUS_BAR_ID 101

// Filled by ui/chat_shell_win.cpp (afChatAttachShell, through
// client/compose_win.cpp) from the main window's children.
struct ChatWindows {
    HWND main;      // the main window (menus, owner of the boxes)
    HWND input;     // chat input (child 3)
    HWND recipient; // recipient box (child 5)
    HWND pane;      // the chat pane (child 1)
    HWND view;      // the region view, whose left edge the balloons follow
    HWND scrollBar; // the chat pane's scroll bar (child 2)
    HFONT font;     // chat font (null: the system font)
    // Whether the view is shown at double size; null: never.
    int (*doubleSize)(void);
    // ChatMode; null: Speak.
    int (*chatMode)(void);
    // The display palette while in palette mode, else null.
    HPALETTE (*palette)(void);
    // The colour of a palette index; null: PALETTEINDEX(index).
    COLORREF (*paletteColor)(uint8_t index);
    // Key presses in the pane (UM_ACTIVITY to the main window) and mouse
    // moves (NoteMousePosition); null: nothing.
    void (*activity)(void);
    void (*mouseMoved)(HWND window, LPARAM position);
    // Records the modeless dialog that gets the keys (null: none).
    void (*setModeless)(HWND dialog);
};

// Takes the windows over and fills the chat line's and the chat log's
// procedures with the Win32 ones (input, recipient box, boxes, dialogs,
// clock item, program start). Procedures it does not know (function keys,
// colour map, page dialog, local queue) stay as the caller set them.
void afChatInstallWindows(const ChatWindows *windows);
const ChatWindows *afChatWindows(void);
// Wires the chat into the program's main window once its children, font
// and status window exist (chat_shell_win.cpp).
void afChatAttachShell(HWND main);
// Enter in the chat input: the chat line's submit with these controls.
void afSubmitChatInput(HWND input, HWND recipients);

// Registers the "CommList" class.
ATOM afChatRegisterClass(HINSTANCE instance);
LRESULT CALLBACK CommListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Paints the pane: balloons from the bottom up, viewOffset being the view's
// left edge less the pane's.
void afChatPaint(HWND pane, HDC dc, int viewOffset);
// The main window's scroll bar moved to position: the newest entry is at
// the bottom when the position is the bar's maximum.
void afChatScrollBarMoved(int position);

// The page dialog (180 x 58 dialog units): the text for a helper or a
// helper group, sent with the dialog command of its send button (11, 12,
// 18, 19, 20; 13 cancels). One at a time.
void afShowPageDialog(const char *name, int command);
// A dialog command of the page dialog: sends its text unless the command
// is 13, then closes the dialog. The dialog's buttons reach it through the
// dialog command dispatcher (afDoDialogCommand), whose pageCommand hook
// afChatInstallWindows fills.
void afPageDialogCommand(int command);
// The page dialog, or null.
HWND afPageDialog(void);

// Status bar (common controls' status window with a size grip, child
// STATUS_BAR_ID). The main window makes it, shows and hides it through
// these functions only, so that the state they keep (1 shown, 2 hidden)
// stays true.
HWND statusBarCreate(HWND parent, int id, const char *text);
void statusBarSetText(const char *text);
int statusBarShow(int command);
int statusBarIsShown(void);

// The connection clock's tick (given to QD_timerInitialize).
int WINAPI ShowConnectTime(const int64_t *now, const int64_t *elapsed);
// The yes/no box before a helper is paged: 1 for yes.
int confirmHelperPage(void);
// Rebuilds the help menu's broadcast items for the user's rank.
void afBuildBroadcastMenu(int32_t permLevel);
