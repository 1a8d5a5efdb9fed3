// The socket layer: settings, primitives and the error reporter.
#include "net/socklayer.h"

#include "support/trace.h"
#include "ui/launch.h"

#include <cstdio>
#include <cstring>

const char TL_NETWORK_ERROR[] = "네트워크 오류가 발생했습니다.";

static TlSocketState s_sock = {OS_INVALID_SOCKET, false, false, false, false, 0};
static char s_host[TL_HOST_MAX + 1] = TL_DEFAULT_HOST;
static uint16_t s_port = TL_DEFAULT_PORT;
static bool s_settingsSet = false;
static bool s_useDialog = true;
static void *s_window = nullptr;
static void *s_instance = nullptr;
static TlDialogProc s_dialog = nullptr;

static void defaultBox(const char *text, const char *caption) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
}
static TlBoxProc s_box = defaultBox;

static const TlSocketIo s_osIo = {osSocketBytesWaiting, osSocketRecv, osSocketSend,
                                  osSocketPoll,         osSocketWait, osNetLastError};
static const TlSocketIo *s_io = &s_osIo;

void tlSetSocketIo(const TlSocketIo *io) {
    s_io = io ? io : &s_osIo;
    prvNoteWritable(0);
}

const TlSocketIo *tlSocketIo(void) { return s_io; }

TlSocketState *tlSocketState(void) { return &s_sock; }

void tlSetWindow(void *window, void *instance) {
    s_window = window;
    s_instance = instance;
    // The resource-server connection's notifications go to the same window.
    osNetSetNotifyWindow(window);
}

void *tlMainWindow(void) { return s_window; }

void *tlInstance(void) { return s_instance; }

// Keeps at most 63 bytes, reading no further than the 64-byte fields hosts
// come in, which need not end in a zero.
static void setHost(const char *host) {
    size_t n = 0;
    while (host && n < TL_HOST_MAX && host[n]) n++;
    if (n) std::memcpy(s_host, host, n);
    s_host[n] = 0;
}

int tlSetServer(const char *host, uint32_t port) {
    setHost(host);
    s_port = (uint16_t)port;
    s_settingsSet = true;
    s_useDialog = true;
    return 0;
}

void tlSetServer(const ServerProfile *profile) {
    if (profile) tlSetServer(profile->serveraddr, profile->loginport);
}

void tlStoreServer(const char *host, uint16_t port) {
    setHost(host);
    s_port = port;
}

void tlClearServer(void) {
    setHost(TL_DEFAULT_HOST);
    s_port = TL_DEFAULT_PORT;
    s_settingsSet = false;
}

const char *tlServerHost(void) { return s_host; }

uint16_t tlServerPort(void) { return s_port; }

void tlLoadServerSettings(void) {
    s_port = (uint16_t)osGetProfileInt(TL_SETTINGS_SECTION, "Port", TL_DEFAULT_PORT, TL_SETTINGS_FILE);
    char host[TL_HOST_MAX + 1];
    osGetProfileString(TL_SETTINGS_SECTION, "Server", TL_DEFAULT_HOST, host, sizeof host, TL_SETTINGS_FILE);
    setHost(host);
}

void tlSaveServerSettings(void) {
    char port[16];
    std::snprintf(port, sizeof port, "%u", (unsigned)s_port);
    osWriteProfileString(TL_SETTINGS_SECTION, "Port", port, TL_SETTINGS_FILE);
    osWriteProfileString(TL_SETTINGS_SECTION, "Server", s_host, TL_SETTINGS_FILE);
}

// --- library start and stop ------------------------------------------------------

int tlWinsockStart(void) {
    s_sock.created = false;
    if (!s_settingsSet) tlLoadServerSettings();
    uint16_t offered = 0;
    int rc = osNetStart(&offered);
    // A library without sockets is no failure to report: the start just
    // gives up.
    if (rc == OS_NET_NO_SOCKETS) return -1;
    if (rc != 0) {
        // Versions compare major (low byte) first, then minor.
        unsigned major = offered & 0xFFu, minor = offered >> 8;
        if (major < 1 || (major == 1 && minor < 1))
            tlShowBox("설치되어 있는 Windows Socket의 버전은 지원되지 않습니다.", "Winsock 오류");
        afFatalExit(TL_NETWORK_ERROR, 1);
        return -1;
    }
    return 0;
}

int tlWinsockStop(void) {
    tlSaveServerSettings();
    if (s_sock.created) prvCloseSocket();
    s_useDialog = true;
    return osNetStop();
}

// --- connecting ------------------------------------------------------------------

void tlSetDialogHook(TlDialogProc proc) { s_dialog = proc; }

int tlConnectWithDialog(void) {
    if (s_useDialog && s_dialog) {
        int rc = s_dialog();
        if (rc == 0) s_sock.connected = true;
        return rc;
    }
    return prvConnectToServer();
}

int prvConnectToServer(void) {
    prvNoteWritable(0);
    s_sock.socket = osSocketOpen();
    if (s_sock.socket == OS_INVALID_SOCKET) {
        tlReportError(osNetLastError(), "prvConnectToServer1", 1);
        return -2;
    }
    s_sock.created = true;
    uint32_t address = 0;
    if (!osParseDotted(s_host, &address) && osLookupHost(s_host, &address) != 0) {
        int code = osNetLastError();
        prvCloseSocket();
        tlReportError(code ? code : OS_EHOSTNOTFOUND, "prvConnectToServer2", 1);
        return -2;
    }
    s_sock.address = address;
    if (osSocketConnect(s_sock.socket, address, s_port) != 0) {
        int code = osNetLastError();
        prvCloseSocket();
        tlReportError(code, "prvConnectToServer3", 1);
        return -2;
    }
    // The transport only ever polls: the socket never blocks for the session.
    osSocketSetNonBlocking(s_sock.socket, 1);
    s_sock.connected = true;
    return 0;
}

