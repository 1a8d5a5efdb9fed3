// The script debugger (see debugger.h).
//
// How a stop works: dbgTrap runs before every command of a debugged thread.
// It tests the breakpoints, then the stepping action; when it decides to
// stop it prints "level: command" and runs the interaction, a prompt loop
// that evaluates what the user types in the stopped interpreter. The action
// commands (s n N c r u d) record their action and give TCL_RETURN, which
// ends the interaction; dbgTrap then sets up the goal of that action and
// lets the command run.

#include "script/debugger.h"

#include "script/host.h"
#include "script/thread.h"
#include "support/dbcs.h"
#include "tcl/regexp.h"
#include "tcl/tclInt.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum DbgAction {
    DBG_NONE = 0,
    DBG_STEP = 1,
    DBG_NEXT = 2,
    DBG_RETURN = 3,
    DBG_CONTINUE = 4,
    DBG_UP = 5,
    DBG_DOWN = 6,
    DBG_WHERE = 7,
    DBG_NEXT_LEVEL = 8, // "N": stay at this evaluation level or lower
};

// What the trap is stopped at; the `w` command shows it.
struct DbgStop {
    const char *levelText;
    int argc;
    char **argv;
    CallFrame *trueFrame; // varFramePtr when the trap was called
};

// Stepping state of one script thread. Identified by the interpreter and
// its thread id together: thread ids are never reused, so a record can
// never be mistaken for another thread's even when an interpreter's
// address is reused. Nothing here is dereferenced after its thread ends:
// goalFrame is only compared, never followed.
struct DbgThread {
    Interp *interp = nullptr;
    uint32_t threadId = 0;
    bool armed = true; // false once the debugger was switched off
    int action = DBG_STEP;
    int lastAction = DBG_NEXT;
    int lastStepCount = 1;
    int stepCount = 1;
    bool actionChosen = false; // an action command ran since the trap cleared it
    CallFrame *goalFrame = nullptr;
    int goalLevel = 0;
    std::string viewFrameName = "1";
    bool suspended = false;  // keeps the trap out of the debugger's own evaluations
    DbgStop *stop = nullptr; // innermost stop in progress, or null
};

// One breakpoint. The regular expression is the breakpoint's own compiled
// copy (the interpreter's pattern cache may drop its programs at any time).
struct Breakpoint {
    int id = 0;
    bool hasFile = false;
    std::string file;
    int line = -1;
    bool hasGlob = false;
    std::string glob;
    regexp *re = nullptr;
    std::string reText;
    bool hasCond = false;
    std::string cond;
    bool hasAction = false;
    std::string action;

    Breakpoint() = default;
    Breakpoint(const Breakpoint &) = delete;
    Breakpoint &operator=(const Breakpoint &) = delete;
    ~Breakpoint() { free(re); }
};

// A command name the debugger took over, with what was there before.
struct SavedCommand {
    const char *name;
    bool existed;
    Tcl_CmdInfo info;
};

struct DbgGlobal {
    bool on = false;
    int width = DBG_DEFAULT_WIDTH;
    int compress = 0;
    int nextBreakpointId = 0;
    std::vector<std::shared_ptr<Breakpoint>> breakpoints; // newest first
    std::vector<std::shared_ptr<DbgThread>> threads;
    std::vector<SavedCommand> saved;
};

DbgGlobal dbg;

const char *const level0Name = "application";

const char *const helpLines[] = {
    "s [#]\t\tstep into procedure",
    "n [#]\t\tstep over procedure",
    "N [#]\t\tstep over procedures, commands, and arguments",
    "c\t\tcontinue",
    "r\t\tcontinue until return to caller",
    "u [#]\t\tmove scope up level",
    "d [#]\t\tmove scope down level",
    "\t\tgo to absolute frame if # is prefaced by \"#\"",
    "w\t\tshow stack (\"where\")",
    "w -w [#]\tshow/set width",
    "w -c [0|1]\tshow/set compress",
    "b\t\tshow breakpoints",
    "b [-r regexp-pattern] [if expr] [then command]",
    "b [-g glob-pattern]   [if expr] [then command]",
    "b [[file:]#]          [if expr] [then command]",
    "\t\tif pattern given, break if command resembles pattern",
    "\t\tif # given, break on line #",
    "\t\tif expr given, break if expr true",
    "\t\tif command given, execute command at breakpoint",
    "b -#\t\tdelete breakpoint",
    "b -\t\tdelete all breakpoints",
};

