// Internal records and helpers of the interpreter: the full interpreter
// record, commands, call frames, procedures, variables, the parser's output
// area, the saved state of suspended levels, and the protocol that every
// resumable command follows.
#pragma once

#include "support/queue.h"
#include "tcl/tcl.h"

#include <cstdint>
#include <cstring>

struct regexp;
struct CallFrame;
struct ActiveVarTrace;
struct Interp;
struct Var;

// ---------------------------------------------------------------------------
// Command traces

struct Trace {
    int level; // trace commands at this nesting level and above
    Tcl_CmdTraceProc *proc;
    ClientData clientData;
    Trace *nextPtr;
};

// ---------------------------------------------------------------------------
// The interpreter record. The first three fields are Tcl_Interp.

// Interp flags.
#define DELETED 0x1
#define ERR_IN_PROGRESS 0x2
#define ERR_ALREADY_LOGGED 0x4
#define ERROR_CODE_SET 0x8
#define EXPR_INITIALIZED 0x10
#define INTERP_CLONE 0x20 // a thread interpreter (see script/thread.h)

// What a script thread waits for (waitKind).
#define WAIT_NONE 0
#define WAIT_YIELD 1
#define WAIT_VAR 2
#define WAIT_REPLY 3
#define WAIT_TIMER 4

// Size of the regular-expression cache.
#define NUM_REGEXPS 5

struct Interp {
    char *result;
    Tcl_FreeProc *freeProc;
    int32_t errorLine;
    Var *resultVar; // variable whose value the result may show in place (TclResultFromVar)

    // Script-thread state (script/thread.h).
    uint32_t pendingAfters; // after-scripts scheduled here and not yet run
    uint32_t pendingWaits;  // waits registered and not yet resumed (0 or 1)
    uint32_t killed;        // end the thread instead of resuming it
    uint32_t resuming;      // the scheduler replays saved levels: pushes go to sideList
    uint32_t resumePending; // one-shot: the next resumable operation takes its resume path
    uint32_t wakeFlag;      // the awaited variable was written or unset
    uint32_t waitKind;      // WAIT_*
    uint32_t waitArg;       // number of the reply awaited by the last reply wait
    int32_t resumeCode;     // code handed to the next saved level on resume
    Queue contList;         // Continuation records, innermost at the head
    Queue sideList;         // continuations saved while a resume runs
    uint32_t threadId;      // 0 for the main interpreter
    char *waitVarName;      // heap: global variable waited on
    char *resultVarName;    // heap: global variable that receives the final result

    int32_t numLevels;       // Tcl_Eval levels active, suspended ones included
    int32_t maxNestingDepth; // 1000 at creation
    CallFrame *framePtr;     // innermost procedure frame; null at global level
    CallFrame *varFramePtr;  // frame whose variables are in use (uplevel)
    ActiveVarTrace *activeTracePtr;
    int32_t returnCode; // code of the return command in progress
    char *errorInfo;    // heap: -errorinfo of return
    char *errorCode;    // heap: -errorcode of return

    char *appendResult; // heap buffer of Tcl_AppendResult
    int32_t appendAvl;
    int32_t appendUsed;

    char *patterns[NUM_REGEXPS];     // heap copies; null when empty
    int32_t patLengths[NUM_REGEXPS]; // -1 for an empty slot
    regexp *regexps[NUM_REGEXPS];

    char pdFormat[10]; // format of Tcl_PrintDouble, "%g"
    int32_t pdPrec;    // 6

    int32_t cmdCount;    // commands invoked
    int32_t noEval;      // non-zero: parse without executing
    int32_t evalFlags;   // flags for the next Tcl_Eval (TCL_BRACKET_TERM)
    const char *termPtr; // character after the last one Tcl_Eval parsed
    char *scriptFile;    // always null
    uint32_t flags;      // DELETED, ERR_IN_PROGRESS, ...
    Trace *tracePtr;     // command traces
    char resultSpace[TCL_RESULT_SIZE + 1];
};

