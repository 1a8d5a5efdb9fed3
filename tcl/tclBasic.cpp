// The interpreter record, the process-wide command table, and evaluation
// with suspension and resumption.
//
// Tcl_Eval parses one command at a time into a word buffer and calls its
// command procedure. When a command gives TCL_WAIT the level saves itself as
// an EvalContinuation (positions as offsets, so that the record survives the
// caller's stack and texts) and gives TCL_WAIT; the scheduler later re-enters
// it through Tcl_EvalResume and it goes on with the next command.

#include "tcl/tclInt.h"

#include "os/os.h"
#include "support/dbcs.h"
#include "tcl/tclKept.h"
#include "tcl/tclResume.h"
#include "support/trace.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

Tcl_HashTable commandTable;
Tcl_HashTable mathFuncTable;
Tcl_HashTable globalTable;

static TclCancelAftersProc *cancelAftersProc = nullptr;
static bool tablesReady = false; // the process-wide tables exist

void TclSetCancelAftersProc(TclCancelAftersProc *proc) { cancelAftersProc = proc; }

// Word and argv slots that a command gets on the stack before any heap use.
#define NUM_ARGS 10
#define WORD_BUFFER_SIZE TCL_RESULT_SIZE

// Marker of an argv entry outside the word buffer (the inserted "unknown").
#define ARGV_OUTSIDE (-1)

static char unknownName[] = "unknown";

char *TclCopyText(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    memcpy(copy, text, n);
    return copy;
}

static inline void emptyResult(Interp *iPtr) {
    Tcl_FreeResult(reinterpret_cast<Tcl_Interp *>(iPtr));
    iPtr->result = iPtr->resultSpace;
    iPtr->resultSpace[0] = 0;
}

// ---------------------------------------------------------------------------
// Interpreters

Tcl_Interp *Tcl_CreateInterp(void) {
    Interp *iPtr = static_cast<Interp *>(calloc(1, sizeof(Interp)));
    iPtr->result = iPtr->resultSpace;
    iPtr->maxNestingDepth = 1000;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        iPtr->patLengths[i] = -1;
    }
    strcpy(iPtr->pdFormat, "%g");
    iPtr->pdPrec = 6;

    // The tables are made once; a second call must not drop them.
    bool firstInterp = !tablesReady;
    if (firstInterp) {
        Tcl_InitHashTable(&commandTable, TCL_STRING_KEYS);
        Tcl_InitHashTable(&mathFuncTable, TCL_STRING_KEYS);
        Tcl_InitHashTable(&globalTable, TCL_STRING_KEYS);
        tablesReady = true;
    }

    tclCommandEpoch++;
    for (const CmdInfo *cmd = builtInCmds; cmd->name != nullptr; cmd++) {
        int isNew;
        Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&commandTable, cmd->name, &isNew);
        if (isNew) {
            Command *cmdPtr = static_cast<Command *>(calloc(1, sizeof(Command)));
            cmdPtr->proc = cmd->proc;
            Tcl_SetHashValue(hPtr, cmdPtr);
        }
    }
    if (firstInterp) {
        Tcl_TraceVar2(reinterpret_cast<Tcl_Interp *>(iPtr), "tcl_precision", nullptr,
                      TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS, TclPrecTraceProc, nullptr);
    }
    return reinterpret_cast<Tcl_Interp *>(iPtr);
}

char **TclCopyArgv(int argc, char *const *argv) {
    size_t size = (static_cast<size_t>(argc) + 1) * sizeof(char *);
    for (int i = 0; i < argc; i++) {
        size += strlen(argv[i]) + 1;
    }
    char **copy = static_cast<char **>(malloc(size));
    char *p = reinterpret_cast<char *>(copy + argc + 1);
    for (int i = 0; i < argc; i++) {
        size_t n = strlen(argv[i]) + 1;
        memcpy(p, argv[i], n);
        copy[i] = p;
        p += n;
    }
    copy[argc] = nullptr;
    return copy;
}

void TclFreeCallFrame(Interp *iPtr, CallFrame *framePtr) {
    TclDeleteVars(iPtr, &framePtr->varTable);
    free(framePtr->argv);
    free(framePtr);
}

void TclCleanupProc(Proc *procPtr) {
    TclFreeKeptSlot(&procPtr->kept);
    free(procPtr->command);
    Arg *argPtr = procPtr->argPtr;
    while (argPtr != nullptr) {
        Arg *next = argPtr->nextPtr;
        free(argPtr);
        argPtr = next;
    }
    free(procPtr);
}

