// Client start-up, world start, keep-alive and shutdown. clientInit runs
// once at program start (queues, trace mask, clock, resource store and its
// check); worldInit runs once, when the server ends the first resource
// update (region list, script commands, renderer and view, class table, web
// link); clientShutdown takes it all down in order.
//
// What lies above the world session (the script commands, the renderer,
// the user interface, the web link) is reached through ClientHooks, filled
// by ui/session.cpp (sessionInstall) and by the composition root for the
// renderer; every default does nothing.
#pragma once

#include <cstdint>

struct Message;

// Filled by render/install.cpp (renderInstall: the view and the renderer's
// stop) and resources/rswire.cpp (rsWireNeighbours, from rsInstall: the
// image stores) through client/compose.cpp, then by ui/session_shell_win.cpp
// (sessionShellInstall, with ui/session.cpp's sessionInstall: the shell's
// entries) through client/compose_win.cpp.
struct ClientHooks {
    // External image stores (start and stop).
    void (*rsInit)(void);
    void (*rsShutdown)(void);
    // Recipient box refresh with a stage (0 at start, 1 and 2 at world start).
    void (*refreshWhisperTargets)(int stage);
    // Script commands, linked variables and the script environment.
    void (*clientCommandsInit)(void);
    // Renderer: frame period in ms, view 0 (512 x 288, cleared and shown),
    // and the renderer's stop at shutdown.
    void (*frameInit)(uint32_t periodMs);
    void (*viewCreate)(void);
    void (*rendererStop)(void);
    // A user preference as a number (default when absent or "X").
    int32_t (*readPreference)(const char *key, int32_t def);
    // The object drawn at a view position, or 0xFFFF.
    uint16_t (*hitTest)(int16_t x, int16_t y);
    // World record, web link, main window.
    void (*recordWorldEntry)(void);
    void (*webInstall)(void);
    void (*webUninstall)(void);
    void (*showMainWindow)(void);
    // The session record's end (afEndSession).
    void (*endSession)(void);
    // The keep-alive notice (noid 10, message 19).
    void (*sendKeepAlive)(void);

    // Session notices: the avatar choice (new-avatar flag, avatars, name
    // slots, eight 32-byte names, logged-in mask) and the hook after it.
    void (*avatarChoice)(uint16_t newAvatar, uint32_t avatars, uint32_t slots, const char names[8][32],
                         uint32_t loggedIn);
    void (*avatarChoiceHook)(void);
    // The login reply's IgnoreScope (a linked script variable).
    void (*setIgnoreScope)(uint16_t value);
    // Progress of the data update and of the program upgrade.
    void (*openUpdateProgress)(uint32_t items, uint32_t bytes);
    void (*updateProgress)(uint32_t bytes, int itemDone);
    void (*closeUpdateProgress)(void);
    void (*openUpgradeProgress)(uint32_t items, uint32_t bytes);
    void (*upgradeProgress)(uint32_t bytes, int itemDone);
    void (*closeUpgradeProgress)(void);
    // The upgrade writer: one chunk (last 0) or the end of the download.
    void (*receiveUpgradeChunk)(const Message *message, int last);
    // The user-interface session state (0 after a login error).
    void (*setSessionState)(int state);
};
ClientHooks *clientHooks(void);
void clientResetHooks(void);

// Client state: 0 down, 2 queues and network prepared, 3 store verified,
// 4 world running.
enum { CLIENT_DOWN = 0, CLIENT_QUEUES = 2, CLIENT_STORE = 3, CLIENT_WORLD = 4 };
void setClientState(int state);
int clientState(void);
// 1 once worldInit has run (region and object messages wait for it).
int worldStarted(void);

// The store's database version as the start-up check gave it (sent in the
// login request).
extern uint32_t clientDbVersion;

// 1 when the store passed its check; 0 on failure (the client then ends
// through the fatal path) or when already initialised. clock: the timer
// queue's clock (null: the platform's tick count).
int clientInit(uint32_t (*clock)(void));
// Starts the world once; later calls (a second update between regions)
// only refresh the store, which the update itself did.
void worldInit(void);
void clientShutdown(void);

// Keep-alive: the interval in ms (50000 until the server's message 10;
// 0: off) and one timer entry, made by the first non-zero interval and
// re-armed by every outgoing message.
void keepAliveSetInterval(uint32_t ms);
uint32_t keepAliveInterval(void);
void keepAliveArm(void);
void keepAliveFire(void *clientData, uint32_t now);
// The due time of the last arming, 0 when not armed.
uint32_t keepAliveDue(void);
// Forgets the keep-alive entry (shutdown, tests).
void keepAliveReset(void);

// The client-local view click (0xF001 to noid 11): runs
// "pointAt noid x y kind" for the object at the click.
void handlePointAt(Message *message);
// Sends the session end (noid 10, message 14, payload one zero) when
// connected.
void msgSendSessionEnd(void);
// The transport's notice that the connection closed.
void clientOnDisconnect(void);