int prvCloseSocket(void) {
    int rc = 0;
    prvNoteWritable(0);
    if (s_sock.socket != OS_INVALID_SOCKET) rc = osSocketClose(s_sock.socket);
    s_sock.socket = OS_INVALID_SOCKET;
    s_sock.created = false;
    s_sock.connected = false;
    return rc == 0 ? 0 : -1;
}

// --- primitives -------------------------------------------------------------------

long prvCountBytesWaiting(void) {
    long n = s_io->bytesWaiting(s_sock.socket);
    if (n < 0) {
        tlReportError(s_io->lastError(), "prvCountBytesWaiting", 1);
        return -2;
    }
    return n;
}

long prvGetWaitingBytes(uint8_t *buffer, long count) {
    if (count <= 0) return 0;
    long n = s_io->recv(s_sock.socket, buffer, (size_t)count);
    if (n > 0) return n;
    int code = n == 0 ? 10054 : s_io->lastError();
    if (code == OS_EWOULDBLOCK) return 0;
    tlReportError(code, "prvGetWaitingBytes", 1);
    return -4;
}

// A socket seen writable stays writable until a send on it comes back short:
// only our own sends fill its buffer, and a send that took every byte
// offered found room for them all. The idle loop asks several times a pass
// whether output is pending; each answer after the pass's own poll then
// costs no system call. A "not writable" answer always comes from a fresh
// check, since the buffer drains on its own. Should the buffer be full
// after all, the next send takes nothing and the flag drops.
static bool s_knownWritable = false;

void prvNoteWritable(int writable) { s_knownWritable = writable != 0; }

int prvOkayToSend(void) {
    if (s_knownWritable) return 0;
    int rc = s_io->wait(s_sock.socket, 1, 0);
    if (rc > 0) {
        prvNoteWritable(1);
        return 0;
    }
    if (rc == 0) return -3;
    int code = s_io->lastError();
    // Close first: the report's fatal path may disconnect, and must find the
    // socket gone rather than closed twice.
    prvCloseSocket();
    tlReportError(code, "prvOkayToSend", 1);
    return -1;
}

long prvSendBytes(const uint8_t *bytes, long count) {
    if (count <= 0) return 0;
    // Dropped before the call: an error's report may close the socket.
    bool writable = s_knownWritable;
    prvNoteWritable(0);
    long n = s_io->send(s_sock.socket, bytes, (size_t)count);
    if (n == count) prvNoteWritable(writable);
    if (n >= 0) return n;
    int code = s_io->lastError();
    if (code == OS_EWOULDBLOCK) return 0;
    tlReportError(code, "prvSendBytes", 1);
    return -3;
}

// --- error report ---------------------------------------------------------------------

static const struct {
    int code;
    const char *text;
} s_errorTexts[] = {
    {10004, "Operation interrupted"},
    {10009, "Bad file descriptor"},
    {10013, "Access unavailable"},
    {10014, "Error fault"},
    {10022, "Invalid argument"},
    {10024, "No more file descriptors available"},
    {10035, "Operation would block"},
    {10036, "Blocking operation already in progress"},
    {10037, "Operation already canceled"},
    {10038, "Not a socket"},
    {10039, "Incorrect Destination address"},
    {10040, "Incorrect message size"},
    {10041, "Wrong protocol for socket"},
    {10042, "No protocol options"},
    {10043, "Specified protocol is not supported"},
    {10044, "Socket type not supported in address family"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Specified address family not supported"},
    {10048, "Address is already in use"},
    {10049, "Address is not available"},
    {10050, "Network subsystem is down"},
    {10051, "Network is unreachable"},
    {10052, "Network has been reset"},
    {10053, "Connection has been canceled"},
    {10054, "Lumora99 서버와의 접속이 끊겼습니다."},
    {10055, "No buffer space available"},
    {10056, "Socket already connected"},
    {10057, "Socket not connected"},
    {10058, "Network interface has shutdown"},
    {10059, "Too many refs"},
    {10060, "Timeout"},
    {10061, "Lumora99 서버가 정지되었습니다."},
    {10062, "Loop"},
    {10063, "Name too long"},
    {10064, "Host is down"},
    {10065, "Lumora99 서버와의 접속 실패(FireWall로 접속되지 않았을 가능성이 있습니다.)"},
    {10066, "Not empty"},
    {10067, "Process limit reached"},
    {10068, "E-Users"},
    {10069, "E-D QUOT"},
    {10070, "Stale address"},
    {10071, "Remote error"},
    {10091, "Network subsystem not ready"},
    {10092, "Not supported"},
    {10093, "Network subsystem didn't initialize"},
    {11001, "Name server Host Not Found"},
    {11002, "Host Not Found"},
    {11003, "Non-recoverable error"},
    {11004, "No record of type requested"},
};

const char *tlErrorText(int code) {
    for (const auto &e : s_errorTexts)
        if (e.code == code) return e.text;
    return "Unknown Error Code";
}

void tlReportError(int code, const char *label, int showBox) {
    const char *text = tlErrorText(code);
    tracePrintf(TRACE_WIRE, "tlReportError: %s: %d\n", label ? label : "", code);
    if (showBox) {
        char message[256];
        std::snprintf(message, sizeof message, "TCP error - %s - code %d", text, code);
        tlShowBox(message, "A Connection Error Has Occurred");
    }
    afFatalExit(TL_NETWORK_ERROR, 1);
}

void tlSetBoxHook(TlBoxProc proc) { s_box = proc ? proc : defaultBox; }

void tlShowBox(const char *text, const char *caption) { s_box(text, caption); }
