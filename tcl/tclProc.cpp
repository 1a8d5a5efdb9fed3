// Script procedures and uplevel. A procedure runs in the interpreter that
// calls it (the command table is process-wide, so a procedure outlives the
// thread that defined it); its call frame lives on the heap so that a call
// can be suspended and resumed, and so can uplevel.

#include "tcl/tclInt.h"
#include "tcl/tclCmdUtil.h"
#include "tcl/tclResume.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Call frames of procedure calls that ended are kept on a short stack for
// the next calls (recursive scripts make and drop one per call). Frames
// released elsewhere (a deleted interpreter, a killed thread) go back to
// free. Address-sanitized builds keep none, so that a use after release is
// still reported.
#if defined(__SANITIZE_ADDRESS__)
static const int SPARE_FRAME_LIMIT = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
static const int SPARE_FRAME_LIMIT = 0;
#else
static const int SPARE_FRAME_LIMIT = 32;
#endif
#else
static const int SPARE_FRAME_LIMIT = 32;
#endif
// Used as a stack, with the last frame released being the first reused. The array keeps one
// element when the limit is 0, because an array of size zero is not allowed.
static CallFrame *spareFrames[SPARE_FRAME_LIMIT > 0 ? SPARE_FRAME_LIMIT : 1];
static int spareFrameCount = 0;

// A zeroed call frame.
static CallFrame *NewFrame() {
    if (spareFrameCount > 0) {
        CallFrame *framePtr = spareFrames[--spareFrameCount];
        // A kept block still holds the fields of its last call, so it is cleared to look the same
        // as one from calloc.
        memset(framePtr, 0, sizeof(CallFrame));
        return framePtr;
    }
    return static_cast<CallFrame *>(calloc(1, sizeof(CallFrame)));
}

// Deletes the frame's variables and releases it (as TclFreeCallFrame does),
// keeping the block for reuse when there is room.
static void ReleaseFrame(Interp *iPtr, CallFrame *framePtr) {
    // With a limit of 0 this test is true for every frame, so none is kept.
    if (spareFrameCount >= SPARE_FRAME_LIMIT) {
        TclFreeCallFrame(iPtr, framePtr);
        return;
    }
    TclDeleteVars(iPtr, &framePtr->varTable);
    // Frees the words as well, so argv must be null or owned by the frame by the time this is
    // called.
    free(framePtr->argv);
    spareFrames[spareFrameCount++] = framePtr;
}

// Delete procedure of every procedure command.
static void ProcDeleteProc(ClientData clientData) {
    Proc *procPtr = static_cast<Proc *>(clientData);
    // Gives back the reference held by the command. A running call holds one of its own, so when a
    // procedure deletes itself the count goes from 2 to 1 here, and InterpProc cleans up when the
    // body has ended.
    procPtr->refCount--;
    if (procPtr->refCount <= 0) {
        TclCleanupProc(procPtr);
    }
}

