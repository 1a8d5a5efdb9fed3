// The programming interface of the command language: result codes, the
// public view of an interpreter, and every routine that client code and the
// interpreter's own commands call.
//
// Texts are cp949 bytes. Input texts are taken as const char *; words handed
// to a command procedure live in the evaluator's writable word buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// ---------------------------------------------------------------------------
// Result codes

#define TCL_OK 0
#define TCL_ERROR 1
#define TCL_RETURN 2
#define TCL_BREAK 3
#define TCL_CONTINUE 4
// A command asks for the script to be suspended; the evaluator saves its
// state and hands the code up the whole call chain (see tclInt.h).
#define TCL_WAIT 101

// Size of an interpreter's own result buffer, without the terminator.
#define TCL_RESULT_SIZE 200

typedef void *ClientData;

// ---------------------------------------------------------------------------
// Procedure types

// Releases a result text (Tcl_SetResult's free procedure).
typedef void(Tcl_FreeProc)(char *blockPtr);

struct Tcl_Interp;

// A command procedure: argv[0] is the command name, argv[argc] is null.
typedef int(Tcl_CmdProc)(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
// Called with the command's delete data when the command is deleted or
// replaced.
typedef void(Tcl_CmdDeleteProc)(ClientData clientData);
// A command trace: called before every command at a level at or below
// the trace's level. command is the command's text, ended at its end.
typedef void(Tcl_CmdTraceProc)(ClientData clientData, Tcl_Interp *interp, int level, const char *command,
                               Tcl_CmdProc *proc, ClientData cmdClientData, int argc, char *argv[]);
// A variable trace: gives null, or a static error text that fails the
// operation.
typedef const char *(Tcl_VarTraceProc)(ClientData clientData, Tcl_Interp *interp, const char *name1,
                                       const char *name2, int flags);
// An asynchronous handler: gets the code of the command just finished (0
// when run outside an evaluation) and gives the code to continue with.
typedef int(Tcl_AsyncProc)(ClientData clientData, Tcl_Interp *interp, int code);

// ---------------------------------------------------------------------------
// The interpreter, as client code sees it. The full record is Interp
// (tclInt.h); these are its first three fields.

struct Tcl_Interp {
    char *result;           // current result; never null
    Tcl_FreeProc *freeProc; // how to release result; 0 for static or own text
    int errorLine;          // line of the command that failed, from 1
};

// Free-procedure markers for Tcl_SetResult.
#define TCL_STATIC ((Tcl_FreeProc *)0)
#define TCL_VOLATILE ((Tcl_FreeProc *)-1)
#define TCL_DYNAMIC (&TclDynamicFree)

// Releases a heap text with free; the marker TCL_DYNAMIC is its address.
void TclDynamicFree(char *blockPtr);

// Releases the current result by its free procedure (without making it
// empty or touching the error flags).
inline void Tcl_FreeResult(Tcl_Interp *interp) {
    if (interp->freeProc != nullptr) {
        if (interp->freeProc == reinterpret_cast<Tcl_FreeProc *>(&free)) {
            free(interp->result);
        } else {
            (*interp->freeProc)(interp->result);
        }
        interp->freeProc = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Flags

// Tcl_Eval flag (Interp evalFlags): a close bracket ends the script.
#define TCL_BRACKET_TERM 1

// Variable routines.
#define TCL_GLOBAL_ONLY 0x1
#define TCL_APPEND_VALUE 0x2
#define TCL_LIST_ELEMENT 0x4
#define TCL_TRACE_READS 0x10
#define TCL_TRACE_WRITES 0x20
#define TCL_TRACE_UNSETS 0x40
#define TCL_TRACE_DESTROYED 0x80
#define TCL_INTERP_DESTROYED 0x100
#define TCL_LEAVE_ERR_MSG 0x200

// Linked variables.
#define TCL_LINK_INT 1
#define TCL_LINK_DOUBLE 2
#define TCL_LINK_BOOLEAN 3
#define TCL_LINK_STRING 4
#define TCL_LINK_READ_ONLY 0x80

// List elements (Tcl_ScanElement / Tcl_ConvertElement).
#define TCL_DONT_USE_BRACES 1

// ---------------------------------------------------------------------------
// Records

// Command table entry, copied out and in by Tcl_GetCommandInfo and
// Tcl_SetCommandInfo.
struct Tcl_CmdInfo {
    Tcl_CmdProc *proc;
    ClientData clientData;
    Tcl_CmdDeleteProc *deleteProc;
    ClientData deleteData;
};

// Opaque handles.
typedef struct Trace *Tcl_Trace;
typedef struct AsyncHandler *Tcl_AsyncHandler;

// Math functions.
enum Tcl_ValueType { TCL_INT = 0, TCL_DOUBLE = 1, TCL_EITHER = 2 };
struct Tcl_Value {
    Tcl_ValueType type;
    long intValue; // holds a 32-bit value in both builds
    double doubleValue;
};
typedef int(Tcl_MathProc)(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);

// Dynamic strings.
#define TCL_DSTRING_STATIC_SIZE 200
struct Tcl_DString {
    char *string; // the text; staticSpace until it outgrows it
    int length;   // bytes, without the terminator
    int spaceAvl; // bytes available at string
    char staticSpace[TCL_DSTRING_STATIC_SIZE];
};
#define Tcl_DStringLength(dsPtr) ((dsPtr)->length)
#define Tcl_DStringValue(dsPtr) ((dsPtr)->string)

// ---------------------------------------------------------------------------
// Hash tables

#define TCL_SMALL_HASH_TABLE 4
#define TCL_STRING_KEYS 0
#define TCL_ONE_WORD_KEYS 1

struct Tcl_HashTable;

struct Tcl_HashEntry {
    Tcl_HashEntry *nextPtr;    // next entry of the same chain
    Tcl_HashTable *tablePtr;   // table that holds it
    Tcl_HashEntry **bucketPtr; // chain head that holds it
    ClientData clientData;     // the value
    union {
        char *oneWordValue; // one-word key (pointer sized)
        int words[1];       // array key: keyType 32-bit words (more follow)
        char string[4];     // string key: the text (more follows)
    } key;                  // must be last: the entry is allocated longer
};

struct Tcl_HashTable {
    Tcl_HashEntry **buckets;
    Tcl_HashEntry *staticBuckets[TCL_SMALL_HASH_TABLE];
    int numBuckets;
    int numEntries;
    int rebuildSize; // rebuild when numEntries reaches it
    int downShift;
    int mask;
    int keyType; // TCL_STRING_KEYS, TCL_ONE_WORD_KEYS, or words per key
    Tcl_HashEntry *(*findProc)(Tcl_HashTable *tablePtr, const char *key);
    Tcl_HashEntry *(*createProc)(Tcl_HashTable *tablePtr, const char *key, int *newPtr);
};

struct Tcl_HashSearch {
    Tcl_HashTable *tablePtr;
    int nextIndex;               // next bucket to walk
    Tcl_HashEntry *nextEntryPtr; // next entry of the current bucket
};

#define Tcl_GetHashValue(h) ((h)->clientData)
#define Tcl_SetHashValue(h, value) ((h)->clientData = (ClientData)(value))
#define Tcl_GetHashKey(tablePtr, h)                                                                          \
    ((char *)(((tablePtr)->keyType == TCL_ONE_WORD_KEYS) ? (h)->key.oneWordValue : (h)->key.string))
// For one-word keys pass the word cast to const char *.
#define Tcl_FindHashEntry(tablePtr, key) (*((tablePtr)->findProc))(tablePtr, (const char *)(key))
#define Tcl_CreateHashEntry(tablePtr, key, newPtr)                                                           \
    (*((tablePtr)->createProc))(tablePtr, (const char *)(key), newPtr)

void Tcl_InitHashTable(Tcl_HashTable *tablePtr, int keyType);
void Tcl_DeleteHashEntry(Tcl_HashEntry *entryPtr);
void Tcl_DeleteHashTable(Tcl_HashTable *tablePtr);
Tcl_HashEntry *Tcl_FirstHashEntry(Tcl_HashTable *tablePtr, Tcl_HashSearch *searchPtr);
Tcl_HashEntry *Tcl_NextHashEntry(Tcl_HashSearch *searchPtr);
// A heap text describing the table's chains; the caller frees it.
char *Tcl_HashStats(Tcl_HashTable *tablePtr);

// ---------------------------------------------------------------------------
// Interpreters, commands and evaluation (tclBasic.cpp)

// The main interpreter; also creates the process-wide tables and enters the
// built-in commands. Called once per process (by the script host).
Tcl_Interp *Tcl_CreateInterp(void);
// Deletes the interpreter. With force 0 an interpreter that still has
// active or suspended levels, pending after-scripts or waits is only marked
// deleted and released later.
void Tcl_DeleteInterp(Tcl_Interp *interp, int force);
// Enters or replaces a command in the process-wide command table.
void Tcl_CreateCommand(Tcl_Interp *interp, const char *cmdName, Tcl_CmdProc *proc, ClientData clientData,
                       Tcl_CmdDeleteProc *deleteProc);
// 0, or -1 when no command of that name exists.
int Tcl_DeleteCommand(Tcl_Interp *interp, const char *cmdName);
// 1, or 0 when no command of that name exists.
int Tcl_GetCommandInfo(Tcl_Interp *interp, const char *cmdName, Tcl_CmdInfo *infoPtr);
int Tcl_SetCommandInfo(Tcl_Interp *interp, const char *cmdName, const Tcl_CmdInfo *infoPtr);
// Evaluates a script; may give TCL_WAIT in a script thread.
int Tcl_Eval(Tcl_Interp *interp, const char *cmd);
// Joins the texts (ended by a null pointer) and evaluates them.
int Tcl_VarEval(Tcl_Interp *interp, ...);
// Evaluates at global level.
int Tcl_GlobalEval(Tcl_Interp *interp, const char *command);
// Gives the old limit; sets the new one only when depth is positive.
int Tcl_SetRecursionLimit(Tcl_Interp *interp, int depth);
Tcl_Trace Tcl_CreateTrace(Tcl_Interp *interp, int level, Tcl_CmdTraceProc *proc, ClientData clientData);
void Tcl_DeleteTrace(Tcl_Interp *interp, Tcl_Trace trace);
// Appends to the global errorInfo (starting it from the result on the first
// call of an error).
void Tcl_AddErrorInfo(Tcl_Interp *interp, const char *message);

// ---------------------------------------------------------------------------
// Parser (tclParse.cpp)

// The character of the backslash sequence at src (which starts with the
// backslash); *readPtr gets the number of source characters used.
char Tcl_Backslash(const char *src, int *readPtr);
// 1 when the text holds only complete commands.
int Tcl_CommandComplete(const char *cmd);
// The value of the variable reference at string ($...), or null with an
// error in the result; *termPtr gets the character after the reference.
char *Tcl_ParseVar(Tcl_Interp *interp, const char *string, const char **termPtr);

// ---------------------------------------------------------------------------
// Expressions (tclExpr.cpp)

int Tcl_ExprLong(Tcl_Interp *interp, const char *string, long *ptr);
int Tcl_ExprDouble(Tcl_Interp *interp, const char *string, double *ptr);
int Tcl_ExprBoolean(Tcl_Interp *interp, const char *string, int *ptr);
int Tcl_ExprString(Tcl_Interp *interp, const char *string);
void Tcl_CreateMathFunc(Tcl_Interp *interp, const char *name, int numArgs, Tcl_ValueType *argTypes,
                        Tcl_MathProc *proc, ClientData clientData);

// ---------------------------------------------------------------------------
// Variables (tclVar.cpp) and linked variables (tclLink.cpp)

char *Tcl_GetVar(Tcl_Interp *interp, const char *varName, int flags);
char *Tcl_GetVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags);
char *Tcl_SetVar(Tcl_Interp *interp, const char *varName, const char *newValue, int flags);
char *Tcl_SetVar2(Tcl_Interp *interp, const char *part1, const char *part2, const char *newValue, int flags);
int Tcl_UnsetVar(Tcl_Interp *interp, const char *varName, int flags);
int Tcl_UnsetVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags);
int Tcl_TraceVar(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *proc,
                 ClientData clientData);
int Tcl_TraceVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags, Tcl_VarTraceProc *proc,
                  ClientData clientData);
