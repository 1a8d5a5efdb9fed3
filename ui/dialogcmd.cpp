// The dispatcher of the client's dialog commands.
#include "ui/dialogcmd.h"

#include "ui/avatar.h"
#include "ui/requests.h"

namespace {

// Maps a dialog's command number to the avatar, settings, page or squelch code, through one shared
// table of function pointers that reads and closes the controls. The table starts with null
// pointers and is filled through the address dialogCommandHooks returns, so a hook is tested
// before it is called.
DialogCommandHooks s_hooks{};

} // namespace

DialogCommandHooks *dialogCommandHooks(void) { return &s_hooks; }

void afDoDialogCommand(uint16_t command) {
    char name[64] = {0};
    int enabled = 0;
    switch (command) {
        case 1:
            // With no hook, or when it returns 0, nothing is sent; otherwise the item's enabled
            // flag travels with its name.
            if (!s_hooks.selectedAvatar || !s_hooks.selectedAvatar(name, sizeof name, &enabled)) return;
            afAvatarDialogCommand(1, name, enabled);
            return;
        case 2:
            // The hook is optional here: without it the command still goes out, with an empty
            // name.
            if (s_hooks.typedName) s_hooks.typedName(name, sizeof name);
            afAvatarDialogCommand(2, name, 1);
            return;
        case 3:
        case 4: afAvatarDialogCommand(command, nullptr, 0); return;
        case 5: {
            SystemSettingsValues values{};
            if (!s_hooks.readSystemSettings || !s_hooks.readSystemSettings(&values)) return;
            // Refused values leave the dialog open, since this path returns before the close hook.
            if (!afApplySystemSettings(values)) {
                if (s_hooks.resetMinutes) s_hooks.resetMinutes();
                return;
            }
            if (s_hooks.closeSystemSettings) s_hooks.closeSystemSettings();
            return;
        }
        case 6:
            if (s_hooks.closeSystemSettings) s_hooks.closeSystemSettings();
            return;
        case 8:
            if (s_hooks.closeKeptDialog) s_hooks.closeKeptDialog();
            afSendActivityNotice();
            return;
        case 11:
        case 12:
        case 13:
        case 18:
        case 19:
        case 20:
            if (s_hooks.pageCommand) s_hooks.pageCommand(command);
            return;
        case 14:
        case 15:
        case 16:
        case 17:
            if (s_hooks.squelchCommand) s_hooks.squelchCommand(command);
            return;
        case 21: {
            WhisperSettingsValues values{};
            // Unlike command 5, the dialog closes even when its values could not be read.
            if (s_hooks.readWhisperSettings && s_hooks.readWhisperSettings(&values))
                afApplyWhisperSettings(values);
            if (s_hooks.closeWhisperSettings) s_hooks.closeWhisperSettings();
            return;
        }
        case 22:
            if (s_hooks.closeWhisperSettings) s_hooks.closeWhisperSettings();
            return;
        default: return;
    }
}