// ---------------------------------------------------------------------------
// Output

std::string vformat(const char *fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (needed <= 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// Formats the text whole (as long as it needs) and hands it to the print hook.
void dbgPrintf(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    scriptPrint(text.c_str());
}

// The first bytes of text that fit in limit bytes without splitting a
// double-byte character.
std::string fitText(const std::string &text, int limit) {
    if (limit <= 0) {
        return std::string();
    }
    if (text.size() <= static_cast<size_t>(limit)) {
        return text;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = static_cast<size_t>(dbcsCharLength(text.c_str() + pos));
        if (len == 0 || pos + len > static_cast<size_t>(limit)) {
            break;
        }
        pos += len;
    }
    return text.substr(0, pos);
}

// A word as shown: with compress on, control characters as escapes.
std::string showWord(const char *word) {
    if (word == nullptr) {
        return "<null>";
    }
    if (!dbg.compress) {
        return word;
    }
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(word); *p != 0; p++) {
        switch (*p) {
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\v': out += "\\v"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*p < 0x20) {
                    char octal[8];
                    snprintf(octal, sizeof octal, "\\%03o", *p);
                    out += octal;
                } else if (*p == 0x7f) {
                    out += "\\177";
                } else {
                    out += static_cast<char>(*p);
                }
                break;
        }
    }
    return out;
}