void Tcl_DeleteInterp(Tcl_Interp *interp, int force) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    iPtr->flags |= DELETED;

    // A thread that ended itself with kill has no sleeper and no waker:
    // nothing would ever delete it later, so it goes now.
    if (!force && iPtr->killed && iPtr->pendingWaits == 0 && !iPtr->resuming &&
        (iPtr->flags & INTERP_CLONE)) {
        force = 1;
    }
    if (!force && (iPtr->numLevels != 0 || iPtr->pendingAfters != 0 || iPtr->pendingWaits != 0)) {
        return;
    }
    // after-scripts hold the interpreter: they must not run once it is gone.
    // (A forced deletion may have cleared the count already.)
    if ((force || iPtr->pendingAfters != 0) && cancelAftersProc != nullptr) {
        (*cancelAftersProc)(interp);
    }
    iPtr->pendingAfters = 0;

    (*tclInterpHooks.dropSleepers)(interp);

    // Heap call frames of suspended procedure calls. The walk follows
    // framePtr: under a suspended global-level evaluation varFramePtr is
    // null while procedure frames still exist.
    while (iPtr->framePtr != nullptr) {
        CallFrame *framePtr = iPtr->framePtr;
        iPtr->framePtr = framePtr->callerPtr;
        iPtr->varFramePtr = framePtr->callerVarPtr;
        TclFreeCallFrame(iPtr, framePtr);
    }
    iPtr->varFramePtr = nullptr;

    (*tclInterpHooks.forgetWaitVar)(interp);
    free(iPtr->waitVarName);
    iPtr->waitVarName = nullptr;
    free(iPtr->resultVarName);
    iPtr->resultVarName = nullptr;

    // Unset traces run while frames are deleted may have registered a new
    // wait; none may outlive the interpreter.
    (*tclInterpHooks.dropSleepers)(interp);

    if (!(iPtr->flags & INTERP_CLONE)) {
        Tcl_HashSearch search;
        for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&commandTable, &search); hPtr != nullptr;
             hPtr = Tcl_NextHashEntry(&search)) {
            Command *cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
            if (cmdPtr->deleteProc != nullptr) {
                (*cmdPtr->deleteProc)(cmdPtr->deleteData);
            }
            free(cmdPtr);
        }
        Tcl_DeleteHashTable(&commandTable);
        tclCommandEpoch++;
        for (Tcl_HashEntry *hPtr = Tcl_FirstHashEntry(&mathFuncTable, &search); hPtr != nullptr;
             hPtr = Tcl_NextHashEntry(&search)) {
            free(Tcl_GetHashValue(hPtr));
        }
        Tcl_DeleteHashTable(&mathFuncTable);
        TclDeleteVars(iPtr, &globalTable);
        tablesReady = false;
    }

    // A global variable outlives this interpreter: it must not point back.
    TclReleaseResultVar(iPtr);
    Tcl_FreeResult(interp);
    iPtr->result = iPtr->resultSpace;
    iPtr->resultSpace[0] = 0;
    free(iPtr->errorInfo);
    iPtr->errorInfo = nullptr;
    free(iPtr->errorCode);
    iPtr->errorCode = nullptr;
    free(iPtr->appendResult);
    iPtr->appendResult = nullptr;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        if (iPtr->patterns[i] == nullptr) {
            break;
        }
        free(iPtr->patterns[i]);
        free(iPtr->regexps[i]);
        iPtr->patterns[i] = nullptr;
        iPtr->regexps[i] = nullptr;
    }
    while (iPtr->tracePtr != nullptr) {
        Trace *next = iPtr->tracePtr->nextPtr;
        free(iPtr->tracePtr);
        iPtr->tracePtr = next;
    }

    if (iPtr->flags & INTERP_CLONE) {
        (*tclInterpHooks.deleteThread)(interp);
    } else {
        free(iPtr);
    }
}

int Tcl_SetRecursionLimit(Tcl_Interp *interp, int depth) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    int old = iPtr->maxNestingDepth;
    if (depth > 0) {
        iPtr->maxNestingDepth = depth;
    }
    return old;
}

// ---------------------------------------------------------------------------
// Commands

void Tcl_CreateCommand(Tcl_Interp *interp, const char *cmdName, Tcl_CmdProc *proc, ClientData clientData,
                       Tcl_CmdDeleteProc *deleteProc) {
    (void)interp;
    tclCommandEpoch++;
    int isNew;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&commandTable, cmdName, &isNew);
    Command *cmdPtr;
    if (isNew) {
        cmdPtr = static_cast<Command *>(calloc(1, sizeof(Command)));
        Tcl_SetHashValue(hPtr, cmdPtr);
    } else {
        // The old command's delete procedure runs; its record is reused.
        cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
        if (cmdPtr->deleteProc != nullptr) {
            (*cmdPtr->deleteProc)(cmdPtr->deleteData);
        }
    }
    cmdPtr->proc = proc;
    cmdPtr->clientData = clientData;
    cmdPtr->deleteProc = deleteProc;
    cmdPtr->deleteData = clientData;
}

int Tcl_DeleteCommand(Tcl_Interp *interp, const char *cmdName) {
    (void)interp;
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&commandTable, cmdName);
    if (hPtr == nullptr) {
        return -1;
    }
    Command *cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
    // Unlink first: the delete procedure may look the name up again.
    Tcl_DeleteHashEntry(hPtr);
    tclCommandEpoch++;
    if (cmdPtr->deleteProc != nullptr) {
        (*cmdPtr->deleteProc)(cmdPtr->deleteData);
    }
    free(cmdPtr);
    return 0;
}

int Tcl_GetCommandInfo(Tcl_Interp *interp, const char *cmdName, Tcl_CmdInfo *infoPtr) {
    (void)interp;
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&commandTable, cmdName);
    if (hPtr == nullptr) {
        return 0;
    }
    Command *cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
    infoPtr->proc = cmdPtr->proc;
    infoPtr->clientData = cmdPtr->clientData;
    infoPtr->deleteProc = cmdPtr->deleteProc;
    infoPtr->deleteData = cmdPtr->deleteData;
    return 1;
}

