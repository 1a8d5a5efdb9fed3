// The Windows shell's shared state and procedures: the program-wide values
// of the start-up, the main window's state and the window procedures of its
// children. Only files of the shell include this header.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/ids.h"

// ---------------------------------------------------------------------------
// Program start, pumps and shutdown (winmain.cpp)

#define PATH_BUFFER 260

extern HINSTANCE gInstance;
extern char HomeDir[PATH_BUFFER];
extern char LaunchFilePath[PATH_BUFFER];
extern HWND MainWindow;
extern HACCEL gAccelerators;
extern int gPaletteMode;
extern int gSixteenColourMode;
extern HCURSOR gCurrentCursor;

// Dispatches waiting messages (all = 0: stops before a mouse message);
// gives the quit flag.
int PumpMessages(int all);
int PumpQuitFlag(void);
// One idle pass (msgPump), as the main loop and the main window's 100 ms
// timer run it: 1 when it changed anything. A pass that does work puts the
// world socket's event back into the main loop's wait.
int IdlePass(void);
// The main loop's wait after an idle pass that did nothing: until the next
// timer of the timer queue is due, a window message arrives, or the world
// socket's event signals (while it has not woken the loop twice in a row for
// nothing). A wake by the event clears it before the next pass polls.
void WaitForWork(void);
HWND SetActiveModeless(HWND window);
int InternalErrorBox(const char *context, const char *format, ...);
ATOM RegisterWindowClass(UINT style, WNDPROC proc, int classExtra, int windowExtra, HICON icon,
                         const char *name);

// ---------------------------------------------------------------------------
// Main window (mainwnd.cpp)

struct MainState {
    int chatMode;    // -1 none yet, 0 Speak, 1 Think, 2 ESP
    int ghost;       // -1 at start, then 1 while PlayerActor is 15
    int toolbarMode; // 0, 1, 2
    int smallest;
    int doubleSize;
    int viewW, viewH;
    int keyboardPress;
    int loginBegun;
    HWND tools[TOOL_COUNT];
    HWND child[16]; // by id 1..12 (index = id)
    HWND speak[3];
    HWND toolStatus;
    HWND statusBar;
    HWND about;
    HWND idleWarning;
    HBITMAP localBitmap, toolBitmap;
    HFONT chatFont;
    HMENU menu;
};
extern MainState gMain;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int PreTranslateKey(HWND main, MSG *message);
void NoteMousePosition(HWND window, POINT point);
// The height of the system font in the window's device context.
int SystemFontHeight(HWND window);
HFONT CreateChatFont(int height);
void SaveRecipientSelection(int restore);
void WriteProfileInt(const char *section, const char *key, int value, const char *file);
void ShowMainWindow(void);
void RefreshMenuStates(void);
void ActivityNotice(void); // UM_ACTIVITY to the main window
// Switches to ESP with the name in the recipient box (UM_WHISPERTO, which
// acts only when it comes from here).
void afWhisperTo(const char *name);
// The main window's world class name and title from the launch file.
void MainClassName(char *out, size_t size);

// ---------------------------------------------------------------------------
// View window, buttons, panels (view.cpp)

LRESULT CALLBACK ViewWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LocalButtonWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolButtonWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PitControlWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ContentsWndProc(HWND, UINT, WPARAM, LPARAM);
void UpdateToolButtons(const int exits[4], int mood, int orientation);
void UpdateMoodButtons(int mood);
void SetGestureButtons(int number);
void SetStatusLine(uint32_t count, uint32_t size);
void RefocusChatInput(void);
void BlinkMainWindow(void);
// Sets a toolbar button's state bits and repaints it when needed.
void SetToolState(int index, int state);
int GetToolState(int index);

// ---------------------------------------------------------------------------
// Small dialogs (dialogs.cpp)

INT_PTR CALLBACK AboutDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK EditDialogProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DisplayWndProc(HWND, UINT, WPARAM, LPARAM);
void CenterOverParent(HWND window);
// Centres the window over another (the work area when null), kept inside
// the screen (at 0 when larger).
void CenterOver(HWND window, HWND over);
void ShowSystemMessage(const char *text);
void GetSystemSummary(uint32_t *platform, uint32_t *processor, uint32_t *width10, uint32_t *bpp);

// Field table of EditDialogProc.
struct EditField {
    uint32_t id;
    char *buffer;
    uint32_t size;
};
struct EditFieldTable {
    uint32_t count;
    EditField *fields;
};

// Installs the fatal path as the core's fatal-exit hook (fatal.cpp).
void shellInstallFatalExit(void);
// Fills the shell's slots of UiShellHooks (menu refresh, mood buttons),
// DialogCommandHooks (squelch command) and RegionNoticeHooks (dialog close,
// popup menu, session and user state, and the connection clock when the
// chat has set none) (winmain.cpp; client/compose_win.cpp calls it).
void shellInstallHooks(void);

// ---------------------------------------------------------------------------
// Chat pane: its window procedure and scrolling (filled by the chat pane).
LRESULT CALLBACK CommListWndProc(HWND, UINT, WPARAM, LPARAM);