// The words of a command on one line of at most the display width: words
// that would not read back as one list element (and every argument after
// a proc's name) in braces; a line that fills the width ends in "...".
std::string showCommand(int argc, char **argv) {
    // Any width a user sets is honoured up to a size that keeps the
    // arithmetic below in range.
    int width = dbg.width < (1 << 20) ? dbg.width : (1 << 20);
    if (argc <= 0 || argv == nullptr) {
        return std::string();
    }
    std::string out = fitText(showWord(argv[0]), width + 1);
    bool isProc = argv[0] != nullptr && strcmp(argv[0], "proc") == 0;
    for (int i = 1; i < argc && static_cast<int>(out.size()) <= width; i++) {
        int flags = 0;
        Tcl_ScanElement(argv[i] != nullptr ? argv[i] : "", &flags);
        bool braces = flags != 0 || (isProc && i >= 2);
        int left = width + 1 - static_cast<int>(out.size());
        if (braces) {
            out += " {";
            out += fitText(showWord(argv[i]), left - 2);
            out += '}';
        } else {
            out += ' ';
            out += fitText(showWord(argv[i]), left - 1);
        }
    }
    if (static_cast<int>(out.size()) >= width) {
        out = fitText(out, width - 3) + "...";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Thread records

std::shared_ptr<DbgThread> findThread(Interp *iPtr) {
    for (const std::shared_ptr<DbgThread> &t : dbg.threads) {
        if (t->interp == iPtr && t->threadId == iPtr->threadId) {
            return t;
        }
    }
    return nullptr;
}

Trace *findOwnTrace(Interp *iPtr) {
    for (Trace *tracePtr = iPtr->tracePtr; tracePtr != nullptr; tracePtr = tracePtr->nextPtr) {
        if (tracePtr->proc == dbgTrap) {
            return tracePtr;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Evaluation inside the debugger

// Evaluates a script in the stopped interpreter. The trap cannot suspend,
// so a script that waits is refused (its wait undone) with an error.
int evalHere(Tcl_Interp *interp, const char *script) {
    ThrMark mark = thrMark(interp);
    int code = Tcl_Eval(interp, script);
    if (code == TCL_WAIT) {
        code = thrRefuseWait(interp, mark, "can't wait inside the debugger");
    }
    return code;
}

// A breakpoint's condition: true only when it evaluates to true; an error
// (or a wait) counts as false.
bool conditionHolds(Tcl_Interp *interp, const std::string &cond) {
    ThrMark mark = thrMark(interp);
    int value = 0;
    int code = Tcl_ExprBoolean(interp, cond.c_str(), &value);
    if (code == TCL_WAIT) {
        thrRefuseWait(interp, mark, "can't wait inside the debugger");
        code = TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return code == TCL_OK && value != 0;
}

std::string breakpointText(const Breakpoint &bp) {
    std::string text = "breakpoint " + std::to_string(bp.id) + ": ";
    if (bp.re != nullptr) {
        text += "-re \"" + bp.reText + "\" ";
    } else if (bp.hasGlob) {
        text += "-glob \"" + bp.glob + "\" ";
    } else if (bp.line != -1) {
        if (bp.hasFile) {
            text += bp.file + ":";
        }
        text += std::to_string(bp.line) + " ";
    }
    if (bp.hasCond) {
        text += "if {" + bp.cond + "} ";
    }
    if (bp.hasAction) {
        text += "then {" + bp.action + "}";
    }
    text += "\n";
    return text;
}

// Whether the breakpoint stops the command. A regular-expression match
// leaves the match and its parts in dbg(0) to dbg(9).
bool breakpointMatches(Tcl_Interp *interp, Breakpoint &bp, const char *command) {
    if (bp.re != nullptr) {
        TclRegError(nullptr);
        if (regExec(bp.re, command, command) != 1) {
            return false;
        }
        for (int i = 0; i < NSUBEXP; i++) {
            if (bp.re->startp[i] == nullptr || bp.re->endp[i] == nullptr) {
                continue;
            }
            std::string part(bp.re->startp[i], static_cast<size_t>(bp.re->endp[i] - bp.re->startp[i]));
            char index[4];
            snprintf(index, sizeof index, "%d", i);
            Tcl_SetVar2(interp, "dbg", index, part.c_str(), TCL_GLOBAL_ONLY);
        }
    } else if (bp.hasGlob) {
        if (!Tcl_StringMatch(command, bp.glob.c_str())) {
            return false;
        }
    } else if (bp.line != -1) {
        // Commands carry no line numbers: a line breakpoint never fires.
        return false;
    }
    if (bp.hasCond && !conditionHolds(interp, bp.cond)) {
        return false;
    }
    return true;
}

// Counts and levels typed at the prompt are read in decimal only.
bool parseDecimal(const char *text, int *out) {
    if (text == nullptr || *text == 0) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// The frame the view frame name means, as uplevel reads a level: "#n" is
// level n, a number is that many levels away from the frame in view (up
// toward level 0 for u, down for d), anything else one level. The frame
// is searched among the callers of the true frame, so the view never goes
// below where the script stands. Gives 0, or -1 with the error printed.
int viewFrame(Interp *iPtr, CallFrame *trueFrame, const std::string &name, bool up, CallFrame **framePtrPtr) {
    int viewLevel = (iPtr->varFramePtr == nullptr) ? 0 : iPtr->varFramePtr->level;
    long long level;
    int count = 1;
    const char *text = name.c_str();
    if (text[0] == '#') {
        int absolute;
        if (!parseDecimal(text + 1, &absolute) || absolute < 0) {
            dbgPrintf("bad level \"%s\"\n", text);
            return -1;
        }
        level = absolute;
    } else {
        if (text[0] >= '0' && text[0] <= '9') {
            if (!parseDecimal(text, &count)) {
                dbgPrintf("bad level \"%s\"\n", text);
                return -1;
            }
        }
        level = up ? static_cast<long long>(viewLevel) - count : static_cast<long long>(viewLevel) + count;
        if (level < 0) {
            dbgPrintf("already at top level\n");
            return -1;
        }
    }
    CallFrame *framePtr = nullptr;
    if (level != 0) {
        for (framePtr = trueFrame; framePtr != nullptr; framePtr = framePtr->callerVarPtr) {
            if (framePtr->level == level) {
                break;
            }
        }
        if (framePtr == nullptr) {
            dbgPrintf("bad level \"%s\"\n", text);
            return -1;
        }
    }
    *framePtrPtr = framePtr;
    return 0;
}

// The stack from level 0 outwards; '*' marks the frame in view.
void printStack(Interp *iPtr, const DbgStop *stop) {
    std::vector<CallFrame *> frames;
    CallFrame *innermost = (stop != nullptr) ? stop->trueFrame : iPtr->varFramePtr;
    for (CallFrame *f = innermost; f != nullptr; f = f->callerVarPtr) {
        frames.push_back(f);
    }
    dbgPrintf("%c0: %s\n", iPtr->varFramePtr == nullptr ? '*' : ' ', level0Name);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        CallFrame *f = *it;
        dbgPrintf("%c%d: %s\n", f == iPtr->varFramePtr ? '*' : ' ', f->level,
                  showCommand(f->argc, f->argv).c_str());
    }
    if (stop != nullptr) {
        dbgPrintf(" %s: %s\n", stop->levelText, showCommand(stop->argc, stop->argv).c_str());
    }
}

const char *actionCommandName(int action) {
    switch (action) {
        case DBG_STEP: return "s";
        case DBG_NEXT: return "n";
        case DBG_NEXT_LEVEL: return "N";
        case DBG_RETURN: return "r";
        case DBG_CONTINUE: return "c";
        case DBG_UP: return "u";
        case DBG_DOWN: return "d";
        case DBG_WHERE: return "w";
        default: return nullptr;
    }
}

// The prompt loop. Ends when an action command (or break or continue)
// ends it, when the debugger is switched off, or when the input hook has
// nothing more to give at the start of a command.
void interact(const std::shared_ptr<DbgThread> &t, Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    std::string command;
    for (;;) {
        if (command.empty()) {
            dbgPrintf("dbg%d> ", iPtr->numLevels);
        } else {
            dbgPrintf("dbg+> ");
        }
        char line[DBG_LINE_CAPACITY];
        line[0] = 0;
        int count = scriptReadLine(line, DBG_LINE_CAPACITY);
        line[DBG_LINE_CAPACITY - 1] = 0;
        if (count <= 0 || line[0] == 0) {
            if (command.empty()) {
                // No more input: leave the script running (the action is
                // continue), never prompt without end.
                return;
            }
            // An empty line at a continuation prompt ends the command.
        } else {
            command += line;
            size_t length = strlen(line);
            // A full buffer without a line end is the start of a longer line.
            if (line[length - 1] != '\n' && length < DBG_LINE_CAPACITY - 1) {
                command += '\n';
            }
            if (!Tcl_CommandComplete(command.c_str())) {
                continue;
            }
        }

        if (command == "\n" || command == "\r" || command == "\r\n") {
            const char *name = actionCommandName(t->lastAction);
            if (name == nullptr) {
                command.clear();
                continue;
            }
            command = name;
            if (t->lastAction == DBG_STEP || t->lastAction == DBG_NEXT || t->lastAction == DBG_NEXT_LEVEL) {
                command += " " + std::to_string(t->lastStepCount);
            }
        }

        int code = evalHere(interp, command.c_str());
        switch (code) {
            case TCL_OK:
                if (interp->result[0] != 0) {
                    dbgPrintf("%s\n", interp->result);
                }
                break;
            case TCL_ERROR: {
                // An error that never reached the evaluator's error report
                // (a refused wait) starts errorInfo from its message.
                if (!(iPtr->flags & ERR_IN_PROGRESS)) {
                    Tcl_AddErrorInfo(interp, "");
                }
                const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
                dbgPrintf("%s\n", info != nullptr ? info : interp->result);
                break;
            }
            case TCL_RETURN:
            case TCL_BREAK:
            case TCL_CONTINUE:
            case TCL_WAIT: // the thread ended itself with kill
                Tcl_ResetResult(interp);
                return;
            default: dbgPrintf("error %d: %s\n", code, command.c_str()); break;
        }
        Tcl_ResetResult(interp);
        command.clear();
        if (!t->armed) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Switching on and off

const char *const commandNames[] = {"s", "n", "N", "c", "r", "u", "d", "w", "b", "h"};

int DbgActionCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DbgWhereCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DbgBreakCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DbgHelpCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);

bool isOwnCommand(Tcl_CmdProc *proc) {
    return proc == DbgActionCmd || proc == DbgWhereCmd || proc == DbgBreakCmd || proc == DbgHelpCmd;
}

Tcl_CmdInfo commandInfoFor(const char *name) {
    Tcl_CmdInfo info{};
    switch (name[0]) {
        case 's':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_STEP);
            break;
        case 'n':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_NEXT);
            break;
        case 'N':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_NEXT_LEVEL);
            break;
        case 'c':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_CONTINUE);
            break;
        case 'r':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_RETURN);
            break;
        case 'u':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_UP);
            break;
        case 'd':
            info.proc = DbgActionCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_DOWN);
            break;
        case 'w':
            info.proc = DbgWhereCmd;
            info.clientData = reinterpret_cast<ClientData>(DBG_WHERE);
            break;
        case 'b': info.proc = DbgBreakCmd; break;
        default: info.proc = DbgHelpCmd; break;
    }
    return info;
}

