// Built-in commands if, incr, info, join and the list commands lindex,
// linsert, list, llength, lrange, lreplace, lsearch and lsort.
//
// The list commands work on the list text itself: lrange, lreplace and
// linsert splice pieces of the source text and never requote the elements
// they keep, so a list comes back exactly as the script wrote it.

#include "tcl/tclInt.h"
#include "tcl/tclCmdUtil.h"
#include "tcl/tclResume.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The refusal text of a command that may not suspend where it stands.
#define REFUSED_WAIT_MESSAGE "Illegal TCL_WAIT returned ParseNestedCmd()\n"

namespace {

// Where the element that begins at elem ends, including its closing brace
// or quote. list is the start of the whole text (a plain element can start
// there; a braced or quoted one never does).
const char *elementEnd(const char *list, const char *elem, int size, int brace) {
    const char *end = elem + size;
    if (brace) {
        return end + 1;
    }
    if (elem > list && elem[-1] == '"') {
        return end + 1;
    }
    return end;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool atListEnd(const char *p) {
    while (isSpace(*p)) {
        p++;
    }
    return *p == 0;
}

// Skips count elements of the list text from p; gives the position where
// the next element begins (the end of the text when the list ran out), the
// number of elements actually skipped and where the last skipped element
// ended (with its closing brace or quote; null when none was skipped).
int skipElements(Tcl_Interp *interp, const char *p, int count, const char **posOut, int *skippedOut,
                 const char **prevEndOut) {
    int skipped = 0;
    const char *prevEnd = nullptr;
    const char *list = p;
    while (skipped < count && !atListEnd(p)) {
        const char *element = nullptr;
        const char *next = nullptr;
        int size = 0, brace = 0;
        if (TclFindElement(interp, p, &element, &next, &size, &brace) != TCL_OK) {
            return TCL_ERROR;
        }
        prevEnd = elementEnd(list, element, size, brace);
        p = next;
        skipped++;
    }
    *posOut = p;
    if (skippedOut) {
        *skippedOut = skipped;
    }
    if (prevEndOut) {
        *prevEndOut = prevEnd;
    }
    return TCL_OK;
}

// Elements from first to last inclusive; last may be "end" (the largest
// integer), so the count is computed wider than int and capped.
int rangeCount(int first, int last) {
    int64_t count = static_cast<int64_t>(last) - first + 1;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

} // namespace

/// Evaluates a condition of if or while. A command in it that tries to
/// suspend is refused: the thread would resume after the whole command and
/// silently skip the body it guards.
int TclConditionValue(Tcl_Interp *interp, const char *expr, int *value) {
    // A condition keeps no state of its own: when a command inside it
    // suspends, TCL_WAIT goes up and the construct that asked ends there
    // (on resumption the suspended command's result goes to the level
    // above). Tcl_ExprBoolean leaves a trace line so such scripts can be
    // found.
    return Tcl_ExprBoolean(interp, expr, value);
}

/// if expr1 ?then? body1 elseif expr2 ?then? body2 ... ?else? ?bodyN?
/// The chosen body's code (TCL_WAIT included) is the command's own: `if`
/// keeps no state, so a suspended body resumes inside the body.
int Tcl_IfCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    int i = 1;
    while (true) {
        // At the start of each pass argv[i] is the condition.
        if (i >= argc) {
            Tcl_AppendResult(interp, "wrong # args: no expression after \"", argv[i - 1], "\" argument",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        int value = 0;
        int result = TclConditionValue(interp, argv[i], &value);
        if (result != TCL_OK) {
            return result;
        }
        i++;
        if (i < argc && std::strcmp(argv[i], "then") == 0) {
            i++;
        }
        if (i >= argc) {
            Tcl_AppendResult(interp, "wrong # args: no script following \"", argv[i - 1], "\" argument",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        if (value) {
            return Tcl_Eval(interp, argv[i]);
        }
        i++;
        if (i >= argc) {
            return TCL_OK;
        }
        if (std::strcmp(argv[i], "elseif") == 0) {
            i++;
            continue;
        }
        break;
    }
    // Only an else body is left; the word "else" itself is optional.
    if (std::strcmp(argv[i], "else") == 0) {
        i++;
        if (i >= argc) {
            Tcl_AppendResult(interp, "wrong # args: no script following \"else\" argument", (char *)nullptr);
            return TCL_ERROR;
        }
    }
    return Tcl_Eval(interp, argv[i]);
}

/// incr varName ?increment?: integer addition with 32-bit wrap.
int Tcl_IncrCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        return TclWrongArgs(interp, argv[0], " varName ?increment?");
    }
    // A plain local counter, the common case, is read and rewritten in
    // place: no second lookup, no traces to run.
    Var *plain = TclPlainScalar(interp, argv[1]);
    const char *oldString =
        plain != nullptr ? plain->value.string : Tcl_GetVar(interp, argv[1], TCL_LEAVE_ERR_MSG);
    if (oldString == nullptr) {
        return TCL_ERROR;
    }
    int value = 0;
    if (Tcl_GetInt(interp, (char *)oldString, &value) != TCL_OK) {
        Tcl_AddErrorInfo(interp, (char *)"\n    (reading value of variable to increment)");
        return TCL_ERROR;
    }
    int increment = 1;
    if (argc == 3 && Tcl_GetInt(interp, argv[2], &increment) != TCL_OK) {
        Tcl_AddErrorInfo(interp, (char *)"\n    (reading increment)");
        return TCL_ERROR;
    }
    // Unsigned arithmetic: the sum wraps like the 32-bit integers of the
    // original platform instead of being undefined.
    int32_t sum = (int32_t)((uint32_t)value + (uint32_t)increment);
    char newString[32];
    int length = TclFormatInt(sum, newString);
    if (plain != nullptr && TclRewritePlainScalar(plain, newString, length)) {
        TclSetResultCopy(interp, newString, static_cast<size_t>(length));
        return TCL_OK;
    }
    const char *stored = Tcl_SetVar(interp, argv[1], newString, TCL_LEAVE_ERR_MSG);
    if (stored == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetResult(interp, (char *)stored, TCL_VOLATILE);
    return TCL_OK;
}

/// join list ?joinString?
int Tcl_JoinCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        return TclWrongArgs(interp, argv[0], " list ?joinString?");
    }
    const char *joinString = argc == 3 ? argv[2] : " ";
    TclSplitArgs list;
    if (Tcl_SplitList(interp, argv[1], &list.argc, &list.argv) != TCL_OK) {
        return TCL_ERROR;
    }
    for (int i = 0; i < list.argc; i++) {
        if (i > 0) {
            Tcl_AppendResult(interp, joinString, (char *)nullptr);
        }
        Tcl_AppendResult(interp, list.argv[i], (char *)nullptr);
    }
    return TCL_OK;
}

/// lindex list index: an integer index only; out of range gives "".
int Tcl_LindexCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 3) {
        return TclWrongArgs(interp, argv[0], " list index");
    }
    int index = 0;
    if (Tcl_GetInt(interp, argv[2], &index) != TCL_OK) {
        return TCL_ERROR;
    }
    if (index < 0) {
        return TCL_OK;
    }
    const char *p = argv[1];
    for (; index >= 0; index--) {
        if (atListEnd(p)) {
            return TCL_OK;
        }
        const char *element = nullptr;
        const char *next = nullptr;
        int size = 0, brace = 0;
        if (TclFindElement(interp, p, &element, &next, &size, &brace) != TCL_OK) {
            return TCL_ERROR;
        }
        p = next;
        if (index == 0) {
            std::vector<char> copy((size_t)size + 1);
            if (brace) {
                std::memcpy(copy.data(), element, (size_t)size);
                copy[(size_t)size] = 0;
            } else {
                TclCopyAndCollapse(size, element, copy.data());
            }
            Tcl_SetResult(interp, copy.data(), TCL_VOLATILE);
            return TCL_OK;
        }
    }
    return TCL_OK;
}

