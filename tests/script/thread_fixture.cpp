// Set-up of the script-thread tests.

#include "tests/script/thread_fixture.h"

#include "script/host.h"

#include <map>

namespace coretest {

std::string gPrinted;

// Final code and result of threads that complete during a resume, keyed by
// thread id (filled by the thread's last level through the result trace).
static std::map<uint32_t, Result> gFinal;

// Kinds of test waits: how the waker resumes the thread.
enum { RESUME_OK = 0, RESUME_ERROR = 1, RESUME_VALUE = 2 };

struct WaitNote {
    int how;
    std::string text;
};
static std::map<uint32_t, WaitNote> gWaitNotes;

static int yieldWait(Tcl_Interp *interp, int how, const char *text) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    iPtr->waitKind = WAIT_YIELD;
    iPtr->pendingWaits++;
    gWaitNotes[iPtr->threadId] = WaitNote{how, text ? text : ""};
    thrAddSleeper(interp, 0, nullptr);
    return TCL_WAIT;
}

static int twCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    return yieldWait(interp, RESUME_OK, nullptr);
}
static int twerrCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return yieldWait(interp, RESUME_ERROR, argc > 1 ? argv[1] : "failed");
}
static int twvCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    return yieldWait(interp, RESUME_VALUE, "woken");
}

static int tkillCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    reinterpret_cast<Interp *>(interp)->killed = 1;
    return TCL_WAIT;
}
static int trestartCmd(ClientData, Tcl_Interp *, int, char *[]) {
    thrRestartReady();
    return TCL_OK;
}

// Installs the script threads' hooks and the waiting test commands once.
static void installThreads() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    scriptInstallInterpHooks();
    Tcl_Interp *main = mainInterp();
    thrInit();
    Tcl_CreateCommand(main, "tw", twCmd, nullptr, nullptr);
    Tcl_CreateCommand(main, "twerr", twerrCmd, nullptr, nullptr);
    Tcl_CreateCommand(main, "twv", twvCmd, nullptr, nullptr);
    Tcl_CreateCommand(main, "tkill", tkillCmd, nullptr, nullptr);
    Tcl_CreateCommand(main, "trestart", trestartCmd, nullptr, nullptr);
}

int sleeperCount() { return Gwaiting == nullptr ? 0 : static_cast<int>(Gwaiting->count); }

// Resumes one sleeper the way the waits of the tests ask for.
static int resumeStep(Queue *queue, QueueElement *e, void *) {
    Sleeper *s = reinterpret_cast<Sleeper *>(e);
    Interp *iPtr = s->interp;
    qRemove(queue, e);
    thrFreeSleeper(s);
    WaitNote note = gWaitNotes[iPtr->threadId];
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    if (note.how == RESUME_ERROR) {
        Tcl_SetResult(interp, note.text.c_str(), TCL_VOLATILE);
        iPtr->resumeCode = TCL_ERROR;
    } else if (note.how == RESUME_VALUE) {
        Tcl_SetResult(interp, note.text.c_str(), TCL_VOLATILE);
        iPtr->resumeCode = TCL_OK;
    } else {
        iPtr->resumeCode = TCL_OK;
    }
    thrResume(interp);
    return 1;
}

int runSleepers(int limit) {
    int passes = 0;
    while (sleeperCount() > 0 && passes < limit) {
        qFlatten(Gwaiting, resumeStep, nullptr);
        passes++;
    }
    return passes;
}

static void recordPrint(const char *text) { gPrinted += text; }

Result runThread(const std::string &script, int *suspensions) {
    gPrinted.clear();
    Tcl_UnsetVar(mainInterp(), "coreFinal", TCL_GLOBAL_ONLY);
    Tcl_Interp *interp = newThread();
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    uint32_t id = iPtr->threadId;
    iPtr->resultVarName = strdup("coreFinal");
    int code = Tcl_Eval(interp, script.c_str());
    Result r{code, interp->result};
    if (code != TCL_WAIT) {
        Tcl_DeleteInterp(interp, 0);
        if (suspensions != nullptr) {
            *suspensions = 0;
        }
        return r;
    }
    Tcl_DeleteInterp(interp, 0);
    int passes = 0;
    while (thrFindSleeper(id) != nullptr && passes < 1000) {
        runSleepers(1);
        passes++;
    }
    if (suspensions != nullptr) {
        *suspensions = passes;
    }
    // The thread reports a failure through the print hook and leaves its
    // final result in the result variable.
    const char *value = Tcl_GetVar(mainInterp(), "coreFinal", TCL_GLOBAL_ONLY);
    r.text = value ? value : "";
    r.code = gPrinted.rfind("error: ", 0) == 0 ? TCL_ERROR : TCL_OK;
    return r;
}

void ThreadFixture::SetUp() {
    installThreads();
    CoreTest::SetUp();
    gPrinted.clear();
    ThreadHooks hooks = {};
    hooks.print = recordPrint;
    thrSetHooks(&hooks);
}

void ThreadFixture::TearDown() {
    runSleepers();
    thrResetHooks();
}

} // namespace coretest
