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

// The remaining entry points of the shell.
// The renderer's fade step: shows the view's darkened frame at once.
void afLumetRedisplay(void *view, int32_t a, int32_t b);
// The toolbar's button states from the avatar's exits, mood and facing.
void afShowAvatarStatus(const int exits[4], int mood, int orientation);
// The status line's two numbers; 0xFFFFFFFF keeps the one shown.
void afSetStatusLine(uint32_t count, uint32_t size);
// Adds a place name to the visited (0) or favourite (1) places.
void afTurfNotify(const char *name, int favourite);
// Hands application data to the registered outside application.
void afApiReceive(const char *application, const char *tag, uint32_t length, const uint8_t *bytes);
// Acknowledges application data to an outside application.
void afApiAck(const char *application, int32_t status);
// The calendar time in seconds.
uint32_t afGetTime(void);
// Starts the connection clock (one tick a second).
void afStartSessionTimer(void);
// Records the user state (1 idle, 0 waiting); nothing reads it.
void afSetUserState(int state);
int afGetUserState(void);