/// linsert list index element ?element ...?
int Tcl_LinsertCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 4) {
        return TclWrongArgs(interp, argv[0], " list index element ?element ...?");
    }
    int index = 0;
    if (Tcl_GetInt(interp, argv[2], &index) != TCL_OK) {
        return TCL_ERROR;
    }
    const char *p = argv[1];
    if (index > 0) {
        const char *prevEnd = nullptr;
        if (skipElements(interp, argv[1], index, &p, nullptr, &prevEnd) != TCL_OK) {
            return TCL_ERROR;
        }
        // Keep the text up to the end of the element before the insertion
        // point; the separator comes from Tcl_AppendElement.
        std::string head(argv[1], (size_t)(prevEnd ? prevEnd - argv[1] : 0));
        Tcl_AppendResult(interp, head.c_str(), (char *)nullptr);
    }
    for (int i = 3; i < argc; i++) {
        Tcl_AppendElement(interp, argv[i]);
    }
    if (index <= 0) {
        // At the front the whole list follows as written, white space and all.
        if (*argv[1] != 0) {
            Tcl_AppendResult(interp, " ", argv[1], (char *)nullptr);
        }
    } else if (!atListEnd(p)) {
        while (isSpace(*p)) {
            p++;
        }
        Tcl_AppendResult(interp, " ", p, (char *)nullptr);
    }
    return TCL_OK;
}

