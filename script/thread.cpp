// Script threads: saved levels, sleepers, the reply waiter, resume and the
// restart of ready threads, and the release of saved states by kind.

#include "script/thread.h"

#include "os/os.h"
#include "support/queue.h"
#include "support/timer.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps suspended script threads on one queue, Gwaiting, and carries them on when their wait ends.
// A wait step appends a sleeper; a waker takes it off, sets resumeCode and calls thrResume, which
// replays the saved levels and then leaves the thread asleep again or ends it through endThread.
// Yields and variable waits have no waker that resumes them directly: they stay queued until
// thrRestartReady finds them ready. The reply waiter is a pointer to one of the sleepers, so it
// has to be cleared whenever that sleeper is released. Work that belongs to other layers is
// reached through thrHooks.
Queue *Gwaiting = nullptr;
int thrReplyWaitPending = 0;
Sleeper *thrReplySleeper = nullptr;
// Set while thrRestartReady walks Gwaiting. A resumed script can use the thread command without
// arguments, which leads back to thrRestartReady; the nested call then returns at once.
static int restartGuard = 0;

// ---------------------------------------------------------------------------
// Hooks with harmless defaults

static void defaultBlock(uint32_t) {}
static void defaultBlockCount(int32_t) {}
static void defaultForget(uint32_t) {}
// thrReplyArrived stores this value as resumeCode, where 1 is TCL_ERROR.
static int defaultReplyToVar(void *, const char *, Tcl_Interp *) { return 1; }
static void defaultReplyFail(Tcl_Interp *, const char *, uint32_t, int32_t) {}
// 0 stands for an absent object, so with this default thrSleepForFlags gives TCL_OK at once and no
// thread goes to sleep.
static int defaultAddWaiter(uint32_t, uint32_t, void (*)(uint32_t, uintptr_t), uintptr_t) { return 0; }
static void defaultPrint(const char *) {}

static const ThreadHooks defaultHooks = {
    defaultBlock,      defaultBlock,     defaultBlockCount, defaultForget,
    defaultReplyToVar, defaultReplyFail, defaultAddWaiter,  defaultPrint,
};
ThreadHooks thrHooks = defaultHooks;

void thrSetHooks(const ThreadHooks *hooks) {
    if (hooks == nullptr) {
        return;
    }
// A null member leaves the hook installed at that moment, so several owners can each install their
// part in separate calls. No hook becomes null this way, which lets callers use thrHooks without a
// check.
#define TAKE(field)                                                                                          \
    if (hooks->field != nullptr) thrHooks.field = hooks->field
    TAKE(setBlock);
    TAKE(clearBlock);
    TAKE(setBlockCount);
    TAKE(structForgetThread);
    TAKE(msgReplyToVar);
    TAKE(msgReplyFail);
    TAKE(objAddWaiter);
    TAKE(print);
#undef TAKE
}

void thrResetHooks(void) { thrHooks = defaultHooks; }

void thrInit(void) {
    if (Gwaiting == nullptr) {
        Gwaiting = qCreate();
    }
}

void thrClearReplyWaiter(void) {
    thrReplyWaitPending = 0;
    thrReplySleeper = nullptr;
}

static inline Interp *asInterp(Tcl_Interp *interp) { return reinterpret_cast<Interp *>(interp); }

uint32_t thrThreadOf(Tcl_Interp *interp) { return interp != nullptr ? asInterp(interp)->threadId : 0; }

// ---------------------------------------------------------------------------
// Sleepers

Sleeper *thrAddSleeper(Tcl_Interp *interp, uint32_t waitArg, char *name) {
    thrInit();
    Interp *iPtr = asInterp(interp);
    Sleeper *s = static_cast<Sleeper *>(calloc(1, sizeof(Sleeper)));
    s->threadId = iPtr->threadId;
    s->interp = iPtr;
    s->waitArg = waitArg;
    s->name = name;
    // Appending keeps the order of going to sleep, from which restartStep's walk takes the
    // earliest ready thread. The casts from QueueElement back to Sleeper need links to stay the
    // first member.
    qAppend(Gwaiting, &s->links);
    return s;
}

Sleeper *thrFindSleeper(uint32_t threadId) {
    if (Gwaiting == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Sleeper *>(qFind(Gwaiting, threadId));
}

void thrFreeSleeper(Sleeper *sleeper) {
    if (sleeper == nullptr) {
        return;
    }
    // Keeps thrReplySleeper from pointing at freed memory. The block bit is not touched here;
    // clearing it is left to the caller.
    if (sleeper == thrReplySleeper) {
        thrClearReplyWaiter();
    }
    free(sleeper->name);
    free(sleeper);
}

// Takes a sleeper off Gwaiting and releases it. A reply waiter that goes
// this way no longer blocks the user interface.
static void dropSleeper(Sleeper *s) {
    qRemove(Gwaiting, &s->links);
    if (s == thrReplySleeper) {
        thrClearReplyWaiter();
        thrHooks.clearBlock(0x01);
    }
    thrFreeSleeper(s);
}

// Removes every sleeper of the interpreter. A plain walk rather than
// qFlatten: this may run inside a walk of Gwaiting (a resumed thread), and
// a nested walk would not see sleepers added since the outer one began.
static void dropInterpSleepers(Interp *iPtr, int traceIt) {
    if (Gwaiting == nullptr) {
        return;
    }
    QueueElement *e = Gwaiting->head;
    while (e != nullptr) {
        // Read before dropSleeper frees the element.
        QueueElement *next = e->next;
        Sleeper *s = reinterpret_cast<Sleeper *>(e);
        if (s->interp == iPtr) {
            if (traceIt) {
                tracePrintf(TRACE_UNEXPECTED, "**** Deleting interp 0x%lx found on Gwaiting sleeper 0x%lx\n",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(iPtr)),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)));
            }
            dropSleeper(s);
        }
        e = next;
    }
}

