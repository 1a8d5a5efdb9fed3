// Asynchronous handlers: procedures that are marked ready from anywhere and
// run at the next safe point, between two commands of an evaluation or from
// the idle pass.

#include "tcl/tclInt.h"

#include <cstdlib>

// Keeps handlers in one process-wide linked list, in creation order. Marking one sets its own flag
// and, unless handlers are running, the shared tclAsyncReady, which evaluation levels test once a
// command finishes. Tcl_AsyncInvoke then runs the marked handlers, passing the code each returns
// to the next.
struct AsyncHandler {
    int ready; // marked and not yet run
    AsyncHandler *nextPtr;
    Tcl_AsyncProc *proc;
    ClientData clientData;
};

static AsyncHandler *firstHandler = nullptr;
static AsyncHandler *lastHandler = nullptr;
static int asyncActive = 0; // handlers are running
int tclAsyncReady = 0;

Tcl_AsyncHandler Tcl_AsyncCreate(Tcl_AsyncProc *proc, ClientData clientData) {
    AsyncHandler *asyncPtr = static_cast<AsyncHandler *>(calloc(1, sizeof(AsyncHandler)));
    asyncPtr->proc = proc;
    asyncPtr->clientData = clientData;
    if (firstHandler == nullptr) {
        firstHandler = asyncPtr;
    } else {
        lastHandler->nextPtr = asyncPtr;
    }
    lastHandler = asyncPtr;
    return asyncPtr;
}

void Tcl_AsyncMark(Tcl_AsyncHandler async) {
    async->ready = 1;
    // While handlers run, the loop in Tcl_AsyncInvoke finds new marks itself; leaving the shared
    // flag clear keeps evaluations started by a handler from running handlers nested.
    if (!asyncActive) {
        tclAsyncReady = 1;
    }
}

int Tcl_AsyncInvoke(Tcl_Interp *interp, int code) {
    if (!tclAsyncReady) {
        return code;
    }
    tclAsyncReady = 0;
    asyncActive = 1;
    if (interp == nullptr) {
        code = 0;
    }
    for (;;) {
        // Restarting at the head catches earlier handlers marked meanwhile and lets a procedure
        // delete its own record.
        AsyncHandler *asyncPtr = firstHandler;
        while (asyncPtr != nullptr && !asyncPtr->ready) {
            asyncPtr = asyncPtr->nextPtr;
        }
        if (asyncPtr == nullptr) {
            break;
        }
        // Cleared before the call, so a handler that marks itself again gets another run.
        asyncPtr->ready = 0;
        code = (*asyncPtr->proc)(asyncPtr->clientData, interp, code);
    }
    asyncActive = 0;
    return code;
}

void Tcl_AsyncDelete(Tcl_AsyncHandler async) {
    if (firstHandler == async) {
        firstHandler = async->nextPtr;
        if (firstHandler == nullptr) {
            lastHandler = nullptr;
        }
    } else {
        AsyncHandler *prevPtr = firstHandler;
        while (prevPtr != nullptr && prevPtr->nextPtr != async) {
            prevPtr = prevPtr->nextPtr;
        }
        // A handle not in the list is neither unlinked nor freed.
        if (prevPtr == nullptr) {
            return;
        }
        prevPtr->nextPtr = async->nextPtr;
        if (lastHandler == async) {
            lastHandler = prevPtr;
        }
    }
    free(async);
}

int Tcl_AsyncInvokeIfReady(void) {
    if (!tclAsyncReady) {
        return 0;
    }
    Tcl_AsyncInvoke(nullptr, 0);
    return 1;
}
