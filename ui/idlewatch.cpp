// The idle watchdog and the mouse filter (see idlewatch.h).
#include "ui/idlewatch.h"

IdleWatch gIdleWatch = {1, 12, 12 * 60, 0};
MouseTrack gMouseTrack = {-1, -1, -1, -1};

IdleTickAction idleTick(IdleWatch &w) {
    if (!w.enabled) return IDLE_NOTHING;
    if (w.warningShown) {
        if (--w.countdown <= 0) return IDLE_EXPIRED;
        return IDLE_COUNTDOWN;
    }
    if (--w.countdown <= 0) {
        w.countdown = 60;
        w.warningShown = 1;
        return IDLE_SHOW_WARNING;
    }
    return IDLE_NOTHING;
}

int idleActivity(IdleWatch &w) {
    if (!w.enabled) return 0;
    if (w.warningShown && w.countdown == 60) return 0;
    int close = w.warningShown;
    w.warningShown = 0;
    // minutes is read afresh here, so a changed limit takes hold at the next activity; 12 gives
    // 720 seconds.
    w.countdown = (int32_t)(w.minutes * 60);
    return close;
}

int mouseNote(MouseTrack &t, int x, int y) {
    if (x == t.lastX && y == t.lastY) return 0;
    // False for the first position recorded after start, while both pairs are still (-1, -1): (5,
    // 5) is noted and gives 0, then (6, 5) gives 1.
    int activity = !(t.prevX == t.lastX && t.prevY == t.lastY);
    t.prevX = t.lastX;
    t.prevY = t.lastY;
    t.lastX = x;
    t.lastY = y;
    return activity;
}
