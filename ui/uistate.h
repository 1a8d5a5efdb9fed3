// Portable user-interface state the shell's windows share with the core:
// the function-key slots, the in-world flag, the two state queries, and the
// hook table through which this portable code reaches the windows (filled
// by the shell at start-up; empty in native tests).
#pragma once

#include <cstdint>

struct Message;

// Filled by ui/winmain.cpp (shellInstallHooks, through
// client/compose_win.cpp).
struct UiShellHooks {
    void (*refreshMenu)(void); // UM_REFRESHMENU to the main window
    void (*updateMoodButtons)(int mood);
};
UiShellHooks *uiShellHooks(void);

// Function-key slots: slot k holds the message of key F(k + 2).
#define FUNKEY_SLOTS 19
// For keys 2..20 the message replaces (and frees) the slot's; for any other
// key the message is freed.
void afSetFunctionKey(int key, Message *message);
// Queues a copy of the slot's message (noid 0xFFFF becomes PlayerActor);
// nothing for slots above 4 while the avatar is in the special container.
void afDoFunctionKey(int slot);
// The slot's message, or null (tests).
const Message *afFunctionKeyMessage(int slot);
// Frees every slot (shutdown, tests).
void afFreeFunctionKeys(void);

// 1 when the own avatar stands in a container of class 53.
int afInSpecialContainer(void);
// The number of defined elements of the script array Ignored.
int afCountSquelched(void);

// Whether the user is in the world; a change refreshes the menus.
void afSetSessionState(int state);
int afGetSessionState(void);
