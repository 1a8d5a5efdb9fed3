// Entry points of the shell that the world session and the script commands
// call. The shell implements them; native tests link a recording fake.
#pragma once

#include <cstdint>

// Gesture buttons: 2400 disables them, 2404 enables them.
void afSetGestureButtons(int state);
// Refreshes the toolbar from the own avatar's state.
void afUpdateAvatarStatus(void);
// Runs after the server's avatar message 99 was delivered.
void afAvatarChoiceHook(void);
// Runs a user-interface command by its code.
void afDoDialogCommand(uint16_t code);
// The last click point in the view (x from the left, y from the bottom).
void afGetLastClickPoint(int16_t *x, int16_t *y);
// User-interface block state.
void afSetBlock(uint32_t bits);
void afClearBlock(uint32_t bits);
uint32_t afGetBlock(void);
