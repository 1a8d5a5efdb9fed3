// The Win32 side of the session: the data-update and program-upgrade
// progress dialogs, and the start of a downloaded upgrade program, which
// runs only when Windows accepts its Authenticode signature or the user's
// tess32.ini allows unsigned upgrades ([Upgrade] AllowUnsigned=1).
#pragma once

#ifdef _WIN32
#include <windows.h>

// Fills the progress hooks with the dialogs (modeless over mainWindow) and
// the upgrade start. activityMessage is posted to the main window with
// every chunk (UM_ACTIVITY), so a long download keeps the idle watch quiet.
void sessionWinInstall(HWND mainWindow, HINSTANCE instance, UINT activityMessage);

// Wires the session for the program: sessionInstall, then the session's
// and the world's hooks filled with the transport, the resource-server
// client, the image fetcher, the renderer's world start, the shell's
// preferences and session state, and the progress dialogs.
void sessionShellInstall(HWND mainWindow, HINSTANCE instance);

// The avatar dialogs (choice list and name entry) and their controls
// reads for the dialog commands; sessionShellInstall calls it.
void avatarWinInstall(HWND mainWindow, HINSTANCE instance);
// The open avatar dialog, or null.
HWND avatarDialogWindow(void);

// The system-environment and whisper-settings dialogs (menu commands 4354
// and 4358); nothing while the avatar choice or another settings dialog is
// open. sessionShellInstall installs their control reads.
void afShowSystemSettings(void);
void afShowWhisperSettings(void);
void settingsWinInstall(HWND mainWindow, HINSTANCE instance);
// The open settings dialog, or null.
HWND settingsDialogWindow(void);

// The open progress dialog, or null.
HWND progressDialogWindow(void);

// Starts exePath with datPath from the program directory when allowed
// (the program is held open from before its check until it has started);
// otherwise, or when it cannot be opened, shows the refusal box. 1 when
// started.
int afStartUpgradeProgram(const char *exePath, const char *datPath);

// The box the upgrade start shows when it refuses (tests record it).
typedef void (*UpgradeBoxProc)(const wchar_t *text, const wchar_t *caption);
void setUpgradeBoxHook(UpgradeBoxProc proc);
// Called with the program's path once it has passed the check, while it
// is held open and before it is started (tests try to replace it there).
typedef void (*UpgradeHeldProc)(const wchar_t *exePath);
void setUpgradeHeldHook(UpgradeHeldProc proc);

// The refusal texts.
extern const char *const kUpgradeRefusedText;
extern const char *const kUpgradeRefusedCaption;
#endif