/// list ?arg ...?
int Tcl_ListCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc > 1) {
        Tcl_SetResult(interp, Tcl_Merge(argc - 1, argv + 1), TCL_DYNAMIC);
    }
    return TCL_OK;
}

/// llength list
int Tcl_LlengthCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 2) {
        return TclWrongArgs(interp, argv[0], " list");
    }
    int count = 0;
    const char *p = argv[1];
    while (!atListEnd(p)) {
        const char *element = nullptr;
        const char *next = nullptr;
        int size = 0;
        if (TclFindElement(interp, p, &element, &next, &size, nullptr) != TCL_OK) {
            return TCL_ERROR;
        }
        count++;
        p = next;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", count);
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
}

/// lrange list first last: the source text from element first to the end
/// of element last, not requoted.
int Tcl_LrangeCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 4) {
        return TclWrongArgs(interp, argv[0], " list first last");
    }
    int first = 0;
    if (Tcl_GetInt(interp, argv[2], &first) != TCL_OK) {
        return TCL_ERROR;
    }
    if (first < 0) {
        first = 0;
    }
    int last = 0;
    size_t lastLen = std::strlen(argv[3]);
    if (argv[3][0] == 'e' && std::strncmp(argv[3], "end", lastLen) == 0) {
        last = INT_MAX;
    } else if (Tcl_GetInt(interp, argv[3], &last) != TCL_OK) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "expected integer or \"end\" but got \"", argv[3], "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    if (last < first) {
        return TCL_OK;
    }
    const char *begin = nullptr;
    if (skipElements(interp, argv[1], first, &begin, nullptr, nullptr) != TCL_OK) {
        return TCL_ERROR;
    }
    if (first == 0) {
        begin = argv[1];
    }
    const char *end = nullptr;
    const char *prevEnd = nullptr;
    int skipped = 0;
    if (skipElements(interp, begin, rangeCount(first, last), &end, &skipped, &prevEnd) != TCL_OK) {
        return TCL_ERROR;
    }
    if (skipped == 0) {
        return TCL_OK;
    }
    // Up to the end of element last; trailing white space is dropped.
    const char *stop = prevEnd;
    while (stop > begin && isSpace(stop[-1])) {
        stop--;
    }
    std::string text(begin, (size_t)(stop - begin));
    Tcl_SetResult(interp, (char *)text.c_str(), TCL_VOLATILE);
    return TCL_OK;
}

