// The progress dialogs of the data update (15394, "데이터 Update") and of
// the program upgrade (15405, "프로그램 변경"): texts read from the dialog
// as formats, refreshed every 1500 ms, a bar with its percentage combined
// by exclusive or, and the cancel confirmation.
#include "ui/session_win.h"

#include "ui/dlgtemplate_win.h"

#include "os/os.h"
#include "ui/progress.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shows the progress dialog and ties it to the shared progress state through hooks.
// sessionWinInstall stores the main window and fills the hook table, so it has to run before a
// download opens for a dialog to appear. openDialog builds a template in memory; progressProc
// keeps some of its texts as formats, which refresh fills again on each timer tick or posted
// message. Chunks do not redraw the dialog; they only send the activity message to the main
// window. Cancelling asks first and then ends the client.
enum : int {
    IDD_UPDATE_PROGRESS = 15394,
    IDD_UPGRADE_PROGRESS = 15405,
    IDC_INFO = 12298,
    IDC_TIME = 12299,
    IDC_BAR = 12300,
    IDC_ITEMS = 12301,
    IDC_BYTES = 12302
};
const UINT_PTR kRefreshTimer = 1;
const UINT kRefreshMessage = WM_APP + 0x51;

HWND s_main = nullptr;
HINSTANCE s_instance = nullptr;
// 0 means that no activity message is sent.
UINT s_activityMessage = 0;
HWND s_dialog = nullptr;

// Formats kept from the dialog at its start (at most 79 characters).
std::string s_timeFormat, s_itemsFormat, s_bytesFormat;

// A format of the dialog filled with numbers; formats come from our own
// template, so only their %u, %lu and %s take the values given.
std::string fill(const std::string &format, unsigned long a, unsigned long b) {
    char out[512];
    // Arguments beyond those the format names are ignored, so refresh passes 0 as the second. Both
    // %u and %lu fit, as unsigned int and unsigned long are 32 bits on Windows.
    std::snprintf(out, sizeof out, format.c_str(), a, b);
    return out;
}

std::string fillText(const std::string &format, const char *text) {
    char out[512];
    std::snprintf(out, sizeof out, format.c_str(), text);
    return out;
}

// ---- the template ----

dlg::Template buildTemplate(int kind) {
    bool update = kind == PROGRESS_UPDATE;
    dlg::Template t(246, 116, update ? "데이터 Update" : "프로그램 변경");
    // The fixed texts share the id 0xFFFF because no code looks them up.
    t.item(dlg::STATIC, SS_LEFT, 10, 8, 226, 10, 0xFFFF,
           update ? "설치되어 있는 데이터는 이전 버전이라고 판단됩니다."
                  : "Lumora99 실행 프로그램의 Update가 필요합니다.");
    t.item(dlg::STATIC, SS_LEFT, 10, 20, 226, 18, 0xFFFF,
           update ? "다른 아바타와 호환성을 가져야 하므로, 현재 최신 데이터를 다운로드하고 있습니다."
                  : "이전 버전으로는 다른 아바타와의 호환성이 보장되지 않으므로 업데이트해야 합니다.");
    // The order of %u and %lu must match the call in WM_INITDIALOG, which passes the item count
    // and then the bytes.
    t.item(dlg::STATIC, SS_LEFT, 10, 42, 226, 10, IDC_INFO,
           "정보 : %u 개의 업데이트 데이터, 합계  %lu 바이트입니다.");
    t.item(dlg::STATIC, SS_LEFT, 10, 55, 226, 10, IDC_TIME, "다운로드 종료까지의 시간 %s");
    t.item(dlg::STATIC, SS_BLACKFRAME, 10, 68, 226, 12, IDC_BAR, "");
    t.item(dlg::STATIC, SS_LEFT, 10, 84, 110, 10, IDC_ITEMS, "나머지 %u 개");
    t.item(dlg::STATIC, SS_LEFT, 124, 84, 112, 10, IDC_BYTES, "나머지 %lu 바이트");
    t.item(dlg::BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 98, 97, 50, 14, IDCANCEL, update ? "중지" : "중단");
    return t;
}

