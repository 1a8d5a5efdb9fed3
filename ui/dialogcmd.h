// The commands of the client's own dialogs (1 to 22), carried by
// client-local messages (noid 11, 0xF002) from the dialogs' buttons.
//
// The dialogs' controls are read and closed by the shell through
// DialogCommandHooks (filled by the program's start-up); the page and
// squelch dialogs' commands go to their own parts.
#pragma once

#include "ui/settings.h"

#include <cstddef>
#include <cstdint>

// Filled by ui/winmain.cpp (shellInstallHooks: squelchCommand), by
// ui/chat_win.cpp (afChatInstallWindows: pageCommand, from
// afChatAttachShell) and by ui/avatar_win.cpp and ui/settings_win.cpp (the
// dialogs' control reads, from sessionShellInstall), all through
// client/compose_win.cpp.
struct DialogCommandHooks {
    // Avatar choice: the selected item's text and whether it is enabled
    // (0 when nothing is selected); the name-entry dialog's typed name.
    int (*selectedAvatar)(char *out, size_t size, int *enabled);
    void (*typedName)(char *out, size_t size);
    // System environment: its controls' values; the minutes edit set back
    // to "12"; closing the dialog.
    int (*readSystemSettings)(SystemSettingsValues *values);
    void (*resetMinutes)(void);
    void (*closeSystemSettings)(void);
    // Whisper settings.
    int (*readWhisperSettings)(WhisperSettingsValues *values);
    void (*closeWhisperSettings)(void);
    // Command 8: the dialog kept for it, if any.
    void (*closeKeptDialog)(void);
    // Page dialog (11, 12, 13, 18, 19, 20) and squelch dialogs (14 to 17).
    void (*pageCommand)(uint16_t command);
    void (*squelchCommand)(uint16_t command);
};
DialogCommandHooks *dialogCommandHooks(void);

// Carries out a dialog command; 0, 7, 9, 10 and 23 up are ignored.
void afDoDialogCommand(uint16_t command);
