// The program's entry, start-up, message pumps, main loop and exit.
#include "ui/shell.h"

#include "client/compose.h"
#include "client/compose_win.h"
#include "commands/commands.h"
#include "net/netwin.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "script/thread.h"
#include "support/file.h"
#include "support/queue.h"
#include "support/settings.h"
#include "support/timer.h"
#include "support/trace.h"
#include "timer/qdclock.h"
#include "ui/block.h"
#include "ui/pending.h"
#include "ui/prefs.h"
#include "ui/dialogcmd.h"
#include "ui/squelch.h"
#include "ui/dyndlg.h"
#include "ui/bridge.h"
#include "world/region.h"
#include "ui/launch.h"
#include "ui/session_win.h"
#include "ui/uistate.h"
#include "ui/wtext.h"
#include "world/client.h"
#include "world/msgqueue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

HINSTANCE gInstance = nullptr;
char HomeDir[PATH_BUFFER] = "";
char LaunchFilePath[PATH_BUFFER] = "";
HWND MainWindow = nullptr;
HACCEL gAccelerators = nullptr;
int gPaletteMode = 0;
int gSixteenColourMode = 0;
HCURSOR gCurrentCursor = nullptr;

namespace {

HWND gModeless = nullptr;
int gQuit = 0;

// Copies the command line into LaunchFilePath without its surrounding
// quotes; 0 when it does not fit.
int copyLaunchPath(const char *line) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '"') p++;
    size_t n = std::strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) n--;
    if (n > 0 && p[n - 1] == '"') n--;
    if (n >= PATH_BUFFER) return 0;
    std::memcpy(LaunchFilePath, p, n);
    LaunchFilePath[n] = 0;
    return 1;
}

void fillHomeDir(void) {
    wchar_t path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    std::string text = fromWide(path);
    size_t cut = text.rfind('\\');
    if (cut != std::string::npos) text.resize(cut);
    if (text.size() >= PATH_BUFFER) text.resize(PATH_BUFFER - 1);
    std::memcpy(HomeDir, text.c_str(), text.size() + 1);
}

int messageBox(HWND owner, const char *text, const char *caption, UINT flags) {
    return MessageBoxW(owner, toWide(text).c_str(), toWide(caption).c_str(), flags);
}

int displayCheck(void) {
    HDC dc = GetDC(nullptr);
    int ok = 1;
    if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) {
        if (GetDeviceCaps(dc, SIZEPALETTE) != 256 || GetDeviceCaps(dc, NUMRESERVED) != 20) {
            messageBox(nullptr, "디스플레이 드라이버가 256색을 지원하지 않습니다.", "계속 처리 불가",
                       MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
            ok = 0;
        } else {
            gPaletteMode = 1;
            gSixteenColourMode = 0;
        }
    } else {
        gPaletteMode = 0;
        gSixteenColourMode = GetDeviceCaps(dc, NUMCOLORS) == 16;
    }
    ReleaseDC(nullptr, dc);
    return ok;
}

void setupPaths(void) {
    fillHomeDir();
    char path[PATH_BUFFER + 8];
    char mag[PATH_BUFFER + 8];
    std::snprintf(mag, sizeof mag, "%s\\mag", HomeDir);
    CreateDirectoryW(toWide(mag).c_str(), nullptr);
    std::snprintf(path, sizeof path, "%s\\wsres", HomeDir);
    CreateDirectoryW(toWide(path).c_str(), nullptr);
    char rom[PATH_BUFFER + 8];
    std::snprintf(rom, sizeof rom, "%s\\rom", HomeDir);
    // A temporary name built in "." (no file is made) names the current
    // directory once cut after its last backslash.
    wchar_t temp[MAX_PATH + 16] = L"";
    GetTempFileNameW(L".", L"FWA", 1, temp);
    std::string spool = fromWide(temp);
    size_t cut = spool.rfind('\\');
    spool.resize(cut == std::string::npos ? 0 : cut + 1);
    ioSetPaths(mag, rom, spool.empty() ? nullptr : spool.c_str());
}

