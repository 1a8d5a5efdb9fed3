// Script-thread commands and waits (see waits.h).

#include "script/waits.h"

#include "script/host.h"
#include "support/timer.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Name of the sleeper of a flag wait.
static const char flagSleeperName[] = "blockThreadForFlags";

// User-interface block bits released when a reply wait ends.
#define BLOCK_REPLY 0x01
// Cleared only by thrReplyTimeout, together with BLOCK_REPLY (0x08 | 0x01 = 0x09). A reply that
// arrives clears 0x01 alone.
#define BLOCK_TIMEOUT 0x08
// Success code of the empty reply given on message 70 or a time-out.
#define REPLY_FAILED 10
// The message that ends any reply wait.
#define MSG_REPLY_ABORT 70

static void DefaultFlagWithdraw(uint32_t, void (*)(uint32_t, uintptr_t), uintptr_t) {}
static ThrFlagWithdrawProc flagWithdraw = DefaultFlagWithdraw;

void thrSetFlagWithdrawProc(ThrFlagWithdrawProc proc) {
    // Null puts the default back, so the callers need no null check.
    flagWithdraw = (proc != nullptr) ? proc : DefaultFlagWithdraw;
}

static unsigned long IdOf(Tcl_Interp *interp) { return reinterpret_cast<Interp *>(interp)->threadId; }

// Ends the wait of the thread after timeoutMs (none for 0) through
// thrReplyTimeout. Without a free timer the wait simply has no limit.
static void ScheduleWaitTimeout(Tcl_Interp *interp, uint32_t timeoutMs) {
    if (timeoutMs == 0) {
        return;
    }
    TimerEntry *timer = timerAlloc();
    if (timer != nullptr) {
        // thrReplyTimeout does not release its timer, so the entry is marked to be released once
        // it has fired.
        timerSetAutoFree(timer);
        timerSchedule(timer, timeoutMs, thrReplyTimeout, interp);
    }
}

static bool IsFlagSleeper(const Sleeper *sleeper) {
    // The name is what tells a flag wait apart: waitKind is WAIT_TIMER for plain delays too. Each
    // sleeper holds its own heap copy, so the text is compared and not the pointer. Yields,
    // variable waits and delays have a null name.
    return sleeper->name != nullptr && strcmp(sleeper->name, flagSleeperName) == 0;
}

// ---------------------------------------------------------------------------
// Starting and ending threads

int thrSpawn(const char *script, Tcl_Interp **interpOut, const char *resultVarName) {
    *interpOut = nullptr;
    if (script == nullptr) {
        return TCL_OK;
    }
    Tcl_Interp *interp = scriptCloneInterp();
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    *interpOut = interp;
    // Stored before the script runs, because a script that suspends gets its result variable set
    // by thrResume, long after this call has returned.
    if (resultVarName != nullptr) {
        free(iPtr->resultVarName);
        iPtr->resultVarName = TclCopyText(resultVarName);
    }
    int code = Tcl_Eval(interp, script);
    if (code == TCL_WAIT) {
        thrCheckSavedLevels(iPtr);
    }
    // The script ended in its first run, so thrResume will not be there to store the result. An
    // error message is stored in the same way. After TCL_WAIT there is no final result yet.
    if (code != TCL_WAIT && resultVarName != nullptr) {
        Tcl_SetVar(interp, resultVarName, interp->result, TCL_GLOBAL_ONLY);
    }
    return code;
}

void thrReleaseSpawned(Tcl_Interp *interp) {
    if (interp == nullptr) {
        return;
    }
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // Kill without arguments sets killed and gives TCL_WAIT without adding to pendingWaits. A
    // thread that really sleeps has a count of at least 1 and goes to the unforced delete below.
    if (iPtr->killed && iPtr->pendingWaits == 0) {
        // It ended itself with kill: nothing will ever resume it.
        tracePrintf(TRACE_THREAD, "THREAD: %lu Dead\n", IdOf(interp));
        iPtr->pendingWaits = 0;
        Tcl_DeleteInterp(interp, 1);
        return;
    }
    Tcl_DeleteInterp(interp, 0);
}