// Builds the complete Proc first and registers it only when every argument specifier has been
// accepted, so a faulty definition does not replace an existing command.
int Tcl_ProcCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc != 4) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " name args body\"", (char *)nullptr);
        return TCL_ERROR;
    }

    Proc *procPtr = static_cast<Proc *>(calloc(1, sizeof(Proc)));
    procPtr->iPtr = iPtr;
    // This first reference belongs to the command that will be created below.
    procPtr->refCount = 1;
    procPtr->command = TclCopyText(argv[3]);
    procPtr->argPtr = nullptr;

    TclSplitArgs args;
    if (Tcl_SplitList(interp, argv[2], &args.argc, &args.argv) != TCL_OK) {
        TclCleanupProc(procPtr);
        return TCL_ERROR;
    }
    int argCount = args.argc;
    char **argArray = args.argv;
    // Appending at the tail keeps the arguments in the order written, which matters because
    // InterpProc binds them by position.
    Arg *lastArgPtr = nullptr;
    for (int i = 0; i < argCount; i++) {
        TclSplitArgs fields;
        if (Tcl_SplitList(interp, argArray[i], &fields.argc, &fields.argv) != TCL_OK) {
            goto procError;
        }
        int fieldCount = fields.argc;
        char **fieldValues = fields.argv;
        // A specifier is either a name or a name with a default, such as {x 10}.
        if (fieldCount > 2) {
            Tcl_AppendResult(interp, "too many fields in argument specifier \"", argArray[i], "\"",
                             (char *)nullptr);
            goto procError;
        }
        // The count is tested first, since an empty specifier has no first field to look at.
        if (fieldCount == 0 || *fieldValues[0] == 0) {
            Tcl_AppendResult(interp, "procedure \"", argv[1], "\" has argument with no name",
                             (char *)nullptr);
            goto procError;
        }
        size_t nameLength = strlen(fieldValues[0]) + 1;
        size_t valueLength = (fieldCount == 2) ? strlen(fieldValues[1]) + 1 : 0;
        // Name and default share one block. For {x 10} the name takes 2 bytes with its null and
        // the default 3, so defValue points at name + 2. It must therefore not be freed
        // separately.
        size_t size = offsetof(Arg, name) + nameLength + valueLength;
        if (size < sizeof(Arg)) {
            size = sizeof(Arg);
        }
        Arg *argPtr = static_cast<Arg *>(malloc(size));
        memcpy(argPtr->name, fieldValues[0], nameLength);
        if (fieldCount == 2) {
            argPtr->defValue = argPtr->name + nameLength;
            memcpy(argPtr->defValue, fieldValues[1], valueLength);
        } else {
            // A null marks a required argument. An empty default, as in {x {}}, has two fields and
            // gives a non-null pointer to an empty string, so that argument stays optional.
            argPtr->defValue = nullptr;
        }
        argPtr->nextPtr = nullptr;
        if (lastArgPtr == nullptr) {
            procPtr->argPtr = argPtr;
        } else {
            lastArgPtr->nextPtr = argPtr;
        }
        lastArgPtr = argPtr;
    }
    // From here on the command owns the Proc and gives it up through ProcDeleteProc.
    Tcl_CreateCommand(interp, argv[1], InterpProc, procPtr, ProcDeleteProc);
    return TCL_OK;

procError:
    // Each record was linked as soon as it was filled, so the cleanup finds those made before the
    // error.
    TclCleanupProc(procPtr);
    return TCL_ERROR;
}

Proc *TclIsProc(Command *cmdPtr) {
    // The handler is what identifies a procedure; for another command clientData must not be read
    // as a Proc.
    if (cmdPtr != nullptr && cmdPtr->proc == InterpProc) {
        return static_cast<Proc *>(cmdPtr->clientData);
    }
    return nullptr;
}

Proc *TclFindProc(Interp *, const char *procName) {
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&commandTable, procName);
    if (hPtr == nullptr) {
        return nullptr;
    }
    return TclIsProc(static_cast<Command *>(Tcl_GetHashValue(hPtr)));
}

// Serves as the key under which a suspended call is saved and found again. The empty arguments are
// harmless because InterpProc takes everything from the saved state on that path.
int InterpProcResume(Tcl_Interp *interp, ClientData) { return InterpProc(nullptr, interp, 0, nullptr); }