// The start-up's window classes, in registration order.
void registerClasses(void) {
    char worldClass[16];
    MainClassName(worldClass, sizeof worldClass);
    HICON icon = LoadIconW(gInstance, MAKEINTRESOURCEW(IDI_PROGRAM));
    RegisterWindowClass(CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT, MainWndProc, 0, 0, icon, worldClass);
    RegisterWindowClass(CS_DBLCLKS, ViewWndProc, 0, 8, nullptr, "Main");
    RegisterWindowClass(CS_HREDRAW | CS_VREDRAW, CommListWndProc, 0, 0, nullptr, "CommList");
    RegisterWindowClass(0, ContentsWndProc, 0, 0, nullptr, "Contents");
    RegisterWindowClass(0, LocalButtonWndProc, 0, 8, nullptr, "localbutton");
    RegisterWindowClass(0, ToolButtonWndProc, 0, 0, nullptr, "toolbutton");
    RegisterWindowClass(CS_HREDRAW | CS_VREDRAW, PitControlWndProc, 0, 0, nullptr, "pitcontrol");
    RegisterWindowClass(0, DisplayWndProc, 0, 0, nullptr, "display");
}

// [Debug] logging as the trace mask, exactly.
void applyTraceMask(void) {
    char text[17];
    osGetProfileString("Debug", "logging", "", text, sizeof text, TESS_INI);
    uint32_t mask = traceMaskFromText(text);
    traceSetBits(mask);
    traceClearBits(~mask);
}

