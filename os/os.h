// The one seam between the portable core and the operating system.
// Core folders include this header, never windows.h; os/win32 implements it
// with Win32 and os/posix with POSIX for the native build.
#pragma once

#include <cstddef>
#include <cstdint>

// printf-style checking for our own formatting functions. The Windows build
// formats with the mingw C99 printf, so checks follow its rules there.
#if defined(_WIN32) && defined(__MINGW_PRINTF_FORMAT)
#define TESS_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__)
#define TESS_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TESS_PRINTF_FORMAT(fmt, args)
#endif

// Directory separator of file paths on this platform.
#ifdef _WIN32
#define OS_PATH_SEP '\\'
#else
#define OS_PATH_SEP '/'
#endif

// ---------------------------------------------------------------------------
// Clock

// Milliseconds since an arbitrary start, wrapping every 49.7 days like the
// Win32 tick count. Tests may replace the clock with osSetClock.
typedef uint32_t (*OsClockProc)(void);
uint32_t osTickCount(void);
// Installs a replacement clock; a null procedure restores the real one.
void osSetClock(OsClockProc proc);

// ---------------------------------------------------------------------------
// Program directory

// Writes the directory of the running program, without a trailing
// separator (C:\Prog for C:\Prog\TESS32.EXE), into out (size bytes, always
// terminated). Returns the length written, or 0 when it cannot be found or
// does not fit.
size_t osProgramDirectory(char *out, size_t size);

// ---------------------------------------------------------------------------
// Profile (settings) files
//
// The Windows private-profile functions with their semantics: a bare file
// name (no separator) means the file in the Windows directory, a name with a
// separator is used as it is. Sections and keys match without regard to the
// case of ASCII letters; values are cp949 bytes as stored.
// The native build reads and writes the same ini format itself; its "Windows
// directory" is the one set with osSetProfileDir (default: the current
// directory).

// Sets the directory that bare profile file names resolve to (native build
// only; the Windows build ignores it). A null text restores the default.
void osSetProfileDir(const char *dir);

// Copies the value of [section] key into out (at most size - 1 bytes, then a
// zero), or the default (an empty text for none) when the key is absent.
// Surrounding blanks and one pair of enclosing double quotes are removed.
// Returns the number of bytes copied without the zero.
uint32_t osGetProfileString(const char *section, const char *key, const char *def, char *out, uint32_t size,
                            const char *file);

// The value of [section] key read as a decimal integer (leading blanks and a
// sign allowed, reading stops at the first non-digit; text without digits
// reads as 0), or def when the key is absent.
int32_t osGetProfileInt(const char *section, const char *key, int32_t def, const char *file);

// Writes [section] key=value, creating file, section and key as needed.
// A null value deletes the key; a null key deletes the whole section.
// Returns 1 on success, 0 when the file cannot be written.
int osWriteProfileString(const char *section, const char *key, const char *value, const char *file);

// ---------------------------------------------------------------------------
// Upward hooks: procedures of the shell that the core calls. Each one is a
// hook that the shell installs at start-up (and tests replace to record or
// act); a null procedure restores the default.

// Nested message pump: dispatches waiting window messages (mouse messages
// excepted) and returns the shell's result. Default: does nothing, gives 0.
typedef int (*OsPumpProc)(void);
int PumpPendingMessages(void);
void osSetPumpHook(OsPumpProc proc);

// Fatal exit: shows the text to the user (through the crash-notice program)
// and, when disconnect is non-zero, ends the session. It returns to its
// caller. Default: writes the text to stderr and records it (osLastFatalText).
typedef void (*OsFatalExitProc)(const char *text, int disconnect);
void afFatalExit(const char *text, int disconnect);
void osSetFatalExitHook(OsFatalExitProc proc);
// The text of the last fatal exit that reached the default hook, or an empty
// text; for tests and diagnostics.
const char *osLastFatalText(void);

// Out-of-memory notice, called when an allocation of the support library
// fails before the operation gives up. Default: does nothing.
typedef void (*OsOutOfMemoryProc)(void);
void outOfMemory(void);
void osSetOutOfMemoryHook(OsOutOfMemoryProc proc);

// Internal inconsistency: formats the text (at most 1023 bytes), hands it to
// the hook and ends the process. The default hook writes the text to stderr;
// after any hook returns the process aborts.
typedef void (*OsPanicProc)(const char *text);
[[noreturn]] void panic(const char *format, ...) TESS_PRINTF_FORMAT(1, 2);
void osSetPanicHook(OsPanicProc proc);

// ---------------------------------------------------------------------------
// Sockets (TCP over IPv4)
//
// A thin, blocking-or-not socket layer with the semantics of Windows Sockets
// 1.1 on both sides: error codes are WinSock numbers (10035 would block,
// 10061 refused, ...) whatever the platform, so the code above reports them
// alike. Addresses are IPv4 in network byte order. Read notifications stand
// in for WSAAsyncSelect: a socket asked to notify posts one notification
// word (event in the low 16 bits, error in the high 16) when it can be read
// or was closed, then must be asked again.

typedef intptr_t OsSocket;
#define OS_INVALID_SOCKET ((OsSocket)-1)
// Notification events, as FD_READ, FD_CONNECT and FD_CLOSE.
#define OS_NOTIFY_READ 0x01u
#define OS_NOTIFY_CONNECT 0x10u
#define OS_NOTIFY_CLOSE 0x20u
// WinSock error codes the layer gives itself.
#define OS_EWOULDBLOCK 10035
#define OS_ETIMEDOUT 10060
#define OS_EHOSTNOTFOUND 11001