// Has two ways in. A new call pushes a frame, binds the arguments and runs the body; a resumed one
// takes its frame from the saved state and the body's result from resumeCode. Both meet at
// bodyDone, so the result is translated and the frame removed by the same code.
int InterpProc(ClientData clientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    ProcState *state = nullptr;
    CallFrame *framePtr;
    Proc *procPtr;
    const char *name;
    int result;

    if (TclTakeResume(iPtr, InterpProcResume, reinterpret_cast<void **>(&state))) {
        framePtr = state->framePtr;
        procPtr = state->procPtr;
        name = state->name;
        result = iPtr->resumeCode;
        goto bodyDone;
    }

    procPtr = static_cast<Proc *>(clientData);
    name = argv[0];
    framePtr = NewFrame();
    Tcl_InitHashTable(&framePtr->varTable, TCL_STRING_KEYS);
    // Counted from the variable frame and not from the call frame, so a procedure called through
    // uplevel at global level gets level 1.
    framePtr->level = (iPtr->varFramePtr == nullptr) ? 1 : iPtr->varFramePtr->level + 1;
    framePtr->argc = argc;
    // info level reads the caller's words, which stay put while the call
    // runs; the frame takes its own copy only when the call suspends (the
    // caller's level then moves its words).
    framePtr->argv = argv;
    framePtr->callerPtr = iPtr->framePtr;
    framePtr->callerVarPtr = iPtr->varFramePtr;
    // The frame becomes current before the arguments are bound, so that Tcl_SetVar creates them as
    // its local variables. From here on an exit other than suspension has to pass through
    // frameDone.
    iPtr->framePtr = framePtr;
    iPtr->varFramePtr = framePtr;
    iPtr->returnCode = TCL_OK;

    {
        char **args = argv + 1;
        int argCt = argc - 1;
        for (Arg *formalPtr = procPtr->argPtr; formalPtr != nullptr; formalPtr = formalPtr->nextPtr) {
            // The name args is special only in the last position. With the arguments {a args} and
            // the words 1 2 3, a gets 1 and args gets the list "2 3".
            if (formalPtr->nextPtr == nullptr && strcmp(formalPtr->name, "args") == 0) {
                // Each argument before this one lowers the count even when it took its default.
                // For {a {b 5} args} called with one word the count goes 1, 0, -1, and is put back
                // to 0 for an empty list.
                if (argCt < 0) {
                    argCt = 0;
                }
                char *list = Tcl_Merge(argCt, args);
                Tcl_SetVar(interp, "args", list, 0);
                free(list);
                argCt = 0;
                break;
            }
            const char *value;
            if (argCt > 0) {
                value = *args;
            } else if (formalPtr->defValue != nullptr) {
                value = formalPtr->defValue;
            } else {
                Tcl_AppendResult(interp, "no value given for parameter \"", formalPtr->name, "\" to \"",
                                 argv[0], "\"", (char *)nullptr);
                result = TCL_ERROR;
                goto frameDone;
            }
            Tcl_SetVar(interp, formalPtr->name, value, 0);
            args++;
            argCt--;
        }
        if (argCt > 0) {
            Tcl_AppendResult(interp, "called \"", argv[0], "\" with too many arguments", (char *)nullptr);
            result = TCL_ERROR;
            goto frameDone;
        }
    }

    // Keeps the Proc alive if the body deletes or redefines its own procedure. It comes after the
    // binding, so the binding errors can jump to frameDone without giving a reference back.
    procPtr->refCount++;
    result = TclEvalProcBody(interp, procPtr);
    if (result == TCL_WAIT) {
        // The frame stays current and the count stays on the Proc.
        framePtr->argv = TclCopyArgv(argc, argv);
        ProcState *saved = static_cast<ProcState *>(calloc(1, sizeof(ProcState)));
        saved->framePtr = framePtr;
        saved->procPtr = procPtr;
        saved->name = TclCopyText(argv[0]);
        thrPushContinuation(interp, saved, InterpProcResume);
        return TCL_WAIT;
    }

bodyDone:
    // name is used further down but does not point into the Proc: it is the caller's word or the
    // saved copy, so the Proc may go first.
    procPtr->refCount--;
    if (procPtr->refCount <= 0) {
        TclCleanupProc(procPtr);
    }
    switch (result) {
        case TCL_RETURN:
            // The code asked for by return replaces TCL_RETURN, and the field is reset so that it
            // does not affect a later return.
            result = iPtr->returnCode;
            iPtr->returnCode = TCL_OK;
            if (result == TCL_ERROR) {
                // The procedure's frame is still current, so the error variables must be addressed
                // as globals or they would become locals.
                Tcl_SetVar2(interp, "errorCode", nullptr,
                            (iPtr->errorCode != nullptr) ? iPtr->errorCode : "NONE", TCL_GLOBAL_ONLY);
                iPtr->flags |= ERROR_CODE_SET;
                if (iPtr->errorInfo != nullptr) {
                    Tcl_SetVar2(interp, "errorInfo", nullptr, iPtr->errorInfo, TCL_GLOBAL_ONLY);
                    iPtr->flags |= ERR_IN_PROGRESS;
                }
            }
            break;
        case TCL_ERROR: {
            char msg[100];
            snprintf(msg, sizeof(msg), "\n    (procedure \"%.50s\" line %d)", name, interp->errorLine);
            Tcl_AddErrorInfo(interp, msg);
            break;
        }
        // A loop in the caller must not be ended from inside a procedure, so break and continue
        // that get this far become errors.
        case TCL_BREAK:
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, "invoked \"break\" outside of a loop", TCL_STATIC);
            result = TCL_ERROR;
            break;
        case TCL_CONTINUE:
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, "invoked \"continue\" outside of a loop", TCL_STATIC);
            result = TCL_ERROR;
            break;
        default: break;
    }