int thrKillById(uint32_t threadId) {
    // Only sleeping threads can be found. A running thread has no sleeper, so its own id gives 0
    // here.
    Sleeper *sleeper = thrFindSleeper(threadId);
    if (sleeper == nullptr) {
        return 0;
    }
    // Off the queue before the interpreter is deleted, so that the deletion cannot come upon this
    // sleeper and release it too.
    qRemove(Gwaiting, &sleeper->links);
    if (thrReplyWaitPending && thrReplySleeper == sleeper) {
        // Nothing else would release the block the request set.
        thrClearReplyWaiter();
        thrHooks.clearBlock(BLOCK_REPLY);
    }
    if (IsFlagSleeper(sleeper)) {
        // The object still holds a callback with this thread id. The sleeper's waitArg is the
        // object number for a flag wait.
        flagWithdraw(sleeper->waitArg, thrFlagRestart, threadId);
    }
    Interp *iPtr = sleeper->interp;
    iPtr->pendingWaits = 0;
    Tcl_DeleteInterp(reinterpret_cast<Tcl_Interp *>(iPtr), 1);
    // Freed last, as its waitArg and interp are read above.
    thrFreeSleeper(sleeper);
    return 1;
}

uint32_t thrAwaitedReply(void) {
    if (!thrReplyWaitPending || thrReplySleeper == nullptr) {
        return 0;
    }
    return thrReplySleeper->waitArg;
}

// ---------------------------------------------------------------------------
// Wait steps

int thrYield(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // restartStep takes WAIT_YIELD as ready without a wakeFlag, so a yield needs no timer or
    // trace.
    iPtr->waitKind = WAIT_YIELD;
    iPtr->pendingWaits++;
    tracePrintf(TRACE_THREAD, "THREAD: %lu Sleeping - Wait Cmd\n", IdOf(interp));
    thrAddSleeper(interp, 0, nullptr);
    return TCL_WAIT;
}

int thrWaitVar(Tcl_Interp *interp, const char *varName) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    char *copy = TclCopyText(varName);
    // The trace is set before any wait state is recorded, so a failure leaves the interpreter as
    // it was and the command can simply report the error.
    if (Tcl_TraceVar(interp, copy, THR_VAR_WAIT_FLAGS, thrVarWritten, interp) != TCL_OK) {
        // Nothing could ever wake the thread.
        free(copy);
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "can't wait on variable \"", varName, "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    free(iPtr->waitVarName);
    // Kept because thrForgetWaitVar needs the same name to remove the trace when the wait is given
    // up. The name of an earlier wait is released just before.
    iPtr->waitVarName = copy;
    iPtr->waitKind = WAIT_VAR;
    iPtr->pendingWaits++;
    tracePrintf(TRACE_THREAD, "THREAD: %lu Wait on Var: %s\n", IdOf(interp), copy);
    thrAddSleeper(interp, 0, nullptr);
    return TCL_WAIT;
}

int thrSleepForReply(Tcl_Interp *interp, uint16_t replyNumber, uint32_t timeoutMs, const char *varName) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (thrReplyWaitPending) {
        // One reply waiter only: taking it over would strand the thread
        // that has it.
        Tcl_SetResult(interp, "another thread waits for a reply", TCL_STATIC);
        return TCL_ERROR;
    }
    iPtr->waitKind = WAIT_REPLY;
    iPtr->pendingWaits++;
    // The number is held twice: the sleeper's copy is compared with incoming messages, the
    // interpreter's copy is handed to msgReplyFail.
    iPtr->waitArg = replyNumber;
    char *name = TclCopyText(varName != nullptr ? varName : "reply");
    tracePrintf(TRACE_THREAD, "THREAD: %lu Sleeping for Reply %s:%08lx\n", IdOf(interp), name,
                static_cast<unsigned long>(timeoutMs));
    Sleeper *sleeper = thrAddSleeper(interp, replyNumber, name);
    // Pointer and flag are set together and cleared together by thrClearReplyWaiter.
    // thrReplyArrived ignores messages unless both are set.
    thrReplySleeper = sleeper;
    thrReplyWaitPending = 1;
    // With 0 no timer is made, and the wait then lasts until a reply, message 70 or a kill.
    ScheduleWaitTimeout(interp, timeoutMs);
    return TCL_WAIT;
}

int thrSleepFor(Tcl_Interp *interp, uint32_t milliseconds) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    TimerEntry *timer = timerAlloc();
    // Unlike the time limit of a reply or flag wait, this timer is the only thing that wakes the
    // thread. It is therefore obtained before the wait is recorded, and without it the command
    // fails instead of sleeping.
    if (timer == nullptr) {
        Tcl_SetResult(interp, "no timer for the delay", TCL_STATIC);
        return TCL_ERROR;
    }
    iPtr->waitKind = WAIT_TIMER;
    iPtr->pendingWaits++;
    tracePrintf(TRACE_THREAD, "THREAD: %lu Sleeping for %lx ms\n", IdOf(interp),
                static_cast<unsigned long>(milliseconds));
    thrAddSleeper(interp, 0, nullptr);
    timerSetAutoFree(timer);
    timerSchedule(timer, milliseconds, thrTimerRestart, interp);
    return TCL_WAIT;
}

