// The timer queue. The list is unsorted (scheduling order); each pass of
// timerRunDue walks all of it. Entries are removed before their procedure
// runs, so a procedure may re-arm, cancel or free entries, its own
// included.
#include "support/timer.h"

#include "os/os.h"

#include <cstdint>
#include <cstdlib>

static TimerClockProc s_clock = nullptr;
static Queue *s_timers = nullptr;
static int s_enabled = 0;
// A due time no later than any listed entry's: while the clock has not
// passed it, a pass has nothing to fire and need not look at the list.
static uint32_t s_bound = 0;
static bool s_boundKnown = false;

void timerInit(TimerClockProc clock) {
    if (!clock) return;
    s_clock = clock;
    s_enabled = 1;
    if (!s_timers) s_timers = qCreate();
}

void timerDisable(void) { s_enabled = 0; }
int timerEnabled(void) { return s_enabled; }

TimerEntry *timerAlloc(void) { return static_cast<TimerEntry *>(std::calloc(1, sizeof(TimerEntry))); }

void timerFree(TimerEntry *entry) {
    if (!entry) return;
    if (entry->links.owner) qRemove(entry->links.owner, &entry->links);
    if (entry->firing != TIMER_IDLE) {
        // Its procedure is running: the pass frees it when it returns.
        entry->autoFree = 1;
        entry->firing = TIMER_FREED_WHILE_FIRING;
        return;
    }
    std::free(entry);
}

uint32_t timerNow(void) { return s_clock ? s_clock() : 0; }

uint32_t timerSchedule(TimerEntry *entry, uint32_t delay, TimerProc proc, void *clientData) {
    if (!entry || !s_timers) return 0;
    if (entry->firing == TIMER_FREED_WHILE_FIRING) return 0; // freed by its own procedure
    qRemove(s_timers, &entry->links);
    bool wasEmpty = s_timers->count == 0;
    entry->due = timerNow() + delay;
    entry->proc = proc;
    entry->clientData = clientData;
    qAppend(s_timers, &entry->links);
    if (wasEmpty) {
        s_bound = entry->due;
        s_boundKnown = true;
    } else if (s_boundKnown && (int32_t)(entry->due - s_bound) < 0) {
        s_bound = entry->due;
    }
    return entry->due;
}

void timerSetAutoFree(TimerEntry *entry) {
    if (entry) entry->autoFree = 1;
}

void timerCancel(TimerEntry *entry) {
    if (!entry) return;
    if (s_timers) qRemove(s_timers, &entry->links);
    entry->due = 0;
}

int timerIsScheduled(const TimerEntry *entry) { return entry && s_timers && entry->links.owner == s_timers; }

static int fireIfDue(Queue *queue, QueueElement *element, void *context) {
    uint32_t now = *static_cast<uint32_t *>(context);
    TimerEntry *entry = reinterpret_cast<TimerEntry *>(element);
    // Wrap-safe: due lies in the past when the signed distance is positive,
    // so a delay of 0 fires one tick later, and the clock's wrap changes
    // nothing.
    if ((int32_t)(now - entry->due) <= 0) return 0;
    qRemove(queue, element);
    entry->firing = TIMER_FIRING;
    if (entry->proc) entry->proc(entry->clientData, now);
    int freedInside = entry->firing == TIMER_FREED_WHILE_FIRING;
    entry->firing = TIMER_IDLE;
    // An entry re-armed by its own procedure stays alive; one freed by it
    // is freed here, once.
    if (freedInside || (entry->autoFree && !entry->links.owner)) std::free(entry);
    return 0;
}

// True when some entry is due. Most passes find none; they then learn the
// earliest due time, so that the next passes skip the list until the clock
// reaches it.
static bool anyDue(uint32_t now) {
    if (s_boundKnown && (int32_t)(now - s_bound) <= 0) return false;
    bool due = false;
    int32_t nearest = INT32_MAX;
    for (QueueElement *e = s_timers->head; e; e = e->next) {
        int32_t ahead = (int32_t)(reinterpret_cast<TimerEntry *>(e)->due - now);
        if (ahead < 0) due = true;
        if (ahead < nearest) nearest = ahead;
    }
    if (!due) {
        s_bound = now + (uint32_t)nearest;
        s_boundKnown = true;
    }
    return due;
}

int timerRunDue(void) {
    if (s_timers && s_timers->count > 0) {
        uint32_t now = timerNow();
        if (anyDue(now)) {
            qFlatten(s_timers, fireIfDue, &now);
            s_boundKnown = false;
        }
    }
    return PumpPendingMessages();
}

int timerForEach(QueueWalkProc fn, void *context) { return qFlatten(s_timers, fn, context); }

void timerShutdown(void) {
    if (!s_timers) return;
    while (QueueElement *e = qDequeue(s_timers)) std::free(e);
    qDestroy(s_timers);
    s_timers = nullptr;
    s_clock = nullptr;
    s_enabled = 0;
    s_boundKnown = false;
}
