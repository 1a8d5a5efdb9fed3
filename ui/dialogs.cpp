// The About box, the general modeless dialog procedure of the idle warning,
// the system-message popup, dialog centring and the system summary.
#include "ui/shell.h"

#include "ui/block.h"
#include "ui/pending.h"
#include "ui/requests.h"
#include "ui/wtext.h"

namespace {

// Runs the shell's small modeless windows, places windows on the screen and reads basic facts
// about the machine. Both dialog procedures offer a message to commonDialogMessage first, then
// pair openDialog at WM_INITDIALOG with closeDialog at WM_DESTROY, which keeps the block calls and
// the shared class style balanced. The system-message popup is an ordinary window with its own
// procedure and takes no part in that pairing.
int gPopupOffset = 10;

// The save-bits style of the dialog class is set while any of these
// dialogs is open and the class's own style is put back after the last.
int gSaveBitsUsers = 0;
// Holds a meaningful value only while gSaveBitsUsers is above zero.
LONG_PTR gSavedClassStyle = 0;

void saveBitsOn(HWND dialog) {
    // Only the step from 0 to 1 saves the style. A second dialog would read it with CS_SAVEBITS
    // already set, and the last close would then put that back.
    if (gSaveBitsUsers++ == 0) {
        gSavedClassStyle = GetClassLongPtrW(dialog, GCL_STYLE);
        SetClassLongPtrW(dialog, GCL_STYLE, gSavedClassStyle | CS_SAVEBITS);
    }
}

void saveBitsOff(HWND dialog) {
    // With two dialogs open, the first close takes the count from 2 to 1 and leaves the class
    // alone; the second reaches 0 and restores it. The test for above zero keeps an unmatched
    // close from driving the count negative.
    if (gSaveBitsUsers > 0 && --gSaveBitsUsers == 0) SetClassLongPtrW(dialog, GCL_STYLE, gSavedClassStyle);
}

// Activation, keys and mouse moves shared by the shell's modeless dialogs.
bool commonDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ACTIVATE: SetActiveModeless(LOWORD(wParam) != WA_INACTIVE ? dialog : nullptr); return true;
        case WM_KEYDOWN:
        case WM_KEYUP: ActivityNotice(); return true;
        case WM_MOUSEMOVE: {
            // The casts to short keep the sign: a low word of 0xFFFB becomes -5, not 65531.
            POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
            NoteMousePosition(dialog, p);
            return true;
        }
    }
    return false;
}

void openDialog(HWND dialog) {
    blockDialogOpened();
    CenterOverParent(dialog);
    saveBitsOn(dialog);
}

void closeDialog(HWND dialog) {
    saveBitsOff(dialog);
    blockDialogClosed();
}

} // namespace

void CenterOverParent(HWND window) { CenterOver(window, GetParent(window)); }

