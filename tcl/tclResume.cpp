// Resumption: saved levels, their release by kind, the check that each
// suspended level has one record, the refusal of a wait where suspension is
// not possible, and the hooks through which the interpreter calls up into
// the script-thread layer.

#include "tcl/tclResume.h"

#include "support/assert.h"
#include "support/trace.h"

#include <cstdlib>

static inline Interp *asInterp(Tcl_Interp *interp) { return reinterpret_cast<Interp *>(interp); }

// ---------------------------------------------------------------------------
// Hooks with defaults for an interpreter without script threads

static int defaultSpawnThread(const char *, Tcl_Interp **interpOut) {
    *interpOut = nullptr;
    return TCL_ERROR;
}
static void defaultReleaseThread(Tcl_Interp *) {}
static void defaultListSleepers(Tcl_Interp *interp) {
    Tcl_SetResult(interp, "No Sleeping Threads\n", TCL_STATIC);
}
static int defaultWaitCmd(ClientData, Tcl_Interp *interp, int, char **) {
    Tcl_SetResult(interp, "no script threads to wait in", TCL_STATIC);
    return TCL_ERROR;
}
static int defaultReadLine(char *buffer, int capacity) {
    if (capacity > 0) {
        buffer[0] = 0;
    }
    return 0;
}
static void defaultPrint(const char *) {}
static void defaultCancelWait(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    if (iPtr->pendingWaits > 0) {
        iPtr->pendingWaits--;
    }
    iPtr->waitKind = WAIT_NONE;
    iPtr->wakeFlag = 0;
}
static void defaultDropSleepers(Tcl_Interp *) {}
static void defaultForgetWaitVar(Tcl_Interp *) {}
static void defaultDeleteThread(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    thrReleaseContinuations(iPtr);
    free(iPtr);
}

static const TclInterpHooks defaultInterpHooks = {
    defaultSpawnThread, defaultReleaseThread, defaultListSleepers, defaultWaitCmd,       defaultReadLine,
    defaultPrint,       defaultCancelWait,    defaultDropSleepers, defaultForgetWaitVar, defaultDeleteThread,
};
TclInterpHooks tclInterpHooks = defaultInterpHooks;

void TclSetInterpHooks(const TclInterpHooks *hooks) {
    if (hooks == nullptr) {
        return;
    }
#define TAKE(field)                                                                                          \
    if (hooks->field != nullptr) tclInterpHooks.field = hooks->field
    TAKE(spawnThread);
    TAKE(releaseThread);
    TAKE(listSleepers);
    TAKE(waitCmd);
    TAKE(readLine);
    TAKE(print);
    TAKE(cancelWait);
    TAKE(dropSleepers);
    TAKE(forgetWaitVar);
    TAKE(deleteThread);
#undef TAKE
}

// The wait command is a built-in of the language; its steps belong to the
// script threads.
int Tcl_WaitCmd(ClientData clientData, Tcl_Interp *interp, int argc, char **argv) {
    return (*tclInterpHooks.waitCmd)(clientData, interp, argc, argv);
}

// ---------------------------------------------------------------------------
// Saved levels

void thrPushContinuation(Tcl_Interp *interp, ClientData state, ThrResumeProc *resumeProc) {
    Interp *iPtr = asInterp(interp);
    Continuation *c = static_cast<Continuation *>(calloc(1, sizeof(Continuation)));
    c->resumeProc = resumeProc;
    c->state = state;
    if (iPtr->resuming) {
        qPrepend(&iPtr->sideList, &c->links);
    } else {
        qAppend(&iPtr->contList, &c->links);
    }
}

ClientData thrPopContinuation(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    Continuation *c = reinterpret_cast<Continuation *>(qDequeue(&iPtr->contList));
    if (c == nullptr) {
        panic("no saved level to resume");
    }
    ClientData state = c->state;
    free(c);
    return state;
}

ThrResumeProc *thrHeadResumeProc(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    Continuation *c = reinterpret_cast<Continuation *>(iPtr->contList.head);
    return c == nullptr ? nullptr : c->resumeProc;
}

void thrReleaseContinuation(Continuation *c) {
    const ContinuationKind *kind = TclFindContinuationKind(c->resumeProc);
    if (kind == nullptr) {
        tracePrintf(TRACE_UNEXPECTED, "THREAD: saved level of unknown kind released\n");
        free(c->state);
    } else if (kind->freeProc != nullptr) {
        (*kind->freeProc)(c->state);
    }
    free(c);
}

void thrReleaseContinuations(Interp *iPtr) {
    QueueElement *e;
    while ((e = qDequeue(&iPtr->contList)) != nullptr) {
        thrReleaseContinuation(reinterpret_cast<Continuation *>(e));
    }
    while ((e = qDequeue(&iPtr->sideList)) != nullptr) {
        thrReleaseContinuation(reinterpret_cast<Continuation *>(e));
    }
}

void thrFreeEvalState(ClientData state) {
    EvalContinuation *c = static_cast<EvalContinuation *>(state);
    if (c == nullptr) {
        return;
    }
    free(c->script);
    free(c->ellipsis);
    free(c->buffer);
    free(c->argv);
    free(c);
}

