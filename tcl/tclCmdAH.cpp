// Control commands A to H: break, case, catch, concat, continue, error,
// eval, expr, for, foreach and format. catch, for and foreach survive a
// suspension of the script they evaluate: they save a record and carry on
// where they stopped when the thread resumes (see the protocol in
// tclInt.h). case and eval end with the code of their evaluation and need
// no record.

#include "tcl/tclInt.h"
#include "tcl/tclCmdUtil.h"
#include "tcl/tclResume.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Each command reads its words from argv, leaves its text in the interpreter's result and reports
// its outcome as the return code. The three resumable commands have two entrances: a normal call,
// and a call from their Resume function with argc 0 and a null argv. TclTakeResume tells the two
// apart, so it has to run before argv is touched. On the second entrance iPtr->resumeCode takes
// the place of what Tcl_Eval would have returned, and both paths then share the same handling.
// Tcl_FormatCmd works differently: it collects text in a local string and publishes it only when
// the whole format has succeeded.
static void AddLineInfo(Tcl_Interp *interp, const char *format, int line) {
    char msg[100];
    // The format must hold exactly one %d for line. The literals passed here are far shorter than
    // the buffer, and snprintf would cut a longer text.
    snprintf(msg, sizeof(msg), format, line);
    Tcl_AddErrorInfo(interp, msg);
}

// The code itself is the whole effect: Tcl_ForCmd and Tcl_ForeachCmd see it as the result of a
// body and leave their loop with TCL_OK.
int Tcl_BreakCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 1) {
        return TclWrongArgs(interp, argv[0], "");
    }
    return TCL_BREAK;
}

// A loop body that ends with this code is treated like one that ended normally. In the loop-end
// script of for it is not: there the code ends the loop and is passed up.
int Tcl_ContinueCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 1) {
        return TclWrongArgs(interp, argv[0], "");
    }
    return TCL_CONTINUE;
}

int Tcl_ConcatCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc >= 2) {
        // TCL_DYNAMIC hands the joined string over to the interpreter, which frees it later, so it
        // must not be freed here. Without arguments the result is left alone.
        Tcl_SetResult(interp, Tcl_Concat(argc - 1, argv + 1), TCL_DYNAMIC);
    }
    return TCL_OK;
}

int Tcl_ErrorCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc < 2 || argc > 4) {
        return TclWrongArgs(interp, argv[0], " message ?errorInfo? ?errorCode?");
    }
    // An empty errorInfo counts as not given, so a script can pass "" there just to reach the
    // errorCode argument.
    if (argc >= 3 && argv[2][0] != 0) {
        Tcl_AddErrorInfo(interp, argv[2]);
        iPtr->flags |= ERR_ALREADY_LOGGED;
    }
    if (argc == 4) {
        // TCL_GLOBAL_ONLY makes this the global errorCode even when the command runs inside a
        // procedure.
        Tcl_SetVar2(interp, "errorCode", nullptr, argv[3], TCL_GLOBAL_ONLY);
        iPtr->flags |= ERROR_CODE_SET;
    }
    // The message belongs to the caller's argv, so TCL_VOLATILE asks for a copy.
    Tcl_SetResult(interp, argv[1], TCL_VOLATILE);
    return TCL_ERROR;
}

int Tcl_EvalCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " arg ?arg ...?");
    }
    int result;
    if (argc == 2) {
        result = Tcl_Eval(interp, argv[1]);
    } else {
        char *cmd = Tcl_Concat(argc - 1, argv + 1);
        result = Tcl_Eval(interp, cmd);
        // The joined script is released whatever the code was, TCL_WAIT included, since this
        // command never comes back to it.
        free(cmd);
    }
    // Only an error gets a trace line; break, continue, return and wait codes pass through
    // unchanged.
    if (result == TCL_ERROR) {
        AddLineInfo(interp, "\n    (\"eval\" body line %d)", interp->errorLine);
    }
    return result;
}

int Tcl_ExprCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " arg ?arg ...?");
    }
    if (argc == 2) {
        return Tcl_ExprString(interp, argv[1]);
    }
    // The words are joined with single blanks before parsing, so the separate words 1, + and 2 are
    // evaluated as "1 + 2". A single word skips the copy.
    std::string joined(argv[1]);
    for (int i = 2; i < argc; i++) {
        joined += ' ';
        joined += argv[i];
    }
    return Tcl_ExprString(interp, joined.c_str());
}