// Enters the debugger commands, keeping any command of the same name so
// that switching off can put it back untouched.
void installCommands(Tcl_Interp *interp) {
    dbg.saved.clear();
    for (const char *name : commandNames) {
        SavedCommand saved{name, false, {}};
        Tcl_CmdInfo mine = commandInfoFor(name);
        if (Tcl_GetCommandInfo(interp, name, &saved.info)) {
            if (isOwnCommand(saved.info.proc)) {
                continue;
            }
            saved.existed = true;
            Tcl_SetCommandInfo(interp, name, &mine);
        } else {
            Tcl_CreateCommand(interp, name, mine.proc, mine.clientData, nullptr);
        }
        dbg.saved.push_back(saved);
    }
}

// Removes the debugger commands and restores what they replaced. A name
// that a script has redefined meanwhile keeps the script's definition; the
// replaced one is then released.
void removeCommands(Tcl_Interp *interp) {
    for (const SavedCommand &saved : dbg.saved) {
        Tcl_CmdInfo current;
        bool ours = Tcl_GetCommandInfo(interp, saved.name, &current) && isOwnCommand(current.proc);
        if (ours) {
            if (saved.existed) {
                Tcl_SetCommandInfo(interp, saved.name, &saved.info);
            } else {
                Tcl_DeleteCommand(interp, saved.name);
            }
        } else if (saved.existed && saved.info.deleteProc != nullptr) {
            (*saved.info.deleteProc)(saved.info.deleteData);
        }
    }
    dbg.saved.clear();
}

