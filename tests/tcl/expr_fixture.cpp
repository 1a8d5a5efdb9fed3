// Set-up of the expression, control and suspension tests: the test hooks
// and the resume of sleeping threads.

#include "tests/tcl/expr_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace exprtest {

// Runs scripts in thread interpreters and stands in for their scheduler. A script that calls wait
// returns TCL_WAIT and leaves its interpreter in gSleeping; idle() takes the front one and
// resume() replays it, after which it is deleted or queued again at the back. Printed text and
// error reports collect in gPrinted, which SetUp clears. The hooks must be installed before a
// script waits or prints, so SetUp does that first.
std::string gPrinted;
static uint32_t gLastThreadId = 0;
// The threads that wait, earliest first.
static std::vector<Tcl_Interp *> gSleeping;

static inline Interp *asInterp(Tcl_Interp *interp) { return reinterpret_cast<Interp *>(interp); }

// Compares pointers only and does nothing when the interpreter is not queued.
static void forget(Tcl_Interp *interp) {
    gSleeping.erase(std::remove(gSleeping.begin(), gSleeping.end(), interp), gSleeping.end());
}

// wait (only its bare form): a yield.
static int testWait(ClientData, Tcl_Interp *interp, int argc, char **) {
    if (argc != 1) {
        Tcl_SetResult(interp, "the test wait takes no arguments", TCL_STATIC);
        return TCL_ERROR;
    }
    Interp *iPtr = asInterp(interp);
    iPtr->waitKind = WAIT_YIELD;
    // The count and the queue entry go together: idle() removes the entry and resume() lowers the
    // count.
    iPtr->pendingWaits++;
    gSleeping.push_back(interp);
    return TCL_WAIT;
}

static void testCancelWait(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    forget(interp);
    if (iPtr->pendingWaits > 0) {
        iPtr->pendingWaits--;
    }
    iPtr->waitKind = WAIT_NONE;
    iPtr->wakeFlag = 0;
}

static void testPrint(const char *text) { gPrinted += text; }

static void reportError(Tcl_Interp *interp) {
    gPrinted += "error: ";
    gPrinted += interp->result;
    gPrinted += '\n';
}

// Replays the saved levels innermost first until one suspends again or none
// is left; a thread that completes is deleted.
static void resume(Tcl_Interp *interp) {
    Interp *iPtr = asInterp(interp);
    if (iPtr->killed) {
        iPtr->pendingWaits = 0;
        Tcl_DeleteInterp(interp, 1);
        return;
    }
    // The finished wait is taken off before the replay, so a script that waits again brings the
    // count from 1 to 0 and back to 1.
    if (iPtr->pendingWaits > 0) {
        iPtr->pendingWaits--;
    }
    iPtr->resumeCode = TCL_OK;
    iPtr->resuming = 1;
    iPtr->wakeFlag = 0;
    int code = thrResumeSavedLevels(interp);
    bool suspended = code == TCL_WAIT;
    if (!suspended && code != TCL_OK) {
        // Must come before the deletion below, because the text is read from the interpreter.
        reportError(interp);
    }
    iPtr->resuming = 0;
    if (!suspended) {
        Tcl_DeleteInterp(interp, 0);
    } else if (iPtr->killed && iPtr->pendingWaits == 0) {
        Tcl_DeleteInterp(interp, 1);
    }
}

static int tidCmd(ClientData, Tcl_Interp *interp, int, char **) {
    char id[24];
    snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(asInterp(interp)->threadId));
    // TCL_VOLATILE makes Tcl copy the text, which is needed because id lives on this stack frame.
    Tcl_SetResult(interp, id, TCL_VOLATILE);
    return TCL_OK;
}

static void setUpOnce() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    TclInterpHooks hooks = {};
    hooks.waitCmd = testWait;
    hooks.cancelWait = testCancelWait;
    hooks.dropSleepers = forget;
    hooks.print = testPrint;
    TclSetInterpHooks(&hooks);
    Tcl_CreateCommand(coretest::mainInterp(), "tid", tidCmd, nullptr, nullptr);
}

std::string globalVar(const char *name) {
    // Reads through the main interpreter, even for variables that a thread interpreter has set.
    const char *value = Tcl_GetVar(coretest::mainInterp(), name, TCL_GLOBAL_ONLY);
    return value != nullptr ? value : "<unset>";
}

int runScript(const std::string &script) {
    Tcl_Interp *thread = coretest::newThread();
    Interp *iPtr = asInterp(thread);
    // Kept before the script runs, since the interpreter may be gone when lastThreadId() is asked.
    gLastThreadId = iPtr->threadId;
    int code = Tcl_Eval(thread, script.c_str());
    if (code == TCL_WAIT) {
        thrCheckSavedLevels(iPtr);
        code = TCL_OK;
    } else if (code != TCL_OK && thread->result[0] != 0) {
        reportError(thread);
    }
    // A thread that sleeps stays until its resume completes; one that ended
    // itself with kill goes now.
    Tcl_DeleteInterp(thread, iPtr->killed && iPtr->pendingWaits == 0);
    return code;
}

uint32_t lastThreadId() { return gLastThreadId; }

int sleepers() { return static_cast<int>(gSleeping.size()); }

int idle(int limit) {
    int passes = 0;
    while (!gSleeping.empty() && passes < limit) {
        Tcl_Interp *thread = gSleeping.front();
        // Removed before the resume, so a new wait adds a fresh entry at the back and two waiting
        // threads take turns.
        gSleeping.erase(gSleeping.begin());
        resume(thread);
        passes++;
    }
    return passes;
}

int killThread(uint32_t threadId) {
    for (Tcl_Interp *thread : gSleeping) {
        if (asInterp(thread)->threadId == threadId) {
            // This invalidates the loop's iterator, so the function must return without another
            // step; thread is a copy of the pointer and stays usable.
            forget(thread);
            asInterp(thread)->pendingWaits = 0;
            Tcl_DeleteInterp(thread, 1);
            return 1;
        }
    }
    return 0;
}

void ExprTest::SetUp() {
    setUpOnce();
    gPrinted.clear();
    interp = coretest::newThread();
}

void ExprTest::TearDown() {
    Tcl_DeleteInterp(interp, 0);
    interp = nullptr;
    // Threads left asleep by a test are ended here, so the next test starts with an empty queue.
    while (!gSleeping.empty()) {
        killThread(asInterp(gSleeping.front())->threadId);
    }
}

int ExprTest::eval(const std::string &script) { return Tcl_Eval(interp, script.c_str()); }

} // namespace exprtest
