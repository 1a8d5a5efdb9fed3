// Script-thread commands and waits: starting a thread, the commands
// thread, thread_id, kill and wait, the wait steps (yield, variable, reply,
// delay, object flags) with which commands suspend their thread, and the
// wake procedures that end those waits.
//
// Every wait follows one pattern: the step records the wait in the
// interpreter, makes a Sleeper and gives TCL_WAIT, which the command gives
// back; the waker removes the sleeper, sets resumeCode and calls thrResume.
#pragma once

#include "script/thread.h"
#include "tcl/tclInt.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Starting and ending threads

// Runs script in a new thread interpreter (stored in *interpOut) until it
// completes or first suspends; resultVarName (or null) is the global
// variable that receives the final result. A null script gives TCL_OK and
// leaves *interpOut null. The caller ends with thrReleaseSpawned.
int thrSpawn(const char *script, Tcl_Interp **interpOut, const char *resultVarName);
// What the caller of thrSpawn does last: Tcl_DeleteInterp with force 0,
// which releases a completed thread and leaves a sleeping one to the
// scheduler; a thread that ended itself with kill (it has no sleeper and
// nothing will ever resume it) is deleted by force. Null is ignored.
void thrReleaseSpawned(Tcl_Interp *interp);
// Ends the sleeping thread with that id: 1 when it was found.
int thrKillById(uint32_t threadId);
// The number the reply waiter waits for, or 0 when no reply wait is pending.
uint32_t thrAwaitedReply(void);

// ---------------------------------------------------------------------------
// Wait steps; each gives TCL_WAIT for the command to give back.

// Yield: the thread is restarted by a later idle pass.
int thrYield(Tcl_Interp *interp);
// Waits until the global variable is written or unset (it is unset then).
int thrWaitVar(Tcl_Interp *interp, const char *varName);
// Waits for the server reply with that number (or message 70), at most
// timeoutMs milliseconds (0: no time-out); the reply is stored as the
// structure varName ("reply" when null). Only one thread waits for a
// reply at a time: while one does, this fails with TCL_ERROR.
int thrSleepForReply(Tcl_Interp *interp, uint16_t replyNumber, uint32_t timeoutMs, const char *varName);
// Waits milliseconds.
int thrSleepFor(Tcl_Interp *interp, uint32_t milliseconds);
// Waits until flags of the object are set (thrFlagRestart, registered on
// the object with the thread id), at most timeoutMs milliseconds (0: no
// time-out). When the object cannot take a waiter (it is not in the
// region) the wait ends at once: TCL_OK with "Unknown noid: %d\n".
int thrSleepForFlags(Tcl_Interp *interp, uint32_t objectNumber, uint16_t mask, uint32_t timeoutMs);

// Removes a flag waiter from its object when its wait ended otherwise
// (time-out or kill). Installed by the object layer; the default does
// nothing (the callback then finds no flag wait of its thread and does
// nothing either).
typedef void (*ThrFlagWithdrawProc)(uint32_t objectNumber,
                                    void (*callback)(uint32_t flags, uintptr_t argument), uintptr_t argument);
void thrSetFlagWithdrawProc(ThrFlagWithdrawProc proc);

// ---------------------------------------------------------------------------
// Wake procedures

// Offers an incoming message to the reply waiter: 1 when it took it (the
// caller keeps and releases the message).
int thrReplyArrived(uint32_t number, void *message);
// Timer procedure of a reply or flag time-out (client data: the interpreter).
void thrReplyTimeout(void *clientData, uint32_t now);
// Timer procedure of thrSleepFor (client data: the interpreter).
void thrTimerRestart(void *clientData, uint32_t now);
// Object callback of a flag wait; argument is the thread id.
void thrFlagRestart(uint32_t flags, uintptr_t argument);

// ---------------------------------------------------------------------------
// Commands

int Tcl_ThreadCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ThreadIdCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_KillCmd(ClientData, Tcl_Interp *, int, char **);
// The wait command: the built-in Tcl_WaitCmd (tcl/tclResume.cpp) calls it
// through TclInterpHooks.waitCmd.
int thrWaitCmd(ClientData, Tcl_Interp *, int, char **);