// ---------------------------------------------------------------------------
// Process-wide tables, created by Tcl_CreateInterp and shared by every
// interpreter: commands (name -> Command *), math functions (name ->
// MathFunc *), global variables (name -> Var *).

extern Tcl_HashTable commandTable;
extern Tcl_HashTable mathFuncTable;
extern Tcl_HashTable globalTable;

struct Command {
    Tcl_CmdProc *proc;
    ClientData clientData;
    Tcl_CmdDeleteProc *deleteProc;
    ClientData deleteData;
};

// One row of the built-in command table entered by Tcl_CreateInterp
// (tclCmdTable.cpp); the table ends with a null name.
struct CmdInfo {
    const char *name;
    Tcl_CmdProc *proc;
};
extern const CmdInfo builtInCmds[];

// Math functions (tclExpr.cpp).
#define MAX_MATH_ARGS 5
struct MathFunc {
    int numArgs;
    Tcl_ValueType argTypes[MAX_MATH_ARGS];
    Tcl_MathProc *proc;
    ClientData clientData;
};

// ---------------------------------------------------------------------------
// Procedures and call frames (tclProc.cpp)

struct Arg {
    Arg *nextPtr;
    char *defValue; // default value text (inside this block) or null
    char name[1];   // the name, then the default value, in the same block
};

// Where a text that does not move (a procedure's body, a literal word of a
// kept form) keeps its own kept form (tcl/tclKept.h); all zero at first.
struct KeptBody;
struct KeptSlot {
    KeptBody *body;
    uint32_t seen; // evaluations before the form was made
    bool refused;  // the text cannot be kept
};

struct Proc {
    Interp *iPtr;  // defining interpreter; kept, not used to run it
    int refCount;  // 1 for the command, plus 1 per call in progress
    char *command; // heap copy of the body
    Arg *argPtr;   // formal arguments
    KeptSlot kept; // the body's kept form
};

struct CallFrame {
    Tcl_HashTable varTable; // local variables
    int level;              // 1 plus the level of the caller's variable frame
    int argc;
    char **argv;             // words of the call (info level): one heap block
                             // made by TclCopyArgv, owned by the frame, or null
    CallFrame *callerPtr;    // framePtr at the call
    CallFrame *callerVarPtr; // varFramePtr at the call
};

// (tclBasic.cpp) A copy of argc words as one heap block (pointer array ended by null,
// then the texts), released with free(). The caller's words die when its
// level suspends, so a frame keeps this copy.
char **TclCopyArgv(int argc, char *const *argv);
// (tclBasic.cpp) A heap copy of text, released with free(); null for null.
char *TclCopyText(const char *text);
// Deletes a frame's variables and releases the frame with its argv copy
// (the frame must already be unlinked from the interpreter).
void TclFreeCallFrame(Interp *iPtr, CallFrame *framePtr);
// Releases a Proc whose count reached 0: body, arguments and record
// (tclBasic.cpp; the procedure code uses it too).
void TclCleanupProc(Proc *procPtr);

