// The socket layer under the world-server transport: start and stop of the
// socket library, the server host and port with their settings, the private
// primitives that count, read and write bytes and test writability, and the
// one error reporter through which every socket error ends the session.
//
// Portable: the socket calls go through os/os.h. The connection dialog and
// the message boxes are the shell's (net/netwin.h installs the Win32 ones);
// until then tlConnectWithDialog connects directly and boxes go to the box
// hook's default, which writes them to stderr.
#pragma once

#include "os/os.h"

#include <cstdint>

#define TL_SETTINGS_FILE "tess32.ini"
#define TL_SETTINGS_SECTION "TCP/IP Communications"
#define TL_DEFAULT_PORT 8025
// The host used when neither the session nor the settings name one.
#define TL_DEFAULT_HOST "127.0.0.1"
// Longest host name kept (the 64-byte fields of the settings and profile).
#define TL_HOST_MAX 63

// The text of every network failure on the fatal path.
extern const char TL_NETWORK_ERROR[];

// The world connection's socket and its flags, shared with the dialog.
struct TlSocketState {
    OsSocket socket;
    bool created;
    bool connected;
    bool lookupPending;
    bool asyncSelect;
    uint32_t address; // the address being connected to, network order
};
TlSocketState *tlSocketState(void);

// The socket calls under the world connection's primitives and the resource
// connection's sends: the OS seam's, unless a test or benchmark puts an
// in-memory stream in their place.
struct TlSocketIo {
    long (*bytesWaiting)(OsSocket s);
    long (*recv)(OsSocket s, void *buffer, size_t count);
    long (*send)(OsSocket s, const void *bytes, size_t count);
    int (*poll)(OsSocket s, int *readable, int *writable);
    int (*wait)(OsSocket s, int writable, uint32_t timeoutMs);
    int (*lastError)(void);
};
// Null restores the OS seam's calls.
void tlSetSocketIo(const TlSocketIo *io);
const TlSocketIo *tlSocketIo(void);

// Main window and instance for the dialogs (opaque to the core); the
// window also receives the socket notifications (UM_SOCKET).
void tlSetWindow(void *window, void *instance);
void *tlMainWindow(void);
void *tlInstance(void);

// Takes the session's host (at most 63 bytes) and login port; the settings
// file is then not read. Sets the dialog flag. Gives 0.
int tlSetServer(const char *host, uint32_t port);
// The same from the session's server profile (serveraddr, loginport).
struct ServerProfile;
void tlSetServer(const ServerProfile *profile);
// Stores host and port as the settings dialog edits them (no flags change).
void tlStoreServer(const char *host, uint16_t port);
const char *tlServerHost(void);
// Back to the default server, the settings not set by a session (tests).
void tlClearServer(void);
uint16_t tlServerPort(void);
// [TCP/IP Communications] Port (default 8025) and Server of tess32.ini.
void tlLoadServerSettings(void);
// Writes the port in decimal and the host back to the same keys.
void tlSaveServerSettings(void);

// Starts the socket library (version 1.1). 0, or -1 after the fatal path
// (a library offering less than 1.1 shows the version box first); -1
// without a message when the library offers no sockets.
int tlWinsockStart(void);
// Saves the settings, closes the socket when one was created, cleans the
// library up and sets the dialog flag. 0 or the clean-up error.
int tlWinsockStop(void);

// Connects to the server: through the dialog hook when the dialog flag is
// set and a dialog is installed, else directly. 0 connected, -2 failed or
// cancelled.
int tlConnectWithDialog(void);
// Runs the connection dialog; 0 connected (the socket made and connected,
// non-blocking), -2 failed or cancelled (the socket closed).
// Set by net/netwin.cpp (netWin32Install, through client/compose_win.cpp).
typedef int (*TlDialogProc)(void);
void tlSetDialogHook(TlDialogProc proc);

// A blocking connect to the server. 0, or -2 after the report.
int prvConnectToServer(void);
// Closes the socket; clears the created and connected flags. 0, or -1.
int prvCloseSocket(void);
// The bytes waiting on the socket, or -2 after the report.
long prvCountBytesWaiting(void);
// One read of at most count bytes: the bytes read (0 for a count of 0 or
// when nothing could be read without waiting), -4 after the report (a
// closed connection is an error here: the transport only reads what the
// socket said was waiting).
long prvGetWaitingBytes(uint8_t *buffer, long count);
// 0 when a zero-time-out check finds the socket writable, -3 when not; on an
// error reports it, closes the socket and gives -1. Answers 0 without a
// check while the socket is known writable (see prvNoteWritable).
int prvOkayToSend(void);
// What a poll of the connected socket found: writable (non-zero) holds
// until a send on it takes less than it was given (or fails), the socket
// closes or the socket primitives change.
void prvNoteWritable(int writable);
// One send call: the bytes taken (0 when the socket would block), -3 after
// the report. Only a send that takes every byte keeps the socket known
// writable.
long prvSendBytes(const uint8_t *bytes, long count);

// The text of a WinSock error code ("Unknown Error Code" for others).
const char *tlErrorText(int code);
// Shows "TCP error - <text> - code <code>" in a box captioned "A Connection
// Error Has Occurred" when showBox, then always ends the session through
// the fatal path (network error text, disconnect). The label names the call
// site for the trace; it is not shown.
void tlReportError(int code, const char *label, int showBox);

// Message boxes of the network layer: text and caption, cp949.
// Set by net/netwin.cpp (netWin32Install, through client/compose_win.cpp).
typedef void (*TlBoxProc)(const char *text, const char *caption);
void tlSetBoxHook(TlBoxProc proc);
void tlShowBox(const char *text, const char *caption);
