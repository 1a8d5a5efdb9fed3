// The idle watchdog's state machine and the mouse-position filter that
// feeds it; the main window's one-second timer and its UM_ACTIVITY drive
// them, and act on what they answer.
#pragma once

#include <cstdint>

struct IdleWatch {
    int enabled;
    uint32_t minutes;
    int32_t countdown; // seconds
    int warningShown;
};

extern IdleWatch gIdleWatch;

enum IdleTickAction {
    IDLE_NOTHING,
    IDLE_SHOW_WARNING, // create the warning; the countdown is now 60
    IDLE_COUNTDOWN,    // show the countdown in the warning
    IDLE_EXPIRED       // end the client
};

// One second passed (called only while enabled).
IdleTickAction idleTick(IdleWatch &w);
// The user did something: 1 when an open warning is to be destroyed.
// In the second in which the warning appeared nothing changes.
int idleActivity(IdleWatch &w);

// Last and previous mouse positions in screen coordinates; both (-1, -1)
// at start.
struct MouseTrack {
    int lastX, lastY, prevX, prevY;
};
extern MouseTrack gMouseTrack;
// Records a position; 1 when it counts as activity.
int mouseNote(MouseTrack &t, int x, int y);