void thrDropInterpSleepers(Tcl_Interp *interp) { dropInterpSleepers(asInterp(interp), 1); }

void thrListSleepers(Tcl_Interp *interp) {
    if (Gwaiting == nullptr || Gwaiting->count == 0) {
        Tcl_SetResult(interp, "No Sleeping Threads\n", TCL_STATIC);
        return;
    }
    Tcl_SetResult(interp, "Sleeping Threads:\n", TCL_STATIC);
    qFlatten(Gwaiting, thrPrintSleeper, interp);
}

int thrPrintSleeper(Queue *queue, QueueElement *element, void *context) {
    (void)queue;
    Sleeper *s = reinterpret_cast<Sleeper *>(element);
    Interp *iPtr = s->interp;
    char line[120];
    // Thread 7 with one pending wait on the variable done and no result variable gives "  7 = t: 0
    // w: 1 v: done rv: (none)". The two names are appended outside the buffer, so their length
    // does not matter to it.
    snprintf(line, sizeof line, "  %ld = t: %d w: %d v: ", static_cast<long>(s->threadId),
             static_cast<int>(iPtr->pendingAfters), static_cast<int>(iPtr->pendingWaits));
    Tcl_AppendResult(
        static_cast<Tcl_Interp *>(context), line, iPtr->waitVarName ? iPtr->waitVarName : "(none)",
        " rv: ", iPtr->resultVarName ? iPtr->resultVarName : "(none)", "\n", static_cast<char *>(nullptr));
    return 0;
}

// ---------------------------------------------------------------------------
// Waits

const char *thrVarWritten(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                          int flags) {
    (void)interp;
    (void)name2;
    (void)flags;
    Tcl_Interp *waiter = static_cast<Tcl_Interp *>(clientData);
    Interp *wPtr = asInterp(waiter);
    // Only marks the thread as ready: this runs in the middle of the write, and restartStep does
    // the resume later.
    wPtr->wakeFlag = 1;
    // name1 may be the variable's own storage: copy before unsetting.
    std::string name(name1);
    // The trace covers unsets too, so it has to go first; otherwise Tcl_UnsetVar would call this
    // procedure again.
    Tcl_UntraceVar(waiter, name.c_str(), THR_VAR_WAIT_FLAGS, thrVarWritten, clientData);
    Tcl_UnsetVar(waiter, name.c_str(), TCL_GLOBAL_ONLY);
    Tcl_ResetResult(waiter);
    return nullptr;
}

static int timerStep(Queue *queue, QueueElement *e, void *context) {
    (void)queue;
    TimerEntry *t = reinterpret_cast<TimerEntry *>(e);
    // A thread's timers carry its interpreter as client data, which is how the owner is
    // recognised. The 1 reports the find and ends the walk, since the entry is gone.
    if (t->clientData == context) {
        timerFree(t);
        return 1;
    }
    return 0;
}

int thrRemoveThreadTimer(Tcl_Interp *interp) { return timerForEach(timerStep, interp); }

void thrForgetWaitVar(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    // A set wakeFlag means thrVarWritten has already removed the trace, so there is nothing left
    // to untrace.
    if (iPtr->waitKind == WAIT_VAR && !iPtr->wakeFlag && iPtr->waitVarName != nullptr) {
        Tcl_UntraceVar(interp, iPtr->waitVarName, THR_VAR_WAIT_FLAGS, thrVarWritten, interp);
    }
}

void thrCancelWait(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    dropInterpSleepers(iPtr, 0);
    thrRemoveThreadTimer(interp);
    // Has to come before waitKind and wakeFlag are reset below, because it reads both to decide
    // whether a trace is still in place.
    thrForgetWaitVar(interp);
    if (iPtr->pendingWaits > 0) {
        iPtr->pendingWaits--;
    }
    iPtr->waitKind = WAIT_NONE;
    iPtr->wakeFlag = 0;
}

// ---------------------------------------------------------------------------
// Resume and restart