int TclGetFrame(Tcl_Interp *interp, const char *string, CallFrame **framePtrPtr);
Proc *TclFindProc(Interp *iPtr, const char *procName);
Proc *TclIsProc(Command *cmdPtr);
int InterpProc(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
// Tcl_Eval of the procedure's body, from the body's own kept form when it
// has one (tclBasic.cpp).
int TclEvalProcBody(Tcl_Interp *interp, Proc *procPtr);

// ---------------------------------------------------------------------------
// Variables (tclVar.cpp) and linked variables (tclLink.cpp)

#define VAR_ARRAY 0x1
#define VAR_UPVAR 0x2
#define VAR_UNDEFINED 0x4
#define VAR_TRACE_ACTIVE 0x10

struct VarTrace {
    Tcl_VarTraceProc *traceProc;
    ClientData clientData;
    int flags;
    VarTrace *nextPtr;
};

struct Var;

struct ActiveVarTrace {
    Var *varPtr;
    ActiveVarTrace *nextPtr;
    VarTrace *nextTracePtr; // next trace to run; moved on when that trace is deleted
};

struct ArraySearch {
    int id;
    Var *varPtr;
    Tcl_HashSearch search;
    Tcl_HashEntry *nextEntry;
    ArraySearch *nextPtr;
};

struct Var {
    int valueLength; // characters in the value
    int valueSpace;  // size of the value area, 0 when none
    union {
        char *string;            // scalar: heap text
        Tcl_HashTable *tablePtr; // array: element table
        Var *upvarPtr;           // link made by global or upvar
    } value;
    Tcl_HashEntry *hPtr; // entry that names the variable; null when detached
    int refCount;        // links and active traces referring to it
    VarTrace *tracePtr;
    ArraySearch *searchPtr;
    int flags;           // VAR_*
    Interp *resultOwner; // interpreter whose result may show this value in place
};

struct Link {
    Tcl_Interp *interp;
    char *addr;   // the program value
    int type;     // TCL_LINK_*
    int writable; // 0 when made with TCL_LINK_READ_ONLY
    union {
        int i;
        double d;
    } lastValue; // last value seen
};

// Makes the result show the value of varPtr in place instead of a copy of
// it, so that append and lappend stay linear however long the value grows.
// The variable and the interpreter point at each other; before the value
// is rewritten or freed, or the interpreter goes, the result gets a copy
// of its own if it still shows the value (TclDetachResultVar).
void TclResultFromVar(Interp *iPtr, Var *varPtr);
// The variable name (no index) stands for in the current frame when it is
// a scalar with a value and without traces, so that its value may be read
// and rewritten directly with the effect Tcl_GetVar and Tcl_SetVar would
// have; otherwise null (the caller then takes the general way).
Var *TclPlainScalar(Tcl_Interp *interp, const char *name);
// The value of the scalar name (a name without an index) in the current
// frame when it has one and no traces: what Tcl_GetVar2 would give, with
// nothing else to do. Null otherwise (the caller then takes the general
// way, which runs the traces or makes the message).
const char *TclPlainValue(Tcl_Interp *interp, const char *name);
// Rewrites the value of a variable TclPlainScalar gave when the new text
// fits in its value area and does not lie in it; false (nothing done)
// otherwise.
bool TclRewritePlainScalar(Var *varPtr, const char *text, int length);
// Tcl_SetResult(interp, text, TCL_VOLATILE) for a text of length
// characters: the common case (a short text replacing a result that owns
// nothing) copied at once.
inline void TclSetResultCopy(Tcl_Interp *interp, const char *text, size_t length) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (iPtr->freeProc != nullptr || length > TCL_RESULT_SIZE) {
        Tcl_SetResult(interp, text, TCL_VOLATILE);
        return;
    }
    iPtr->result = iPtr->resultSpace;
    // The text may lie inside resultSpace itself.
    std::memmove(iPtr->resultSpace, text, length + 1);
}
// Gives the interpreter whose result shows varPtr's value its own copy.
void TclDetachResultVar(Var *varPtr);
// Ends iPtr's claim on a variable's value (the interpreter is going).
void TclReleaseResultVar(Interp *iPtr);

// Writes an integer in decimal (as "%ld" would) and gives the length; out
// holds at least 12 characters. Hot: every integer result of expr and incr.
int TclFormatInt(int32_t value, char *out);

// Deletes every variable of a table (running unset traces) and the table.
void TclDeleteVars(Interp *iPtr, Tcl_HashTable *tablePtr);
// The variable trace of tcl_precision (tclUtil.cpp).
const char *TclPrecTraceProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                             int flags);

// ---------------------------------------------------------------------------
// Parser (tclParse.cpp)

// Character classes, indexed by the byte as unsigned char: every byte from
// 0x80 up is TCL_NORMAL (cp949 text is never syntax).
#define TCL_NORMAL 0
#define TCL_SPACE 1
#define TCL_COMMAND_END 2
#define TCL_QUOTE 3
#define TCL_OPEN_BRACKET 4
#define TCL_OPEN_BRACE 5
#define TCL_CLOSE_BRACE 6
#define TCL_BACKSLASH 7
#define TCL_DOLLAR 8
extern const unsigned char tclTypeTable[256];
#define CHAR_TYPE(c) (tclTypeTable[(unsigned char)(c)])