// Looks for the first pattern that matches and evaluates the word after it. A default arm is only
// remembered while the search goes on, so it may stand anywhere and still loses to a later match.
int Tcl_CaseCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 3) {
        return TclWrongArgs(interp, argv[0], " string ?in? patList body ... ?default body?");
    }
    const char *string = argv[1];
    // The word "in" is optional noise. If nothing follows it, caseArgc is 0, the loop does not run
    // and the command returns TCL_OK.
    int first = (strcmp(argv[2], "in") == 0) ? 3 : 2;
    int caseArgc = argc - first;
    char **caseArgv = argv + first;
    // Declared at function level because caseArgv may point into it until the chosen body has been
    // evaluated.
    TclSplitArgs split;
    // A single remaining word is taken as a list that holds all the pattern and body pairs.
    if (caseArgc == 1) {
        if (Tcl_SplitList(interp, caseArgv[0], &split.argc, &split.argv) != TCL_OK) {
            return TCL_ERROR;
        }
        caseArgc = split.argc;
        caseArgv = split.argv;
    }

    int result = TCL_OK;
    int body = -1;
    for (int i = 0; i < caseArgc; i += 2) {
        // Even positions are patterns and odd ones bodies, so a pattern in last place has no body.
        // This is noticed only when the search gets that far: of three words, a match on the first
        // runs its body and the third is never looked at. Checking before body is set also keeps i
        // + 1 inside the array.
        if (i == caseArgc - 1) {
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, "extra case pattern with no body", TCL_STATIC);
            result = TCL_ERROR;
            goto cleanup;
        }
        // A single pattern without white space or backslashes is matched as
        // it stands; otherwise the word is a list of patterns.
        const char *p;
        for (p = caseArgv[i]; *p != 0; p++) {
            if (CHAR_TYPE(*p) == TCL_SPACE || *p == '\n' || *p == '\r' || *p == '\\') {
                break;
            }
        }
        if (*p == 0) {
            // No jump here: the search continues, and a later match or a later default replaces
            // this index.
            if (strcmp(caseArgv[i], "default") == 0) {
                body = i + 1;
            }
            if (Tcl_StringMatch(string, caseArgv[i])) {
                body = i + 1;
                goto match;
            }
            continue;
        }
        {
            TclSplitArgs patterns;
            if (Tcl_SplitList(interp, caseArgv[i], &patterns.argc, &patterns.argv) != TCL_OK) {
                result = TCL_ERROR;
                goto cleanup;
            }
            int j;
            // Within a pattern list the word default has no special meaning and is matched like
            // any other pattern.
            for (j = 0; j < patterns.argc; j++) {
                if (Tcl_StringMatch(string, patterns.argv[j])) {
                    body = i + 1;
                    break;
                }
            }
            // j stopped short of the end only if a pattern matched; this break leaves the outer
            // loop with body set.
            if (j < patterns.argc) {
                break;
            }
        }
    }

match:
    // With no match and no default, body is still -1 and the command succeeds without evaluating
    // anything.
    if (body != -1) {
        result = Tcl_Eval(interp, caseArgv[body]);
        if (result == TCL_ERROR) {
            char msg[100];
            // The pattern is cut to 50 characters so that the line number always fits: 7 + 50 + 11
            // + at most 11 digits and sign + 1 is 80 characters, below the 100 of msg.
            snprintf(msg, sizeof(msg), "\n    (\"%.50s\" arm line %d)", caseArgv[body - 1],
                     interp->errorLine);
            Tcl_AddErrorInfo(interp, msg);
        }
    }

cleanup:
    return result;
}

// ---------------------------------------------------------------------------
// catch

int Tcl_CatchResume(Tcl_Interp *interp, ClientData) { return Tcl_CatchCmd(nullptr, interp, 0, nullptr); }