void Tcl_UntraceVar(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *proc,
                    ClientData clientData);
void Tcl_UntraceVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags,
                     Tcl_VarTraceProc *proc, ClientData clientData);
ClientData Tcl_VarTraceInfo(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *procPtr,
                            ClientData prevClientData);
ClientData Tcl_VarTraceInfo2(Tcl_Interp *interp, const char *part1, const char *part2, int flags,
                             Tcl_VarTraceProc *procPtr, ClientData prevClientData);
int Tcl_LinkVar(Tcl_Interp *interp, const char *varName, char *addr, int type);
void Tcl_UnlinkVar(Tcl_Interp *interp, const char *varName);

// ---------------------------------------------------------------------------
// Results, lists, matching, dynamic strings (tclUtil.cpp)

void Tcl_SetResult(Tcl_Interp *interp, const char *string, Tcl_FreeProc *freeProc);
// Appends the texts, ended by a null pointer.
void Tcl_AppendResult(Tcl_Interp *interp, ...);
void Tcl_AppendElement(Tcl_Interp *interp, const char *string);
void Tcl_ResetResult(Tcl_Interp *interp);
// Sets the global errorCode to the texts (ended by a null pointer) as a list.
void Tcl_SetErrorCode(Tcl_Interp *interp, ...);