int InitApplication(const char *launchPath) {
    if (!displayCheck()) return 0;
    setupPaths();

    int x = osGetProfileInt("LastPosition", "xOrg", CW_USEDEFAULT, TESS_INI);
    int y = osGetProfileInt("LastPosition", "yOrg", CW_USEDEFAULT, TESS_INI);
    int w = osGetProfileInt("LastPosition", "xExt", GetSystemMetrics(SM_CXMINTRACK), TESS_INI);
    int h = osGetProfileInt("LastPosition", "yExt", GetSystemMetrics(SM_CYMINTRACK), TESS_INI);
    int fMax = osGetProfileInt("LastPosition", "fMax", 0, TESS_INI);
    gMain.toolbarMode = osGetProfileInt("Toolbar", "mode", 2, TESS_INI);
    if (gMain.toolbarMode < 0 || gMain.toolbarMode > 2) gMain.toolbarMode = 2;
    gMain.smallest = osGetProfileInt("Toolbar", "smallest", 0, TESS_INI);

    registerClasses();

    char worldClass[16];
    MainClassName(worldClass, sizeof worldClass);
    gMain.menu = LoadMenuW(gInstance, MAKEINTRESOURCEW(IDM_MAINMENU));
    HWND main =
        CreateWindowExW(0, toWide(worldClass).c_str(), L"Lumora99", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x,
                        y, w, h, nullptr, gMain.menu, gInstance, nullptr);
    if (!main) {
        InternalErrorBox("초기화 처리", "%s", "프레임 윈도우 작성 실패");
        return 0;
    }
    char title[300];
    if (GetWorldTitle(launchPath, sizeof title, title, WORLD_TITLE_CAPTION)) setWindowTextA(main, title);

    gCurrentCursor = LoadCursorW(nullptr, IDC_ARROW);
    afSetBlock(BLOCK_REGION);
    ShowWindow(main, fMax ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(main);
    gAccelerators = LoadAcceleratorsW(gInstance, MAKEINTRESOURCEW(IDA_MAIN));

    afCreateMemoryDC();
    clientCompose();
    clientComposeShell(main, gInstance);
    clientInit(nullptr);
    applyTraceMask();
    afClearBlock(BLOCK_REGION);

    afApplyIdlePreferences();
    EnableFadeOuts = afReadPreference("EnableFadeOuts", 1);
    afInitSound(gInstance);
    apiDdeInit();
    int debug = osGetProfileInt("KIVARA", "DEBUG", 0, TESS_INI);
    traceSetDebugSwitch(debug);
    if (debug == 0) traceClearBits(0x7FFFFFFFu);
    afInitVennel(main);

    char log[PATH_BUFFER + 16];
    std::snprintf(log, sizeof log, "%s\\%s", HomeDir, "t2log.txt");
    QD_timerInitialize(main, ShowConnectTime, log, "Lumora99");
    return 1;
}

void ExitApplication(void) {
    QD_timerFinish();
    afStopSound();
    afWritePreference("EnableFadeOuts", EnableFadeOuts);
    clientShutdown();
    afDestroyDisplay();
    afExitSound();
    apiDdeUninit();
}

// ---------------------------------------------------------------------------
// The main loop's wait. An idle pass that changed nothing, with no window
// message waiting, sleeps until the next timer of the timer queue is due, a
// window message arrives, or the registered event (the world socket) is
// signalled.

struct WorkMark {
    uint32_t incoming, local, outgoing, sleepers;
    const void *sleeperHead;
    int output;
    uint32_t dispatched; // a pass that took one in and handed one on still worked
    bool operator==(const WorkMark &o) const {
        return incoming == o.incoming && local == o.local && outgoing == o.outgoing &&
               sleepers == o.sleepers && sleeperHead == o.sleeperHead && output == o.output &&
               dispatched == o.dispatched;
    }
};

uint32_t countOf(const Queue *q) { return q ? q->count : 0; }

WorkMark workMark(void) {
    WorkMark m;
    m.incoming = countOf(msgIncoming);
    m.local = countOf(msgLocal);
    m.outgoing = countOf(msgOutgoing);
    m.sleepers = countOf(Gwaiting);
    m.sleeperHead = Gwaiting ? Gwaiting->head : nullptr;
    m.output = msgOutputPending();
    m.dispatched = msgDispatchCount();
    return m;
}

struct NextDue {
    uint32_t now;
    int32_t soonest; // ms until the earliest entry, or -1
};

int noteDue(Queue *, QueueElement *element, void *context) {
    NextDue *n = (NextDue *)context;
    TimerEntry *entry = (TimerEntry *)element;
    int32_t left = (int32_t)(entry->due - n->now);
    if (left < 0) left = 0;
    if (n->soonest < 0 || left < n->soonest) n->soonest = left;
    return 0;
}

DWORD msUntilNextTimer(void) {
    NextDue n = {timerNow(), -1};
    if (timerEnabled()) timerForEach(noteDue, &n);
    if (n.soonest < 0) return INFINITE;
    // Fires once the clock has passed the due time.
    return (DWORD)n.soonest + 1;
}

// The world socket's event in the wait. A wake by it is answered by
// clearing it, with what the socket recorded for it, before the pass polls
// the socket: whatever comes after that poll signals afresh. A pass that
// took the socket's news without such a wake (the main window's 100 ms
// timer, a nested pump) leaves the event set, so one wake for nothing
// follows now and then; a second one in a row means the event signals for
// nothing a pass can see, and it stays out of the wait until a pass of the
// loop or of the timer does work again. The timer's pass reads the socket
// meanwhile.
int gSocketWakesForNothing = 0;
bool gWokeBySocket = false;

} // namespace

void WaitForWork(void) {
    gWokeBySocket = false;
    DWORD timeout = msUntilNextTimer();
    if (timeout == 0) return;
    HANDLE socketEvent = (HANDLE)osMainLoopEvent();
    HANDLE events[1];
    DWORD count = 0;
    if (socketEvent && gSocketWakesForNothing < 2) events[count++] = socketEvent;
    DWORD r = MsgWaitForMultipleObjectsEx(count, events, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && r == WAIT_OBJECT_0) {
        gWokeBySocket = true;
        osSocketWakeReset(tlSocketHandle(), socketEvent);
    }
}