// Skips the blanks and backslash-newlines before a word. True when a
// backslash-newline ends the text, which ends the command there; *srcPtr
// is then past it.
inline bool TclSkipWordSpace(const char **srcPtr) {
    const char *src = *srcPtr;
    for (;;) {
        char c = *src;
        if (CHAR_TYPE(c) == TCL_SPACE) {
            src++;
            continue;
        }
        if (c == '\\' && src[1] == '\n') {
            if (src[2] == 0) {
                *srcPtr = src + 2;
                return true;
            }
            int count;
            Tcl_Backslash(src, &count);
            src += count;
            continue;
        }
        break;
    }
    *srcPtr = src;
    return false;
}

// The parser's growable output area.
struct ParseValue {
    char *buffer; // start of the area
    char *next;   // fill position
    char *end;    // last usable character
    void (*expandProc)(ParseValue *pvPtr, int needed);
    ClientData clientData; // non-zero when buffer is on the heap
};

// Grows pv by at least needed characters (to old size + needed, or twice
// the old size); releases the old area when it was on the heap.
void TclExpandParseValue(ParseValue *pvPtr, int needed);
// Parses at most maxWords words of one command into pv; argv[i] gets the
// start of word i in pv. *termPtr: the terminator; *argcPtr: the count.
// Gives TCL_OK, TCL_ERROR, or TCL_WAIT only when the thread was killed by a
// bracketed command (see thrRefuseWait).
int TclParseWords(Tcl_Interp *interp, const char *string, int flags, int maxWords, const char **termPtr,
                  int *argcPtr, char **argv, ParseValue *pvPtr);
// Text after "[": evaluates the bracketed script, appends its result to pv.
int TclParseNestedCmd(Tcl_Interp *interp, const char *string, int flags, const char **termPtr,
                      ParseValue *pvPtr);
// Copies up to termChar with $, [ and backslash substitution.
int TclParseQuotes(Tcl_Interp *interp, const char *string, int termChar, int flags, const char **termPtr,
                   ParseValue *pvPtr);
