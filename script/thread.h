// Script threads: the saved levels (continuations) of a suspended thread,
// the list of sleeping threads, the single reply waiter, the resume of a
// thread and the restart of ready threads from the idle pass.
//
// A script thread is a thread interpreter (INTERP_CLONE) that runs one
// script cooperatively on the client's one thread. When a command must wait
// it records the wait (waitKind, pendingWaits, a Sleeper on Gwaiting and a
// timer, variable trace or the reply waiter) and gives TCL_WAIT; every
// level on the way out saves itself (tcl/tclInt.h, "THE PROTOCOL"; the
// saved levels are the interpreter's, tcl/tclResume.h). A waker removes the
// sleeper, sets resumeCode and calls thrResume.
#pragma once

#include "support/queue.h"
#include "tcl/tclInt.h"
#include "tcl/tclResume.h"

#include <cstdint>

// One sleeping thread, on Gwaiting. threadId is the key qFind compares.
struct Sleeper {
    QueueElement links;
    uintptr_t threadId;
    Interp *interp;
    uint32_t waitArg; // awaited reply number, object number of a flag wait, or 0
    char *name;       // heap: reply variable, "blockThreadForFlags", or null
};

// The thread id of an interpreter: 0 for the main one (and for null), else
// its number.
uint32_t thrThreadOf(Tcl_Interp *interp);

// The sleepers, in the order they went to sleep. Created by thrInit.
extern Queue *Gwaiting;
// Creates Gwaiting once (the script host calls it; later calls do nothing).
void thrInit(void);

// The reply waiter: at most one thread waits for a server reply.
extern int thrReplyWaitPending;
extern Sleeper *thrReplySleeper;
// Clears the reply waiter (the sleeper itself is not released).
void thrClearReplyWaiter(void);

// ---------------------------------------------------------------------------
// Sleepers and the scheduler

// Makes a sleeper for the interpreter's thread (name taken over, not
// copied), appends it to Gwaiting and gives it.
Sleeper *thrAddSleeper(Tcl_Interp *interp, uint32_t waitArg, char *name);
// The sleeper of a thread, or null.
Sleeper *thrFindSleeper(uint32_t threadId);
// Releases a sleeper that is off Gwaiting, with its name.
void thrFreeSleeper(Sleeper *sleeper);
// Resumes a thread whose sleeper the waker has removed: replays the saved
// levels innermost first until one suspends again or the thread completes
// (then it reports errors, sets the result variable and deletes the thread).
void thrResume(Tcl_Interp *interp);
// Restarts at most one ready thread (a yield, or a written wait variable),
// the earliest sleeper first. Guarded against nesting.
void thrRestartReady(void);
// Ends every sleeping thread (region change); clears the reply waiter.
void thrKillAll(void);
// Removes and releases every sleeper of the interpreter's thread.
void thrDropInterpSleepers(Tcl_Interp *interp);
// info threads: sets the result to "No Sleeping Threads\n", or to
// "Sleeping Threads:\n" and one line per sleeper (thrPrintSleeper).
void thrListSleepers(Tcl_Interp *interp);
// qFlatten step of "info threads": appends one line per sleeper to the
// result of the interpreter given as context.
int thrPrintSleeper(Queue *queue, QueueElement *sleeper, void *context);
// Last step of Tcl_DeleteInterp for a thread interpreter: releases the
// saved levels by kind, the thread's structs and timer, and the record.
void thrDeleteClone(Tcl_Interp *interp);

// ---------------------------------------------------------------------------
// Waits
//
// The wait steps (yield, variable, reply, timer and flag waits) live with
// the thread commands; these are the pieces the core needs.

// Variable-wait trace (client data: the waiting interpreter): sets
// wakeFlag, removes itself, unsets the variable, resets the waiter's
// result. The thread restarts on a later idle pass. Wait steps trace the
// global variable for TCL_TRACE_WRITES | TCL_TRACE_UNSETS with it.
const char *thrVarWritten(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                          int flags);
#define THR_VAR_WAIT_FLAGS (TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS)

// Removes the thread's timer (the first timer whose client data is the
// interpreter) from the timer queue and releases it. 1 when one was found.
int thrRemoveThreadTimer(Tcl_Interp *interp);

// Removes the trace of the interpreter's variable wait when it has not been
// woken yet (Tcl_DeleteInterp, through TclInterpHooks.forgetWaitVar).
void thrForgetWaitVar(Tcl_Interp *interp);

// Undoes the wait the thread registered last: its sleeper, its timer, the
// variable trace of a variable wait, the reply waiter (and block bit 0x01);
// pendingWaits counts down and waitKind becomes WAIT_NONE.
void thrCancelWait(Tcl_Interp *interp);

// ---------------------------------------------------------------------------
// Calls into later parts of the client (block bits, reply structures,
// structs, object waiters, the script host's print hook). Each has a
// harmless default; the owners install theirs with thrSetHooks, tests a
// recording fake. Filled by world/ (the session's block bits, reply
// structures, structs and object waiters) and script/host.cpp (print).

// Filled by world/dispatch.cpp (dispatchInstall: block bits, replies,
// object waiters) and world/class.cpp (worldDictionaryInstall:
// structForgetThread), both called from client/compose.cpp; the script
// host's print hook by the host.
struct ThreadHooks {
    void (*setBlock)(uint32_t bits);      // afSetBlock
    void (*clearBlock)(uint32_t bits);    // afClearBlock
    void (*setBlockCount)(int32_t count); // the block count of block/unblock
    void (*structForgetThread)(uint32_t threadId);
    // Stores a reply message as the thread's reply structure; 0 or 1.
    int (*msgReplyToVar)(void *message, const char *replyName, Tcl_Interp *thread);
    // Gives the thread an empty reply structure with the success code.
    void (*msgReplyFail)(Tcl_Interp *thread, const char *replyName, uint32_t awaited, int32_t code);
    // Registers a flag callback on an object; 0 when the object is absent.
    int (*objAddWaiter)(uint32_t objectNumber, uint32_t mask,
                        void (*callback)(uint32_t flags, uintptr_t argument), uintptr_t argument);
    void (*print)(const char *text); // the script host's print hook
};
extern ThreadHooks thrHooks;
// Installs hooks; null members keep the defaults.
void thrSetHooks(const ThreadHooks *hooks);
// Restores every default.
void thrResetHooks(void);