// Evaluates a script and turns its code into a number, so that errors and loop codes stop here.
// The command itself fails only on wrong arguments or when a variable cannot be written.
int Tcl_CatchCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    CatchState *state = nullptr;
    const char *varName;
    const char *rvarName;
    int code;

    if (TclTakeResume(iPtr, Tcl_CatchResume, reinterpret_cast<void **>(&state))) {
        // The suspended script has finished by now and this is its code; the script is not
        // evaluated again. The names point into the record, which must therefore outlive their
        // last use.
        code = iPtr->resumeCode;
        varName = state->varName;
        rvarName = state->rvarName;
        argc = state->argc;
    } else {
        if (argc < 2 || argc > 4) {
            return TclWrongArgs(interp, argv[0], " command ?varName? ?rvarName?");
        }
        code = Tcl_Eval(interp, argv[1]);
        varName = (argc >= 3) ? argv[2] : nullptr;
        rvarName = (argc >= 4) ? argv[3] : nullptr;
    }

    // TCL_WAIT is the one code that is not caught: it has to travel up so that the thread can
    // sleep.
    if (code == TCL_WAIT) {
        // A script that suspends again gets a new record each time. The names may still point into
        // the old one, so it is freed only after they have been copied.
        CatchState *saved = static_cast<CatchState *>(calloc(1, sizeof(CatchState)));
        saved->varName = TclCopyText(varName);
        saved->rvarName = TclCopyText(rvarName);
        saved->argc = argc;
        thrPushContinuation(interp, saved, Tcl_CatchResume);
        if (state != nullptr) {
            thrFreeCatchState(state);
        }
        return TCL_WAIT;
    }

    int result = TCL_OK;
    // The script's result has to be stored before Tcl_ResetResult below clears it. After an error
    // it is the error message: catch {error x} msg puts "x" in msg and returns 1.
    if (varName != nullptr && Tcl_SetVar(interp, varName, interp->result, 0) == nullptr) {
        Tcl_SetResult(interp, "couldn't save command result in variable", TCL_STATIC);
        result = TCL_ERROR;
    } else {
        char number[20];
        snprintf(number, sizeof(number), "%d", code);
        Tcl_ResetResult(interp);
        // number lives on the stack, so the result needs its own copy.
        Tcl_SetResult(interp, number, TCL_VOLATILE);
        if (rvarName != nullptr && Tcl_SetVar(interp, rvarName, number, 0) == nullptr) {
            Tcl_SetResult(interp, "couldn't save catch return value in variable", TCL_STATIC);
            result = TCL_ERROR;
        }
    }
    // Freed last, because varName and rvarName may point into the record up to this point.
    if (state != nullptr) {
        thrFreeCatchState(state);
    }
    return result;
}

// ---------------------------------------------------------------------------
// for

int Tcl_ForResume(Tcl_Interp *interp, ClientData) { return Tcl_ForCmd(nullptr, interp, 0, nullptr); }

