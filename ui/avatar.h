// The avatar choice that follows the server's login reply: a direct login
// with the launch file's avatar name, the name-entry dialog, the choice
// dialog, or a fatal end; and the avatar dialogs' commands (1 to 4).
//
// The dialogs are built by the shell (AvatarDialogHooks, filled by the
// program's start-up); the decisions are made here.
#pragma once

#include <cstdint>

// What the choice dialog lists: one item per non-empty slot in slot order.
struct AvatarChoiceList {
    int count;
    char names[8][32];
    int enabled[8]; // 0 for an avatar already logged in
    int selected;   // the first enabled item, or -1
    int newButton;  // "신규(&N)" is shown
    int newEnabled; // and enabled (fewer avatars than slots)
};

struct AvatarDialogHooks {
    void (*showNameEntry)(const char *prefill);
    void (*showChoice)(const AvatarChoiceList *list);
    void (*closeDialog)(void);         // the avatar dialog, when open
    void (*closeSystemSettings)(void); // the system-environment dialog, when open
};
AvatarDialogHooks *avatarDialogHooks(void);

// Runs once per login reply.
void afShowAvatarChoice(uint16_t newAvatar, uint32_t avatars, uint32_t slots, const char names[8][32],
                        uint32_t loggedIn);
// Commands of the avatar dialogs: 1 choose (text of the selected item and
// whether it is enabled), 2 the typed name, 3 cancel, 4 a new avatar.
// 1 when the command was one of these.
int afAvatarDialogCommand(uint16_t command, const char *text, int enabled);

// 1 while the choice or name-entry dialog is open.
int afAvatarChoiceOpen(void);