// Starts the socket library asking for version 1.1. 0, OS_NET_NO_SOCKETS
// when it started but offers no sockets (it stays started), or the start's
// error code; *offered (may be null) gets the highest version the library
// offers, major in the low byte, minor in the high byte (0x0101 for 1.1).
#define OS_NET_NO_SOCKETS (-1)
int osNetStart(uint16_t *offered);
// Cleans the socket library up. 0 or the error code.
int osNetStop(void);
// The error code of the last failed socket call on this thread.
int osNetLastError(void);

// A new stream socket, or OS_INVALID_SOCKET.
OsSocket osSocketOpen(void);
// Closes the socket (and drops any notification it had asked for). 0 or -1.
int osSocketClose(OsSocket s);
// 1 when text is a dotted IPv4 address, with the address in *address.
int osParseDotted(const char *text, uint32_t *address);
// A blocking name lookup: 0 with the first address, or -1.
int osLookupHost(const char *name, uint32_t *address);
// Connects. A blocking socket waits; a non-blocking one may fail with
// OS_EWOULDBLOCK, the normal case. 0 or -1.
int osSocketConnect(OsSocket s, uint32_t address, uint16_t port);
// Makes the socket non-blocking (1) or blocking (0). 0 or -1.
int osSocketSetNonBlocking(OsSocket s, int on);
// The number of bytes that can be read now (FIONREAD), or -1.
long osSocketBytesWaiting(OsSocket s);
// One receive call: the bytes read, 0 when the peer has closed, -1 on an
// error (OS_EWOULDBLOCK when nothing waits on a non-blocking socket).
long osSocketRecv(OsSocket s, void *buffer, size_t count);
// One send call: the bytes taken, or -1 (OS_EWOULDBLOCK when full).
long osSocketSend(OsSocket s, const void *bytes, size_t count);
// Waits at most timeoutMs (0: a poll) for the socket to become writable
// (writable non-zero) or readable. 1 ready, 0 not within the time, -1 error.
int osSocketWait(OsSocket s, int writable, uint32_t timeoutMs);

// Asks for one notification of the socket (OS_NOTIFY_READ and
// OS_NOTIFY_CLOSE) to be delivered to the socket event procedure: on
// Windows as UM_SOCKET to the window set with osNetSetNotifyWindow, which
// forwards it; natively by osNetPollNotifications. 0 or -1.
int osSocketNotifyRead(OsSocket s);
// Stops the notifications of the socket. 0 or -1.
int osSocketNotifyOff(OsSocket s);
// The window that receives UM_SOCKET (Windows only; ignored natively).
void osNetSetNotifyWindow(void *window);
// Where notifications go natively: the procedure osNetPollNotifications
// calls (the shell on Windows calls tcpSocketEvent itself).
typedef void (*OsSocketEventProc)(OsSocket s, uint32_t notification);
void osNetSetEventProc(OsSocketEventProc proc);
// Native build: waits at most timeoutMs for any socket that asked to notify,
// and delivers one notification per ready socket. Gives the number
// delivered. The Windows build delivers through the window and gives 0.
int osNetPollNotifications(uint32_t timeoutMs);
// A zero-time-out check of both directions at once (the idle pass's one
// poll): 0 with the two flags set, or -1. A closed or failed connection
// counts as readable (the read then tells which).
int osSocketPoll(OsSocket s, int *readable, int *writable);

// ---------------------------------------------------------------------------
// Process start
//
// Programs the client starts live in its program directory. Each is started
// with its absolute path, quoted, as the application name, and the one
// argument it gets is quoted so that it reaches the program as one word
// whatever blanks or quotes it holds.

// Writes the command line `"dir\program" "argument"` into out (size bytes):
// the argument is quoted by the platform's rules for one argument (a quote
// inside becomes \", backslashes before a quote or the closing quote are
// doubled); a null argument gives the quoted path alone. 1, or 0 when it
// does not fit (out is then empty).
int osBuildCommandLine(const char *dir, const char *program, const char *argument, char *out, size_t size);
// Starts program (a file name) from the program directory with the one
// argument (or none), shown normally, without waiting. 1 when the process
// was started, 0 otherwise.
int osStartProgram(const char *program, const char *argument);

// ---------------------------------------------------------------------------
// Main-loop wake-up
//
// The main loop sleeps while nothing is to be done. A part that signals its
// readiness through a waitable event (the world socket through
// WSAEventSelect) registers the event here, so that the loop wakes when it
// is signalled. Null removes it. (Windows: a HANDLE; ignored natively.)
void osSetMainLoopEvent(void *event);
void *osMainLoopEvent(void);
// The world socket's wake-up for the main loop's wait: a waitable that is
// signalled when the socket can be read, was closed, or can be written
// again after a send that would have blocked (Windows: a WSA event through
// WSAEventSelect; natively none, null). osSocketWakeReset clears it together
// with what the socket has recorded for it, so that only news after the
// reset signals it again; the main loop does so when the wake-up ended its
// wait, before the next pass polls the socket.
void *osSocketWakeOpen(OsSocket s);
void osSocketWakeReset(OsSocket s, void *wake);
void osSocketWakeClose(OsSocket s, void *wake);
