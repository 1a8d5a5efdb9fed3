// Set-up shared by the evaluator and thread tests.

#include "tests/tcl/core_fixture.h"

#include "script/host.h"

#include <map>

namespace coretest {

std::string gLog;
std::string gPrinted;
static Tcl_Interp *gMain = nullptr;
static uint32_t gNextThreadId = 1000;

// Final code and result of threads that complete during a resume, keyed by
// thread id (filled by the thread's last level through the result trace).
static std::map<uint32_t, Result> gFinal;

static int logCmd(ClientData, Tcl_Interp *, int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        if (i > 1) {
            gLog += ' ';
        }
        gLog += argv[i];
    }
    gLog += '|';
    return TCL_OK;
}

static int echoCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        if (i > 1) {
            Tcl_AppendResult(interp, " ", static_cast<char *>(nullptr));
        }
        Tcl_AppendResult(interp, argv[i], static_cast<char *>(nullptr));
    }
    return TCL_OK;
}

static int wordsCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        Tcl_AppendResult(interp, "<", argv[i], ">", static_cast<char *>(nullptr));
    }
    return TCL_OK;
}

static int codeCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc > 2) {
        Tcl_SetResult(interp, argv[2], TCL_VOLATILE);
    }
    return argc > 1 ? atoi(argv[1]) : TCL_OK;
}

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
static int gevCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return Tcl_GlobalEval(interp, argc > 1 ? argv[1] : "");
}

Tcl_Interp *mainInterp() {
    if (gMain == nullptr) {
        scriptInstallInterpHooks();
        gMain = Tcl_CreateInterp();
        Interp *iPtr = reinterpret_cast<Interp *>(gMain);
        qInit(&iPtr->contList);
        qInit(&iPtr->sideList);
        thrInit();
        // Variable commands, in case the built-in table does not list
        // them yet.
        static const CmdInfo varCmds[] = {
            {"set", Tcl_SetCmd},         {"unset", Tcl_UnsetCmd}, {"append", Tcl_AppendCmd},
            {"lappend", Tcl_LappendCmd}, {"array", Tcl_ArrayCmd}, {"global", Tcl_GlobalCmd},
            {"upvar", Tcl_UpvarCmd},
        };
        for (const CmdInfo &cmd : varCmds) {
            Tcl_CmdInfo info;
            if (!Tcl_GetCommandInfo(gMain, cmd.name, &info)) {
                Tcl_CreateCommand(gMain, cmd.name, cmd.proc, nullptr, nullptr);
            }
        }
        Tcl_CreateCommand(gMain, "log", logCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "echo", echoCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "words", wordsCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "code", codeCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "tw", twCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "twerr", twerrCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "twv", twvCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "tkill", tkillCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "trestart", trestartCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "gev", gevCmd, nullptr, nullptr);
    }
    return gMain;
}

Tcl_Interp *newThread() {
    Interp *main = reinterpret_cast<Interp *>(mainInterp());
    Interp *iPtr = static_cast<Interp *>(calloc(1, sizeof(Interp)));
    iPtr->result = iPtr->resultSpace;
    iPtr->maxNestingDepth = main->maxNestingDepth;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        iPtr->patLengths[i] = -1;
    }
    memcpy(iPtr->pdFormat, main->pdFormat, sizeof iPtr->pdFormat);
    iPtr->pdPrec = main->pdPrec;
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    iPtr->threadId = ++gNextThreadId;
    iPtr->flags = INTERP_CLONE;
    return reinterpret_cast<Tcl_Interp *>(iPtr);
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

void CoreTest::SetUp() {
    mainInterp();
    gLog.clear();
    gPrinted.clear();
    ThreadHooks hooks = {};
    hooks.print = recordPrint;
    thrSetHooks(&hooks);
}

void CoreTest::TearDown() {
    runSleepers();
    thrResetHooks();
}

} // namespace coretest