// Text after "{": copies up to the matching "}" without substitution.
int TclParseBraces(Tcl_Interp *interp, const char *string, const char **termPtr, ParseValue *pvPtr);
// The last character of the word at start (no substitution).
const char *TclWordEnd(const char *start, int nested, int *semiPtr);
/// Skips a comment that starts at p ("#"): gives the newline, carriage
/// return or end of text that ends it. A backslash escapes the character
/// after it, so an escaped newline continues the comment. The evaluator and
/// Tcl_CommandComplete both use this, so they agree where a comment ends.
inline const char *TclSkipComment(const char *p) {
    while (*p != 0 && *p != '\n' && *p != '\r') {
        if (*p == '\\' && p[1] != 0) {
            p++;
        }
        p++;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Lists, results, regular expressions (tclUtil.cpp)

#define USE_BRACES 2
#define BRACES_UNMATCHED 4

int TclFindElement(Tcl_Interp *interp, const char *list, const char **elementPtr, const char **nextPtr,
                   int *sizePtr, int *bracePtr);
void TclCopyAndCollapse(int count, const char *src, char *dst);
int TclGetListIndex(Tcl_Interp *interp, const char *string, int *indexPtr);
regexp *TclCompileRegexp(Tcl_Interp *interp, const char *string);
void TclRegError(const char *msg);

// Non-zero when an asynchronous handler is marked (tclAsync.cpp).
extern int tclAsyncReady;

// Expressions (tclExpr.cpp).
int TclExprFloatError(Tcl_Interp *interp, double value);

// ---------------------------------------------------------------------------
// Suspended levels
//
// When a command gives TCL_WAIT, every resumable level on the way out saves
// what it needs as a heap record and gives TCL_WAIT at once. The scheduler
// later calls the levels' resume procedures innermost first
// (tcl/tclResume.h: thrPushContinuation, thrPopContinuation; the scheduler
// is script/thread.h: thrResume).
//
// THE PROTOCOL every resumable operation follows (Tcl_Eval, Tcl_VarEval,
// Tcl_GlobalEval, catch, for, foreach, while, uplevel, procedure calls):
//
//  1. Entry. Call TclTakeResume(iPtr, MyResume). It gives 0 on the normal
//     path. On the resume path it clears resumePending, pops this level's
//     record into *statePtr and gives 1; the code of the evaluation that
//     had suspended is then iPtr->resumeCode, and the interpreter result
//     is what the waker or the completed inner level left. Continue as if
//     that evaluation had just returned resumeCode. resumePending must be
//     clear before any new evaluation starts: TclTakeResume does that.
//  2. Suspension. When an evaluation started here gives TCL_WAIT: copy into
//     a new heap record everything needed later (never keep pointers to
//     the arguments: they die with the caller), call
//     thrPushContinuation(interp, record, MyResume) and return TCL_WAIT at
//     once: no error information, no restoring of frames or counters.
//  3. Re-suspension after a resume: build the new record from the current
//     state, push it, then release the old record (exactly one record per
//     suspended level).
//  4. Finish after a resume: release the record on every way out.
//  5. Kill. When a suspended thread is deleted, its records are released
//     by the release procedure of their row in continuationKinds, without
//     running anything. Use the record types below so that the release
//     procedures (tcl/tclResume.cpp) match what was saved.
//
// The resume procedure of a command row calls the command procedure with
// null arguments: MyResume(interp, state) { return Tcl_XxxCmd(0, interp, 0, 0); }.
// A command whose last act is to give the code of an evaluation unchanged
// (if, eval, case, switch) needs no record: TCL_WAIT passes through it.
//
// Places that cannot suspend (a bracketed command in a word, a numeric
// argument read with Tcl_ExprLong) call thrRefuseWait (tcl/tclResume.h).

// A resume procedure: re-enters its operation, which takes its record with
// TclTakeResume / thrPopContinuation. state is the saved record (for
// inspection only; the operation pops it itself).
typedef int(ThrResumeProc)(Tcl_Interp *interp, ClientData state);
// Releases a saved record of a killed thread.
typedef void(ThrFreeProc)(ClientData state);

// One row of continuationKinds: a resume procedure and how to release what
// it saved when the thread is deleted while suspended.
struct ContinuationKind {
    const char *name;
    ThrResumeProc *resumeProc;
    ThrFreeProc *freeProc; // null: nothing was saved
};
// The table of kinds (tclCmdTable.cpp), ended by a row with a null name.
// thrDeleteClone looks each saved level up here by its resume procedure.
extern const ContinuationKind continuationKinds[];
// The row of a resume procedure, or null.
const ContinuationKind *TclFindContinuationKind(ThrResumeProc *resumeProc);

// If the scheduler asked for a resume, clears resumePending, pops this
// level's record into *statePtr and gives 1; otherwise gives 0. expected is
// the caller's own resume procedure: a record of another kind at the head
// is an internal inconsistency (panic).
int TclTakeResume(Interp *iPtr, ThrResumeProc *expected, void **statePtr);

// Saved state of one suspended Tcl_Eval level. Positions are offsets so
// that the record survives the caller's stack and texts.
struct EvalContinuation {
    char *script;       // heap copy of the whole script
    char *buffer;       // word buffer (heap)
    int32_t nextOffset; // fill position of the word buffer
    int32_t endOffset;  // last usable character of the word buffer
    void (*expandProc)(ParseValue *pvPtr, int needed);
    ClientData expandData; // always 1: the buffer is on the heap
    char **argv;           // heap: word offsets (as pointers-sized ints), null-ended
    int32_t argc;
    int32_t argSize;         // capacity of argv
    int32_t srcOffset;       // next character of the script to parse
    int32_t termChar;        // ']' under TCL_BRACKET_TERM, else 0
    int32_t flags;           // evalFlags this level started with
    int32_t result;          // TCL_WAIT
    Tcl_HashEntry *cmdEntry; // command that suspended: kept, never used on resume
    Command *cmdPtr;         // kept, never used on resume
    int32_t termPtrOffset;   // end of the suspended command's words
    int32_t cmdStartOffset;  // first character of the suspended command
    char *ellipsis;          // heap: "" or "..."
    Trace *trace;            // kept, never used on resume
};

// Records of the command rows. Every text is a heap copy owned by the record.
struct CatchState {
    char *varName;  // or null
    char *rvarName; // or null
    int argc;
};
struct ForState {
    char *start;
    char *test;
    char *next;
    char *body;
    int phase; // 1 suspended in start, 2 in the body, 3 in next
};
struct ForeachState {
    int index; // element whose body suspended
    int count; // number of elements
    char *varName;
    char *body;
    char **elements; // heap array of count heap copies
};
struct WhileState {
    char *test;
    char *body;
};
struct ProcState {
    CallFrame *framePtr; // the call's frame: it stays framePtr/varFramePtr while
                         // suspended, so Tcl_DeleteInterp's frame walk releases it
    Proc *procPtr;       // holds one count while the call is suspended;
                         // thrFreeProcState gives it back
    char *name;          // heap copy of the name it was called by
};
// Tcl_GlobalEval and uplevel save the varFramePtr to restore.
struct FrameState {
    CallFrame *savedVarFramePtr;
};

// Resume procedures of continuationKinds.
int Tcl_EvalResume(Tcl_Interp *interp, ClientData state);
int Tcl_VarEvalResume(Tcl_Interp *interp, ClientData state);
int Tcl_GlobalEvalResume(Tcl_Interp *interp, ClientData state);
int Tcl_CatchResume(Tcl_Interp *interp, ClientData state);
int Tcl_ForResume(Tcl_Interp *interp, ClientData state);
int Tcl_ForeachResume(Tcl_Interp *interp, ClientData state);
int Tcl_WhileResume(Tcl_Interp *interp, ClientData state);
int Tcl_UplevelResume(Tcl_Interp *interp, ClientData state);
int InterpProcResume(Tcl_Interp *interp, ClientData state);

// Release procedures (tcl/tclResume.cpp).
void thrFreeEvalState(ClientData state);
void thrFreeCatchState(ClientData state);
void thrFreeForState(ClientData state);
void thrFreeForeachState(ClientData state);
void thrFreeWhileState(ClientData state);
void thrFreeProcState(ClientData state);
// Plain release of a record without owned parts (FrameState).
void thrFreePlainState(ClientData state);

// ---------------------------------------------------------------------------
// Hooks of other components that the core calls.

// Cancels every after-script still scheduled for an interpreter that is
// being deleted by force (installed by the after command; default: none).
typedef void(TclCancelAftersProc)(Tcl_Interp *interp);
void TclSetCancelAftersProc(TclCancelAftersProc *proc);

// ---------------------------------------------------------------------------
// Command procedures of the built-in commands (tclCmdTable.cpp lists the
// ones that exist).

int Tcl_AfterCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_AppendCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ArrayCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_BreakCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_CaseCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_CatchCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ConcatCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ContinueCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ErrorCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_EvalCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ExprCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ForCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ForeachCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_FormatCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_GlobalCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_IfCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_IncrCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_InfoCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_JoinCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LappendCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LindexCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LinsertCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ListCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LlengthCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LrangeCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LreplaceCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LsearchCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_LsortCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ProcCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_RegexpCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_RegsubCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_RenameCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ReturnCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ScanCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_SetCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_SplitCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_StringCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_SwitchCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_TraceCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_UnsetCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_UplevelCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_UpvarCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_WaitCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_WhileCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_ExitCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_GetsCmd(ClientData, Tcl_Interp *, int, char **);
int Tcl_PutsCmd(ClientData, Tcl_Interp *, int, char **);
