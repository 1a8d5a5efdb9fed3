// The session: the connect record of the current login, the start and end
// of a session, the login step the main window runs on UM_START, and the
// hooks through which these reach the transport, the resource-server
// client, the image fetcher, the web link and the main window.
//
// SessionHooks is filled by the program's start-up (ui/program, the
// composition root); every default does nothing, so the session's logic
// runs and is tested natively without the shell.
#pragma once

#include "ui/launch.h"

#include <cstdint>

// Filled by ui/chatline.cpp (chatInstall: clearHelpTexts) through
// client/compose.cpp, and by ui/session_shell_win.cpp (sessionShellInstall)
// through client/compose_win.cpp.
struct SessionHooks {
    // Resource-server client and image fetcher.
    void (*rpcSetServer)(const char *host, uint32_t port);
    void (*rsOpenFetcher)(const ServerProfile *profile);
    void (*rsStopFetcher)(void);
    // Chat line helpers: the helper names and the help page text.
    void (*clearHelpTexts)(void);
    // World-server transport: the server, the transport's start (with the
    // main window) and the connection (modal dialog). tlInit and tlConnect
    // give 0 on success.
    void (*tlSetServer)(const ServerProfile *profile);
    int (*tlInit)(void);
    int (*tlConnect)(void);
    // The web browser: shows url (window id, mode); gives its result.
    int (*webOpenURL)(const char *url, int32_t window, int32_t mode);
    void (*webUninstall)(void);
    // The address books and the recipient box (login step 1).
    void (*loadAddressBooks)(void);
    // Posts UM_START with wParam 1 to the main window.
    void (*postStarted)(void);
    // Writes the current world's record with the time (world record file).
    void (*saveWorldRecord)(const ConnectInfo *info, int64_t now);
    // The shell's system summary for the avatar login: platform (0 Win32s,
    // 1 Windows 95 family, 2 NT), processor type (386, 486, ...) or 0 with
    // the architecture number, screen width and bits per pixel.
    void (*systemSummary)(uint32_t *platform, uint32_t *processorType, uint32_t *architecture,
                          uint32_t *width, uint32_t *bitsPerPixel);
};
SessionHooks *sessionHooks(void);
void sessionResetHooks(void);

// The connect record of the current session, or null between sessions.
extern ConnectInfo *SessionRecord;
// Set when the login step begins (read at shutdown).
extern int afSessionStarted;

// Clears the help texts, gives the resource server to its client, makes the
// record SessionRecord (taking it over; a previous record is wiped and
// freed) and opens the image fetcher. 0.
int afBeginSession(ConnectInfo *info);
// Stops the image fetcher, wipes and frees SessionRecord, clears the help
// texts.
void afEndSession(void);

// The connection-started flag: set by netStart, cleared by the transport
// when the connection ends and by the login step's failure path.
int netStart(void);
int netIsStarted(void);
void netClearStarted(void);
// Connects to the world server and, when it connected and a session
// record exists, sends the login request. 0 when the login went out; -1
// when the connection failed or was cancelled (nothing is queued on a dead
// transport).
int netConnectAndLogin(void);

// At world start: records the world as visited, with the current time.
void afRecordWorldEntry(void);

// The login step (UM_START, wParam 0): address books, the launch file,
// the transport, the connection and the login request; on any failure the
// queues are shut, the session ends (its record wiped and freed) and the
// client ends through the fatal path with the connection-failure text.
// Then client state 2, UM_START 1 posted, and the launch file disposed of
// (afDisposeLaunchFile). 0 on success, -1 after the failure path.
int afRunLoginStep(const char *launchPath);

// Fills the world session's ClientHooks with the session's procedures
// (keep-alive notice, session end, avatar choice, progress, upgrade writer,
// world record, IgnoreScope, script commands) and installs the session
// notices into the dispatcher. The composition root calls it.
void sessionInstall(void);

// The connection-failure text of the login step.
extern const char *const kLoginFailedText;