void switchOn(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (!dbg.on) {
        installCommands(interp);
        dbg.on = true;
    }
    Tcl_SetVar2(interp, "dbg", "active", "1", TCL_GLOBAL_ONLY);

    std::shared_ptr<DbgThread> t = findThread(iPtr);
    Trace *trace = findOwnTrace(iPtr);
    if (t != nullptr && trace == nullptr && t->stop == nullptr) {
        // A record left by an earlier interpreter at the same address.
        for (auto it = dbg.threads.begin(); it != dbg.threads.end(); ++it) {
            if (*it == t) {
                dbg.threads.erase(it);
                break;
            }
        }
        t = nullptr;
    }
    if (t == nullptr) {
        t = std::make_shared<DbgThread>();
        t->interp = iPtr;
        t->threadId = iPtr->threadId;
        dbg.threads.push_back(t);
    }
    if (trace == nullptr) {
        Tcl_CreateTrace(interp, 10000, dbgTrap, nullptr);
    }
    t->action = DBG_STEP;
    t->stepCount = 1;
}

void switchOff(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (dbg.on) {
        removeCommands(interp);
        dbg.on = false;
        Tcl_UnsetVar2(interp, "dbg", "active", TCL_GLOBAL_ONLY);
    }
    // The calling thread loses its trace now. Other threads' traces stay
    // until their interpreters end but do nothing: their records go here.
    Trace *trace = findOwnTrace(iPtr);
    if (trace != nullptr) {
        Tcl_DeleteTrace(interp, trace);
    }
    for (const std::shared_ptr<DbgThread> &t : dbg.threads) {
        t->armed = false;
    }
    dbg.threads.clear();
}

