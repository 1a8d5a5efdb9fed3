// The script host (see host.h).

#include "script/host.h"

#include "os/os.h"
#include "script/debugger.h"
#include "script/thread.h"
#include "script/waits.h"
#include "support/trace.h"
#include "tcl/tclInt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Connects the embedded Tcl interpreter to the rest of the program: it creates one main
// interpreter, makes per-thread clones of it, and runs scripts on spawned threads. Text goes in
// and out through replaceable hooks held in file statics, which the Tcl core, the scheduler and
// direct callers all share. A script passed to scriptEval is spawned as a thread, has its result
// printed or copied out, and is then released; scriptService restarts threads that are ready
// again.
static Tcl_Interp *mainInterp = nullptr;
static uint32_t threadCounter = 0;

// Leaves an empty string in the buffer, so a caller that ignores the 0 return still reads a
// terminated line.
static int NoInput(char *buffer, int capacity) {
    if (buffer != nullptr && capacity > 0) {
        buffer[0] = 0;
    }
    return 0;
}

static int NoPrint(const char *) { return 0; }

static ScriptInputHook inputHook = NoInput;
static ScriptPrintHook printHook = NoPrint;
// Unlike the other two hooks this one may be null, in which case PrintError falls back to
// printHook.
static ScriptPrintHook errorHook = nullptr;

static void PrintError(const char *text) {
    if (errorHook != nullptr) {
        errorHook(text);
    } else {
        printHook(text);
    }
}

// The print hook as the scheduler calls it (reports of threads that end
// with an error after a suspension).
static void ThreadPrint(const char *text) { PrintError(text); }

static int SpawnThread(const char *script, Tcl_Interp **interpOut) {
    return thrSpawn(script, interpOut, nullptr);
}

static void HookPrint(const char *text) { scriptPrint(text); }

void scriptInstallInterpHooks(void) {
    TclInterpHooks hooks = {};
    hooks.spawnThread = SpawnThread;
    hooks.releaseThread = thrReleaseSpawned;
    hooks.listSleepers = thrListSleepers;
    hooks.waitCmd = thrWaitCmd;
    hooks.readLine = scriptReadLine;
    hooks.print = HookPrint;
    hooks.cancelWait = thrCancelWait;
    hooks.dropSleepers = thrDropInterpSleepers;
    hooks.forgetWaitVar = thrForgetWaitVar;
    hooks.deleteThread = thrDeleteClone;
    TclSetInterpHooks(&hooks);
}

// Creates the interpreter on the first call and returns the same one afterwards, so the setup
// below runs once.
Tcl_Interp *scriptCreateInterp(void) {
    if (mainInterp != nullptr) {
        return mainInterp;
    }
    scriptInstallInterpHooks();
    mainInterp = Tcl_CreateInterp();
    dbgRegisterCommand(mainInterp);
    thrInit();
    Tcl_CreateCommand(mainInterp, "thread", Tcl_ThreadCmd, nullptr, nullptr);
    Tcl_CreateCommand(mainInterp, "kill", Tcl_KillCmd, nullptr, nullptr);
    Tcl_CreateCommand(mainInterp, "thread_id", Tcl_ThreadIdCmd, nullptr, nullptr);
    Interp *iPtr = reinterpret_cast<Interp *>(mainInterp);
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    Tcl_SetVar(mainInterp, "tcl_interactive", "0", TCL_GLOBAL_ONLY);
    thrHooks.print = ThreadPrint;
    return mainInterp;
}

// Builds a zeroed Interp and copies only the nesting limit and number format settings from the
// main interpreter, which is created here if it does not exist yet.
Tcl_Interp *scriptCloneInterp(void) {
    Interp *main = reinterpret_cast<Interp *>(scriptCreateInterp());
    Interp *iPtr = static_cast<Interp *>(calloc(1, sizeof(Interp)));
    if (iPtr == nullptr) {
        panic("out of memory in scriptCloneInterp");
    }
    iPtr->resultSpace[0] = 0;
    // The result must point into the clone's own buffer, since calloc leaves it null and
    // scriptEval reads result[0] unchecked.
    iPtr->result = iPtr->resultSpace;
    iPtr->freeProc = nullptr;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        iPtr->patLengths[i] = -1;
    }
    iPtr->maxNestingDepth = main->maxNestingDepth;
    memcpy(iPtr->pdFormat, main->pdFormat, sizeof(iPtr->pdFormat));
    iPtr->pdPrec = main->pdPrec;
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    // Incremented before use, so the first clone gets id 1 and 0 is never given out until the
    // counter wraps.
    threadCounter++;
    iPtr->threadId = threadCounter;
    iPtr->flags = INTERP_CLONE;
    return reinterpret_cast<Tcl_Interp *>(iPtr);
}

uint32_t scriptThreadCounter(void) { return threadCounter; }

int scriptEval(const char *script, int printResult, char **resultOut) {
    // These two calls run even for a null script, so scriptEval(nullptr, ...) still services
    // pending work.
    Tcl_AsyncInvokeIfReady();
    PumpPendingMessages();
    if (script == nullptr) {
        return TCL_OK;
    }
    if (traceOn(TRACE_TCL_RESULT)) {
        // The clone does not exist yet, so the id is predicted: with the counter at 4, the next
        // clone gets 5.
        tracePrintf(TRACE_TCL_RESULT, "TCL %lu: %.299s\n", static_cast<unsigned long>(threadCounter + 1),
                    script);
    }
    Tcl_Interp *interp = nullptr;
    int code = thrSpawn(script, &interp, nullptr);
    // A suspended script counts as success here; if it fails later, the scheduler reports that
    // through ThreadPrint.
    if (code == TCL_WAIT) {
        code = TCL_OK;
    }
    if (interp->result[0] != 0) {
        if (code != TCL_OK) {
            std::string text("error: ");
            text += interp->result;
            text += '\n';
            tracePrintf(TRACE_TCL_RESULT, "TCL %lu: ERROR: %d Result: %s\n",
                        static_cast<unsigned long>(reinterpret_cast<Interp *>(interp)->threadId), code,
                        text.c_str());
            PrintError(text.c_str());
        } else if (printResult) {
            std::string text(interp->result);
            text += '\n';
            printHook(text.c_str());
        }
        // An empty result leaves *resultOut untouched, so the caller must initialise it. Otherwise
        // the caller owns a malloc'd copy, taken before the interpreter is released below.
        if (resultOut != nullptr) {
            size_t length = strlen(interp->result) + 1;
            char *copy = static_cast<char *>(malloc(length));
            memcpy(copy, interp->result, length);
            *resultOut = copy;
        }
    }
    thrReleaseSpawned(interp);
    return code;
}

void scriptService(void) {
    Tcl_AsyncInvokeIfReady();
    thrRestartReady();
}

int scriptSetOutput(ScriptInputHook input, ScriptPrintHook print) {
    // Null selects the silent default, which keeps both pointers callable without a check.
    inputHook = (input != nullptr) ? input : NoInput;
    printHook = (print != nullptr) ? print : NoPrint;
    thrHooks.print = ThreadPrint;
    return 0;
}

void scriptSetErrorHook(ScriptPrintHook hook) { errorHook = hook; }

int scriptPrint(const char *text) { return printHook(text); }

int scriptReadLine(char *buffer, int capacity) { return inputHook(buffer, capacity); }