// Ends a thread: deletes a thread interpreter. The main interpreter holds
// the process-wide tables and is never deleted this way: a level that
// suspended in it (client code evaluating there) is only released.
static void endThread(Interp *iPtr, int force) {
    if (iPtr->flags & INTERP_CLONE) {
        Tcl_DeleteInterp(reinterpret_cast<Tcl_Interp *>(iPtr), force);
        return;
    }
    // With force the main interpreter loses all its suspended state but stays usable. Its sleepers
    // go as well, since one left on Gwaiting could later resume levels that are no longer saved.
    if (force) {
        dropInterpSleepers(iPtr, 0);
        thrReleaseContinuations(iPtr);
        iPtr->numLevels = 0;
        iPtr->pendingWaits = 0;
        iPtr->killed = 0;
        iPtr->waitKind = WAIT_NONE;
    }
    iPtr->flags &= ~DELETED;
}

void thrResume(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    long id = static_cast<long>(iPtr->threadId);
    // A killed thread is not replayed: its saved levels are dropped and it is deleted by force.
    // The counters are zeroed first, so the thread no longer counts as waiting.
    if (iPtr->killed) {
        tracePrintf(TRACE_THREAD, "THREAD: %ld Dead", id);
        iPtr->pendingWaits = 0;
        iPtr->pendingAfters = 0;
        endThread(iPtr, 1);
        return;
    }
    // Takes back the count the wait step added. A thread in a single wait goes from 1 to 0 here
    // and is at 1 again if the replayed script sleeps once more; the test for a killed thread at
    // the end depends on this.
    if (iPtr->pendingWaits > 0) {
        iPtr->pendingWaits--;
    }
    iPtr->resuming = 1;
    iPtr->wakeFlag = 0;

    int code = thrResumeSavedLevels(interp);
    bool suspended = code == TCL_WAIT;
    if (!suspended) {
        if (code != TCL_OK) {
            std::string text = "error: ";
            text += iPtr->result;
            text += '\n';
            tracePrintf(TRACE_TCL_RESULT, "TCL %ld: ERROR: %d Result: %s\n", id, code, text.c_str());
            thrHooks.print(text.c_str());
        }
        if (iPtr->resultVarName != nullptr) {
            std::string name(iPtr->resultVarName);
            // Name and value are copied because setting a variable can run traces, and these may
            // change the interpreter's result.
            std::string value(iPtr->result);
            Tcl_SetVar(interp, name.c_str(), value.c_str(), TCL_GLOBAL_ONLY);
        }
    }
    iPtr->resuming = 0;
    // A thread that is not suspended has finished, with or without an error, and may be deleted
    // here, so callers must not use the interpreter after thrResume. A suspended one is kept
    // unless killed is set with pendingWaits at 0: no sleeper would ever bring it back.
    if (!suspended) {
        tracePrintf(TRACE_THREAD, "THREAD: %ld Complete\n", id);
        endThread(iPtr, 0);
    } else if (iPtr->killed && iPtr->pendingWaits == 0) {
        // The thread ended itself with kill during the resume.
        endThread(iPtr, 1);
    }
}

static int restartStep(Queue *queue, QueueElement *e, void *context) {
    (void)context;
    Sleeper *s = reinterpret_cast<Sleeper *>(e);
    Interp *iPtr = s->interp;
    // Delay, reply and flag waits are passed over, because their own wake procedures resume them.
    if (!iPtr->wakeFlag && iPtr->waitKind != WAIT_YIELD) {
        return 0;
    }
    qRemove(queue, e);
    iPtr->resumeCode = TCL_OK;
    tracePrintf(TRACE_THREAD, "THREAD: %ld Timer/WaitVar Restart\n", static_cast<long>(s->threadId));
    // Released before the resume: the resumed thread may sleep again and
    // must not find its old sleeper.
    thrFreeSleeper(s);
    thrResume(reinterpret_cast<Tcl_Interp *>(iPtr));
    // Ends the walk after one restart; the resumed script may have changed Gwaiting in the
    // meantime.
    return 1;
}

void thrRestartReady(void) {
    if (restartGuard || Gwaiting == nullptr) {
        return;
    }
    restartGuard = 1;
    qFlatten(Gwaiting, restartStep, nullptr);
    restartGuard = 0;
}

void thrKillAll(void) {
    // Until the list is empty: also when called from inside a walk of it.
    QueueElement *e;
    while (Gwaiting != nullptr && (e = qDequeue(Gwaiting)) != nullptr) {
        Sleeper *s = reinterpret_cast<Sleeper *>(e);
        Interp *iPtr = s->interp;
        if (s == thrReplySleeper) {
            // Nothing will clear the reply block bit for a dead waiter.
            thrClearReplyWaiter();
            thrHooks.clearBlock(0x01);
        }
        // Freed before endThread; being off the queue already, it cannot be found and released a
        // second time there.
        thrFreeSleeper(s);
        endThread(iPtr, 1);
    }
    thrClearReplyWaiter();
}

void thrDeleteClone(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    thrReleaseContinuations(iPtr);
    thrHooks.structForgetThread(iPtr->threadId);
    // The timer's client data is this record, so it has to leave the timer queue before the record
    // is freed.
    thrRemoveThreadTimer(interp);
    free(iPtr);
}