// One heap block (null-ended pointer array and texts) in *argvPtr that the
// caller frees with free.
int Tcl_SplitList(Tcl_Interp *interp, const char *list, int *argcPtr, char ***argvPtr);
// New heap texts the caller frees.
char *Tcl_Merge(int argc, const char *const *argv);
char *Tcl_Concat(int argc, const char *const *argv);
int Tcl_ScanElement(const char *string, int *flagPtr);
int Tcl_ConvertElement(const char *src, char *dst, int flags);
int Tcl_StringMatch(const char *string, const char *pattern);
// 1 match, 0 no match, -1 error with the message in the result.
int Tcl_RegExpMatch(Tcl_Interp *interp, const char *string, const char *pattern);

void Tcl_DStringInit(Tcl_DString *dsPtr);
char *Tcl_DStringAppend(Tcl_DString *dsPtr, const char *string, int length);
char *Tcl_DStringAppendElement(Tcl_DString *dsPtr, const char *string);
void Tcl_DStringTrunc(Tcl_DString *dsPtr, int length);
void Tcl_DStringFree(Tcl_DString *dsPtr);
void Tcl_DStringResult(Tcl_Interp *interp, Tcl_DString *dsPtr);
void Tcl_DStringStartSublist(Tcl_DString *dsPtr);
void Tcl_DStringEndSublist(Tcl_DString *dsPtr);

