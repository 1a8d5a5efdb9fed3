// The built-in commands that Tcl_CreateInterp enters into the process-wide
// command table, and the table of continuation kinds (how each resumable
// operation is resumed and how its saved state is released when a suspended
// thread is deleted).
//
// Each developer adds the lines of their own commands and resume procedures
// here (only those lines) when the code lands: list only procedures that
// exist, so that every program keeps linking. Keep the order of the rows.

#include "tcl/tclInt.h"

#include <cstddef>

// In the order the interpreter enters them: after append array break case
// catch concat continue error eval expr for foreach format global if incr
// info join lappend lindex linsert list llength lrange lreplace lsearch
// lsort proc regexp regsub rename return scan set split string switch trace
// unset uplevel upvar wait while exit gets puts.
const CmdInfo builtInCmds[] = {
    {"after", Tcl_AfterCmd},     {"append", Tcl_AppendCmd},     {"array", Tcl_ArrayCmd},
    {"break", Tcl_BreakCmd},     {"case", Tcl_CaseCmd},         {"catch", Tcl_CatchCmd},
    {"concat", Tcl_ConcatCmd},   {"continue", Tcl_ContinueCmd}, {"error", Tcl_ErrorCmd},
    {"eval", Tcl_EvalCmd},       {"expr", Tcl_ExprCmd},         {"for", Tcl_ForCmd},
    {"foreach", Tcl_ForeachCmd}, {"format", Tcl_FormatCmd},     {"global", Tcl_GlobalCmd},
    {"if", Tcl_IfCmd},           {"incr", Tcl_IncrCmd},         {"info", Tcl_InfoCmd},
    {"join", Tcl_JoinCmd},       {"lappend", Tcl_LappendCmd},   {"lindex", Tcl_LindexCmd},
    {"linsert", Tcl_LinsertCmd}, {"list", Tcl_ListCmd},         {"llength", Tcl_LlengthCmd},
    {"lrange", Tcl_LrangeCmd},   {"lreplace", Tcl_LreplaceCmd}, {"lsearch", Tcl_LsearchCmd},
    {"lsort", Tcl_LsortCmd},     {"proc", Tcl_ProcCmd},         {"regexp", Tcl_RegexpCmd},
    {"regsub", Tcl_RegsubCmd},   {"rename", Tcl_RenameCmd},     {"return", Tcl_ReturnCmd},
    {"scan", Tcl_ScanCmd},       {"set", Tcl_SetCmd},           {"split", Tcl_SplitCmd},
    {"string", Tcl_StringCmd},   {"switch", Tcl_SwitchCmd},     {"trace", Tcl_TraceCmd},
    {"unset", Tcl_UnsetCmd},     {"uplevel", Tcl_UplevelCmd},   {"upvar", Tcl_UpvarCmd},
    {"wait", Tcl_WaitCmd},       {"while", Tcl_WhileCmd},       {"exit", Tcl_ExitCmd},
    {"gets", Tcl_GetsCmd},       {"puts", Tcl_PutsCmd},         {nullptr, nullptr},
};

// Rows in this order: Tcl_Eval, Tcl_VarEval, Tcl_GlobalEval, catch, for,
// foreach, while, uplevel, procedure call.
const ContinuationKind continuationKinds[] = {
    {"Tcl_Eval", Tcl_EvalResume, thrFreeEvalState},
    {"Tcl_VarEval", Tcl_VarEvalResume, nullptr},
    {"Tcl_GlobalEval", Tcl_GlobalEvalResume, thrFreePlainState},
    {"catch", Tcl_CatchResume, thrFreeCatchState},
    {"for", Tcl_ForResume, thrFreeForState},
    {"foreach", Tcl_ForeachResume, thrFreeForeachState},
    {"while", Tcl_WhileResume, thrFreeWhileState},
    {"uplevel", Tcl_UplevelResume, thrFreePlainState},
    {"procedure call", InterpProcResume, thrFreeProcState},
    {nullptr, nullptr, nullptr},
};

const ContinuationKind *TclFindContinuationKind(ThrResumeProc *resumeProc) {
    for (const ContinuationKind *kind = continuationKinds; kind->name != nullptr; kind++) {
        if (kind->resumeProc == resumeProc) {
            return kind;
        }
    }
    return nullptr;
}
