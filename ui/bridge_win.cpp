// The shell's side of the bridge: the entry points the core calls, each
// forwarding to the window that does the work.
#include "ui/bridge.h"

#include "timer/qdclock.h"
#include "ui/pending.h"
#include "ui/shell.h"

#include <ctime>

namespace {
// Passes the core's calls on to the toolbar, status line, places, renderer and outside-application
// code with their arguments unchanged. Only the user state is kept here, in gUserState, which
// starts at 0.
int gUserState = 0;
}

void afSetGestureButtons(int state) { SetGestureButtons(state); }

void afShowAvatarStatus(const int exits[4], int mood, int orientation) {
    UpdateToolButtons(exits, mood, orientation);
}

void afSetStatusLine(uint32_t count, uint32_t size) { SetStatusLine(count, size); }

// Narrows the library's time value to its low 32 bits.
uint32_t afGetTime(void) { return (uint32_t)std::time(nullptr); }

// The period is in milliseconds, so 1000 gives the one tick a second.
void afStartSessionTimer(void) { QD_timerStart(1000); }

void afSetUserState(int state) { gUserState = state; }

int afGetUserState(void) { return gUserState; }

void afLumetRedisplay(void *view, int32_t a, int32_t b) { afLumetDisplayFrame(view, a, b); }

void afTurfNotify(const char *name, int favourite) { AddPlace(name, favourite); }

void afApiReceive(const char *application, const char *tag, uint32_t length, const uint8_t *bytes) {
    apiReceive(application, tag, length, bytes);
}

void afApiAck(const char *application, int32_t status) { apiSendAck(application, status); }