int thrSleepForFlags(Tcl_Interp *interp, uint32_t objectNumber, uint16_t mask, uint32_t timeoutMs) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The callback carries the thread id, never the interpreter: it may
    // come after the thread is gone.
    if (!thrHooks.objAddWaiter(objectNumber, mask, thrFlagRestart, iPtr->threadId)) {
        // An object that is not in the region: the wait ends at once.
        char msg[40];
        // The object number is printed as signed, so 0xFFFFFFFF shows as -1. The longest text has
        // 14 + 11 + 1 = 26 characters and fits with its terminator. The buffer is local, hence
        // TCL_VOLATILE below.
        snprintf(msg, sizeof(msg), "Unknown noid: %ld\n",
                 static_cast<long>(static_cast<int32_t>(objectNumber)));
        Tcl_SetResult(interp, msg, TCL_VOLATILE);
        return TCL_OK;
    }
    // This kind keeps restartStep away from the thread; thrFlagRestart or the time-out ends the
    // wait.
    iPtr->waitKind = WAIT_TIMER;
    iPtr->pendingWaits++;
    // The object number goes into waitArg so that a kill or time-out can withdraw the callback.
    // The name is copied because thrFreeSleeper frees it.
    thrAddSleeper(interp, objectNumber, TclCopyText(flagSleeperName));
    ScheduleWaitTimeout(interp, timeoutMs);
    return TCL_WAIT;
}

// ---------------------------------------------------------------------------
// Wake procedures

int thrReplyArrived(uint32_t number, void *message) {
    if (!thrReplyWaitPending || thrReplySleeper == nullptr) {
        return 0;
    }
    Sleeper *sleeper = thrReplySleeper;
    // With a thread waiting for 12, message 15 is refused with 0, message 12 is stored as the
    // reply, and message 70 ends the wait with an empty reply carrying code 10.
    if (number != MSG_REPLY_ABORT && number != sleeper->waitArg) {
        return 0;
    }
    qRemove(Gwaiting, &sleeper->links);
    thrHooks.clearBlock(BLOCK_REPLY);
    // Cleared before the resume, because the resumed script may ask for another reply at once and
    // thrSleepForReply refuses while a wait is pending. The sleeper itself stays valid, and its
    // name is still used below.
    thrClearReplyWaiter();
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(sleeper->interp);
    Interp *iPtr = sleeper->interp;
    // Tested against the awaited number first, so a thread that waits for 70 itself gets that
    // message as a real reply.
    if (number == sleeper->waitArg) {
        iPtr->resumeCode = thrHooks.msgReplyToVar(message, sleeper->name, interp);
    } else {
        thrHooks.msgReplyFail(interp, sleeper->name, iPtr->waitArg, REPLY_FAILED);
        iPtr->resumeCode = TCL_OK;
    }
    // A time-out left running would find the thread by its id and could cut short a later wait of
    // the same thread.
    thrRemoveThreadTimer(interp);
    tracePrintf(TRACE_THREAD, "THREAD: %lu Reply Restart\n", IdOf(interp));
    thrResume(interp);
    // The resume may have deleted the interpreter, but the sleeper is a separate record and is
    // released here.
    thrFreeSleeper(sleeper);
    return 1;
}

void thrReplyTimeout(void *clientData, uint32_t now) {
    Tcl_Interp *interp = static_cast<Tcl_Interp *>(clientData);
    // The interpreter is read without a check. This relies on thrDeleteClone taking the thread's
    // timer off the queue before it frees the record.
    Interp *iPtr = static_cast<Interp *>(clientData);
    Sleeper *sleeper = thrFindSleeper(iPtr->threadId);
    if (sleeper == nullptr) {
        return;
    }
    tracePrintf(TRACE_UNEXPECTED, "REPLY TIMEOUT: Thread: %lu Reply:%lu Name:%s\n", IdOf(interp),
                static_cast<unsigned long>(sleeper->waitArg), sleeper->name != nullptr ? sleeper->name : "");
    qRemove(Gwaiting, &sleeper->links);
    // The same procedure serves both limited waits. A reply wait gets the empty reply with code
    // 10, while a flag wait only has its callback withdrawn. The script goes on with TCL_OK in
    // both cases.
    if (thrReplyWaitPending && thrReplySleeper == sleeper) {
        thrClearReplyWaiter();
        thrHooks.msgReplyFail(interp, sleeper->name, iPtr->waitArg, REPLY_FAILED);
    } else if (IsFlagSleeper(sleeper)) {
        flagWithdraw(sleeper->waitArg, thrFlagRestart, iPtr->threadId);
    }
    iPtr->resumeCode = TCL_OK;
    tracePrintf(TRACE_THREAD, "THREAD: %lu Reply Time Out, Restart:%08lx\n", IdOf(interp),
                static_cast<unsigned long>(now));
    thrResume(interp);
    thrFreeSleeper(sleeper);
    // Runs after the resume and for flag waits as well as reply waits; it uses nothing of the
    // interpreter, which may be gone by now.
    thrHooks.setBlockCount(0);
    thrHooks.clearBlock(BLOCK_TIMEOUT | BLOCK_REPLY);
}