/// lreplace list first last ?element element ...?
int Tcl_LreplaceCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 4) {
        return TclWrongArgs(interp, argv[0], " list first last ?element element ...?");
    }
    int first = 0;
    if (Tcl_GetInt(interp, argv[2], &first) != TCL_OK) {
        return TCL_ERROR;
    }
    int last = 0;
    if (TclGetListIndex(interp, argv[3], &last) != TCL_OK) {
        return TCL_ERROR;
    }
    if (first < 0) {
        first = 0;
    }
    if (last < 0) {
        last = 0;
    }
    if (first > last) {
        Tcl_AppendResult(interp, "first index must not be greater than second", (char *)nullptr);
        return TCL_ERROR;
    }
    // The text up to and including the element before first.
    const char *p1 = nullptr;
    const char *prevEnd = nullptr;
    int skipped = 0;
    if (skipElements(interp, argv[1], first, &p1, &skipped, &prevEnd) != TCL_OK) {
        return TCL_ERROR;
    }
    if (skipped < first || atListEnd(p1)) {
        Tcl_AppendResult(interp, "list doesn't contain element ", argv[2], (char *)nullptr);
        return TCL_ERROR;
    }
    // Past element last.
    const char *p2 = nullptr;
    if (skipElements(interp, p1, rangeCount(first, last), &p2, nullptr, nullptr) != TCL_OK) {
        return TCL_ERROR;
    }
    if (prevEnd != nullptr) {
        std::string head(argv[1], (size_t)(prevEnd - argv[1]));
        Tcl_AppendResult(interp, head.c_str(), (char *)nullptr);
    }
    for (int i = 4; i < argc; i++) {
        Tcl_AppendElement(interp, argv[i]);
    }
    if (!atListEnd(p2)) {
        while (isSpace(*p2)) {
            p2++;
        }
        if (*interp->result != 0) {
            Tcl_AppendResult(interp, " ", p2, (char *)nullptr);
        } else {
            Tcl_AppendResult(interp, p2, (char *)nullptr);
        }
    }
    return TCL_OK;
}