// Runs as a small state machine: each pass first judges the code of the latest evaluation
// according to phase, then goes on to the test and the body. A normal loop moves through phases 1,
// 2, 3, 2, 3 and so on, with the test run after phases 1 and 3. A resumed call enters the same
// machine with the saved phase.
int Tcl_ForCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    ForState *state = nullptr;
    const char *start, *test, *next, *body;
    int phase; // which evaluation gave result: 1 start, 2 body, 3 next
    int result;

    if (TclTakeResume(iPtr, Tcl_ForResume, reinterpret_cast<void **>(&state))) {
        start = state->start;
        test = state->test;
        next = state->next;
        body = state->body;
        // resumeCode means nothing without the phase: a break from the body ends the loop quietly,
        // while a break from the start command is passed up.
        phase = state->phase;
        result = iPtr->resumeCode;
    } else {
        if (argc != 5) {
            return TclWrongArgs(interp, argv[0], " start test next command");
        }
        start = argv[1];
        test = argv[2];
        next = argv[3];
        body = argv[4];
        phase = 1;
        result = Tcl_Eval(interp, start);
    }

    for (;;) {
        if (result == TCL_WAIT) {
            // One record per suspended level: a resumed loop reuses its own.
            if (state == nullptr) {
                state = static_cast<ForState *>(calloc(1, sizeof(ForState)));
                state->start = TclCopyText(start);
                state->test = TclCopyText(test);
                state->next = TclCopyText(next);
                state->body = TclCopyText(body);
            }
            // Written at every suspension, since a loop that first slept in its body may sleep
            // next in its loop-end command.
            state->phase = phase;
            thrPushContinuation(interp, state, Tcl_ForResume);
            // The record is not freed on this path; the pushed continuation needs it for the
            // resume.
            return TCL_WAIT;
        }
        if (phase == 1) {
            // The start command is not part of the loop, so even TCL_BREAK ends the command here
            // with that code.
            if (result != TCL_OK) {
                if (result == TCL_ERROR) {
                    Tcl_AddErrorInfo(interp, "\n    (\"for\" initial command)");
                }
                goto done;
            }
        } else if (phase == 2) {
            if (result == TCL_BREAK) {
                // Leaving by break reaches the reset below and returns TCL_OK, while goto done
                // keeps the code in result. The other exits depend on this difference.
                break;
            }
            if (result == TCL_ERROR) {
                AddLineInfo(interp, "\n    (\"for\" body line %d)", interp->errorLine);
                goto done;
            }
            // Other codes, such as that of return, are meant for a level above and end the loop
            // unchanged.
            if (result != TCL_OK && result != TCL_CONTINUE) {
                goto done;
            }
            phase = 3;
            result = Tcl_Eval(interp, next);
            // Back to the top without running the test, so that a suspension or failure of the
            // loop-end command is judged first, as phase 3.
            continue;
        } else {
            if (result == TCL_BREAK) {
                break;
            }
            if (result != TCL_OK) {
                if (result == TCL_ERROR) {
                    Tcl_AddErrorInfo(interp, "\n    (\"for\" loop-end command)");
                }
                goto done;
            }
        }

        // The test. It cannot be resumed: a suspension inside it ends the
        // loop, and its code goes up without a record.
        int value;
        result = Tcl_ExprBoolean(interp, test, &value);
        if (result != TCL_OK) {
            goto done;
        }
        if (!value) {
            break;
        }
        phase = 2;
        result = Tcl_Eval(interp, body);
    }
    // The result of the last evaluation is dropped, so a loop that ends normally gives an empty
    // result.
    Tcl_ResetResult(interp);
    result = TCL_OK;

done:
    // The scripts of a resumed loop point into this record, so it can go only when the loop is
    // over.
    if (state != nullptr) {
        thrFreeForState(state);
    }
    return result;
}

// ---------------------------------------------------------------------------
// foreach

int Tcl_ForeachResume(Tcl_Interp *interp, ClientData) { return Tcl_ForeachCmd(nullptr, interp, 0, nullptr); }

// Sets the variable to each element in turn and evaluates the body. On a normal call the elements
// belong to list; after a resume they belong to the record and list stays unused.
int Tcl_ForeachCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    ForeachState *state = nullptr;
    TclSplitArgs list; // split list of the normal path
    char **elements;
    int count;
    int index;
    const char *varName;
    const char *body;
    int result;

    if (TclTakeResume(iPtr, Tcl_ForeachResume, reinterpret_cast<void **>(&state))) {
        elements = state->elements;
        count = state->count;
        index = state->index;
        varName = state->varName;
        body = state->body;
        result = iPtr->resumeCode;
        // Jumps into the middle of the loop, past the reset of index and the setting of the
        // variable, to judge the code of the body that slept. C++ forbids a jump over an
        // initialised declaration in the same scope, which is why the locals are declared at the
        // top without values.
        goto bodyDone;
    }
    if (argc != 4) {
        return TclWrongArgs(interp, argv[0], " varName list command");
    }
    if (Tcl_SplitList(interp, argv[2], &list.argc, &list.argv) != TCL_OK) {
        return TCL_ERROR;
    }
    count = list.argc;
    elements = list.argv;
    varName = argv[1];
    body = argv[3];
    index = 0;

    // With an empty list the body never runs and the command returns TCL_OK with an empty result.
    for (; index < count; index++) {
        if (Tcl_SetVar(interp, varName, elements[index], 0) == nullptr) {
            Tcl_SetResult(interp, "couldn't set loop variable", TCL_STATIC);
            result = TCL_ERROR;
            goto done;
        }
        result = Tcl_Eval(interp, body);

    bodyDone:
        if (result == TCL_WAIT) {
            // The list is saved as it was split: the body may change the
            // variable that held it while the thread sleeps.
            if (state == nullptr) {
                state = static_cast<ForeachState *>(calloc(1, sizeof(ForeachState)));
                state->count = count;
                state->varName = TclCopyText(varName);
                state->body = TclCopyText(body);
                state->elements =
                    static_cast<char **>(calloc(static_cast<size_t>(count) + 1, sizeof(char *)));
                for (int i = 0; i < count; i++) {
                    // The elements are copied one by one, because the split list belongs to this
                    // call and does not outlast it. The array has one slot more than count, left
                    // null by calloc.
                    state->elements[i] = TclCopyText(elements[i]);
                }
            }
            // This is the element whose body is asleep. With three elements and a wait at index 1,
            // the resume judges that body's code, index++ gives 2 and the last element follows.
            state->index = index;
            thrPushContinuation(interp, state, Tcl_ForeachResume);
            return TCL_WAIT;
        }
        // As in for, break leads to the reset and TCL_OK, and goto done keeps the code.
        if (result == TCL_BREAK) {
            break;
        }
        if (result == TCL_ERROR) {
            AddLineInfo(interp, "\n    (\"foreach\" body line %d)", interp->errorLine);
            goto done;
        }
        if (result != TCL_OK && result != TCL_CONTINUE) {
            goto done;
        }
    }
    Tcl_ResetResult(interp);
    result = TCL_OK;

