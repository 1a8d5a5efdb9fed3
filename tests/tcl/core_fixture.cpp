// Set-up shared by the evaluator tests (and, through tests/script, by the
// script-thread tests built on it).

#include "tests/tcl/core_fixture.h"

namespace coretest {

// Builds the interpreters and the small commands that the evaluator tests run on. One main
// interpreter is made on first use and kept in gMain, while newThread() sets up further ones by
// hand with settings copied from it. The log command writes to gLog, which SetUp() empties before
// each test; the other commands answer through the result of the interpreter that runs them.
std::string gLog;
static Tcl_Interp *gMain = nullptr;
static uint32_t gNextThreadId = 1000;

static int logCmd(ClientData, Tcl_Interp *, int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        if (i > 1) {
            gLog += ' ';
        }
        gLog += argv[i];
    }
    // The bar ends each call, so "log a; log b" leaves "a|b|" and a call without words still
    // shows.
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

// Text that is not a number gives 0 from atoi, the same as TCL_OK.
static int codeCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc > 2) {
        // The words of a command do not outlast it, so the result needs a copy.
        Tcl_SetResult(interp, argv[2], TCL_VOLATILE);
    }
    return argc > 1 ? atoi(argv[1]) : TCL_OK;
}

static int gevCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return Tcl_GlobalEval(interp, argc > 1 ? argv[1] : "");
}

Tcl_Interp *mainInterp() {
    if (gMain == nullptr) {
        gMain = Tcl_CreateInterp();
        Interp *iPtr = reinterpret_cast<Interp *>(gMain);
        qInit(&iPtr->contList);
        qInit(&iPtr->sideList);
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
        // Registering once is enough: the command table is shared with the thread interpreters.
        Tcl_CreateCommand(gMain, "log", logCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "echo", echoCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "words", wordsCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "code", codeCmd, nullptr, nullptr);
        Tcl_CreateCommand(gMain, "gev", gevCmd, nullptr, nullptr);
    }
    return gMain;
}

Tcl_Interp *newThread() {
    Interp *main = reinterpret_cast<Interp *>(mainInterp());
    Interp *iPtr = static_cast<Interp *>(calloc(1, sizeof(Interp)));
    // calloc leaves this pointer null, but the tests read result as a string.
    iPtr->result = iPtr->resultSpace;
    iPtr->maxNestingDepth = main->maxNestingDepth;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        // Zero would be the length of an empty pattern, so unused slots get -1.
        iPtr->patLengths[i] = -1;
    }
    memcpy(iPtr->pdFormat, main->pdFormat, sizeof iPtr->pdFormat);
    iPtr->pdPrec = main->pdPrec;
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    // The number is raised before use, so the first thread gets 1001.
    iPtr->threadId = ++gNextThreadId;
    iPtr->flags = INTERP_CLONE;
    return reinterpret_cast<Tcl_Interp *>(iPtr);
}

void CoreTest::SetUp() {
    mainInterp();
    gLog.clear();
}

} // namespace coretest
