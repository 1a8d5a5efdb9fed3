// Resumption: the saved levels (continuations) of a suspended evaluation,
// their push and pop, their release by kind, and the mark and refusal of a
// wait at places that cannot suspend. The script-thread layer (script/)
// sits on top: it owns the sleepers, the scheduler and the waits, and
// reaches the interpreter through this interface; the few calls the
// interpreter makes upwards go through TclInterpHooks.
//
// See tclInt.h, "Suspended levels", for the protocol every resumable
// operation follows.
#pragma once

#include "support/queue.h"
#include "tcl/tclInt.h"

#include <cstdint>

// One saved level, on an interpreter's contList or sideList.
struct Continuation {
    QueueElement links;
    uint32_t spare; // always 0
    ThrResumeProc *resumeProc;
    ClientData state; // EvalContinuation, a command's record, or null
};

// Saves one level: appends it to contList, or while resuming puts it at the
// head of sideList.
void thrPushContinuation(Tcl_Interp *interp, ClientData state, ThrResumeProc *resumeProc);
// Takes the head of contList and gives its saved state. Only for resume
// procedures (the list is not empty then).
ClientData thrPopContinuation(Tcl_Interp *interp);
// The resume procedure of contList's head, or null when empty.
ThrResumeProc *thrHeadResumeProc(Tcl_Interp *interp);
// Releases one saved level (already off its list) by its kind.
void thrReleaseContinuation(Continuation *c);
// Releases every saved level of the interpreter by its kind.
void thrReleaseContinuations(Interp *iPtr);
// Checks, in the test builds, that an interpreter that has just suspended
// as a whole holds exactly one saved record per suspended Tcl_Eval level.
void thrCheckSavedLevels(Interp *iPtr);
// Resumes a suspended interpreter's saved levels, innermost first, until all
// are done or one suspends again. After a new suspension it gives TCL_WAIT,
// with the levels saved meanwhile back at the head of contList innermost
// first, ahead of the outer levels not yet resumed; otherwise the code the
// outermost level ended with. The caller sets resuming and the wake state.
int thrResumeSavedLevels(Tcl_Interp *interp);

// Places that cannot suspend take a mark before their evaluation and, when
// it gives TCL_WAIT, call thrRefuseWait with it:
//     ThrMark mark = thrMark(interp);
//     code = Tcl_Eval(...);
//     if (code == TCL_WAIT) code = thrRefuseWait(interp, mark, "message");
// It releases every level saved since the mark (and the call frames of
// procedure calls among them, putting framePtr and varFramePtr back as they
// were at the mark), cancels the wait (TclInterpHooks.cancelWait), and sets
// the message as the result: TCL_ERROR. When the command that suspended was
// kill (the thread ends itself), it gives TCL_WAIT instead, with nothing
// saved for the refused levels: pass it on; the thread is deleted at the top.
struct ThrMark {
    uint32_t contCount;
    uint32_t sideCount;
    uint32_t resuming;
    CallFrame *framePtr;    // procedure calls that suspended since are dropped
    CallFrame *varFramePtr; // and the variable frame put back
};
inline ThrMark thrMark(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    ThrMark mark = {iPtr->contList.count, iPtr->sideList.count, iPtr->resuming, iPtr->framePtr,
                    iPtr->varFramePtr};
    return mark;
}
int thrRefuseWait(Tcl_Interp *interp, ThrMark mark, const char *message);

// ---------------------------------------------------------------------------
// Calls the interpreter makes into the script-thread layer.
// Filled by script/host.cpp (scriptInstallInterpHooks, run by
// scriptCreateInterp). Each has a default for an interpreter used without
// script threads: no threads, no sleepers, no input and no output.

struct TclInterpHooks {
    // after, in a busy interpreter: runs script in a thread of its own until
    // it completes or first suspends (thrSpawn), then lets it go
    // (thrReleaseSpawned). Default: TCL_ERROR, *interpOut null.
    int (*spawnThread)(const char *script, Tcl_Interp **interpOut);
    void (*releaseThread)(Tcl_Interp *interp);
    // info threads: sets the result to the list of sleeping threads.
    void (*listSleepers)(Tcl_Interp *interp);
    // The wait command.
    Tcl_CmdProc *waitCmd;
    // gets and puts: the script host's input and print hooks.
    int (*readLine)(char *buffer, int capacity);
    void (*print)(const char *text);
    // Undoes the wait the thread registered last (thrCancelWait).
    void (*cancelWait)(Tcl_Interp *interp);
    // Tcl_DeleteInterp: removes every sleeper of the interpreter.
    void (*dropSleepers)(Tcl_Interp *interp);
    // Tcl_DeleteInterp: removes the trace of a variable wait not yet woken.
    void (*forgetWaitVar)(Tcl_Interp *interp);
    // Last step of Tcl_DeleteInterp for a thread interpreter: releases its
    // saved levels, its structs and its timer, and the record itself.
    void (*deleteThread)(Tcl_Interp *interp);
};
extern TclInterpHooks tclInterpHooks;
// Installs hooks; null members keep the defaults.
void TclSetInterpHooks(const TclInterpHooks *hooks);