done:
    // Reached from the error exits too, so a resumed loop releases its record on every way out
    // except a new wait.
    if (state != nullptr) {
        thrFreeForeachState(state);
    }
    return result;
}

// ---------------------------------------------------------------------------
// format

// Largest width or precision a conversion may ask for. A field wider than
// this is certainly a mistake of the script, and refusing it keeps a
// script from making the client allocate without bound.
#define FORMAT_MAX_FIELD 1000000

// Appends one conversion of value printed with spec (a complete printf
// specification) to out, measuring first.
template <typename T>
static void AppendFormatted(std::string &out, const char *spec, T value) {
    // T has to be the type that the conversion in spec reads: int for d and c, unsigned int for o,
    // u, x and X, double for the floating ones and a char pointer for s. The compiler cannot check
    // this, as spec is built at run time.
    char small[64];
    int needed = snprintf(small, sizeof(small), spec, value);
    // A negative count means that the C library could not format the value; nothing is appended.
    if (needed < 0) {
        return;
    }
    // snprintf returns the full length even when it cuts the text. Up to 63 characters fit with
    // the closing zero; from 64 on the value is printed again, directly into out.
    if (static_cast<size_t>(needed) < sizeof(small)) {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    size_t old = out.size();
    // One extra byte makes room for the zero that snprintf writes, and the second resize takes it
    // off again.
    out.resize(old + static_cast<size_t>(needed) + 1);
    snprintf(&out[old], static_cast<size_t>(needed) + 1, spec, value);
    out.resize(old + static_cast<size_t>(needed));
}

// Reads a decimal field number (width, precision or position) at *pp;
// -1 when it is larger than FORMAT_MAX_FIELD.
static int ReadFieldNumber(const char **pp) {
    const char *p = *pp;
    long value = 0;
    int tooLarge = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the limit is passed the digits are still skipped but no longer added. The largest
        // value ever computed is 1000000 * 10 + 9, so even a 32-bit long cannot overflow.
        if (!tooLarge) {
            value = value * 10 + (*p - '0');
            if (value > FORMAT_MAX_FIELD) {
                tooLarge = 1;
            }
        }
        p++;
    }
    *pp = p;
    // Without any digit the answer is 0. A position that is too large comes back as -1 and is
    // reported as out of range, not as too large a field.
    return tooLarge ? -1 : static_cast<int>(value);
}

