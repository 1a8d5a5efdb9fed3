// Client start-up, world start, keep-alive and shutdown.
#include "world/client.h"

#include "os/os.h"
#include "resources/rm.h"
#include "script/host.h"
#include "script/thread.h"
#include "support/strlist.h"
#include "support/timer.h"
#include "support/trace.h"
#include "world/class.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t clientDbVersion = 0;

namespace {

// Value-initialised, so each hook starts out null; the code here tests a pointer before calling
// through it.
ClientHooks s_hooks{};
int s_state = CLIENT_DOWN;
// Kept apart from s_state, which setClientState can overwrite from outside; this flag alone
// decides whether worldInit runs its body.
bool s_worldStarted = false;

// Keep-alive: one timer entry for the whole run.
const uint32_t kKeepAliveDefaultMs = 50000;
uint32_t s_keepAliveMs = kKeepAliveDefaultMs;
TimerEntry *s_keepAliveTimer = nullptr;
// Zero doubles as "not armed": keepAliveFire ignores a call while it is zero.
uint32_t s_keepAliveDue = 0;

bool connected() { return msgPumpHooks()->tlIsConnected() != 0; }

} // namespace

ClientHooks *clientHooks(void) { return &s_hooks; }

void clientResetHooks(void) { s_hooks = ClientHooks{}; }

void setClientState(int state) { s_state = state; }

int clientState(void) { return s_state; }

int worldStarted(void) { return s_worldStarted ? 1 : 0; }

int clientInit(uint32_t (*clock)(void)) {
    // A repeated call leaves the running state untouched, yet returns the same 0 as a failed
    // start.
    if (msgIncoming) return 0;
    thrClearReplyWaiter();
    if (s_hooks.rsInit) s_hooks.rsInit();
    if (s_hooks.refreshWhisperTargets) s_hooks.refreshWhisperTargets(0);
    msgClientQueuesInit();
    traceLogOpen();
    traceSetBits(0x17FF67EEu);
    tracePrintf(TRACE_STARTUP, "Log Initialized\n");
    timerInit(clock ? clock : osTickCount);
    msgQueuesInit();
    s_state = CLIENT_QUEUES;
    int ok = 0;
    char *error = nullptr;
    // A failed rm_init skips rm_check, so error stays null and the fallback text below is used.
    if (rm_init() != 0 || rm_check(&clientDbVersion, &error, 2) != 0) {
        afFatalExit(error ? error : "resource store check failed", 0);
    } else {
        s_state = CLIENT_STORE;
        ok = 1;
    }
    std::free(error);
    lstringInit();
    return ok;
}

void worldInit(void) {
    if (s_worldStarted) {
        // A later update between regions has refreshed the store; the
        // world itself stays as it is.
        tracePrintf(TRACE_STARTUP, "worldInit: world already running\n");
        return;
    }
    // Set before the hooks run, so a nested worldInit returns early. During the hooks
    // worldStarted() already gives 1, while the state becomes CLIENT_WORLD only at the end.
    s_worldStarted = true;
    if (!regionCurrent) regionCurrent = objListNew();
    if (s_hooks.clientCommandsInit) s_hooks.clientCommandsInit();
    if (s_hooks.refreshWhisperTargets) s_hooks.refreshWhisperTargets(1);
    int32_t period = s_hooks.readPreference ? s_hooks.readPreference("lumetFrameTimeDelay", 175) : 175;
    // A preference of 40 gives 40 ms; 0 or -5 gives 175, since a negative value cast to unsigned
    // would become a huge period.
    if (s_hooks.frameInit) s_hooks.frameInit(period > 0 ? (uint32_t)period : 175u);
    if (s_hooks.viewCreate) s_hooks.viewCreate();
    classTableInit();
    classTableReady();
    if (s_hooks.refreshWhisperTargets) s_hooks.refreshWhisperTargets(2);
    if (s_hooks.recordWorldEntry) s_hooks.recordWorldEntry();
    if (s_hooks.webInstall) s_hooks.webInstall();
    if (s_hooks.showMainWindow) s_hooks.showMainWindow();
    s_state = CLIENT_WORLD;
}