// debug ?-now? 0|1
int DebugCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc < 2 || argc > 3) {
        Tcl_SetResult(interp, "usage: [[-now] 1|0]", TCL_STATIC);
        return TCL_ERROR;
    }
    bool now = false;
    int i = 1;
    while (i < argc && strcmp(argv[i], "-now") == 0) {
        now = true;
        i++;
    }
    if (i < argc && strcmp(argv[i], "0") == 0) {
        switchOff(interp);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    switchOn(interp);
    if (now) {
        char text[] = "--interrupted-- (command_unknown)";
        char *words[] = {text, nullptr};
        dbgTrap(nullptr, interp, -1, text, nullptr, nullptr, 1, words);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Debugger commands

// s n N c r u d: record the action and end the interaction.
int DbgActionCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]) {
    int action = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    bool counted = action == DBG_STEP || action == DBG_NEXT || action == DBG_NEXT_LEVEL;
    bool moves = action == DBG_UP || action == DBG_DOWN;
    int maxArgs = (counted || moves) ? 2 : 1;
    if (argc > maxArgs) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0],
                         counted ? " ?count?"
                         : moves ? " ?level?"
                                 : "",
                         "\"", static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    int count = 1;
    if (counted && argc == 2 && !parseDecimal(argv[1], &count)) {
        Tcl_AppendResult(interp, "expected integer but got \"", argv[1], "\"", static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    std::shared_ptr<DbgThread> t = findThread(reinterpret_cast<Interp *>(interp));
    if (t != nullptr) {
        if (counted) {
            t->stepCount = count;
            t->lastStepCount = count;
        }
        if (moves) {
            std::string name = (argc == 2) ? argv[1] : "1";
            t->viewFrameName = name.substr(0, DBG_FRAME_NAME_MAX);
        }
        t->action = action;
        t->lastAction = action;
        t->actionChosen = true;
    }
    Tcl_ResetResult(interp);
    return TCL_RETURN;
}

// Option words match from their first two characters.
bool optionMatches(const char *word, const char *option, size_t minimum) {
    size_t length = strlen(word);
    return length >= minimum && strncmp(word, option, length) == 0;
}

// w ?-width n? ?-compress 0|1?
int DbgWhereCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc == 1) {
        std::shared_ptr<DbgThread> t = findThread(iPtr);
        printStack(iPtr, t != nullptr ? t->stop : nullptr);
        return TCL_OK;
    }
    for (int i = 1; i < argc; i++) {
        bool isWidth = optionMatches(argv[i], "-width", 2);
        bool isCompress = !isWidth && optionMatches(argv[i], "-compress", 2);
        if (!isWidth && !isCompress) {
            dbgPrintf("usage: w [-width #] [-compress 0|1]\n");
            return TCL_OK;
        }
        if (i + 1 >= argc) {
            dbgPrintf("%d\n", isWidth ? dbg.width : dbg.compress);
            continue;
        }
        int value;
        if (Tcl_GetInt(interp, argv[++i], &value) != TCL_OK) {
            return TCL_ERROR;
        }
        if (isWidth) {
            if (value < 1) {
                dbgPrintf("usage: w [-width #] [-compress 0|1]\n");
                return TCL_OK;
            }
            dbg.width = value;
        } else {
            dbg.compress = value != 0;
        }
    }
    return TCL_OK;
}

void deleteBreakpoint(int id, bool *found) {
    for (auto it = dbg.breakpoints.begin(); it != dbg.breakpoints.end(); ++it) {
        if ((*it)->id == id) {
            dbg.breakpoints.erase(it);
            *found = true;
            return;
        }
    }
    *found = false;
}