int Tcl_SetCommandInfo(Tcl_Interp *interp, const char *cmdName, const Tcl_CmdInfo *infoPtr) {
    (void)interp;
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&commandTable, cmdName);
    if (hPtr == nullptr) {
        return 0;
    }
    Command *cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
    tclCommandEpoch++;
    cmdPtr->proc = infoPtr->proc;
    cmdPtr->clientData = infoPtr->clientData;
    cmdPtr->deleteProc = infoPtr->deleteProc;
    cmdPtr->deleteData = infoPtr->deleteData;
    return 1;
}

// ---------------------------------------------------------------------------
// Command traces

Tcl_Trace Tcl_CreateTrace(Tcl_Interp *interp, int level, Tcl_CmdTraceProc *proc, ClientData clientData) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Trace *tracePtr = static_cast<Trace *>(calloc(1, sizeof(Trace)));
    tracePtr->level = level;
    tracePtr->proc = proc;
    tracePtr->clientData = clientData;
    tracePtr->nextPtr = iPtr->tracePtr;
    iPtr->tracePtr = tracePtr;
    return tracePtr;
}

void Tcl_DeleteTrace(Tcl_Interp *interp, Tcl_Trace trace) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    for (Trace **linkPtr = &iPtr->tracePtr; *linkPtr != nullptr; linkPtr = &(*linkPtr)->nextPtr) {
        if (*linkPtr == trace) {
            *linkPtr = trace->nextPtr;
            free(trace);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Error information

void Tcl_AddErrorInfo(Tcl_Interp *interp, const char *message) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (!(iPtr->flags & ERR_IN_PROGRESS)) {
        iPtr->flags |= ERR_IN_PROGRESS;
        // The result may be released by the variable write; copy it first.
        std::string result(iPtr->result);
        Tcl_SetVar2(interp, "errorInfo", nullptr, result.c_str(), TCL_GLOBAL_ONLY);
        if (!(iPtr->flags & ERROR_CODE_SET)) {
            Tcl_SetVar2(interp, "errorCode", nullptr, "NONE", TCL_GLOBAL_ONLY);
        }
    }
    Tcl_SetVar2(interp, "errorInfo", nullptr, message, TCL_GLOBAL_ONLY | TCL_APPEND_VALUE);
}

// ---------------------------------------------------------------------------
// Resumable-operation helpers

int TclTakeResume(Interp *iPtr, ThrResumeProc *expected, void **statePtr) {
    if (!iPtr->resumePending) {
        return 0;
    }
    iPtr->resumePending = 0;
    ThrResumeProc *head = thrHeadResumeProc(reinterpret_cast<Tcl_Interp *>(iPtr));
    if (head != expected) {
        panic("resume of the wrong kind of saved level");
    }
    *statePtr = thrPopContinuation(reinterpret_cast<Tcl_Interp *>(iPtr));
    return 1;
}

// ---------------------------------------------------------------------------
// Evaluation

// The command trace of mask 0x8000: the thread and every word.
static void traceCommandWords(Interp *iPtr, int argc, char **argv) {
    std::string line = "TCL " + std::to_string(static_cast<long>(iPtr->threadId)) + ":";
    for (int i = 0; i < argc; i++) {
        line += ' ';
        size_t n = strlen(argv[i]);
        line.append(argv[i], n < 100 ? n : 100);
    }
    line += '\n';
    tracePrintf(TRACE_TCL_COMMAND, "%s", line.c_str());
}

// Saves the level that just suspended. Takes over a heap buffer and argv;
// copies stack ones.
static void saveEvalLevel(Interp *iPtr, const char *script, ParseValue *pv, char *stackBuffer, char **argv,
                          char **stackArgv, int argc, int argSize, const char *src, const char *termPtr,
                          const char *cmdStart, int termChar, int flags, const char *ellipsis,
                          Tcl_HashEntry *hPtr, Command *cmdPtr) {
    EvalContinuation *c = static_cast<EvalContinuation *>(calloc(1, sizeof(EvalContinuation)));
    c->script = TclCopyText(script);
    if (pv->clientData != nullptr) {
        c->buffer = pv->buffer;
    } else {
        c->buffer = static_cast<char *>(malloc(WORD_BUFFER_SIZE));
        memcpy(c->buffer, stackBuffer, WORD_BUFFER_SIZE);
    }
    c->nextOffset = static_cast<int32_t>(pv->next - pv->buffer);
    c->endOffset = static_cast<int32_t>(pv->end - pv->buffer);
    c->expandProc = TclExpandParseValue;
    c->expandData = reinterpret_cast<ClientData>(1);
    char **savedArgv;
    if (argv != stackArgv) {
        savedArgv = argv;
        c->argSize = argSize;
    } else {
        savedArgv = static_cast<char **>(malloc((static_cast<size_t>(argc) + 1) * sizeof(char *)));
        c->argSize = argc + 1;
    }
    // Word positions become offsets into the buffer (plus one, so that the
    // null end stays distinguishable).
    for (int i = 0; i < argc; i++) {
        intptr_t offset = argv[i] >= pv->buffer && argv[i] <= pv->end
                              ? static_cast<intptr_t>(argv[i] - pv->buffer) + 1
                              : ARGV_OUTSIDE;
        savedArgv[i] = reinterpret_cast<char *>(offset);
    }
    savedArgv[argc] = nullptr;
    c->argv = savedArgv;
    c->argc = argc;
    c->srcOffset = static_cast<int32_t>(src - script);
    c->termChar = termChar;
    c->flags = flags;
    c->result = TCL_WAIT;
    c->cmdEntry = hPtr;
    c->cmdPtr = cmdPtr;
    c->termPtrOffset = static_cast<int32_t>(termPtr - script);
    c->cmdStartOffset = static_cast<int32_t>(cmdStart - script);
    c->ellipsis = TclCopyText(ellipsis);
    c->trace = iPtr->tracePtr;
    thrPushContinuation(reinterpret_cast<Tcl_Interp *>(iPtr), c, Tcl_EvalResume);
}

// Makes room for n more characters plus a terminator at dst.
static inline char *wordSpace(ParseValue *pv, char *dst, int n) {
    if (pv->end - dst <= n) {
        pv->next = dst;
        (*pv->expandProc)(pv, n + 1);
        dst = pv->next;
    }
    return dst;
}

// Adds to errorInfo the command that failed (from cmdStart to src, with
// ellipsis after it) and sets errorLine to its line in script.
static void logCommandError(Interp *iPtr, const char *script, const char *cmdStart, const char *src,
                            const char *ellipsis) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    const char *p;
    iPtr->errorLine = 1;
    for (p = script; p != cmdStart; p++) {
        if (*p == '\n' || *p == '\r') {
            iPtr->errorLine++;
        }
    }
    for (; isspace(static_cast<unsigned char>(*p)) || *p == ';'; p++) {
        if (*p == '\n' || *p == '\r') {
            iPtr->errorLine++;
        }
    }
    int numChars = static_cast<int>(src - cmdStart);
    if (numChars < 0) {
        numChars = 0;
    }
    if (numChars > 150) {
        // At most 150 bytes, never half of a double-byte character.
        int cut = 0;
        while (cut < 150) {
            int n = dbcsIsLead(static_cast<unsigned char>(cmdStart[cut])) ? 2 : 1;
            if (cut + n > 150) {
                break;
            }
            cut += n;
        }
        numChars = cut;
        ellipsis = " ...";
    }
    std::string msg =
        (iPtr->flags & ERR_IN_PROGRESS) ? "\n\tinvoked from within\n\"" : "\n\twhile executing\n\"";
    msg.append(cmdStart, static_cast<size_t>(numChars));
    msg += ellipsis;
    msg += '"';
    Tcl_AddErrorInfo(interp, msg.c_str());
}