/// lsearch ?mode? list pattern
int Tcl_LsearchCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    enum { EXACT, GLOB, REGEXP } mode = GLOB;
    if (argc == 4) {
        if (std::strcmp(argv[1], "-exact") == 0) {
            mode = EXACT;
        } else if (std::strcmp(argv[1], "-glob") == 0) {
            mode = GLOB;
        } else if (std::strcmp(argv[1], "-regexp") == 0) {
            mode = REGEXP;
        } else {
            Tcl_AppendResult(interp, "bad search mode \"", argv[1], "\": must be -exact, -glob, or -regexp",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    } else if (argc != 3) {
        return TclWrongArgs(interp, argv[0], " ?mode? list pattern");
    }
    TclSplitArgs list;
    if (Tcl_SplitList(interp, argv[argc - 2], &list.argc, &list.argv) != TCL_OK) {
        return TCL_ERROR;
    }
    const char *pattern = argv[argc - 1];
    int index = -1;
    for (int i = 0; i < list.argc; i++) {
        int match = 0;
        switch (mode) {
            case EXACT: match = std::strcmp(list.argv[i], pattern) == 0; break;
            case GLOB: match = Tcl_StringMatch(list.argv[i], (char *)pattern); break;
            case REGEXP:
                match = Tcl_RegExpMatch(interp, list.argv[i], (char *)pattern);
                if (match < 0) {
                    return TCL_ERROR;
                }
                break;
        }
        if (match) {
            index = i;
            break;
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", index);
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
}

namespace {

enum SortMode { SORT_ASCII, SORT_INTEGER, SORT_REAL, SORT_COMMAND };

// The state of one lsort call. Each call has its own, so a comparison
// command that sorts again does not disturb the sort that called it.
struct SortState {
    Tcl_Interp *interp;
    SortMode mode;
    bool decreasing;
    std::string command; // the comparison command, with a blank after it
    int code;            // TCL_OK until the first failed comparison
};

int sortCompare(SortState &state, const char *a, const char *b) {
    if (state.code != TCL_OK) {
        // After the first failure every comparison answers "equal".
        return 0;
    }
    int order = 0;
    switch (state.mode) {
        case SORT_ASCII: order = std::strcmp(a, b); break;
        case SORT_INTEGER: {
            int va = 0, vb = 0;
            if (Tcl_GetInt(state.interp, (char *)a, &va) != TCL_OK ||
                Tcl_GetInt(state.interp, (char *)b, &vb) != TCL_OK) {
                Tcl_AddErrorInfo(state.interp,
                                 (char *)"\n    (converting list element from string to integer)");
                state.code = TCL_ERROR;
                return 0;
            }
            order = va < vb ? -1 : (va > vb ? 1 : 0);
            break;
        }
        case SORT_REAL: {
            double va = 0, vb = 0;
            if (Tcl_GetDouble(state.interp, (char *)a, &va) != TCL_OK ||
                Tcl_GetDouble(state.interp, (char *)b, &vb) != TCL_OK) {
                Tcl_AddErrorInfo(state.interp, (char *)"\n    (converting list element from string to real)");
                state.code = TCL_ERROR;
                return 0;
            }
            order = va < vb ? -1 : (va > vb ? 1 : 0);
            break;
        }
        case SORT_COMMAND: {
            Tcl_DString script;
            Tcl_DStringInit(&script);
            Tcl_DStringAppend(&script, state.command.data(), (int)state.command.size());
            Tcl_DStringAppendElement(&script, (char *)a);
            Tcl_DStringAppendElement(&script, (char *)b);
            // The sort cannot be suspended half way: a comparison that tries
            // to wait fails.
            ThrMark mark = thrMark(state.interp);
            int code = Tcl_Eval(state.interp, Tcl_DStringValue(&script));
            Tcl_DStringFree(&script);
            if (code == TCL_WAIT) {
                code = thrRefuseWait(state.interp, mark, REFUSED_WAIT_MESSAGE);
            }
            if (code != TCL_OK) {
                Tcl_AddErrorInfo(state.interp, (char *)"\n    (user-defined comparison command)");
                state.code = code;
                return 0;
            }
            const char *text = state.interp->result;
            char *end = nullptr;
            long value = std::strtol(text, &end, 0);
            if (end == text || *end != 0) {
                Tcl_ResetResult(state.interp);
                Tcl_AppendResult(state.interp, "comparison command returned non-numeric result",
                                 (char *)nullptr);
                state.code = TCL_ERROR;
                return 0;
            }
            order = value < 0 ? -1 : (value > 0 ? 1 : 0);
            break;
        }
    }
    return state.decreasing ? -order : order;
}

// A bottom-up merge sort. It never reads outside the array whatever the
// comparison answers, which matters because a script-supplied comparison
// need not be consistent.
void sortElements(SortState &state, char **items, int count) {
    std::vector<char *> scratch((size_t)count);
    char **src = items;
    char **dst = scratch.data();
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            int mid = lo + width < count ? lo + width : count;
            int hi = lo + 2 * width < count ? lo + 2 * width : count;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (sortCompare(state, src[j], src[i]) < 0) {
                    dst[k++] = src[j++];
                } else {
                    dst[k++] = src[i++];
                }
            }
            while (i < mid) {
                dst[k++] = src[i++];
            }
            while (j < hi) {
                dst[k++] = src[j++];
            }
        }
        char **t = src;
        src = dst;
        dst = t;
    }
    if (src != items) {
        std::memcpy(items, src, sizeof(char *) * (size_t)count);
    }
}

} // namespace