// b ?-? ?-#? ?-regexp pat | -glob pat | [file:]#? ?if expr? ?then command?
int DbgBreakCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc == 1) {
        for (const std::shared_ptr<Breakpoint> &bp : dbg.breakpoints) {
            scriptPrint(breakpointText(*bp).c_str());
        }
        return TCL_OK;
    }
    const char *first = argv[1];
    if (strcmp(first, "-") == 0) {
        dbg.breakpoints.clear();
        dbg.nextBreakpointId = 0;
        return TCL_OK;
    }
    if (first[0] == '-' && first[1] >= '0' && first[1] <= '9') {
        int id;
        if (Tcl_GetInt(interp, first + 1, &id) != TCL_OK) {
            return TCL_ERROR;
        }
        bool found;
        deleteBreakpoint(id, &found);
        if (!found) {
            Tcl_SetResult(interp, "no such breakpoint", TCL_STATIC);
            return TCL_ERROR;
        }
        return TCL_OK;
    }

    auto bp = std::make_shared<Breakpoint>();
    int i = 1;
    if (optionMatches(first, "-regexp", 2)) {
        if (argc < 3) {
            Tcl_SetResult(interp, "no pattern?", TCL_STATIC);
            return TCL_ERROR;
        }
        TclRegError(nullptr);
        bp->re = regComp(argv[2]);
        if (bp->re == nullptr) {
            Tcl_SetResult(interp, "bad regular expression", TCL_STATIC);
            return TCL_ERROR;
        }
        bp->reText = argv[2];
        i = 3;
    } else if (optionMatches(first, "-glob", 2)) {
        if (argc < 3) {
            Tcl_SetResult(interp, "no pattern?", TCL_STATIC);
            return TCL_ERROR;
        }
        bp->hasGlob = true;
        bp->glob = argv[2];
        i = 3;
    } else if (!optionMatches(first, "if", 1) && !optionMatches(first, "then", 1)) {
        // [file:]line
        const char *colon = strrchr(first, ':');
        const char *number = first;
        if (colon != nullptr) {
            bp->hasFile = true;
            bp->file.assign(first, static_cast<size_t>(colon - first));
            number = colon + 1;
        }
        if (!parseDecimal(number, &bp->line) || bp->line < 0) {
            Tcl_AppendResult(interp, "bad breakpoint \"", first,
                             "\": should be -regexp pattern, -glob pattern or [file:]line",
                             static_cast<char *>(nullptr));
            return TCL_ERROR;
        }
        i = 2;
    }
    if (i < argc && optionMatches(argv[i], "if", 1)) {
        if (i + 1 >= argc) {
            Tcl_SetResult(interp, "if what", TCL_STATIC);
            return TCL_ERROR;
        }
        bp->hasCond = true;
        bp->cond = argv[i + 1];
        i += 2;
    }
    if (i < argc && optionMatches(argv[i], "then", 1)) {
        if (i + 1 >= argc) {
            Tcl_SetResult(interp, "then what?", TCL_STATIC);
            return TCL_ERROR;
        }
        bp->hasAction = true;
        bp->action = argv[i + 1];
        i += 2;
    }
    if (i < argc) {
        Tcl_AppendResult(interp, "unexpected argument \"", argv[i], "\"", static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    if (bp->line != -1) {
        dbgPrintf("setting breakpoints by line number is currently unimplemented - use patterns "
                  "or expressions\n");
    }
    bp->id = dbg.nextBreakpointId++;
    dbg.breakpoints.insert(dbg.breakpoints.begin(), bp);
    char number[16];
    snprintf(number, sizeof number, "%d", bp->id);
    Tcl_SetResult(interp, number, TCL_VOLATILE);
    return TCL_OK;
}

int DbgHelpCmd(ClientData, Tcl_Interp *, int, char *[]) {
    for (const char *line : helpLines) {
        dbgPrintf("%s\n", line);
    }
    return TCL_OK;
}

// The debugger's own commands, which the trap never stops at.
bool isDebuggerWord(const char *word) {
    return word != nullptr && word[0] != 0 && word[1] == 0 && strchr("bcdnrsuwh", word[0]) != nullptr;
}

// Whether the goal frame is a caller of the current variable frame (the
// script is deeper than where "n" was typed).
bool deeperThanGoal(Interp *iPtr, CallFrame *goal) {
    for (CallFrame *f = iPtr->varFramePtr; f != nullptr; f = f->callerVarPtr) {
        if (f->callerVarPtr == goal) {
            return true;
        }
    }
    return false;
}

// One step of s, n or N: true when the count is used up.
bool countDown(DbgThread *t) {
    if (t->stepCount > 0) {
        t->stepCount--;
    }
    return t->stepCount <= 0;
}

} // namespace