// ---- drawing and refresh ----

void drawBar(HWND dialog) {
    HWND frame = GetDlgItem(dialog, IDC_BAR);
    if (!frame) return;
    const ProgressState *s = afProgressState();
    RECT r;
    GetClientRect(frame, &r);
    // One pixel on each side is left out so that the black frame stays visible.
    InflateRect(&r, -1, -1);
    int iw = r.right - r.left;
    if (iw <= 0 || r.bottom <= r.top) return;
    int filled = progressBarWidth(s->total, s->left, iw);
    HDC dc = GetDC(frame);
    if (!dc) return;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT a = r;
    // The blue part ends where the white part begins, so the two fills cover the inside without
    // overlap.
    a.right = r.left + filled;
    FillRect(dc, &a, blue);
    RECT b = r;
    b.left = r.left + filled;
    FillRect(dc, &b, (HBRUSH)GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
    wchar_t percent[16];
    _snwprintf(percent, 16, L"%lu%%", (unsigned long)progressPercent(s->total, s->left));
    percent[15] = 0;
    HDC mem = CreateCompatibleDC(dc);
    HFONT font = (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
    // The font is selected before measuring, since the bitmap takes its size from the text.
    HGDIOBJ oldFont = font ? SelectObject(mem, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(mem, percent, lstrlenW(percent), &size);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx > 0 ? size.cx : 1, size.cy > 0 ? size.cy : 1);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    // Yellow on black is chosen for the exclusive or below: black leaves the bar as it is, yellow
    // over blue gives white, and yellow over white gives blue. The percentage thus stays readable
    // where the bar's edge crosses it.
    SetTextColor(mem, RGB(255, 255, 0));
    SetBkColor(mem, RGB(0, 0, 0));
    SetBkMode(mem, OPAQUE);
    TextOutW(mem, 0, 0, percent, lstrlenW(percent));
    int x = r.left + (iw - size.cx) / 2, y = r.top + (r.bottom - r.top - size.cy) / 2;
    BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCINVERT);
    // The old objects go back first, because a bitmap still selected into a context cannot be
    // deleted. The font belongs to the dialog and is not deleted here.
    SelectObject(mem, oldBitmap);
    if (oldFont) SelectObject(mem, oldFont);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(frame, dc);
}

void refresh(HWND dialog) {
    const ProgressState *s = afProgressState();
    char time[32];
    // The elapsed time is a 32-bit unsigned difference, so it stays right when the tick count
    // wraps: a start of 0xFFFFFF00 and a present count of 0x100 give 512 ms.
    progressTimeText(time, sizeof time, s->total, s->left, osTickCount() - s->start);
    setItemTextA(dialog, IDC_TIME, fillText(s_timeFormat, time).c_str());
    setItemTextA(dialog, IDC_ITEMS, fill(s_itemsFormat, s->itemsLeft, 0).c_str());
    setItemTextA(dialog, IDC_BYTES, fill(s_bytesFormat, s->left, 0).c_str());
    drawBar(dialog);
}

void centerOverParent(HWND dialog) {
    HWND parent = GetParent(dialog);
    RECT p, d;
    // Without a parent the dialog is centred in the desktop's work area.
    if (parent)
        GetWindowRect(parent, &p);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &p, 0);
    GetWindowRect(dialog, &d);
    int w = d.right - d.left, h = d.bottom - d.top;
    SetWindowPos(dialog, nullptr, p.left + (p.right - p.left - w) / 2, p.top + (p.bottom - p.top - h) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void confirmCancel(HWND dialog, int kind) {
    bool update = kind == PROGRESS_UPDATE;
    std::wstring text = toWide(
        update ? "중단한 경우, 다시 완전히 다운로드하지 않으면 로그인할 수 없습니다. 정말로 중단하시겠습니까?"
               : "중단한 경우, 다시 다운로드하지 않으면 로그인할 수 없습니다. 정말로 중단하시겠습니까?");
    std::wstring caption = toWide(update ? "데이터 Update 중단" : "프로그램 업그레이드 중단");
    // The second button, No, is the default, so a stray Enter keeps the download going.
    int answer =
        MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) return;
    if (update)
        afFatalExit("데이터 Update가 중단되었습니다.", 1);
    else
        afFatalExit("프로그램 업그레이드가 중단되었습니다.", 0);
}

INT_PTR CALLBACK progressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The kind is stored by WM_INITDIALOG; messages that come earlier read 0, which is harmless as
    // only WM_COMMAND uses it.
    int kind = (int)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            centerOverParent(dialog);
            const ProgressState *s = afProgressState();
            // Filled once, since the totals do not change while the dialog is open.
            setItemTextA(dialog, IDC_INFO,
                         fill(itemTextA(dialog, IDC_INFO, 255), s->items, s->total).c_str());
            // The formats must be saved before the first refresh, which overwrites these controls
            // with finished texts.
            s_timeFormat = itemTextA(dialog, IDC_TIME, 79);
            s_itemsFormat = itemTextA(dialog, IDC_ITEMS, 79);
            s_bytesFormat = itemTextA(dialog, IDC_BYTES, 79);
            refresh(dialog);
            SetTimer(dialog, kRefreshTimer, 1500, nullptr);
            return TRUE;
        }
        case WM_TIMER:
        case kRefreshMessage: refresh(dialog); return TRUE;
        case WM_PAINT:
            // The platform paints the controls; the bar follows.
            PostMessageW(dialog, kRefreshMessage, 0, 0);
            // FALSE lets the normal painting run; the posted message is handled later, so the bar
            // is drawn over the finished frame.
            return FALSE;
        case WM_COMMAND:
            // The dialog is not closed here: Yes ends the client, and No leaves everything
            // running.
            if (LOWORD(wParam) == IDCANCEL) confirmCancel(dialog, kind);
            return TRUE;
        case WM_DESTROY:
            KillTimer(dialog, kRefreshTimer);
            s_timeFormat.clear(), s_itemsFormat.clear(), s_bytesFormat.clear();
            return FALSE;
    }
    return FALSE;
}

