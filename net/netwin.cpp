// The connection dialog and message boxes of the network layer (Win32).
#include "net/netwin.h"

#include "net/rpc.h"
#include "net/socklayer.h"

#include <winsock2.h>

#include <cstring>
#include <string>

// The connection runs as a chain of messages to the dialog: start opens the socket, lookup has the
// address and begins to connect, done has the outcome. The dialog keeps handling input between
// them, so it can be cancelled.
#define UM_CONNECT_START (WM_USER + 1)
#define UM_CONNECT_LOOKUP (WM_USER + 2)
#define UM_CONNECT_DONE (WM_USER + 3)

// Holds the running name lookup, which cancelConnect needs to stop it; null when none runs.
static HANDLE s_lookup = nullptr;
// Winsock fills this buffer after startConnect has returned, so it cannot be a local variable.
static char s_hostEntry[MAXGETHOSTSTRUCT > 1024 ? MAXGETHOSTSTRUCT : 1024];

static std::wstring wide(const char *text) {
    if (!text || !*text) return std::wstring();
    // With a length of -1 the count includes the terminating zero, which the resize below drops:
    // "ab" gives 3 and a string of length 2. A failed conversion gives an empty string.
    int n = MultiByteToWideChar(949, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out((size_t)n, L'\0');
    MultiByteToWideChar(949, 0, text, -1, &out[0], n);
    out.resize((size_t)n - 1);
    return out;
}

void tlWin32Box(const char *text, const char *caption) {
    MessageBoxW(static_cast<HWND>(tlMainWindow()), wide(text).c_str(), wide(caption).c_str(),
                MB_OK | MB_ICONSTOP);
}

void tlCenterDialog(HWND dialog) {
    HWND parent = GetParent(dialog);
    RECT d, p;
    GetWindowRect(dialog, &d);
    // Without a parent window the dialog is centred in the desktop's work area.
    if (parent)
        GetWindowRect(parent, &p);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &p, 0);
    int w = d.right - d.left, h = d.bottom - d.top;
    int x = p.left + ((p.right - p.left) - w) / 2;
    int y = p.top + ((p.bottom - p.top) - h) / 2;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The right and bottom edges are corrected before the left and top, so a dialog larger than
    // the screen still shows its upper left corner. On a screen 800 wide, a dialog 300 wide at x
    // 650 is moved to 500.
    if (x + w > sw) x = sw - w;
    if (y + h > sh) y = sh - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Ends the dialog with -2: the socket closed first, the report (whose fatal
// path may tear the main window down) last.
static void failDialog(HWND dialog, int code, const char *label) {
    TlSocketState *st = tlSocketState();
    // Notifications are switched off while the socket is still open, so closing it does not
    // involve the dialog any more.
    if (st->asyncSelect && st->socket != OS_INVALID_SOCKET) WSAAsyncSelect((SOCKET)st->socket, dialog, 0, 0);
    st->asyncSelect = false;
    prvCloseSocket();
    EndDialog(dialog, -2);
    // A null label ends the dialog without a report, as for a plain cancel.
    if (label) tlReportError(code, label, 1);
}

static void startConnect(HWND dialog) {
    TlSocketState *st = tlSocketState();
    st->socket = osSocketOpen();
    // The error code is read as an argument, before failDialog makes socket calls that could
    // replace it.
    if (st->socket == OS_INVALID_SOCKET) return failDialog(dialog, WSAGetLastError(), "CommConnStatDlgProc1");
    // The later steps test this flag, so a message that arrives after the attempt has ended is
    // ignored.
    st->created = true;
    uint32_t address = 0;
    if (osParseDotted(tlServerHost(), &address)) {
        st->address = address;
        // A dotted address needs no lookup but takes the same path. The zero lParam reads as no
        // error, and with lookupPending unset lookupDone keeps the address stored here.
        PostMessageW(dialog, UM_CONNECT_LOOKUP, 0, 0);
        return;
    }
    st->address = 0;
    s_lookup =
        WSAAsyncGetHostByName(dialog, UM_CONNECT_LOOKUP, tlServerHost(), s_hostEntry, sizeof s_hostEntry);
    if (!s_lookup) return failDialog(dialog, WSAGetLastError(), "CommConnStatDlgProc2");
    // The answer arrives as a window message, so it cannot be handled before this flag is set.
    st->lookupPending = true;
}

static void lookupDone(HWND dialog, LPARAM lParam) {
    TlSocketState *st = tlSocketState();
    // A lookup cancelled meanwhile may still post its answer.
    if (!st->created) return;
    // Remembers whether a real lookup ran, because the flag is cleared before it is needed below.
    bool looked = st->lookupPending;
    st->lookupPending = false;
    s_lookup = nullptr;
    if (WSAGETASYNCERROR(lParam)) return failDialog(dialog, WSAGETASYNCERROR(lParam), "CommConnStatDlgProc3");
    if (looked) {
        const struct hostent *h = reinterpret_cast<const struct hostent *>(s_hostEntry);
        // The buffer must hold an IPv4 entry with at least one address; otherwise the attempt ends
        // with WSANO_DATA. The first address is used.
        if (h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0])
            return failDialog(dialog, WSANO_DATA, "CommConnStatDlgProc3");
        std::memcpy(&st->address, h->h_addr_list[0], 4);
    }
    // This must come before the connect: it makes the socket non-blocking and asks for FD_CONNECT,
    // so the connect does not hold up the dialog.
    if (WSAAsyncSelect((SOCKET)st->socket, dialog, UM_CONNECT_DONE, FD_CONNECT) != 0)
        return failDialog(dialog, WSAGetLastError(), "CommConnStatDlgProc4");
    st->asyncSelect = true;
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect. The real outcome comes later
    // with UM_CONNECT_DONE.
    if (osSocketConnect(st->socket, st->address, tlServerPort()) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
        return failDialog(dialog, WSAGetLastError(), "CommConnStatDlgProc5");
}

static void connectDone(HWND dialog, LPARAM lParam) {
    TlSocketState *st = tlSocketState();
    if (!st->created) return;
    // The error sits in the high word of lParam, and 0 there means that the connection stands.
    if (WSAGETSELECTERROR(lParam))
        return failDialog(dialog, WSAGETSELECTERROR(lParam), "CommConnStatDlgProc6");
    // No more notifications to the dialog; the socket stays non-blocking.
    WSAAsyncSelect((SOCKET)st->socket, dialog, 0, 0);
    st->asyncSelect = false;
    // Ending with 0 is the success value that tlRunConnectDialog returns.
    EndDialog(dialog, 0);
}

// Stops whichever step is under way and then ends through failDialog. The code and label keep the
// first failure met; if there is none, the label stays null and nothing is reported.
static void cancelConnect(HWND dialog) {
    TlSocketState *st = tlSocketState();
    int code = 0;
    const char *label = nullptr;
    if (st->lookupPending && s_lookup) {
        if (WSACancelAsyncRequest(s_lookup) != 0) {
            code = WSAGetLastError();
            label = "CommConnStatDlgProc7";
        }
        st->lookupPending = false;
        s_lookup = nullptr;
    }
    if (st->asyncSelect && WSAAsyncSelect((SOCKET)st->socket, dialog, 0, 0) != 0 && !label) {
        code = WSAGetLastError();
        label = "CommConnStatDlgProc8";
    }
    // Cleared because the notifications were handled above, so failDialog does not switch them off
    // a second time.
    st->asyncSelect = false;
    failDialog(dialog, code, label);
}

INT_PTR CALLBACK CommConnStatDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            tlCenterDialog(dialog);
            SetDlgItemTextW(dialog, IDC_CONNECT_STATE, wide("접속 중").c_str());
            SetDlgItemTextW(dialog, IDC_CONNECT_HOST, wide(tlServerHost()).c_str());
            // Posted and not called directly, so that WM_INITDIALOG is finished before the
            // connection begins or fails.
            PostMessageW(dialog, UM_CONNECT_START, 0, 0);
            return TRUE;
        case UM_CONNECT_START: startConnect(dialog); return TRUE;
        case UM_CONNECT_LOOKUP: lookupDone(dialog, lParam); return TRUE;
        case UM_CONNECT_DONE: connectDone(dialog, lParam); return TRUE;
        case WM_COMMAND:
            // IDCANCEL also covers the Escape key.
            if (LOWORD(wParam) == IDC_CONNECT_CANCEL || LOWORD(wParam) == IDCANCEL) {
                cancelConnect(dialog);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// Returns 0 when connected and -2 when the attempt failed or was cancelled.
int tlRunConnectDialog(void) {
    HINSTANCE instance = static_cast<HINSTANCE>(tlInstance());
    if (!instance) instance = GetModuleHandleW(nullptr);
    INT_PTR rc = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CONNECT_STATUS),
                                 static_cast<HWND>(tlMainWindow()), CommConnStatDlgProc, 0);
    if (rc == -1) {
        // The template could not be had: no dialog ran, nothing was opened.
        prvCloseSocket();
        return -2;
    }
    return (int)rc;
}

INT_PTR CALLBACK ServerSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            tlCenterDialog(dialog);
            // This limit counts characters and not bytes, so the converted name can still be too
            // long and is cut again on OK.
            SendDlgItemMessageW(dialog, IDC_SERVER_HOST, EM_LIMITTEXT, TL_HOST_MAX, 0);
            SetDlgItemTextW(dialog, IDC_SERVER_HOST, wide(tlServerHost()).c_str());
            SetDlgItemInt(dialog, IDC_SERVER_PORT, tlServerPort(), FALSE);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                wchar_t text[TL_HOST_MAX + 1] = {0};
                GetDlgItemTextW(dialog, IDC_SERVER_HOST, text, TL_HOST_MAX + 1);
                char host[4 * (TL_HOST_MAX + 1)] = {0};
                // A failed conversion leaves an empty host name.
                if (WideCharToMultiByte(949, 0, text, -1, host, sizeof host, nullptr, nullptr) == 0)
                    host[0] = 0;
                // At most 63 bytes of cp949, never a double-byte character cut in two.
                size_t cut = 0;
                while (host[cut]) {
                    unsigned char b = (unsigned char)host[cut];
                    // A lead byte from 0x81 to 0xFE followed by another byte counts as one
                    // character of two bytes. After 62 single bytes such a pair would reach 64, so
                    // the cut falls at 62.
                    size_t step = (b >= 0x81 && b <= 0xFE && host[cut + 1]) ? 2 : 1;
                    if (cut + step > TL_HOST_MAX) break;
                    cut += step;
                }
                host[cut] = 0;
                BOOL ok = FALSE;
                UINT port = GetDlgItemInt(dialog, IDC_SERVER_PORT, &ok, FALSE);
                // A port that is not a number or is above 65535 is stored as 0, as with 70000.
                tlStoreServer(host, ok && port <= 0xFFFF ? (uint16_t)port : 0);
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

int tlServerSettingsDialog(void) {
    HINSTANCE instance = static_cast<HINSTANCE>(tlInstance());
    if (!instance) instance = GetModuleHandleW(nullptr);
    // Gives 1 only after OK; cancelling and a dialog that could not be created both give 0.
    return (int)DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SERVER_SETTINGS),
                                static_cast<HWND>(tlMainWindow()), ServerSettingsDlgProc, 0) == 1;
}

// Has to run before the network layer needs a message box or the connection dialog, since it
// reaches both through these hooks.
void netWin32Install(void) {
    tlSetBoxHook(tlWin32Box);
    tlSetDialogHook(tlRunConnectDialog);
}

// The casts choose the overload that takes an OsSocket and a 32-bit event. Passing the window
// message's parameters on unchanged would call this function again.
void tcpSocketEvent(WPARAM socket, LPARAM event) { tcpSocketEvent((OsSocket)socket, (uint32_t)event); }