void dbgRegisterCommand(Tcl_Interp *interp) {
    Tcl_CreateCommand(interp, "debug", DebugCmd, nullptr, nullptr);
}

void dbgTrap(ClientData, Tcl_Interp *interp, int level, const char *command, Tcl_CmdProc *, ClientData,
             int argc, char *argv[]) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    std::shared_ptr<DbgThread> t = findThread(iPtr);
    if (t == nullptr || !t->armed || t->suspended) {
        return;
    }
    if (argc > 0 && isDebuggerWord(argv[0])) {
        return;
    }

    char levelText[16];
    if (level == -1) {
        snprintf(levelText, sizeof levelText, "?");
    } else {
        snprintf(levelText, sizeof levelText, "%d", level);
    }
    CallFrame *trueFrame = iPtr->varFramePtr;
    t->suspended = true;
    DbgStop stop{levelText, argc, argv, trueFrame};
    DbgStop *outerStop = t->stop;
    t->stop = &stop;

    bool stopHere = false;
    bool chosen = false;
    // Breakpoints: a snapshot, since an action may add or delete some.
    std::vector<std::shared_ptr<Breakpoint>> snapshot = dbg.breakpoints;
    bool matched = false;
    t->actionChosen = false;
    for (const std::shared_ptr<Breakpoint> &bp : snapshot) {
        if (!t->armed) {
            break;
        }
        if (!breakpointMatches(interp, *bp, command)) {
            continue;
        }
        matched = true;
        if (bp->hasAction) {
            std::string action = bp->action;
            evalHere(interp, action.c_str());
            Tcl_ResetResult(interp);
        } else {
            scriptPrint(breakpointText(*bp).c_str());
        }
    }
    if (matched) {
        chosen = t->actionChosen;
        stopHere = !chosen;
    } else {
        switch (t->action) {
            case DBG_CONTINUE: break;
            case DBG_RETURN: stopHere = iPtr->varFramePtr == t->goalFrame; break;
            case DBG_NEXT:
            case DBG_NEXT_LEVEL:
                if (t->action == DBG_NEXT ? deeperThanGoal(iPtr, t->goalFrame)
                                          : iPtr->numLevels > t->goalLevel) {
                    break;
                }
                stopHere = countDown(t.get());
                break;
            case DBG_STEP: stopHere = countDown(t.get()); break;
            default: stopHere = true; break;
        }
    }

    if (t->armed && (stopHere || chosen)) {
        bool needPrint = stopHere;
        bool needInteract = stopHere;
        for (;;) {
            if (needPrint) {
                dbgPrintf("%s: %s\n", levelText, showCommand(argc, argv).c_str());
                needPrint = false;
            }
            if (needInteract) {
                t->action = DBG_CONTINUE;
                t->suspended = false;
                interact(t, interp);
                t->suspended = true;
            }
            if (!t->armed) {
                break;
            }
            if (t->action == DBG_UP || t->action == DBG_DOWN) {
                CallFrame *framePtr;
                if (viewFrame(iPtr, trueFrame, t->viewFrameName, t->action == DBG_UP, &framePtr) == 0) {
                    iPtr->varFramePtr = framePtr;
                }
                Tcl_ResetResult(interp);
                needInteract = true;
                continue;
            }
            iPtr->varFramePtr = trueFrame;
            if (t->action == DBG_RETURN && iPtr->varFramePtr == nullptr) {
                dbgPrintf("nowhere to return to\n");
                needInteract = true;
                continue;
            }
            if (t->action == DBG_WHERE) {
                printStack(iPtr, &stop);
                needInteract = true;
                continue;
            }
            break;
        }
        iPtr->varFramePtr = trueFrame;
        switch (t->action) {
            case DBG_NEXT: t->goalFrame = iPtr->varFramePtr; break;
            case DBG_NEXT_LEVEL: t->goalLevel = iPtr->numLevels; break;
            case DBG_RETURN: t->goalFrame = iPtr->varFramePtr->callerVarPtr; break;
            default: break;
        }
    }
    t->stop = outerStop;
    t->suspended = false;
}