static int evalLevel(Interp *iPtr, const char *script, KeptBody *kept, int scriptNumber);

// When the word buffer moved, the first count words that lay in it move
// with it (literal words lie elsewhere).
static inline void rebaseWords(ParseValue *pv, char *oldBuffer, char *oldEnd, char **argv, int count) {
    if (pv->buffer == oldBuffer) {
        return;
    }
    uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldBuffer);
    uintptr_t oldLast = reinterpret_cast<uintptr_t>(oldEnd);
    for (int k = 0; k < count; k++) {
        uintptr_t at = reinterpret_cast<uintptr_t>(argv[k]);
        if (at >= oldBase && at <= oldLast) {
            argv[k] = pv->buffer + (at - oldBase);
        }
    }
}

// Most words of the form "[cmd literal ...]" in loop and procedure bodies
// run one command whose words need no substitution ("[expr {$i * 2}]"):
// once its command record is cached, such a script is run here as
// evalLevel would run it (same levels, flags, counts, results and error
// information), without setting up a word buffer. Gives false when the
// script is to go through evalLevel.
const int LITERAL_BRACKET_WORDS = 8;

static bool literalBracket(Interp *iPtr, KeptBody *kept, const KeptScript &sub, int *resultPtr) {
    if (sub.numCmds != 1 || iPtr->tracePtr != nullptr || iPtr->noEval || iPtr->resumePending ||
        iPtr->numLevels >= iPtr->maxNestingDepth) {
        return false;
    }
    const KeptCommand *kc = &kept->commands[static_cast<size_t>(sub.firstCmd)];
    if (kc->parseText || kc->cmdPtr == nullptr || kc->epoch != tclCommandEpoch ||
        kc->numWords > LITERAL_BRACKET_WORDS || traceOn(TRACE_TCL_COMMAND)) {
        return false;
    }
    const char *pool = kept->pool.data();
    char *argv[LITERAL_BRACKET_WORDS + 1];
    for (int i = 0; i < kc->numWords; i++) {
        const KeptWord &word = kept->words[static_cast<size_t>(kc->firstWord + i)];
        if (word.literal < 0) {
            return false;
        }
        argv[i] = const_cast<char *>(pool + word.literal);
    }
    argv[kc->numWords] = nullptr;

    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    emptyResult(iPtr);
    iPtr->evalFlags = 0;
    iPtr->numLevels++;
    iPtr->flags &= ~(ERR_IN_PROGRESS | ERROR_CODE_SET);
    Command *cmdPtr = static_cast<Command *>(Tcl_GetHashValue(kc->hPtr));
    iPtr->cmdCount++;
    emptyResult(iPtr);
    int result = (*cmdPtr->proc)(cmdPtr->clientData, interp, kc->numWords, argv);
    const char *src = kept->text + kc->end;
    if (result == TCL_WAIT) {
        // A bracketed command cannot be resumed: the caller drops what was
        // saved, and the level that evalLevel would save with it counts no
        // longer as running.
        iPtr->numLevels--;
        iPtr->termPtr = src;
        *resultPtr = TCL_WAIT;
        return true;
    }
    if (tclAsyncReady) {
        result = Tcl_AsyncInvoke(interp, result);
    }
    if (result == TCL_OK) {
        src = kept->text + sub.end;
        if (sub.clearAtEnd) {
            iPtr->flags &= ~(ERR_IN_PROGRESS | ERROR_CODE_SET);
        }
    }
    iPtr->numLevels--;
    if (result == TCL_ERROR && !(iPtr->flags & ERR_ALREADY_LOGGED)) {
        logCommandError(iPtr, kept->text + sub.start, kept->text + kc->start, src, "");
    }
    iPtr->termPtr = src;
    iPtr->flags &= ~ERR_ALREADY_LOGGED;
    *resultPtr = result;
    return true;
}