/// lsort ?-ascii? ?-integer? ?-real? ?-increasing? ?-decreasing?
///       ?-command string? list
int Tcl_LsortCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0],
                         " ?-ascii? ?-integer? ?-real? ?-increasing? ?-decreasing?",
                         " ?-command string? list\"", (char *)nullptr);
        return TCL_ERROR;
    }
    SortState state{interp, SORT_ASCII, false, std::string(), TCL_OK};
    for (int i = 1; i < argc - 1; i++) {
        const char *sw = argv[i];
        size_t length = std::strlen(sw);
        bool ok = length >= 2;
        if (ok && std::strncmp(sw, "-ascii", length) == 0) {
            state.mode = SORT_ASCII;
        } else if (ok && std::strncmp(sw, "-command", length) == 0) {
            if (i == argc - 2) {
                Tcl_AppendResult(interp, "\"-command\" must be", " followed by comparison command",
                                 (char *)nullptr);
                return TCL_ERROR;
            }
            state.mode = SORT_COMMAND;
            state.command = argv[i + 1];
            i++;
        } else if (ok && std::strncmp(sw, "-decreasing", length) == 0) {
            state.decreasing = true;
        } else if (length >= 4 && std::strncmp(sw, "-increasing", length) == 0) {
            state.decreasing = false;
        } else if (length >= 4 && std::strncmp(sw, "-integer", length) == 0) {
            state.mode = SORT_INTEGER;
        } else if (ok && std::strncmp(sw, "-real", length) == 0) {
            state.mode = SORT_REAL;
        } else {
            Tcl_AppendResult(interp, "bad switch \"", sw, "\": must be -ascii, -integer, -real, -increasing",
                             " -decreasing, or -command", (char *)nullptr);
            return TCL_ERROR;
        }
    }
    TclSplitArgs list;
    if (Tcl_SplitList(interp, argv[argc - 1], &list.argc, &list.argv) != TCL_OK) {
        return TCL_ERROR;
    }
    if (list.argc < 2) {
        Tcl_SetResult(interp, Tcl_Merge(list.argc, list.argv), TCL_DYNAMIC);
        return TCL_OK;
    }
    sortElements(state, list.argv, list.argc);
    if (state.code != TCL_OK) {
        return state.code;
    }
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, Tcl_Merge(list.argc, list.argv), TCL_DYNAMIC);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// info

namespace {

// Appends the names of a table's entries that match the pattern (all when
// pattern is null), skipping those the filter refuses.
template <typename Filter>
void appendNames(Tcl_Interp *interp, Tcl_HashTable *table, const char *pattern, Filter keep) {
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(table, &search); h != nullptr;
         h = Tcl_NextHashEntry(&search)) {
        const char *name = Tcl_GetHashKey(table, h);
        if (!keep(h)) {
            continue;
        }
        if (pattern != nullptr && !Tcl_StringMatch(name, pattern)) {
            continue;
        }
        Tcl_AppendElement(interp, name);
    }
}

bool varDefined(Tcl_HashEntry *h) {
    Var *varPtr = static_cast<Var *>(Tcl_GetHashValue(h));
    if (varPtr->flags & VAR_UPVAR) {
        varPtr = varPtr->value.upvarPtr;
    }
    return !(varPtr->flags & VAR_UNDEFINED);
}

// info vars lists a link made by global or upvar even while its target
// does not exist: the name is bound in the frame.
bool varOrLinkDefined(Tcl_HashEntry *h) {
    Var *varPtr = static_cast<Var *>(Tcl_GetHashValue(h));
    return (varPtr->flags & VAR_UPVAR) || !(varPtr->flags & VAR_UNDEFINED);
}

int procNotFound(Tcl_Interp *interp, const char *name) {
    Tcl_AppendResult(interp, "\"", name, "\" isn't a procedure", (char *)nullptr);
    return TCL_ERROR;
}

int infoUsage(Tcl_Interp *interp, const char *cmd, const char *rest) {
    Tcl_AppendResult(interp, "wrong # args: should be \"", cmd, " ", rest, "\"", (char *)nullptr);
    return TCL_ERROR;
}

} // namespace