frameDone:
    // Both pointers are restored separately because uplevel can make them differ, and before the
    // release, so that the interpreter does not refer to a frame that is gone.
    iPtr->framePtr = framePtr->callerPtr;
    iPtr->varFramePtr = framePtr->callerVarPtr;
    // Without a saved state the call was not suspended and argv was not copied, so it is cleared
    // to keep ReleaseFrame from freeing the caller's words.
    if (state == nullptr) {
        framePtr->argv = nullptr; // borrowed from the caller
    }
    ReleaseFrame(iPtr, framePtr);
    if (state != nullptr) {
        // The count was given back above: release only the name and record.
        free(state->name);
        free(state);
    }
    return result;
}

// Returns 1 if string was a level, 0 if it was not and the default of one level up applies, and -1
// on error. A caller can thus use the result as the number of words to skip. The global level is
// given as a null frame.
int TclGetFrame(Tcl_Interp *interp, const char *string, CallFrame **framePtrPtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    int curLevel = (iPtr->varFramePtr == nullptr) ? 0 : iPtr->varFramePtr->level;
    int level;
    int result = 1;

    if (*string == '#') {
        if (Tcl_GetInt(interp, string + 1, &level) != TCL_OK) {
            return -1;
        }
        if (level < 0) {
            goto levelError;
        }
    } else if (*string >= '0' && *string <= '9') {
        if (Tcl_GetInt(interp, string, &level) != TCL_OK) {
            return -1;
        }
        // At level 3, "1" means level 2 and "#1" means level 1. Going up too far gives a negative
        // number, which no frame has, so the search below ends in the bad level error.
        level = curLevel - level;
    } else {
        level = curLevel - 1;
        result = 0;
    }

    {
        CallFrame *framePtr = nullptr;
        if (level != 0) {
            // Follows the variable frames, so the levels that count are those visible from the
            // current context, not every active call.
            for (framePtr = iPtr->varFramePtr; framePtr != nullptr; framePtr = framePtr->callerVarPtr) {
                if (framePtr->level == level) {
                    break;
                }
            }
            if (framePtr == nullptr) {
                goto levelError;
            }
        }
        *framePtrPtr = framePtr;
        return result;
    }

levelError:
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "bad level \"", string, "\"", (char *)nullptr);
    return -1;
}

int Tcl_UplevelResume(Tcl_Interp *interp, ClientData) { return Tcl_UplevelCmd(nullptr, interp, 0, nullptr); }

int Tcl_UplevelCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    FrameState *state = nullptr;
    CallFrame *savedVarFramePtr;
    int result;

    if (TclTakeResume(iPtr, Tcl_UplevelResume, reinterpret_cast<void **>(&state))) {
        result = iPtr->resumeCode;
        // The interpreter still stands in the target frame here, so only the frame to go back to
        // is needed from the record.
        savedVarFramePtr = state->savedVarFramePtr;
        free(state);
    } else {
        if (argc < 2) {
        usage:
            Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?level? command ?arg ...?\"",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        CallFrame *framePtr;
        int isLevel = TclGetFrame(interp, argv[1], &framePtr);
        if (isLevel == -1) {
            return TCL_ERROR;
        }
        // For "uplevel 1 set x 5" argc is 5 and three words remain. For "uplevel 1" the level uses
        // up the only word, and the usage message is given.
        int words = argc - 1 - isLevel;
        if (words == 0) {
            goto usage;
        }
        char **cmdArgv = argv + 1 + isLevel;

        // Only the variable frame is switched; framePtr still describes the real chain of calls.
        savedVarFramePtr = iPtr->varFramePtr;
        iPtr->varFramePtr = framePtr;
        if (words == 1) {
            result = Tcl_Eval(interp, cmdArgv[0]);
        } else {
            char *cmd = Tcl_Concat(words, cmdArgv);
            result = Tcl_Eval(interp, cmd);
            free(cmd);
        }
        if (result == TCL_WAIT) {
            // The interpreter stays in the target frame while suspended.
            FrameState *saved = static_cast<FrameState *>(calloc(1, sizeof(FrameState)));
            saved->savedVarFramePtr = savedVarFramePtr;
            thrPushContinuation(interp, saved, Tcl_UplevelResume);
            return TCL_WAIT;
        }
    }
    if (result == TCL_ERROR) {
        char msg[60];
        snprintf(msg, sizeof(msg), "\n    (\"uplevel\" body line %d)", interp->errorLine);
        Tcl_AddErrorInfo(interp, msg);
    }
    // Reached after both a direct and a resumed evaluation, whatever the result, so the caller
    // gets its own variables back.
    iPtr->varFramePtr = savedVarFramePtr;
    return result;
}