// Builds the words of a kept command into pv and argv (room for its words
// and the null end). Literal words point into the kept form itself. On a
// failed substitution *failPtr gets where the parse would have stopped.
static int keptWords(Interp *iPtr, KeptBody *kept, const KeptCommand *kc, ParseValue *pv, char **argv,
                     const char **failPtr) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    const char *pool = kept->pool.data();
    char *dst = pv->next;
    for (int i = 0; i < kc->numWords; i++) {
        const KeptWord &word = kept->words[static_cast<size_t>(kc->firstWord + i)];
        if (word.literal >= 0) {
            argv[i] = const_cast<char *>(pool + word.literal);
            continue;
        }
        argv[i] = dst;
        for (int j = 0; j < word.numParts; j++) {
            const KeptPart &part = kept->parts[static_cast<size_t>(word.firstPart + j)];
            char *oldBuffer = pv->buffer;
            char *oldEnd = pv->end;
            if (part.kind == KEPT_TEXT) {
                dst = wordSpace(pv, dst, part.b);
                memcpy(dst, pool + part.a, static_cast<size_t>(part.b));
                dst += part.b;
            } else if (part.kind == KEPT_VAR) {
                const char *value = Tcl_GetVar2(interp, pool + part.a, part.b >= 0 ? pool + part.b : nullptr,
                                                TCL_LEAVE_ERR_MSG);
                if (value == nullptr) {
                    *failPtr = kept->text + part.end;
                    return TCL_ERROR;
                }
                int length = static_cast<int>(strlen(value));
                dst = wordSpace(pv, dst, length);
                memcpy(dst, value, static_cast<size_t>(length));
                dst += length;
            } else {
                const KeptScript &sub = kept->scripts[static_cast<size_t>(part.a)];
                pv->next = dst;
                ThrMark mark = thrMark(interp);
                int result;
                if (!literalBracket(iPtr, kept, sub, &result)) {
                    iPtr->evalFlags = TCL_BRACKET_TERM;
                    result = evalLevel(iPtr, kept->text + sub.start, kept, part.a);
                }
                if (result == TCL_WAIT) {
                    *failPtr = kept->text + sub.start;
                    return thrRefuseWait(interp, mark, "Illegal TCL_WAIT returned ParseNestedCmd()\n");
                }
                if (result != TCL_OK) {
                    const char *term = iPtr->termPtr;
                    *failPtr = *term == ']' ? term + 1 : term;
                    return result;
                }
                int length = static_cast<int>(strlen(iPtr->result));
                dst = wordSpace(pv, pv->next, length);
                memcpy(dst, iPtr->result, static_cast<size_t>(length));
                dst += length;
                Tcl_FreeResult(interp);
                iPtr->result = iPtr->resultSpace;
                iPtr->resultSpace[0] = 0;
            }
            if (pv->buffer != oldBuffer) {
                rebaseWords(pv, oldBuffer, oldEnd, argv, i + 1);
            }
        }
        // Each part left room for the null end; grow anyway if not.
        if (dst >= pv->end) {
            char *oldBuffer = pv->buffer;
            char *oldEnd = pv->end;
            dst = wordSpace(pv, dst, 0);
            rebaseWords(pv, oldBuffer, oldEnd, argv, i + 1);
        }
        *dst++ = 0;
    }
    argv[kc->numWords] = nullptr;
    pv->next = dst;
    return TCL_OK;
}

// Before a level that ran a kept command is saved, its literal words (which
// lie in the kept form) are copied into a heap word buffer with the others,
// so that the saved words are offsets into the buffer as usual.
static void wordsIntoBuffer(ParseValue *pv, char **argv, int argc) {
    size_t total = 0;
    for (int i = 0; i < argc; i++) {
        total += strlen(argv[i]) + 1;
    }
    size_t size = total < WORD_BUFFER_SIZE ? WORD_BUFFER_SIZE : total + 1;
    char *buffer = static_cast<char *>(malloc(size));
    char *dst = buffer;
    for (int i = 0; i < argc; i++) {
        if (argv[i] == unknownName) {
            continue;
        }
        size_t n = strlen(argv[i]) + 1;
        memcpy(dst, argv[i], n);
        argv[i] = dst;
        dst += n;
    }
    if (pv->clientData != nullptr) {
        free(pv->buffer);
    }
    pv->buffer = buffer;
    pv->next = dst;
    pv->end = buffer + size - 1;
    pv->clientData = reinterpret_cast<ClientData>(1);
}

