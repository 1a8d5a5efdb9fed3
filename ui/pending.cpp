// Stand-ins for the procedures of pending.h (see there).
#include "ui/pending.h"

#include "os/os.h"
#include "support/timer.h"
#include "resources/rsglue.h"
#include "ui/block.h"
#include "ui/bridge.h"
#include "ui/shell.h"
#include "client/compose.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/graphics.h"
#include "world/msgqueue.h"
#include "world/structcodec.h"
#include "world/structdict.h"

#include <commctrl.h>

// Each stand-in is an ordinary definition, so that a part landing beside it
// fails the link loudly until its stand-in here is deleted.
#define WEAK


WEAK int clientInit(void) {
    clientCompose();
    // The fetcher's queue and received size in the status bar (-1 keeps one).
    rsShellHooks()->statusLine = [](int32_t queued, int32_t size) {
        afSetStatusLine((uint32_t)queued, (uint32_t)size);
    };
    MsgPumpHooks *hooks = msgPumpHooks();
    hooks->afGetBlock = afGetBlock;
    hooks->afClearBlock = afClearBlock;
    return clientInit(osTickCount);
}
WEAK void afRunLoginStep(void) {}

WEAK void afCreateMemoryDC(void) {}
WEAK void afDestroyDisplay(void) {}
WEAK void afPaintView(HWND view, HDC dc) {
    RECT r;
    GetClientRect(view, &r);
    FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
}
WEAK HPALETTE afDisplayPalette(void) {
    return nullptr;
}


WEAK int apiDdeInit(void) {
    return 0;
}
WEAK void apiDdeUninit(void) {}
WEAK void afInitVennel(HWND) {}
WEAK void afStopVennelWatch(void) {}
WEAK int afVennelLocked(void) {
    return 0;
}
WEAK void afAnswerVennelRequest(HWND, LPARAM) {}
WEAK void webOpenURLOnce(const char *) {}
WEAK char *webGetURL(void) {
    return nullptr;
}

WEAK int WINAPI ShowConnectTime(const int64_t *, const int64_t *) {
    return 0;
}

WEAK void afSubmitChatInput(HWND, HWND) {}
WEAK int userLogIsOpen(void) {
    return 0;
}
WEAK void statusBarSetText(const char *text) {
    if (gMain.statusBar) SendMessageA(gMain.statusBar, SB_SETTEXTA, 0, (LPARAM)text);
}

WEAK void afShowSystemSettings(void) {}
WEAK void afShowWhisperSettings(void) {}
WEAK void afOpenAvatarBook(void) {}
WEAK void afOpenPlaceBook(void) {}
WEAK void afFreeAddressBooks(void) {}

WEAK void afSendGotoRegion(uint32_t) {}
WEAK void afWalkExitRelative(int) {}
WEAK void afSendTarget(void) {}
WEAK void afSendCoordsReset(void) {}
WEAK void afSendDirection(int) {}
WEAK void afSendType(int) {}
WEAK void afSendViewClick(int16_t, int16_t, int) {}
WEAK void afSendActivityNotice(void) {}
WEAK void afGetValidExits(int exits[4]) {
    for (int i = 0; i < 4; i++) exits[i] = 0;
}
WEAK int afGetMood(void) {
    return 0xFFFF;
}
WEAK int afGetOrientation(void) {
    return 0xFFFF;
}

WEAK void tcpSocketEvent(WPARAM, LPARAM) {}

// The chat pane's window until the chat pane is built: a dark grey pane.
WEAK LRESULT CALLBACK CommListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE) {
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        NoteMousePosition(window, p);
    } else if (message == WM_KEYDOWN || message == WM_KEYUP) {
        ActivityNotice();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

WEAK void afLumetDisplayFrame(void *, int32_t, int32_t) {}
WEAK void AddPlace(const char *, int) {}
WEAK void apiReceive(const char *, const char *, uint32_t, const uint8_t *) {}
WEAK void apiSendAck(const char *, int32_t) {}
WEAK void afUpdateAvatarStatus(void) {}
WEAK void afAvatarChoiceHook(void) {}
WEAK void afDoDialogCommand(uint16_t) {}