void openDialog(int kind) {
    if (s_dialog) DestroyWindow(s_dialog);
    dlg::Template t = buildTemplate(kind);
    // WM_INITDIALOG runs inside this call, before s_dialog is set, so progressProc works with the
    // handle it is given.
    s_dialog = CreateDialogIndirectParamW(s_instance, t.get(), s_main, progressProc, (LPARAM)kind);
}

void refreshDialog() {
    if (s_dialog) refresh(s_dialog);
}

void closeDialog(int) {
    if (s_dialog) DestroyWindow(s_dialog);
    // Cleared so that a later refresh or open does not use a destroyed window.
    s_dialog = nullptr;
}

// Each chunk: the main window hears of the activity; the dialog itself
// refreshes on its 1500 ms timer.
void activity() {
    // SendMessageW returns only after the main window has handled the notice, so a slow handler
    // holds up the chunk.
    if (s_main && s_activityMessage) SendMessageW(s_main, s_activityMessage, 0, 0);
}

} // namespace

HWND progressDialogWindow(void) { return s_dialog; }

void sessionWinInstall(HWND mainWindow, HINSTANCE instance, UINT activityMessage) {
    s_main = mainWindow;
    // A null instance stands for the running program's own module.
    s_instance = instance ? instance : GetModuleHandleW(nullptr);
    s_activityMessage = activityMessage;
    ProgressHooks *h = progressHooks();
    h->openDialog = openDialog;
    h->refreshDialog = refreshDialog;
    h->closeDialog = closeDialog;
    h->activity = activity;
    h->runUpgrade = afStartUpgradeProgram;
}