int IdlePass(void) {
    // The pass that begins first after a wake by the socket answers it; a
    // pass nested in it does not.
    bool answersWake = gWokeBySocket;
    gWokeBySocket = false;
    WorkMark before = workMark();
    msgPump();
    bool worked = !(workMark() == before);
    if (worked)
        gSocketWakesForNothing = 0;
    else if (answersWake && gSocketWakesForNothing < 2)
        gSocketWakesForNothing++;
    return worked ? 1 : 0;
}

namespace {

int pumpHook(void) { return PumpMessages(0); }

// The block state's cursor: current at once when the mouse is over one of
// the client's windows, which are then asked for their cursor again.
void applyBlockCursor(BlockCursor cursor) {
    switch (cursor) {
        case CURSOR_REQUEST:
            gCurrentCursor = LoadCursorW(gInstance, MAKEINTRESOURCEW(IDC_CUR_REQUEST));
            break;
        case CURSOR_REGION: gCurrentCursor = LoadCursorW(gInstance, MAKEINTRESOURCEW(IDC_CUR_REGION)); break;
        case CURSOR_BLOCKED:
            gCurrentCursor = LoadCursorW(gInstance, MAKEINTRESOURCEW(IDC_CUR_BLOCKED));
            break;
        case CURSOR_WAIT: gCurrentCursor = LoadCursorW(nullptr, IDC_WAIT); break;
        case CURSOR_ARROW: gCurrentCursor = LoadCursorW(nullptr, IDC_ARROW); break;
    }
    POINT p;
    if (!GetCursorPos(&p)) return;
    HWND under = WindowFromPoint(p);
    DWORD pid = 0;
    if (under) GetWindowThreadProcessId(under, &pid);
    if (under && pid == GetCurrentProcessId()) SetCursor(gCurrentCursor);
    SetCursorPos(p.x, p.y);
}

void refreshMenuHook(void) {
    if (MainWindow) SendMessageW(MainWindow, UM_REFRESHMENU, 0, 0);
}

// A region change closes an open dynamic dialog.
void closeDynamicDialog(void) {
    if (afDialogOpen()) afKillDialog(1);
}

void squelchCommandHook(uint16_t command) { afSquelchCommand(command); }

// The shell's procedures behind the core's seams that must be in place
// before the main window exists: the nested pump, the fatal path, and the
// block cursor (the start-up blocks input before it shows the window). The
// hook tables are wired later, by clientComposeShell.
void installStartHooks(void) {
    osSetPumpHook(pumpHook);
    shellInstallFatalExit();
    blockSetCursorHook(applyBlockCursor);
}

} // namespace

void shellInstallHooks(void) {
    uiShellHooks()->refreshMenu = refreshMenuHook;
    uiShellHooks()->updateMoodButtons = UpdateMoodButtons;
    dialogCommandHooks()->squelchCommand = squelchCommandHook;
    RegionNoticeHooks *region = regionNoticeHooks();
    region->closeDialog = closeDynamicDialog;
    region->dropPopupMenu = BlinkMainWindow;
    region->setSessionState = afSetSessionState;
    region->setUserState = afSetUserState;
    if (!region->startConnectionClock) region->startConnectionClock = afStartSessionTimer;
}

int PumpQuitFlag(void) { return gQuit; }