// Runs script from its kept form (busy; released here).
static int evalKept(Interp *iPtr, const char *script, KeptBody *kept) {
    KeptBody *outer = tclKeptRunning;
    tclKeptRunning = kept;
    int result = evalLevel(iPtr, kept->text, kept, 0);
    tclKeptRunning = outer;
    // The end position callers read lies in their own text.
    const char *term = iPtr->termPtr;
    if (term >= kept->text && term < kept->text + kept->length) {
        iPtr->termPtr = script + (term - kept->text);
    }
    TclReleaseKept(kept);
    return result;
}

int Tcl_Eval(Tcl_Interp *interp, const char *script) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (!iPtr->resumePending && !iPtr->noEval) {
        bool bracketTerm = (iPtr->evalFlags & TCL_BRACKET_TERM) != 0;
        KeptSlot *slot =
            tclKeptRunning != nullptr ? TclChildSlot(tclKeptRunning, script, bracketTerm) : nullptr;
        KeptBody *kept =
            slot != nullptr ? TclSlotKept(slot, script, bracketTerm, 1) : TclFindKept(script, bracketTerm);
        if (kept != nullptr) {
            return evalKept(iPtr, script, kept);
        }
    }
    return evalLevel(iPtr, script, nullptr, 0);
}

int TclEvalProcBody(Tcl_Interp *interp, Proc *procPtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The body's one form is that of a whole script.
    if (!iPtr->resumePending && !iPtr->noEval && !(iPtr->evalFlags & TCL_BRACKET_TERM)) {
        // Procedures are called again and again: the form is made at once.
        KeptBody *kept = TclSlotKept(&procPtr->kept, procPtr->command, false, 0);
        if (kept != nullptr) {
            return evalKept(iPtr, procPtr->command, kept);
        }
    }
    return evalLevel(iPtr, procPtr->command, nullptr, 0);
}