// dst must hold at least 30 bytes.
void Tcl_PrintDouble(Tcl_Interp *interp, double value, char *dst);

// ---------------------------------------------------------------------------
// Number parsing (tclGet.cpp)

int Tcl_GetInt(Tcl_Interp *interp, const char *string, int *intPtr);
int Tcl_GetDouble(Tcl_Interp *interp, const char *string, double *doublePtr);
int Tcl_GetBoolean(Tcl_Interp *interp, const char *string, int *boolPtr);

// ---------------------------------------------------------------------------
// Asynchronous handlers (tclAsync.cpp)

Tcl_AsyncHandler Tcl_AsyncCreate(Tcl_AsyncProc *proc, ClientData clientData);
void Tcl_AsyncMark(Tcl_AsyncHandler async);
int Tcl_AsyncInvoke(Tcl_Interp *interp, int code);
void Tcl_AsyncDelete(Tcl_AsyncHandler async);
// Runs marked handlers outside any evaluation: 1 when some were marked.
int Tcl_AsyncInvokeIfReady(void);

// ---------------------------------------------------------------------------
// Error and signal names (tclUnixStr.cpp, tclUnixUtil.cpp)

// Symbolic name of the current errno ("ENOENT", ...), or "unknown error".
const char *Tcl_ErrnoId(void);
// Name and message of a signal number, or "unknown signal".
const char *Tcl_SignalId(int sig);
const char *Tcl_SignalMsg(int sig);
// Sets errorCode to {POSIX name message} for the current errno; gives the
// message.
const char *Tcl_PosixError(Tcl_Interp *interp);

/// Owns the block that Tcl_SplitList hands out and frees it on scope exit.
struct TclSplitArgs {
    int argc = 0;
    char **argv = nullptr;
    TclSplitArgs() = default;
    TclSplitArgs(const TclSplitArgs &) = delete;
    TclSplitArgs &operator=(const TclSplitArgs &) = delete;
    ~TclSplitArgs() { std::free(argv); }
};