void clientShutdown(void) {
    // The farewell goes out first, while the message queues still exist.
    if (s_state >= CLIENT_QUEUES) msgSendSessionEnd();
    if (s_state == CLIENT_WORLD && s_hooks.rendererStop) s_hooks.rendererStop();
    s_state = CLIENT_DOWN;
    msgQueuesShutdown();
    // Must precede timerShutdown, because it cancels and frees the timer entry.
    keepAliveReset();
    objListFree(&regionCurrent);
    if (s_hooks.rsShutdown) s_hooks.rsShutdown();
    rm_shutdown();
    timerShutdown();
    thrClearReplyWaiter();
    lstringDestroy();
    // Lets a later worldInit build the world again.
    s_worldStarted = false;
}

void keepAliveSetInterval(uint32_t ms) {
    s_keepAliveMs = ms;
    // Zero cancels the pending shot but keeps the entry, so a later non-zero interval reuses it.
    if (ms == 0) {
        if (s_keepAliveTimer) timerCancel(s_keepAliveTimer);
        s_keepAliveDue = 0;
        return;
    }
    // One entry for the whole run, re-armed, never a second one.
    if (!s_keepAliveTimer) s_keepAliveTimer = timerAlloc();
    if (!s_keepAliveTimer) return;
    timerCancel(s_keepAliveTimer);
    s_keepAliveDue = timerSchedule(s_keepAliveTimer, ms, keepAliveFire, nullptr);
}

uint32_t keepAliveInterval(void) { return s_keepAliveMs; }

uint32_t keepAliveDue(void) { return s_keepAliveDue; }

// Pushes the due time a full interval ahead: with 50000 ms, an arming at 1000 is due at 51000, and
// another at 21000 moves that to 71000. Does nothing until keepAliveSetInterval has made the
// entry.
void keepAliveArm(void) {
    if (s_keepAliveMs == 0 || !s_keepAliveTimer) return;
    timerCancel(s_keepAliveTimer);
    s_keepAliveDue = timerSchedule(s_keepAliveTimer, s_keepAliveMs, keepAliveFire, nullptr);
}

void keepAliveFire(void *, uint32_t now) {
    if (s_keepAliveDue == 0 || s_keepAliveMs == 0) return;
    // The signed difference survives clock wrap: due 0xFFFFFFF0 and now 0x10 give 32, so it fires;
    // now 0xFFFFFFE0 gives -16 and is ignored.
    if ((int32_t)(now - s_keepAliveDue) < 0) return; // a replaced arming
    // One shot per arming: nothing here schedules the next, which takes another keepAliveArm or
    // keepAliveSetInterval.
    s_keepAliveDue = 0;
    if (connected() && s_hooks.sendKeepAlive) s_hooks.sendKeepAlive();
}

void keepAliveReset(void) {
    if (s_keepAliveTimer) {
        timerCancel(s_keepAliveTimer);
        timerFree(s_keepAliveTimer);
    }
    s_keepAliveTimer = nullptr;
    s_keepAliveDue = 0;
    s_keepAliveMs = kKeepAliveDefaultMs;
}

void handlePointAt(Message *message) {
    uint16_t v[5] = {0, 0, 0, 0, 0};
    // The payload must hold five 16-bit words (10 bytes); words 2 and 3 are not used.
    if (!message || msgGetLength(message) < sizeof v) return;
    std::memcpy(v, msgGetData(message), sizeof v);
    uint16_t noid = s_hooks.hitTest ? s_hooks.hitTest((int16_t)v[0], (int16_t)v[1]) : 0xFFFF;
    if (noid == 0xFFFF) return;
    char line[64];
    // The words go to the script as signed numbers, so 0xFFFF as a coordinate prints as -1.
    std::snprintf(line, sizeof line, "pointAt %d %d %d %d", (int)(int16_t)noid, (int)(int16_t)v[0],
                  (int)(int16_t)v[1], (int)(int16_t)v[4]);
    tracePrintf(TRACE_REGION, "%s\n", line);
    scriptEval(line, 0, nullptr);
}

void msgSendSessionEnd(void) {
    if (!connected()) return;
    Message *m = msgNew(1);
    if (!m) return;
    msgSetNoid(m, 10);
    msgSetNumber(m, 14);
    msgSetFlags(m, 0);
    uint8_t zero = 0;
    msgAppend(m, &zero, 1);
    // The message is freed here only when msgSend reports failure with 0.
    if (!msgSend(m)) msgFree(m);
}

void clientOnDisconnect(void) {
    if (s_hooks.endSession) s_hooks.endSession();
    if (s_hooks.webUninstall) s_hooks.webUninstall();
}