// Copies literal text to out and rebuilds each conversion as a checked specification of its own,
// with widths and precisions written out as digits, so that snprintf is given one value at a time.
// Arguments are taken either in order through argIndex or by "n$" position through useIndex; one
// format may not use both.
int Tcl_FormatCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " formatString ?arg arg ...?");
    }

    std::string out;
    const char *format = argv[1];
    int argIndex = 2; // next argument of a sequential conversion
    int gotXpg = 0;
    int gotSequential = 0;
    const char *errorText = nullptr;
    char badChar[2] = {0, 0};

    while (*format != 0) {
        const char *percent = strchr(format, '%');
        if (percent == nullptr) {
            out.append(format);
            break;
        }
        out.append(format, static_cast<size_t>(percent - format));
        format = percent + 1;
        // "%%" takes no argument and is handled before the style is decided, so it can stand in
        // either kind of format.
        if (*format == '%') {
            out += '%';
            format++;
            continue;
        }

        // Build the conversion for the C library in spec.
        std::string spec("%");
        int useIndex;
        if (*format >= '0' && *format <= '9') {
            // Reads ahead with a copy of the pointer, because the digits may turn out to be flags
            // and a width. In "%2$d" a '$' follows and useIndex becomes 3, the second argument; in
            // "%5d" format has not moved and the 5 is read again below.
            const char *q = format;
            int position = ReadFieldNumber(&q);
            if (*q == '$') {
                gotXpg = 1;
                if (gotSequential) {
                    goto mixedXpg;
                }
                // Argument n is argv[n + 1]. With two arguments argc is 4, so position 2 gives
                // index 3 and is accepted, while position 3 gives 4 and is refused.
                if (position <= 0 || position + 1 >= argc) {
                    goto badIndex;
                }
                useIndex = position + 1;
                format = q + 1;
                goto flags;
            }
        }
        gotSequential = 1;
        if (gotXpg) {
            goto mixedXpg;
        }
        // From here on a negative useIndex means that values come from argIndex.
        useIndex = -1;

    flags:
        // A leading 0 is consumed here as a flag, so "%05d" gives the flag 0 and then the width 5.
        while (*format == '-' || *format == '#' || *format == '0' || *format == ' ' || *format == '+') {
            spec += *format;
            format++;
        }
        if (*format >= '0' && *format <= '9') {
            int width = ReadFieldNumber(&format);
            if (width < 0) {
                goto tooLarge;
            }
            spec += std::to_string(width);
        } else if (*format == '*') {
            int width;
            // from is set only for arguments taken in order. With a position, the "*" reads the
            // argument at that position and the value is the next one: "%1$*d" with 6 and 42
            // prints 42 in a field of 6.
            int *from = (useIndex < 0) ? &argIndex : nullptr;
            int widthIndex = from ? argIndex : useIndex;
            if (widthIndex >= argc) {
                if (useIndex >= 0) {
                    goto badIndex; // an "n$" position (and the "*" after it) past the end
                }
                goto notEnoughArgs;
            }
            if (Tcl_GetInt(interp, argv[widthIndex], &width) != TCL_OK) {
                // Returns directly instead of through fmtError, which would replace the message
                // left by Tcl_GetInt.
                return TCL_ERROR;
            }
            if (from) {
                argIndex++;
            } else {
                useIndex++;
            }
            // A negative width means left alignment: -5 becomes the flag '-' and the width 5.
            // INT_MIN is refused first because its negation does not fit in an int.
            if (width < 0) {
                if (width == INT_MIN) {
                    goto tooLarge;
                }
                width = -width;
                spec += '-';
            }
            if (width > FORMAT_MAX_FIELD) {
                goto tooLarge;
            }
            spec += std::to_string(width);
            format++;
        }
        if (*format == '.') {
            // A '.' with no number after it is passed on as it is, and the C library reads it as
            // precision 0.
            spec += '.';
            format++;
            if (*format >= '0' && *format <= '9') {
                int precision = ReadFieldNumber(&format);
                if (precision < 0) {
                    goto tooLarge;
                }
                spec += std::to_string(precision);
            } else if (*format == '*') {
                int precision;
                int widthIndex = (useIndex < 0) ? argIndex : useIndex;
                if (widthIndex >= argc) {
                    if (useIndex >= 0) {
                        goto badIndex; // an "n$" position (and the "*" after it) past the end
                    }
                    goto notEnoughArgs;
                }
                if (Tcl_GetInt(interp, argv[widthIndex], &precision) != TCL_OK) {
                    return TCL_ERROR;
                }
                if (useIndex < 0) {
                    argIndex++;
                } else {
                    useIndex++;
                }
                // The C library would treat a negative "*" precision as none at all; here it
                // becomes 0, so -1 with "%.*f" prints no decimals.
                if (precision < 0) {
                    precision = 0;
                }
                if (precision > FORMAT_MAX_FIELD) {
                    goto tooLarge;
                }
                spec += std::to_string(precision);
                format++;
            }
        }
        bool half = false;
        // The 'l' is dropped because the integer conversions below pass an int or unsigned int;
        // "%ld" is handled as "%d". The 'h' is remembered and used for integers only.
        if (*format == 'l') {
            format++;
        } else if (*format == 'h') {
            half = true;
            format++;
        }

        if (*format == 0) {
            errorText = "format string ended in middle of field specifier";
            goto fmtError;
        }
        {
            char conv = *format;
            format++;
            int valueIndex = (useIndex < 0) ? argIndex : useIndex;
            // This first switch lets through just the letters handled below and makes sure that
            // the argument exists before argv is read. An unknown letter is reported even when the
            // arguments have run out.
            switch (conv) {
                case 'd':
                case 'i':
                case 'o':
                case 'u':
                case 'x':
                case 'X':
                case 'c':
                case 's':
                case 'e':
                case 'E':
                case 'f':
                case 'g':
                case 'G':
                    if (valueIndex >= argc) {
                        if (useIndex >= 0) {
                            goto badIndex; // an "n$" position (and the "*" after it) past the end
                        }
                        goto notEnoughArgs;
                    }
                    break;
                default:
                    badChar[0] = conv;
                    Tcl_ResetResult(interp);
                    Tcl_AppendResult(interp, "bad field specifier \"", badChar, "\"", (char *)nullptr);
                    return TCL_ERROR;
            }
            const char *arg = argv[valueIndex];
            // Only a value taken in order moves argIndex on; by now it has also passed any "*"
            // arguments.
            if (useIndex < 0) {
                argIndex++;
            }
            // Plain %s and %d need no C library formatting.
            if (spec.size() == 1 && !half && conv == 's') {
                out.append(arg);
                continue;
            }
            switch (conv) {
                case 'd':
                case 'i':
                case 'o':
                case 'u':
                case 'x':
                case 'X': {
                    int value;
                    if (Tcl_GetInt(interp, arg, &value) != TCL_OK) {
                        return TCL_ERROR;
                    }
                    // The 'h' has to stand directly before the letter, so it is added after the
                    // flags, width and precision.
                    if (half) {
                        spec += 'h';
                    }
                    spec += (conv == 'i') ? 'd' : conv;
                    if (conv == 'd' || conv == 'i') {
                        AppendFormatted(out, spec.c_str(), value);
                    } else {
                        // These letters read an unsigned int, so a negative number shows its bit
                        // pattern: -1 with "%x" gives ffffffff for a 32-bit int.
                        AppendFormatted(out, spec.c_str(), static_cast<unsigned int>(value));
                    }
                    break;
                }
                case 'c': {
                    int value;
                    if (Tcl_GetInt(interp, arg, &value) != TCL_OK) {
                        return TCL_ERROR;
                    }
                    spec += 'c';
                    AppendFormatted(out, spec.c_str(), value);
                    break;
                }
                case 's':
                    spec += 's';
                    AppendFormatted(out, spec.c_str(), arg);
                    break;
                // Only e, E, f, g and G get here, as the first switch has turned away other
                // letters.
                default: {
                    double value;
                    if (Tcl_GetDouble(interp, arg, &value) != TCL_OK) {
                        return TCL_ERROR;
                    }
                    spec += conv;
                    AppendFormatted(out, spec.c_str(), value);
                    break;
                }
            }
        }
    }

    // A %c of 0 ends the text there, as the result is a C string.
    Tcl_SetResult(interp, out.c_str(), TCL_VOLATILE);
    return TCL_OK;

notEnoughArgs:
    errorText = "not enough arguments for all format specifiers";
    goto fmtError;
badIndex:
    errorText = "\"%n$\" argument index out of range";
    goto fmtError;
mixedXpg:
    errorText = "cannot mix \"%\" and \"%n$\" conversion specifiers";
    goto fmtError;
tooLarge:
    errorText = "field width or precision too large";
// The labels above only choose a text and meet here. What out has collected is dropped, so a
// failed format leaves the message alone in the result.
fmtError:
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, errorText, TCL_STATIC);
    return TCL_ERROR;
}
