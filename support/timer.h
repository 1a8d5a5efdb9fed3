// Timer queue: the client's one-shot timers. There is no thread and no
// system timer: timerRunDue, called from the idle pass, fires every timer
// whose time has come and then runs the nested message pump.
//
// Due times compare wrap-safe against the 32-bit millisecond clock: an
// entry fires once (int32_t)(now - due) > 0, so the wrap of the tick count
// every 49.7 days neither fires everything at once nor stalls. An entry is
// scheduled exactly while it is on the timer list.
#pragma once

#include "support/queue.h"

#include <cstdint>

typedef uint32_t (*TimerClockProc)(void);
typedef void (*TimerProc)(void *clientData, uint32_t now);

struct TimerEntry {
    QueueElement links; // membership of the timer list = scheduled
    uint32_t due;       // due time in clock units; 0 after cancel/alloc
    TimerProc proc;
    void *clientData;
    uint32_t autoFree; // 1: freed after proc returns (unless rescheduled)
    uint32_t firing;   // TIMER_IDLE, TIMER_FIRING, TIMER_FREED_WHILE_FIRING
};
// States of TimerEntry.firing: while the procedure runs timerFree only
// marks the entry, and the pass frees it when the procedure returns.
enum : uint32_t { TIMER_IDLE = 0, TIMER_FIRING = 1, TIMER_FREED_WHILE_FIRING = 2 };

// Remembers the clock, sets the enabled mark and creates the timer list.
// A null clock leaves the module untouched.
void timerInit(TimerClockProc clock);
// Clears the enabled mark (at shutdown); nothing else consults it.
void timerDisable(void);
// 1 while enabled.
int timerEnabled(void);
// A new zero-filled entry; null when memory is exhausted.
TimerEntry *timerAlloc(void);
// Removes the entry from the list and frees it; null is ignored. An entry
// whose procedure is running is freed when the procedure returns.
void timerFree(TimerEntry *entry);
// The clock's current value (0 before timerInit).
uint32_t timerNow(void);
// (Re)schedules: removes the entry from the list, sets due = now + delay
// (wrapping), stores proc and clientData and appends it at the tail.
// Returns the due time, or 0 for a null entry or before timerInit.
uint32_t timerSchedule(TimerEntry *entry, uint32_t delay, TimerProc proc, void *clientData);
// Marks the entry to be freed after it fired.
void timerSetAutoFree(TimerEntry *entry);
// Removes the entry from the list and sets due to 0; it stays allocated.
void timerCancel(TimerEntry *entry);
// 1 when the entry is on the timer list.
int timerIsScheduled(const TimerEntry *entry);
// Fires every due entry in list order (each is removed before its proc
// runs; an autoFree entry that the proc did not reschedule is freed
// afterwards), then runs PumpPendingMessages and returns its result.
int timerRunDue(void);
// qFlatten of the timer list with fn(queue, entry, context); returns what
// qFlatten returns.
int timerForEach(QueueWalkProc fn, void *context);
// Frees every entry still listed and the list itself (tests, shutdown).
void timerShutdown(void);
