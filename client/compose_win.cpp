// The composition root's Windows step. Each line hands one part of the
// shell its seams, in the start-up's order: the chat's windows before the
// shell's hooks, whose connection clock is only a fallback for the chat's.
#include "client/compose_win.h"

#include "net/netwin.h"
#include "net/socklayer.h"
#include "ui/chat_win.h"
#include "ui/session_win.h"
#include "ui/shell.h"

void clientComposeShell(HWND main, HINSTANCE instance) {
    // The window and instance the transport's sockets notify and its
    // dialogs belong to (also the resource-server connection's window).
    tlSetWindow(main, instance);
    // The transport's boxes and connection dialog (tlSetBoxHook,
    // tlSetDialogHook).
    netWin32Install();
    // ChatWindows, ChatShellProcs, ChatLogProcs, the status window and
    // RegionNoticeHooks.startConnectionClock: the chat on the main window's
    // children; fills the recipient box.
    afChatAttachShell(main);
    // UiShellHooks, DialogCommandHooks and RegionNoticeHooks: the shell's
    // menu refresh, mood buttons, squelch command, dialog close, popup menu,
    // session and user state.
    shellInstallHooks();
    // SessionHooks, RsShellHooks, ClientHooks, SettingsHooks,
    // RegionNoticeHooks.setSessionState, the progress, avatar and settings
    // dialogs, and the transport's disconnect hook; loads the preferences.
    sessionShellInstall(main, instance);
}