void thrTimerRestart(void *clientData, uint32_t now) {
    Tcl_Interp *interp = static_cast<Tcl_Interp *>(clientData);
    Interp *iPtr = static_cast<Interp *>(clientData);
    Sleeper *sleeper = thrFindSleeper(iPtr->threadId);
    if (sleeper == nullptr) {
        return;
    }
    // Removed before the resume, so the thread can go to sleep again without its old sleeper being
    // found under the same id.
    qRemove(Gwaiting, &sleeper->links);
    if (thrReplyWaitPending && thrReplySleeper == sleeper) {
        thrClearReplyWaiter();
    }
    iPtr->resumeCode = TCL_OK;
    tracePrintf(TRACE_THREAD, "THREAD: %lu Timer Restart %08lx\n", IdOf(interp),
                static_cast<unsigned long>(now));
    thrResume(interp);
    thrFreeSleeper(sleeper);
}

void thrFlagRestart(uint32_t flags, uintptr_t argument) {
    // The argument is a thread id and not a pointer, so a late callback of a deleted thread just
    // finds no sleeper.
    Sleeper *sleeper = thrFindSleeper(static_cast<uint32_t>(argument));
    // A callback of a wait that already ended (time-out, kill) finds no flag
    // wait of its thread.
    if (sleeper == nullptr || !IsFlagSleeper(sleeper)) {
        return;
    }
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(sleeper->interp);
    sleeper->interp->resumeCode = TCL_OK;
    qRemove(Gwaiting, &sleeper->links);
    tracePrintf(TRACE_THREAD, "THREAD: %lu Flag 0x%04lx Restart\n", IdOf(interp),
                static_cast<unsigned long>(flags));
    // The wait may have a time limit still running; it must not fire into whatever the thread
    // waits for next.
    thrRemoveThreadTimer(interp);
    thrResume(interp);
    thrFreeSleeper(sleeper);
}

// ---------------------------------------------------------------------------
// Commands

int thrWaitCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc == 1) {
        return thrYield(interp);
    }
    return thrWaitVar(interp, argv[1]);
}

int Tcl_ThreadCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc == 1) {
        // Without arguments the command does one scheduler step by hand: asynchronous handlers,
        // then at most one ready thread. Inside a thread that thrRestartReady itself resumed, the
        // restart part does nothing because of its guard.
        Tcl_AsyncInvokeIfReady();
        thrRestartReady();
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_Interp *thread = nullptr;
    // The completion code is not passed on: the command gives the thread id even when the script
    // failed. The optional third word names the result variable.
    thrSpawn(argv[1], &thread, (argc >= 3) ? argv[2] : nullptr);
    char id[24];
    // The id is put into text before thrReleaseSpawned, which may delete the interpreter it is
    // read from.
    snprintf(id, sizeof(id), "%lu", thread != nullptr ? IdOf(thread) : 0ul);
    thrReleaseSpawned(thread);
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, id, TCL_VOLATILE);
    return TCL_OK;
}

int Tcl_ThreadIdCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 1) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    char id[24];
    snprintf(id, sizeof(id), "%lu", IdOf(interp));
    Tcl_SetResult(interp, id, TCL_VOLATILE);
    return TCL_OK;
}

int Tcl_KillCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc == 1) {
        // TCL_WAIT unwinds the running script as a suspend would, but no sleeper or count is
        // added. thrReleaseSpawned, or thrResume if the thread had slept before, sees killed with
        // pendingWaits at 0 and deletes it.
        reinterpret_cast<Interp *>(interp)->killed = 1;
        return TCL_WAIT;
    }
    int id;
    if (Tcl_GetInt(interp, argv[1], &id) != TCL_OK) {
        return TCL_ERROR;
    }
    // The outcome is ignored, so an id that belongs to no sleeping thread is not an error for the
    // script.
    thrKillById(static_cast<uint32_t>(id));
    Tcl_ResetResult(interp);
    return TCL_OK;
}