/// info option ?arg arg ...?
int Tcl_InfoCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " option ?arg arg ...?");
    }
    const char *opt = argv[1];
    size_t length = std::strlen(opt);
    auto is = [&](const char *name, size_t minimum) {
        return length >= minimum && std::strncmp(opt, name, length) == 0;
    };
    Tcl_HashTable *frameTable = iPtr->varFramePtr != nullptr ? &iPtr->varFramePtr->varTable : &globalTable;

    if (is("args", 1)) {
        if (argc != 3) {
            return infoUsage(interp, argv[0], "args procname");
        }
        Proc *procPtr = TclFindProc(iPtr, argv[2]);
        if (procPtr == nullptr) {
            return procNotFound(interp, argv[2]);
        }
        for (Arg *a = procPtr->argPtr; a != nullptr; a = a->nextPtr) {
            Tcl_AppendElement(interp, a->name);
        }
        return TCL_OK;
    }
    if (is("body", 1)) {
        if (argc != 3) {
            return infoUsage(interp, argv[0], "body procname");
        }
        Proc *procPtr = TclFindProc(iPtr, argv[2]);
        if (procPtr == nullptr) {
            return procNotFound(interp, argv[2]);
        }
        Tcl_SetResult(interp, procPtr->command, TCL_VOLATILE);
        return TCL_OK;
    }
    if (is("cmdcount", 2)) {
        if (argc != 2) {
            return infoUsage(interp, argv[0], "cmdcount");
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", (int)iPtr->cmdCount);
        Tcl_SetResult(interp, buf, TCL_VOLATILE);
        return TCL_OK;
    }
    if (is("commands", 4)) {
        if (argc > 3) {
            return infoUsage(interp, argv[0], "commands [pattern]");
        }
        appendNames(interp, &commandTable, argc == 3 ? argv[2] : nullptr,
                    [](Tcl_HashEntry *) { return true; });
        return TCL_OK;
    }
    if (is("complete", 4)) {
        if (argc != 3) {
            return infoUsage(interp, argv[0], "complete command");
        }
        Tcl_SetResult(interp, Tcl_CommandComplete(argv[2]) ? "1" : "0", TCL_STATIC);
        return TCL_OK;
    }
    if (is("default", 1)) {
        if (argc != 5) {
            return infoUsage(interp, argv[0], "default procname arg varname");
        }
        Proc *procPtr = TclFindProc(iPtr, argv[2]);
        if (procPtr == nullptr) {
            return procNotFound(interp, argv[2]);
        }
        for (Arg *a = procPtr->argPtr; a != nullptr; a = a->nextPtr) {
            if (std::strcmp(argv[3], a->name) != 0) {
                continue;
            }
            const char *value = a->defValue != nullptr ? a->defValue : "";
            if (Tcl_SetVar(interp, argv[4], value, 0) == nullptr) {
                Tcl_AppendResult(interp, "couldn't store default value in variable \"", argv[4], "\"",
                                 (char *)nullptr);
                return TCL_ERROR;
            }
            Tcl_SetResult(interp, a->defValue != nullptr ? "1" : "0", TCL_STATIC);
            return TCL_OK;
        }
        Tcl_AppendResult(interp, "procedure \"", argv[2], "\" doesn't have an argument \"", argv[3], "\"",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    if (is("exists", 1)) {
        if (argc != 3) {
            return infoUsage(interp, argv[0], "exists varName");
        }
        bool exists = Tcl_GetVar(interp, argv[2], 0) != nullptr;
        if (!exists) {
            // An array has no value of its own but exists.
            Tcl_HashEntry *h = Tcl_FindHashEntry(frameTable, argv[2]);
            exists = h != nullptr && varDefined(h);
        }
        Tcl_SetResult(interp, exists ? "1" : "0", TCL_STATIC);
        return TCL_OK;
    }
    if (is("globals", 1)) {
        if (argc > 3) {
            return infoUsage(interp, argv[0], "globals [pattern]");
        }
        appendNames(interp, &globalTable, argc == 3 ? argv[2] : nullptr, varDefined);
        return TCL_OK;
    }
    if (is("level", 2)) {
        if (argc == 2) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d", iPtr->varFramePtr != nullptr ? iPtr->varFramePtr->level : 0);
            Tcl_SetResult(interp, buf, TCL_VOLATILE);
            return TCL_OK;
        }
        if (argc != 3) {
            return infoUsage(interp, argv[0], "level [number]");
        }
        int level = 0;
        if (Tcl_GetInt(interp, argv[2], &level) != TCL_OK) {
            return TCL_ERROR;
        }
        if (level <= 0) {
            if (iPtr->varFramePtr == nullptr) {
                Tcl_AppendResult(interp, "bad level \"", argv[2], "\"", (char *)nullptr);
                return TCL_ERROR;
            }
            level += iPtr->varFramePtr->level;
        }
        CallFrame *f = iPtr->varFramePtr;
        while (f != nullptr && f->level != level) {
            f = f->callerVarPtr;
        }
        if (f == nullptr) {
            Tcl_AppendResult(interp, "bad level \"", argv[2], "\"", (char *)nullptr);
            return TCL_ERROR;
        }
        if (f->argv != nullptr) {
            Tcl_SetResult(interp, Tcl_Merge(f->argc, f->argv), TCL_DYNAMIC);
        }
        return TCL_OK;
    }
    if (is("library", 2)) {
        if (argc != 2) {
            return infoUsage(interp, argv[0], "library");
        }
        // Scripts come from the server: the process environment is not
        // theirs to read.
        Tcl_SetResult(interp, "there is no Tcl library at this installation", TCL_STATIC);
        return TCL_ERROR;
    }
    if (is("locals", 2)) {
        if (argc > 3) {
            return infoUsage(interp, argv[0], "locals [pattern]");
        }
        if (iPtr->varFramePtr == nullptr) {
            return TCL_OK;
        }
        appendNames(interp, &iPtr->varFramePtr->varTable, argc == 3 ? argv[2] : nullptr,
                    [](Tcl_HashEntry *h) {
                        Var *varPtr = static_cast<Var *>(Tcl_GetHashValue(h));
                        return !(varPtr->flags & (VAR_UNDEFINED | VAR_UPVAR));
                    });
        return TCL_OK;
    }
    if (is("patchlevel", 2)) {
        if (argc != 2) {
            return infoUsage(interp, argv[0], "patchlevel");
        }
        Tcl_SetResult(interp, "106", TCL_STATIC);
        return TCL_OK;
    }
    if (is("procs", 2)) {
        if (argc > 3) {
            return infoUsage(interp, argv[0], "procs [pattern]");
        }
        appendNames(interp, &commandTable, argc == 3 ? argv[2] : nullptr, [](Tcl_HashEntry *h) {
            return TclIsProc(static_cast<Command *>(Tcl_GetHashValue(h))) != nullptr;
        });
        return TCL_OK;
    }
    if (is("script", 1)) {
        if (argc != 2) {
            return infoUsage(interp, argv[0], "script");
        }
        if (iPtr->scriptFile != nullptr) {
            Tcl_SetResult(interp, iPtr->scriptFile, TCL_VOLATILE);
        }
        return TCL_OK;
    }
    if (is("threads", 2)) {
        (*tclInterpHooks.listSleepers)(interp);
        return TCL_OK;
    }
    if (is("tclversion", 1)) {
        if (argc != 2) {
            return infoUsage(interp, argv[0], "tclversion");
        }
        Tcl_SetResult(interp, "7.3", TCL_STATIC);
        return TCL_OK;
    }
    if (is("vars", 1)) {
        if (argc > 3) {
            return infoUsage(interp, argv[0], "vars [pattern]");
        }
        appendNames(interp, frameTable, argc == 3 ? argv[2] : nullptr, varOrLinkDefined);
        return TCL_OK;
    }
    Tcl_AppendResult(interp, "bad option \"", opt,
                     "\": should be args, body, cmdcount, commands, complete, default, ",
                     "exists, globals, level, library, locals, patchlevel, procs, ",
                     "script, tclversion, threads, or vars", (char *)nullptr);
    return TCL_ERROR;
}
