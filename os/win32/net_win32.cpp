// Win32 side of the socket seam: Windows Sockets 1.1 calls; notifications
// come as UM_SOCKET window messages through WSAAsyncSelect.
#include "os/os.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

// The window message that carries socket notifications to the main window.
#define UM_SOCKET_MESSAGE 0x100A

// Wraps Windows Sockets in plain integer results: the socket calls mostly give -1 on failure and
// leave the cause for osNetLastError. A caller can learn of readiness through messages to the
// stored window, through select, or through an event tied to the socket. The window must be set
// before read notices are requested. WSAAsyncSelect and WSAEventSelect cancel each other on the
// same socket, so a socket can use window messages or a wake event, but not both at once.
static HWND s_notifyWindow = nullptr;

int osNetStart(uint16_t *offered) {
    WSADATA data;
    // Zeroed so that offered reads 0 if startup fails without filling it in.
    std::memset(&data, 0, sizeof data);
    int rc = WSAStartup(MAKEWORD(1, 1), &data);
    if (offered) *offered = data.wHighVersion;
    if (rc == 0 && (LOBYTE(data.wVersion) < 1 || (LOBYTE(data.wVersion) == 1 && HIBYTE(data.wVersion) < 1))) {
        // Startup succeeded, so it is undone before the version is refused.
        WSACleanup();
        return WSAVERNOTSUPPORTED;
    }
    if (rc == 0 && data.iMaxSockets == 0) return OS_NET_NO_SOCKETS;
    return rc;
}

int osNetStop(void) { return WSACleanup() == 0 ? 0 : WSAGetLastError(); }

int osNetLastError(void) { return WSAGetLastError(); }

OsSocket osSocketOpen(void) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? OS_INVALID_SOCKET : (OsSocket)s;
}

int osSocketClose(OsSocket s) { return closesocket((SOCKET)s) == 0 ? 0 : -1; }

int osParseDotted(const char *text, uint32_t *address) {
    if (!text || !*text) return 0;
    // inet_addr takes forms such as "1" or "1.2"; only four dotted numbers
    // count as an address here, anything else is a name to look up.
    int dots = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '.')
            dots++;
        else if (*p < '0' || *p > '9')
            return 0;
    }
    if (dots != 3) return 0;
    unsigned long a = inet_addr(text);
    if (a == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return 0;
    if (address) *address = (uint32_t)a;
    return 1;
}

// Blocks while the name is resolved and takes the first address only. The four bytes are copied
// out because the hostent belongs to Winsock and a later call may overwrite it.
int osLookupHost(const char *name, uint32_t *address) {
    struct hostent *h = name ? gethostbyname(name) : nullptr;
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) return -1;
    std::memcpy(address, h->h_addr_list[0], 4);
    return 0;
}

// On a non-blocking socket, a connect that is still under way also gives -1, with WSAEWOULDBLOCK
// as the last error.
int osSocketConnect(OsSocket s, uint32_t address, uint16_t port) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // Only the port is converted; the address is expected in network order, as osParseDotted and
    // osLookupHost deliver it.
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return connect((SOCKET)s, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int osSocketSetNonBlocking(OsSocket s, int on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket((SOCKET)s, FIONBIO, &mode) == 0 ? 0 : -1;
}

long osSocketBytesWaiting(OsSocket s) {
    u_long n = 0;
    if (ioctlsocket((SOCKET)s, FIONREAD, &n) != 0) return -1;
    return (long)n;
}

// A result of 0 for a nonzero count means the peer has closed its side; -1 also covers a
// non-blocking socket with nothing to read.
long osSocketRecv(OsSocket s, void *buffer, size_t count) {
    int n = recv((SOCKET)s, static_cast<char *>(buffer), (int)count, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// May take fewer bytes than asked, so the caller has to carry on from the returned count.
long osSocketSend(OsSocket s, const void *bytes, size_t count) {
    int n = send((SOCKET)s, static_cast<const char *>(bytes), (int)count, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int osSocketWait(OsSocket s, int writable, uint32_t timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET((SOCKET)s, &set);
    struct timeval tv;
    tv.tv_sec = (long)(timeoutMs / 1000);
    // The remainder becomes microseconds: 2500 ms is 2 s and 500000 us.
    tv.tv_usec = (long)(timeoutMs % 1000) * 1000;
    int n = select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return -1;
    return n > 0 ? 1 : 0;
}

// WSAAsyncSelect also makes the socket non-blocking, and it stays so after osSocketNotifyOff. The
// error is set by hand when there is no window, so that osNetLastError has a cause to report.
int osSocketNotifyRead(OsSocket s) {
    if (!s_notifyWindow) {
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    return WSAAsyncSelect((SOCKET)s, s_notifyWindow, UM_SOCKET_MESSAGE, FD_READ | FD_CLOSE) == 0 ? 0 : -1;
}

int osSocketNotifyOff(OsSocket s) {
    if (!s_notifyWindow) return 0;
    return WSAAsyncSelect((SOCKET)s, s_notifyWindow, 0, 0) == 0 ? 0 : -1;
}

void osNetSetNotifyWindow(void *window) { s_notifyWindow = static_cast<HWND>(window); }

// Notices arrive as window messages here, so the callback and the poll have nothing to do.
void osNetSetEventProc(OsSocketEventProc) {}

int osNetPollNotifications(uint32_t) { return 0; }

int osSocketPoll(OsSocket s, int *readable, int *writable) {
    fd_set rd, wr, ex;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET((SOCKET)s, &rd);
    FD_SET((SOCKET)s, &wr);
    // Windows reports a failed non-blocking connect in the except set; it is counted as readable
    // below so that the poll does not miss it.
    FD_SET((SOCKET)s, &ex);
    struct timeval tv = {0, 0};
    *readable = *writable = 0;
    if (select(0, &rd, &wr, &ex, &tv) == SOCKET_ERROR) return -1;
    *readable = FD_ISSET((SOCKET)s, &rd) || FD_ISSET((SOCKET)s, &ex);
    *writable = FD_ISSET((SOCKET)s, &wr) != 0;
    return 0;
}

// The caller owns the returned event and gives it back through osSocketWakeClose. WSAEventSelect
// makes the socket non-blocking as a side effect.
void *osSocketWakeOpen(OsSocket s) {
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return nullptr;
    if (WSAEventSelect((SOCKET)s, event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        WSACloseEvent(event);
        return nullptr;
    }
    return event;
}

void osSocketWakeReset(OsSocket s, void *wake) {
    if (!wake) return;
    // Taking the socket's recorded events clears the event too. A plain
    // reset would leave them standing, and wine signals the event again at
    // the socket's next poll while one does.
    WSANETWORKEVENTS seen;
    if (s == OS_INVALID_SOCKET || WSAEnumNetworkEvents((SOCKET)s, static_cast<WSAEVENT>(wake), &seen) != 0)
        WSAResetEvent(static_cast<WSAEVENT>(wake));
}

void osSocketWakeClose(OsSocket s, void *wake) {
    if (!wake) return;
    // The socket is untied first, so it no longer refers to an event that is about to be closed.
    if (s != OS_INVALID_SOCKET) WSAEventSelect((SOCKET)s, nullptr, 0);
    WSACloseEvent(static_cast<WSAEVENT>(wake));
}