// One evaluation level: of the text script, or, when kept is given, of the
// kept form's script number scriptNumber (whose text script then is).
static int evalLevel(Interp *iPtr, const char *script, KeptBody *kept, int scriptNumber) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    const KeptScript *ks = kept != nullptr ? &kept->scripts[static_cast<size_t>(scriptNumber)] : nullptr;
    KeptCommand *kc = nullptr;
    int cmdIndex = 0;
    char stackBuffer[WORD_BUFFER_SIZE];
    char *stackArgv[NUM_ARGS];
    ParseValue pv;
    char **argv = stackArgv;
    int argc = 0;
    int argSize = NUM_ARGS;
    const char *src;
    const char *termPtr;
    const char *cmdStart;
    const char *ellipsis = "";
    int flags;
    int termChar;
    int result = TCL_OK;
    EvalContinuation *resumed = nullptr;
    Tcl_HashEntry *hPtr = nullptr;
    Command *cmdPtr = nullptr;

    pv.expandProc = TclExpandParseValue;

    void *state;
    if (TclTakeResume(iPtr, Tcl_EvalResume, &state)) {
        // The level owns the record's buffer and argv from here on; the
        // record keeps the script and ellipsis until the level ends.
        resumed = static_cast<EvalContinuation *>(state);
        script = resumed->script;
        pv.buffer = resumed->buffer;
        pv.next = pv.buffer + resumed->nextOffset;
        pv.end = pv.buffer + resumed->endOffset;
        pv.clientData = reinterpret_cast<ClientData>(1);
        argv = resumed->argv;
        argc = resumed->argc;
        argSize = resumed->argSize;
        for (int i = 0; i < argc; i++) {
            intptr_t offset = reinterpret_cast<intptr_t>(argv[i]);
            argv[i] = offset == ARGV_OUTSIDE ? unknownName : pv.buffer + (offset - 1);
        }
        argv[argc] = nullptr;
        resumed->buffer = nullptr;
        resumed->argv = nullptr;
        src = script + resumed->srcOffset;
        termPtr = script + resumed->termPtrOffset;
        cmdStart = script + resumed->cmdStartOffset;
        flags = resumed->flags;
        termChar = resumed->termChar;
        ellipsis = resumed->ellipsis;
        result = iPtr->resumeCode;
        goto commandDone;
    }

    emptyResult(iPtr);
    pv.buffer = stackBuffer;
    pv.next = stackBuffer;
    pv.end = stackBuffer + WORD_BUFFER_SIZE - 1;
    pv.clientData = nullptr;
    flags = iPtr->evalFlags;
    iPtr->evalFlags = 0;
    termChar = (flags & TCL_BRACKET_TERM) ? ']' : 0;
    src = script;
    termPtr = script;
    cmdStart = script;

    iPtr->numLevels++;
    if (iPtr->numLevels > iPtr->maxNestingDepth) {
        iPtr->numLevels--;
        Tcl_SetResult(interp, "too many nested calls to Tcl_Eval (infinite loop?)", TCL_STATIC);
        iPtr->termPtr = script;
        return TCL_ERROR;
    }

    while (ks != nullptr ? cmdIndex < ks->numCmds : *src != termChar) {
        iPtr->flags &= ~(ERR_IN_PROGRESS | ERROR_CODE_SET);

        if (ks != nullptr) {
            kc = &kept->commands[static_cast<size_t>(ks->firstCmd + cmdIndex++)];
            cmdStart = kept->text + kc->start;
            src = cmdStart;
            if (!kc->parseText) {
                if (kc->numWords >= argSize - 2) {
                    // Grown as the parse would grow it (doubled), so the
                    // saved record of a suspended level is the same.
                    int newSize = argSize;
                    while (kc->numWords >= newSize - 2) {
                        newSize *= 2;
                    }
                    char **newArgv =
                        static_cast<char **>(malloc(static_cast<size_t>(newSize) * sizeof(char *)));
                    if (argv != stackArgv) {
                        free(argv);
                    }
                    argv = newArgv;
                    argSize = newSize;
                }
                pv.next = pv.buffer;
                const char *fail = src;
                result = keptWords(iPtr, kept, kc, &pv, argv, &fail);
                if (result != TCL_OK) {
                    src = fail;
                    if (result == TCL_WAIT) {
                        if (pv.clientData != nullptr) {
                            free(pv.buffer);
                        }
                        if (argv != stackArgv) {
                            free(argv);
                        }
                        iPtr->termPtr = src;
                        return TCL_WAIT;
                    }
                    ellipsis = "...";
                    goto done;
                }
                argc = kc->numWords;
                src = termPtr = kept->text + kc->end;
                goto haveWords;
            }
        } else {
            while (CHAR_TYPE(*src) == TCL_SPACE || *src == ';' || *src == '\n' || *src == '\r') {
                src++;
            }
            if (*src == '#') {
                src = TclSkipComment(src);
                continue;
            }
            cmdStart = src;
        }

        // Parse the words. One argv slot stays free for the null end and
        // one for an inserted "unknown".
        pv.next = pv.buffer;
        argc = 0;
        for (;;) {
            int newArgs;
            int maxArgs = argSize - argc - 2;
            char *oldBuffer = pv.buffer;
            result = TclParseWords(interp, src, flags, maxArgs, &termPtr, &newArgs, &argv[argc], &pv);
            src = termPtr;
            if (result != TCL_OK) {
                if (result == TCL_WAIT) {
                    // The thread ended itself with kill inside brackets: it
                    // is never resumed, so nothing is saved for this level.
                    if (pv.clientData != nullptr) {
                        free(pv.buffer);
                    }
                    if (argv != stackArgv) {
                        free(argv);
                    }
                    iPtr->termPtr = resumed != nullptr ? "" : src;
                    thrFreeEvalState(resumed);
                    return TCL_WAIT;
                }
                ellipsis = "...";
                goto done;
            }
            if (pv.buffer != oldBuffer) {
                uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldBuffer);
                for (int i = 0; i < argc; i++) {
                    argv[i] = pv.buffer + (reinterpret_cast<uintptr_t>(argv[i]) - oldBase);
                }
            }
            argc += newArgs;
            if (newArgs < maxArgs) {
                argv[argc] = nullptr;
                break;
            }
            int newSize = 2 * argSize;
            char **newArgv = static_cast<char **>(malloc(static_cast<size_t>(newSize) * sizeof(char *)));
            memcpy(newArgv, argv, static_cast<size_t>(argc) * sizeof(char *));
            if (argv != stackArgv) {
                free(argv);
            }
            argv = newArgv;
            argSize = newSize;
        }

    haveWords:
        if (argc == 0 || iPtr->noEval) {
            continue;
        }
        argv[argc] = nullptr;

        if (kc != nullptr && kc->cmdPtr != nullptr && kc->epoch == tclCommandEpoch) {
            // Nothing in the command table changed since this word was
            // looked up.
            hPtr = kc->hPtr;
        } else {
            hPtr = Tcl_FindHashEntry(&commandTable, argv[0]);
            if (hPtr != nullptr && kc != nullptr && !kc->parseText &&
                kept->words[static_cast<size_t>(kc->firstWord)].literal >= 0) {
                kc->hPtr = hPtr;
                kc->cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
                kc->epoch = tclCommandEpoch;
            }
        }
        if (hPtr == nullptr) {
            hPtr = Tcl_FindHashEntry(&commandTable, "unknown");
            if (hPtr == nullptr) {
                Tcl_ResetResult(interp);
                Tcl_AppendResult(interp, "invalid command name: \"", argv[0], "\"",
                                 static_cast<char *>(nullptr));
                result = TCL_ERROR;
                goto done;
            }
            for (int i = argc; i >= 0; i--) {
                argv[i + 1] = argv[i];
            }
            argv[0] = unknownName;
            argc++;
        }
        cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));

        if (iPtr->tracePtr != nullptr) {
            std::string command(cmdStart, static_cast<size_t>(termPtr - cmdStart));
            Trace *next;
            for (Trace *tracePtr = iPtr->tracePtr; tracePtr != nullptr; tracePtr = next) {
                next = tracePtr->nextPtr;
                if (tracePtr->level < iPtr->numLevels) {
                    continue;
                }
                (*tracePtr->proc)(tracePtr->clientData, interp, iPtr->numLevels, command.c_str(),
                                  cmdPtr->proc, cmdPtr->clientData, argc, argv);
                // A trace procedure may delete, rename or replace the command
                // (the debugger runs the user's commands here): the record
                // may be gone, so take it anew from the table.
                hPtr = Tcl_FindHashEntry(&commandTable, argv[0]);
                if (hPtr == nullptr) {
                    Tcl_ResetResult(interp);
                    Tcl_AppendResult(interp, "invalid command name: \"", argv[0], "\"",
                                     static_cast<char *>(nullptr));
                    result = TCL_ERROR;
                    goto done;
                }
                cmdPtr = static_cast<Command *>(Tcl_GetHashValue(hPtr));
            }
        }

        iPtr->cmdCount++;
        emptyResult(iPtr);
        if (traceOn(TRACE_TCL_COMMAND)) {
            traceCommandWords(iPtr, argc, argv);
        }
        result = (*cmdPtr->proc)(cmdPtr->clientData, interp, argc, argv);
        if (result == TCL_WAIT) {
            if (kept != nullptr) {
                wordsIntoBuffer(&pv, argv, argc);
            }
            saveEvalLevel(iPtr, script, &pv, stackBuffer, argv, stackArgv, argc, argSize, src, termPtr,
                          cmdStart, termChar, flags, ellipsis, hPtr, cmdPtr);
            // The new record took over a heap buffer and argv; the old
            // record (if resumed) gives up the rest. termPtr is left at a
            // harmless place for callers that read it after any code.
            iPtr->termPtr = resumed != nullptr ? "" : src;
            thrFreeEvalState(resumed);
            return TCL_WAIT;
        }

    commandDone:
        if (tclAsyncReady) {
            result = Tcl_AsyncInvoke(interp, result);
        }
        if (result != TCL_OK) {
            break;
        }
    }
    if (ks != nullptr && result == TCL_OK) {
        // The parse would stop at the terminator, after the blanks and
        // comments that follow the last command.
        src = kept->text + ks->end;
        if (ks->clearAtEnd) {
            iPtr->flags &= ~(ERR_IN_PROGRESS | ERROR_CODE_SET);
        }
    }