void thrFreeCatchState(ClientData state) {
    CatchState *c = static_cast<CatchState *>(state);
    if (c == nullptr) {
        return;
    }
    free(c->varName);
    free(c->rvarName);
    free(c);
}

void thrFreeForState(ClientData state) {
    ForState *c = static_cast<ForState *>(state);
    if (c == nullptr) {
        return;
    }
    free(c->start);
    free(c->test);
    free(c->next);
    free(c->body);
    free(c);
}

void thrFreeForeachState(ClientData state) {
    ForeachState *c = static_cast<ForeachState *>(state);
    if (c == nullptr) {
        return;
    }
    if (c->elements != nullptr) {
        for (int i = 0; i < c->count; i++) {
            free(c->elements[i]);
        }
        free(c->elements);
    }
    free(c->varName);
    free(c->body);
    free(c);
}

void thrFreeWhileState(ClientData state) {
    WhileState *c = static_cast<WhileState *>(state);
    if (c == nullptr) {
        return;
    }
    free(c->test);
    free(c->body);
    free(c);
}

void thrFreeProcState(ClientData state) {
    ProcState *c = static_cast<ProcState *>(state);
    if (c == nullptr) {
        return;
    }
    // The frame went with the interpreter's frame walk; the count the
    // suspended call held on its procedure is given back here.
    if (c->procPtr != nullptr) {
        c->procPtr->refCount--;
        if (c->procPtr->refCount <= 0) {
            TclCleanupProc(c->procPtr);
        }
    }
    free(c->name);
    free(c);
}

void thrFreePlainState(ClientData state) { free(state); }

int thrResumeSavedLevels(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    int code = TCL_OK;
    while (iPtr->contList.head != nullptr) {
        Continuation *c = reinterpret_cast<Continuation *>(iPtr->contList.head);
        iPtr->waitKind = WAIT_NONE;
        iPtr->resumePending = 1;
        code = (*c->resumeProc)(interp, c->state);
        iPtr->resumePending = 0;
        if (code == TCL_WAIT) {
            // Levels saved during this resume sit outermost first at the
            // head of sideList: each goes to the head of contList.
            QueueElement *e;
            while ((e = qDequeue(&iPtr->sideList)) != nullptr) {
                qPrepend(&iPtr->contList, e);
            }
            thrCheckSavedLevels(iPtr);
            return TCL_WAIT;
        }
        iPtr->resumeCode = code;
    }
    return code;
}

void thrCheckSavedLevels(Interp *iPtr) {
#ifdef TESS_ASSERTS
    // Every Tcl_Eval level of a suspended interpreter is itself suspended
    // and saved exactly once; the levels of other kinds sit between them.
    if (iPtr->killed) {
        return; // a thread that ended itself with kill saved nothing on its way out
    }
    int32_t evalRecords = 0;
    for (QueueElement *e = iPtr->contList.head; e != nullptr; e = e->next) {
        if (reinterpret_cast<Continuation *>(e)->resumeProc == Tcl_EvalResume) {
            evalRecords++;
        }
    }
    TESS_ASSERT(iPtr->sideList.count == 0);
    TESS_ASSERT(evalRecords == iPtr->numLevels);
#else
    (void)iPtr;
#endif
}

int thrRefuseWait(Tcl_Interp *interp, ThrMark mark, const char *message) {
    Interp *iPtr = asInterp(interp);
    // Levels saved since the mark: appended to contList, or put at the head
    // of sideList while a resume runs.
    // A discarded Tcl_Eval level no longer counts as active.
    for (;;) {
        Continuation *c;
        if (iPtr->resuming) {
            if (iPtr->sideList.count <= mark.sideCount) {
                break;
            }
            c = reinterpret_cast<Continuation *>(qDequeue(&iPtr->sideList));
        } else {
            if (iPtr->contList.count <= mark.contCount) {
                break;
            }
            c = reinterpret_cast<Continuation *>(iPtr->contList.tail);
            qRemove(&iPtr->contList, &c->links);
        }
        if (c->resumeProc == Tcl_EvalResume && iPtr->numLevels > 0) {
            iPtr->numLevels--;
        }
        thrReleaseContinuation(c);
    }
    // Suspended procedure calls left their frames current, and a suspended
    // uplevel or global evaluation its variable frame.
    while (iPtr->framePtr != nullptr && iPtr->framePtr != mark.framePtr) {
        CallFrame *framePtr = iPtr->framePtr;
        iPtr->framePtr = framePtr->callerPtr;
        TclFreeCallFrame(iPtr, framePtr);
    }
    iPtr->varFramePtr = mark.varFramePtr;
    if (iPtr->killed && iPtr->pendingWaits == 0) {
        // kill: the thread ends; the levels outside save themselves and
        // are released with the interpreter.
        return TCL_WAIT;
    }
    (*tclInterpHooks.cancelWait)(interp);
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, message, TCL_VOLATILE);
    return TCL_ERROR;
}