// Centres window over another one, or over the work area when over is null. A parent from 100 to
// 900 and a window 400 wide give x = 100 + (800 - 400) / 2 = 300.
void CenterOver(HWND window, HWND over) {
    RECT pr, wr;
    if (over)
        GetWindowRect(over, &pr);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &pr, 0);
    GetWindowRect(window, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    int x = pr.left + ((pr.right - pr.left) - w) / 2;
    int y = pr.top + ((pr.bottom - pr.top) - h) / 2;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (x + w > sw) x = sw - w;
    if (y + h > sh) y = sh - h;
    // The left and top limits come last so that they win for an oversized window: 1100 wide on a
    // 1024 screen gives x = -76 above, then 0, which keeps the caption's start visible.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // FALSE for WM_ACTIVATE lets the dialog manager do its own activation work, such as restoring
    // the focus.
    if (commonDialogMessage(dialog, message, wParam, lParam)) return message == WM_ACTIVATE ? FALSE : TRUE;
    switch (message) {
        case WM_INITDIALOG: openDialog(dialog); return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                DestroyWindow(dialog);
                return TRUE;
            }
            return FALSE;
        // Cleanup sits here rather than under the buttons, so it runs however the window is
        // destroyed.
        case WM_DESTROY:
            closeDialog(dialog);
            if (gMain.about == dialog) gMain.about = nullptr;
            return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK EditDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (commonDialogMessage(dialog, message, wParam, lParam)) return message == WM_ACTIVATE ? FALSE : TRUE;
    switch (message) {
        case WM_INITDIALOG:
            openDialog(dialog);
            // Only the pointer is kept, so the caller's field table and its buffers must outlive
            // the dialog. It may be null; OK then just closes.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            return TRUE;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id != IDOK && id != IDCANCEL) return FALSE;
            const EditFieldTable *table = (const EditFieldTable *)GetWindowLongPtrW(dialog, DWLP_USER);
            if (id == IDOK && table && table->count > 0) {
                for (uint32_t i = 0; i < table->count; i++) {
                    const EditField &f = table->fields[i];
                    // A size of 0 must be skipped, as the size - 1 below would wrap to a huge
                    // limit.
                    if (!f.buffer || f.size == 0) continue;
                    // One byte is held back for the NUL that the copy includes: a 16-byte buffer
                    // asks for at most 15.
                    std::string text = windowTextA(GetDlgItem(dialog, (int)f.id), f.size - 1);
                    memcpy(f.buffer, text.c_str(), text.size() + 1);
                }
            }
            if (gMain.idleWarning == dialog) gMain.idleWarning = nullptr;
            // WM_DESTROY is handled inside this call, so closeDialog has already run when
            // ActivityNotice follows.
            DestroyWindow(dialog);
            ActivityNotice();
            return TRUE;
        }
        case WM_DESTROY:
            closeDialog(dialog);
            if (gMain.idleWarning == dialog) gMain.idleWarning = nullptr;
            return TRUE;
    }
    return FALSE;
}

void ShowSystemMessage(const char *text) {
    ShowMainWindow();
    Beep(50, 1000);
    RECT r = {0, 0, 0, 0};
    if (MainWindow) GetWindowRect(MainWindow, &r);
    HWND popup = CreateWindowExW(0, L"display", L"Morvane System Message", WS_POPUP | WS_CAPTION,
                                 r.left + gPopupOffset, r.top + gPopupOffset + 50, 400, 200, MainWindow,
                                 nullptr, gInstance, nullptr);
    if (popup) {
        // DisplayWndProc creates child 20 during WM_CREATE, before CreateWindowExW returns, so the
        // label is ready for its text.
        setWindowTextA(GetDlgItem(popup, 20), text ? text : "");
        ShowWindow(popup, SW_SHOW);
    }
    gPopupOffset += 10;
    // Successive popups step through offsets 10, 20 and so on to 100, then start again at 10.
    if (gPopupOffset > 100) gPopupOffset = 10;
}

LRESULT CALLBACK DisplayWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            HWND text = CreateWindowExW(0, L"static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 120, w,
                                        (HMENU)20, gInstance, nullptr);
            HWND ok = CreateWindowExW(0, L"button", L"Ok", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 160, 130,
                                      80, 20, w, (HMENU)21, gInstance, nullptr);
            HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
            SendMessageW(text, WM_SETFONT, (WPARAM)font, FALSE);
            SendMessageW(ok, WM_SETFONT, (WPARAM)font, FALSE);
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == 21) {
                DestroyWindow(w);
                afSendActivityNotice();
                return 0;
            }
            break;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

void GetSystemSummary(uint32_t *platform, uint32_t *processor, uint32_t *width10, uint32_t *bpp) {
    OSVERSIONINFOW v = {};
    // GetVersionExW needs the structure's size set beforehand, or it fails.
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&v);
#pragma GCC diagnostic pop
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    uint32_t cpu = si.wProcessorArchitecture;
    // The Intel architecture code is replaced by the processor type over ten, so 586 is reported
    // as 58.
    if (cpu == PROCESSOR_ARCHITECTURE_INTEL) cpu = si.dwProcessorType / 10;
    HDC dc = GetDC(nullptr);
    if (platform) *platform = v.dwPlatformId;
    if (processor) *processor = cpu;
    if (width10) *width10 = (uint32_t)GetDeviceCaps(dc, HORZRES) / 10;
    if (bpp) *bpp = (uint32_t)GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
}