done:
    if (pv.clientData != nullptr) {
        free(pv.buffer);
    }
    if (argv != stackArgv) {
        free(argv);
    }
    iPtr->numLevels--;
    if (iPtr->numLevels == 0) {
        if (result == TCL_RETURN) {
            result = TCL_OK;
        }
        if (result != TCL_OK && result != TCL_ERROR) {
            Tcl_ResetResult(interp);
            if (result == TCL_BREAK) {
                Tcl_SetResult(interp, "invoked \"break\" outside of a loop", TCL_STATIC);
            } else if (result == TCL_CONTINUE) {
                Tcl_SetResult(interp, "invoked \"continue\" outside of a loop", TCL_STATIC);
            } else {
                char buf[50];
                snprintf(buf, sizeof buf, "command returned bad code: %d", result);
                Tcl_SetResult(interp, buf, TCL_VOLATILE);
            }
            result = TCL_ERROR;
        }
    }

    if (result == TCL_ERROR && !(iPtr->flags & ERR_ALREADY_LOGGED)) {
        logCommandError(iPtr, script, cmdStart, src, ellipsis);
    }
    iPtr->termPtr = src;
    iPtr->flags &= ~ERR_ALREADY_LOGGED;
    // The script may be the record's copy: release it only now.
    if (resumed != nullptr) {
        iPtr->termPtr = "";
        thrFreeEvalState(resumed);
    }
    return result;
}

int Tcl_EvalResume(Tcl_Interp *interp, ClientData state) {
    (void)state;
    return Tcl_Eval(interp, "");
}

// ---------------------------------------------------------------------------
// Tcl_VarEval and Tcl_GlobalEval

int Tcl_VarEval(Tcl_Interp *interp, ...) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    void *state;
    if (iPtr->resumePending) {
        // resumePending stays set for the scheduler to clear; the saved
        // record is null.
        ThrResumeProc *head = thrHeadResumeProc(interp);
        if (head != Tcl_VarEvalResume) {
            panic("resume of the wrong kind of saved level");
        }
        state = thrPopContinuation(interp);
        (void)state;
        return iPtr->resumeCode;
    }

    va_list ap;
    std::string cmd;
    cmd.reserve(TCL_RESULT_SIZE);
    va_start(ap, interp);
    for (;;) {
        const char *text = va_arg(ap, const char *);
        if (text == nullptr) {
            break;
        }
        cmd += text;
    }
    va_end(ap);
    int result = Tcl_Eval(interp, cmd.c_str());
    if (result == TCL_WAIT) {
        thrPushContinuation(interp, nullptr, Tcl_VarEvalResume);
    }
    return result;
}

int Tcl_VarEvalResume(Tcl_Interp *interp, ClientData state) {
    (void)state;
    return Tcl_VarEval(interp, static_cast<char *>(nullptr));
}

int Tcl_GlobalEval(Tcl_Interp *interp, const char *command) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    void *state;
    if (TclTakeResume(iPtr, Tcl_GlobalEvalResume, &state)) {
        FrameState *saved = static_cast<FrameState *>(state);
        iPtr->varFramePtr = saved->savedVarFramePtr;
        free(saved);
        return iPtr->resumeCode;
    }
    CallFrame *savedVarFramePtr = iPtr->varFramePtr;
    iPtr->varFramePtr = nullptr;
    int result = Tcl_Eval(interp, command);
    if (result == TCL_WAIT) {
        FrameState *saved = static_cast<FrameState *>(calloc(1, sizeof(FrameState)));
        saved->savedVarFramePtr = savedVarFramePtr;
        thrPushContinuation(interp, saved, Tcl_GlobalEvalResume);
        return TCL_WAIT;
    }
    iPtr->varFramePtr = savedVarFramePtr;
    return result;
}

int Tcl_GlobalEvalResume(Tcl_Interp *interp, ClientData state) {
    (void)state;
    return Tcl_GlobalEval(interp, "");
}