int PumpMessages(int all) {
    if (gQuit) return gQuit;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return gQuit;
    do {
        if (!all && msg.message >= WM_MOUSEFIRST && msg.message <= 0x209) break;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            gQuit = 1;
        } else if (MainWindow && PreTranslateKey(MainWindow, &msg)) {
        } else if (gModeless && IsDialogMessageW(gModeless, &msg)) {
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    return gQuit;
}

HWND SetActiveModeless(HWND window) {
    HWND previous = gModeless;
    gModeless = window;
    return previous;
}

int InternalErrorBox(const char *context, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[1200];
    std::snprintf(line, sizeof line, "%s[%s]", context, text);
    return messageBox(nullptr, line, "내부 오류", MB_OK | MB_TASKMODAL);
}

ATOM RegisterWindowClass(UINT style, WNDPROC proc, int classExtra, int windowExtra, HICON icon,
                         const char *name) {
    std::wstring wname = toWide(name);
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = classExtra;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = gInstance;
    wc.hIcon = icon;
    wc.hbrBackground =
        (HBRUSH)GetStockObject(std::strcmp(name, "CommList") == 0 ? DKGRAY_BRUSH : LTGRAY_BRUSH);
    wc.lpszClassName = wname.c_str();
    ATOM atom = RegisterClassW(&wc);
    if (!atom) return (ATOM)InternalErrorBox("Initialization", "Cannot create window class %s", name);
    return atom;
}

// The world class name: the launch file's worldname cut to its first 8
// bytes, or "Lumora99".
void MainClassName(char *out, size_t size) {
    GetWorldTitle(LaunchFilePath, size < 9 ? (uint32_t)size : 9u, out, WORLD_TITLE_CLASS);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    gInstance = instance;
    // The command line after the program's own name.
    std::string line = fromWide(GetCommandLineW());
    const char *p = line.c_str();
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        if (*p) p++;
    } else {
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    if (!copyLaunchPath(p)) {
        messageBox(nullptr, "실행 파일 경로가 너무 깁니다.", "Lumora99", MB_OK | MB_ICONSTOP);
        return 0;
    }
    fillHomeDir();
    // The launch-file helpers take a bare path in HomeDir.
    iniSetDirectory(HomeDir);

    char worldClass[16];
    MainClassName(worldClass, sizeof worldClass);
    HWND running = FindWindowW(toWide(worldClass).c_str(), nullptr);
    if (running) {
        if (IsTeleportRequest(LaunchFilePath)) {
            // Deletes the file unless it asks to be kept.
            int32_t region = GetLoginRegion(LaunchFilePath);
            if (region >= 0) PostMessageW(running, UM_TELEPORT, (WPARAM)(uint32_t)region, 0);
        } else {
            if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
            SetForegroundWindow(running);
            // A Connect file holds a one-time pass: it goes once handed over.
            if (LaunchFilePath[0]) afDisposeLaunchFile(LaunchFilePath);
        }
        return 0;
    }

    if (LaunchFilePath[0]) {
        installStartHooks();
        if (!InitApplication(LaunchFilePath)) return 0;
        while (!PumpMessages(1)) {
            if (IdlePass()) continue;
            if (GetQueueStatus(QS_ALLINPUT) >> 16) continue;
            WaitForWork();
        }
        ExitApplication();
        return 0;
    }

    char text[300];
    std::snprintf(text, sizeof text,
                  "%s는(은) 홈페이지를 통해 접속하실 수 있습니다.\n확인 버튼을 누르면 브라우저를 통해 Lumora "
                  "홈페이지가 출력됩니다.",
                  "Lumora99");
    if (messageBox(nullptr, text, "Lumora99", MB_OK) != IDOK) return 0;
    char page[300];
    if (osGetProfileInt("Browser", "install", 0, TESS_INI) == 1) {
        osGetProfileString("Browser", "installurl", kServiceInstallPage, page, sizeof page, TESS_INI);
        osWriteProfileString("Browser", "install", nullptr, TESS_INI);
        osWriteProfileString("Browser", "installurl", nullptr, TESS_INI);
    } else {
        osGetProfileString("Browser", "startupLogin", kServiceStartPage, page, sizeof page, TESS_INI);
    }
    webOpenURLOnce(page);
    return 0;
}
