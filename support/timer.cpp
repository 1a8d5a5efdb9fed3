// The timer queue. The list is unsorted (scheduling order); each pass of
// timerRunDue walks all of it. Entries are removed before their procedure
// runs, so a procedure may re-arm, cancel or free entries, its own
// included.
#include "support/timer.h"

#include "os/os.h"

#include <cstdlib>

static TimerClockProc s_clock = nullptr;
static Queue *s_timers = nullptr;
static int s_enabled = 0;

void timerInit(TimerClockProc clock) {
    if (!clock) return;
    s_clock = clock;
    s_enabled = 1;
    if (!s_timers) s_timers = qCreate();
}

void timerDisable(void) { s_enabled = 0; }
int timerEnabled(void) { return s_enabled; }

TimerEntry *timerAlloc(void) {
    return static_cast<TimerEntry *>(std::calloc(1, sizeof(TimerEntry)));
}

void timerFree(TimerEntry *entry) {
    if (!entry) return;
    if (entry->links.owner) qRemove(entry->links.owner, &entry->links);
    if (entry->firing) {
        // Its procedure is running: the pass frees it when it returns.
        entry->autoFree = 1;
        entry->firing = 2;
        return;
    }
    std::free(entry);
}

uint32_t timerNow(void) {
    return s_clock ? s_clock() : 0;
}

uint32_t timerSchedule(TimerEntry *entry, uint32_t delay, TimerProc proc, void *clientData) {
    if (!entry || !s_timers) return 0;
    if (entry->firing == 2) return 0;   // freed by its own procedure
    qRemove(s_timers, &entry->links);
    entry->due = timerNow() + delay;
    entry->proc = proc;
    entry->clientData = clientData;
    qAppend(s_timers, &entry->links);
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

int timerIsScheduled(const TimerEntry *entry) {
    return entry && s_timers && entry->links.owner == s_timers;
}

static int fireIfDue(Queue *queue, QueueElement *element, void *context) {
    uint32_t now = *static_cast<uint32_t *>(context);
    TimerEntry *entry = reinterpret_cast<TimerEntry *>(element);
    // Wrap-safe: due lies in the past when the signed distance is positive,
    // so a delay of 0 fires one tick later, and the clock's wrap changes
    // nothing.
    if ((int32_t)(now - entry->due) <= 0) return 0;
    qRemove(queue, element);
    entry->firing = 1;
    if (entry->proc) entry->proc(entry->clientData, now);
    int freedInside = entry->firing == 2;
    entry->firing = 0;
    // An entry re-armed by its own procedure stays alive; one freed by it
    // is freed here, once.
    if (freedInside || (entry->autoFree && !entry->links.owner)) std::free(entry);
    return 0;
}

// True when some entry is due: most passes find none, and this plain scan
// spares them the snapshot that a walk makes.
static bool anyDue(uint32_t now) {
    for (QueueElement *e = s_timers->head; e; e = e->next)
        if ((int32_t)(now - reinterpret_cast<TimerEntry *>(e)->due) > 0) return true;
    return false;
}

int timerRunDue(void) {
    if (s_timers && s_timers->count > 0) {
        uint32_t now = timerNow();
        if (anyDue(now)) qFlatten(s_timers, fireIfDue, &now);
    }
    return PumpPendingMessages();
}

int timerForEach(QueueWalkProc fn, void *context) {
    return qFlatten(s_timers, fn, context);
}

void timerShutdown(void) {
    if (!s_timers) return;
    while (QueueElement *e = qDequeue(s_timers)) std::free(e);
    qDestroy(s_timers);
    s_timers = nullptr;
    s_clock = nullptr;
    s_enabled = 0;
}
