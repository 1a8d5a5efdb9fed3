// Variables: scalars and arrays, traces, links made by global and upvar,
// and the commands set, unset, append, lappend, array, global and upvar.
//
// Global variables live in the process-wide globalTable, so every script
// thread sees the same ones; locals live in the call frame of a procedure.
// Because variables are shared between interpreters, the list of traces
// that are running is process-wide too.

#include "tcl/tclInt.h"
#include "tcl/tclPool.h"
#include "os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Create flags of lookupVar.
const int CRT_PART1 = 1;
// With this flag lookupVar adds a missing element. Tcl_GetVar2 passes it without CRT_PART1: a read
// must not make an array, but it may make an undefined element for a read trace to fill in.
const int CRT_PART2 = 2;

// Var flag kept by this file beside the shared ones: the variable is an
// element of an array (or was, of an array since deleted). An element
// reached through a link made by upvar never becomes an array itself:
// element tables are not deleted recursively, so a nested table would be
// lost with its array, and with it every element it held.
const int VAR_ELEMENT = 0x20;

const char *const noSuchVar = "no such variable";
const char *const isArray = "variable is array";
const char *const needArray = "variable isn't array";
const char *const noSuchElement = "no such element in array";
const char *const danglingUpvar = "upvar refers to element in deleted array";

// Traces being run, innermost first (see callTraces).
ActiveVarTrace *activeTraces = nullptr;

// A char array rather than a literal, because setVar2 hands it out as char *. It stands for a
// write that succeeded but whose variable was taken away by a trace; null is kept for failure.
char emptyString[] = "";

// A procedure call creates its local variables and deletes them on return,
// at a high rate in recursive scripts. The records of deleted variables, and
// value areas of the smallest size, are kept on two short stacks for reuse
// instead of going back to malloc each time.
const int SMALL_VALUE_SPACE = 24; // the least value area Tcl_SetVar2 makes

TclSpareBlocks spareVars;
TclSpareBlocks spareValues;

// An empty stack gives null, and then the block comes from the allocator. A block taken from a
// stack still holds its old bytes, so the caller must set every field it relies on.
void *takeSpare(TclSpareBlocks &spare, size_t size) {
    void *block = TclTakeSpare(spare);
    return block != nullptr ? block : TclCheckedAlloc(size);
}

// Sets all fields, since the record may be a reused one. The new variable is undefined, has no
// value area and belongs to no table; the caller stores it in a hash entry and sets hPtr to that
// entry, which cleanupVar needs to remove it again.
Var *newVar() {
    Var *v = static_cast<Var *>(takeSpare(spareVars, sizeof(Var)));
    v->valueLength = 0;
    v->valueSpace = 0;
    v->value.string = nullptr;
    v->hPtr = nullptr;
    v->refCount = 0;
    v->tracePtr = nullptr;
    v->searchPtr = nullptr;
    v->flags = VAR_UNDEFINED;
    v->resultOwner = nullptr;
    return v;
}

// Builds a text such as: can't read "a(1)": no such element in array. Earlier result text is
// dropped, not extended. The terminating nulls are cast to char * because a bare null constant may
// have the wrong width in a variable argument list.
void varErrMsg(Tcl_Interp *interp, const char *part1, const char *part2, const char *operation,
               const char *reason) {
    // The reason may live in the result that is about to be reset.
    std::string why(reason);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "can't ", operation, " \"", part1, static_cast<char *>(nullptr));
    if (part2 != nullptr) Tcl_AppendResult(interp, "(", part2, ")", static_cast<char *>(nullptr));
    Tcl_AppendResult(interp, "\": ", why.c_str(), static_cast<char *>(nullptr));
}

// Ends all searches of an array. A search holds pointers to hash entries, so this has to run
// before an entry it may point to is removed, and when an insertion could rearrange the table.
// Search names given out earlier are then no longer found by parseSearchId.
void deleteSearches(Var *arrayVarPtr) {
    while (arrayVarPtr->searchPtr != nullptr) {
        ArraySearch *s = arrayVarPtr->searchPtr;
        arrayVarPtr->searchPtr = s->nextPtr;
        std::free(s);
    }
}

// Releases a variable (and its array) that is undefined and no longer
// referred to by anything.
void cleanupVar(Var *varPtr, Var *arrayPtr) {
    // All three tests matter: a link counts in refCount, running traces raise refCount too, and a
    // trace may be set on a variable that has no value yet. Callers can therefore call this after
    // any operation; it does nothing while one of these still holds.
    if ((varPtr->flags & VAR_UNDEFINED) && varPtr->refCount == 0 && varPtr->tracePtr == nullptr) {
        if (varPtr->hPtr != nullptr) Tcl_DeleteHashEntry(varPtr->hPtr);
        std::free(varPtr);
    }
    // The array comes second, after the element has left its table. An array found undefined here
    // was unset while its count was raised; deleteArray then cleared the hPtr of its elements, so
    // the step above does not touch the table that was freed.
    if (arrayPtr != nullptr && (arrayPtr->flags & VAR_UNDEFINED) && arrayPtr->refCount == 0 &&
        arrayPtr->tracePtr == nullptr) {
        if (arrayPtr->hPtr != nullptr) Tcl_DeleteHashEntry(arrayPtr->hPtr);
        std::free(arrayPtr);
    }
}

// Follows links made by global and upvar to the variable itself.
Var *followLinks(Var *varPtr) {
    // Links can form a chain when a variable that others link to later becomes a link itself. The
    // bound ends the walk if the chain is a ring; the variable returned then still has VAR_UPVAR,
    // which the reading functions test for and treat as no value.
    for (int i = 0; i < 1000 && (varPtr->flags & VAR_UPVAR); i++) varPtr = varPtr->value.upvarPtr;
    return varPtr;
}

// No call frame means the script runs at global level, so both cases give the same table.
// makeUpvar relies on this: it sets varFramePtr for a moment to choose the table searched here.
Tcl_HashTable *currentTable(Interp *iPtr, int flags) {
    if ((flags & TCL_GLOBAL_ONLY) || iPtr->varFramePtr == nullptr) return &globalTable;
    return &iPtr->varFramePtr->varTable;
}

// Finds (or creates, by createFlags) the variable part1 or the element
// part1(part2). *arrayPtrPtr gets the array for an element, else null.
// Errors go to the result when flags has TCL_LEAVE_ERR_MSG.
Var *lookupVar(Tcl_Interp *interp, const char *part1, const char *part2, int flags, const char *msg,
               int createFlags, Var **arrayPtrPtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Tcl_HashTable *tablePtr = currentTable(iPtr, flags);
    *arrayPtrPtr = nullptr;
    Tcl_HashEntry *hPtr;
    if (createFlags & CRT_PART1) {
        int isNew;
        // A name not seen before gets an undefined variable at once, so the entry holds a valid
        // record even if the caller fails later. The caller gives it a value or passes it to
        // cleanupVar.
        hPtr = Tcl_CreateHashEntry(tablePtr, part1, &isNew);
        if (isNew) {
            Var *v = newVar();
            Tcl_SetHashValue(hPtr, v);
            v->hPtr = hPtr;
        }
    } else {
        hPtr = Tcl_FindHashEntry(tablePtr, part1);
        if (hPtr == nullptr) {
            if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, msg, noSuchVar);
            return nullptr;
        }
    }
    // From here on the work is on the target of a link, so a global array reached through a local
    // name behaves like the array itself. For a plain name the variable returned may be undefined
    // or an array; the caller has to check the flags.
    Var *varPtr = followLinks(static_cast<Var *>(Tcl_GetHashValue(hPtr)));
    if (part2 == nullptr) return varPtr;

    if (varPtr->flags & VAR_ELEMENT) {
        if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, msg, needArray);
        return nullptr;
    }
    // An undefined variable can be in the table because it has a trace or a link to it. For
    // reading and unsetting it counts as missing; for writing an element, as in set x(1) 5, it is
    // turned into an empty array here and keeps its traces and links.
    if (varPtr->flags & VAR_UNDEFINED) {
        if (!(createFlags & CRT_PART1)) {
            if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, msg, noSuchVar);
            return nullptr;
        }
        varPtr->flags = VAR_ARRAY;
        varPtr->value.tablePtr = static_cast<Tcl_HashTable *>(TclCheckedAlloc(sizeof(Tcl_HashTable)));
        Tcl_InitHashTable(varPtr->value.tablePtr, TCL_STRING_KEYS);
    } else if (!(varPtr->flags & VAR_ARRAY)) {
        if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, msg, needArray);
        return nullptr;
    }
    *arrayPtrPtr = varPtr;
    if (createFlags & CRT_PART2) {
        int isNew;
        hPtr = Tcl_CreateHashEntry(varPtr->value.tablePtr, part2, &isNew);
        if (isNew) {
            // A new element ends every search of the array.
            if (varPtr->searchPtr != nullptr) deleteSearches(varPtr);
            Var *el = newVar();
            el->flags |= VAR_ELEMENT;
            Tcl_SetHashValue(hPtr, el);
            el->hPtr = hPtr;
        }
    } else {
        hPtr = Tcl_FindHashEntry(varPtr->value.tablePtr, part2);
        if (hPtr == nullptr) {
            if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, msg, noSuchElement);
            return nullptr;
        }
    }
    return static_cast<Var *>(Tcl_GetHashValue(hPtr));
}

// Runs the traces of one variable (or array) for the operation in flags,
// most recent first; active.nextTracePtr lets a trace delete the next one.
// Gives the first error text, or null (unset traces cannot fail).
const char *runTraceList(Tcl_Interp *interp, ActiveVarTrace &active, Var *v, const char *part1,
                         const char *part2, int flags) {
    // Naming the variable in the record lets freeTraces and Tcl_UnsetVar2 find this walk and end
    // it when the variable's traces are freed under it.
    active.varPtr = v;
    for (VarTrace *t = v->tracePtr; t != nullptr; t = active.nextTracePtr) {
        // The successor is saved before the call because the trace procedure may delete its own
        // trace, which frees t. Tcl_UntraceVar2 moves the saved pointer on if that successor is
        // deleted, so t must not be read after the call.
        active.nextTracePtr = t->nextPtr;
        // Stored trace flags hold just the read, write and unset bits, so other bits passed in
        // flags, such as TCL_GLOBAL_ONLY, do not make a trace match.
        if (!(t->flags & flags)) continue;
        const char *result = (*t->traceProc)(t->clientData, interp, part1, part2, flags);
        if (result != nullptr && !(flags & TCL_TRACE_UNSETS)) return result;
    }
    return nullptr;
}

// Runs the traces of the array and then of the variable for the operation
// in flags, most recent first. Gives the first error text, or null (unset
// traces cannot fail). A variable whose traces are running is skipped.
const char *callTraces(Tcl_Interp *interp, Var *arrayPtr, Var *varPtr, const char *part1, const char *part2,
                       int flags) {
    // This stops endless recursion: a write trace that sets its own variable, for example to force
    // a limit, changes the value without starting the traces again. The mark is put on the
    // variable alone, so traces of an array still run for its other elements.
    if (varPtr->flags & VAR_TRACE_ACTIVE) return nullptr;
    varPtr->flags |= VAR_TRACE_ACTIVE;
    // The raised count keeps the record allocated if a trace script unsets the variable. After
    // this function returns the count is back down, so the caller must look at VAR_UNDEFINED and
    // call cleanupVar itself.
    varPtr->refCount++;

    const char *result = nullptr;
    ActiveVarTrace active;
    // The record lives on this function's stack and is linked in front of the outer ones, which
    // gives a stack of nested trace runs. It must be unlinked before returning, so errors are
    // carried in result to the common end instead of returning early.
    active.nextPtr = activeTraces;
    activeTraces = &active;
    // The array's traces go first and an error from one of them keeps the element's own traces
    // from running. The array is counted as well, since a trace may unset the whole array while an
    // element of it is in use.
    if (arrayPtr != nullptr) {
        arrayPtr->refCount++;
        result = runTraceList(interp, active, arrayPtr, part1, part2, flags);
    }
    if (result == nullptr) {
        // The variable's own unset traces go away with it.
        if (flags & TCL_TRACE_UNSETS) flags |= TCL_TRACE_DESTROYED;
        result = runTraceList(interp, active, varPtr, part1, part2, flags);
    }
    if (arrayPtr != nullptr) arrayPtr->refCount--;
    varPtr->flags &= ~VAR_TRACE_ACTIVE;
    varPtr->refCount--;
    activeTraces = active.nextPtr;
    return result;
}

// Frees the trace records without calling them; deleteArray and TclDeleteVars run the unset traces
// first. The second loop ends outer walks over the same variable, whose saved next trace would
// otherwise point to freed memory.
void freeTraces(Var *varPtr) {
    while (varPtr->tracePtr != nullptr) {
        VarTrace *t = varPtr->tracePtr;
        varPtr->tracePtr = t->nextPtr;
        std::free(t);
    }
    for (ActiveVarTrace *a = activeTraces; a != nullptr; a = a->nextPtr) {
        if (a->varPtr == varPtr) a->nextTracePtr = nullptr;
    }
}

// Deletes every element of an array, running their unset traces. Each
// element leaves the table before its traces run, so a trace script never
// reaches an element that is already gone.
void deleteArray(Tcl_Interp *interp, const char *arrayName, Var *varPtr, int flags) {
    deleteSearches(varPtr);
    // The table pointer is held locally and freed at the end. Tcl_UnsetVar2 passes a copy of the
    // variable, so the name can already stand for a new variable, with a table of its own, while
    // the old elements are still being deleted.
    Tcl_HashTable *table = varPtr->value.tablePtr;
    for (int i = 0; i < table->numBuckets; i++) {
        Tcl_HashEntry *hPtr;
        while ((hPtr = table->buckets[i]) != nullptr) {
            Var *el = static_cast<Var *>(Tcl_GetHashValue(hPtr));
            // The key is copied because deleting the hash entry frees its text, while the traces
            // below still need the element's name.
            std::string key(Tcl_GetHashKey(table, hPtr));
            Tcl_DeleteHashEntry(hPtr);
            el->hPtr = nullptr;
            // An interpreter's result may be showing this text in place. It has to take its copy
            // now, before the text is freed.
            TclDetachResultVar(el);
            if (el->valueSpace != 0) {
                std::free(el->value.string);
                el->valueSpace = 0;
            }
            el->flags = (el->flags & VAR_TRACE_ACTIVE) | VAR_UNDEFINED | VAR_ELEMENT;
            if (el->tracePtr != nullptr) {
                // callTraces skips a variable marked active. Clearing the mark lets the unset
                // traces run even when the array is deleted from within one of this element's own
                // traces.
                el->flags &= ~VAR_TRACE_ACTIVE;
                callTraces(interp, nullptr, el, arrayName, key.c_str(), flags);
                freeTraces(el);
            }
            TclDetachResultVar(el);
            if (el->valueSpace != 0) { // set again by a trace
                std::free(el->value.string);
                el->valueSpace = 0;
            }
            el->flags = VAR_UNDEFINED | VAR_ELEMENT;
            // A nonzero count means that links or a running trace still refer to the element. It
            // then lives on, undefined and with a null hPtr, which is how setVar2 recognises it.
            // When the last link is dropped the record is freed.
            if (el->refCount == 0) std::free(el);
        }
    }
    Tcl_DeleteHashTable(table);
    std::free(table);
}

// Splits "name(index)" into its two parts; false for a plain name.
bool splitName(const char *varName, std::string &part1, std::string &part2) {
    const char *open = std::strchr(varName, '(');
    if (open == nullptr) return false;
    size_t len = std::strlen(varName);
    if (len == 0 || varName[len - 1] != ')') return false;
    part1.assign(varName, static_cast<size_t>(open - varName));
    part2.assign(open + 1, static_cast<size_t>(varName + len - 1 - (open + 1)));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading, writing and unsetting

char *Tcl_GetVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags) {
    Var *arrayPtr;
    // The element is created even for a read, so that a trace on the array can give it a value
    // just in time. If it is still undefined afterwards, cleanupVar takes it out again.
    Var *varPtr = lookupVar(interp, part1, part2, flags, "read", CRT_PART2, &arrayPtr);
    if (varPtr == nullptr) return nullptr;
    if (varPtr->tracePtr != nullptr || (arrayPtr != nullptr && arrayPtr->tracePtr != nullptr)) {
        const char *msg =
            callTraces(interp, arrayPtr, varPtr, part1, part2, (flags & TCL_GLOBAL_ONLY) | TCL_TRACE_READS);
        // A trace error goes to the result whether or not the caller passed TCL_LEAVE_ERR_MSG;
        // that flag governs just the messages for missing variables.
        if (msg != nullptr) {
            varErrMsg(interp, part1, part2, "read", msg);
            if (varPtr->flags & VAR_UNDEFINED) cleanupVar(varPtr, arrayPtr);
            return nullptr;
        }
    }
    // The flags are read after the traces, which may have set, unset or changed the variable. The
    // pointer returned is the variable's own text, so a caller that keeps it past the next write
    // or unset must copy it.
    if (!(varPtr->flags & (VAR_UNDEFINED | VAR_UPVAR | VAR_ARRAY))) return varPtr->value.string;
    if (flags & TCL_LEAVE_ERR_MSG) {
        const char *msg;
        // An array read as a scalar is "no such variable", as the language
        // has it; "variable is array" is for writes.
        if ((varPtr->flags & VAR_UNDEFINED) && arrayPtr != nullptr && !(arrayPtr->flags & VAR_UNDEFINED))
            msg = noSuchElement;
        else
            msg = noSuchVar;
        varErrMsg(interp, part1, part2, "read", msg);
    }
    // Removes the placeholder made by the lookup. This comes after the message, because choosing
    // the message reads the flags of the array, and that may be released here too.
    if (varPtr->flags & VAR_UNDEFINED) cleanupVar(varPtr, arrayPtr);
    return nullptr;
}

// A name with a parenthesis that does not split, such as "a(b", is looked up whole as a plain
// name.
char *Tcl_GetVar(Tcl_Interp *interp, const char *varName, int flags) {
    // Most names have no index: no copies for them.
    if (std::strchr(varName, '(') == nullptr) return Tcl_GetVar2(interp, varName, nullptr, flags);
    std::string p1, p2;
    if (splitName(varName, p1, p2)) return Tcl_GetVar2(interp, p1.c_str(), p2.c_str(), flags);
    return Tcl_GetVar2(interp, varName, nullptr, flags);
}

namespace {

// Tcl_SetVar2, also giving the variable written when the result is its value.
char *setVar2(Tcl_Interp *interp, const char *part1, const char *part2, const char *newValue, int flags,
              Var **varOut) {
    *varOut = nullptr;
    Var *arrayPtr;
    // Both create flags are given, so set a(1) x makes the array and the element in one step. The
    // lookup fails when the name is a scalar used with an index, or an element used as an array.
    Var *varPtr = lookupVar(interp, part1, part2, flags, "set", CRT_PART1 | CRT_PART2, &arrayPtr);
    if (varPtr == nullptr) return nullptr;
    // A link to an element of an array that was deleted: the element is
    // detached and must not come back to life.
    if (varPtr->hPtr == nullptr) {
        if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, "set", danglingUpvar);
        return nullptr;
    }
    if (varPtr->flags & VAR_ARRAY) {
        if (flags & TCL_LEAVE_ERR_MSG) varErrMsg(interp, part1, part2, "set", isArray);
        return nullptr;
    }

    // The new text may be the variable's own value, which is rewritten below.
    std::string holder;
    // Without the copy, a text lying inside the value area would be overwritten while it is read,
    // or freed when the area grows. An address test is enough, as the text can start anywhere in
    // the area.
    if (varPtr->valueSpace > 0 && newValue >= varPtr->value.string &&
        newValue < varPtr->value.string + varPtr->valueSpace) {
        holder = newValue;
        newValue = holder.c_str();
    }
    // The result may show this value in place. It takes its copy before the bytes change, so an
    // earlier result does not turn into the new value.
    TclDetachResultVar(varPtr);
    // A plain set is treated as an append to a value of length zero, so the code below handles
    // both. The flag test also makes append and lappend on an undefined variable start from
    // nothing.
    if (!(flags & TCL_APPEND_VALUE) || (varPtr->flags & VAR_UNDEFINED)) varPtr->valueLength = 0;
    int listFlags = 0;
    // For a list element the length is an upper bound: the scan tells how much room the quoted
    // form may need, and the extra one is for the separating space. The length does not count the
    // terminating null.
    int length = (flags & TCL_LIST_ELEMENT) ? Tcl_ScanElement(newValue, &listFlags) + 1
                                            : static_cast<int>(std::strlen(newValue));
    length += varPtr->valueLength;
    // Doubling keeps repeated appends cheap. A first value of 5 characters asks for 6 bytes and
    // gets 24. Appending 30 more makes the length 35, which does not fit, so the area becomes 48.
    // A set of 100 characters on an area of 24 gets 101, as 48 is too small.
    if (length >= varPtr->valueSpace) {
        int newSize = 2 * varPtr->valueSpace;
        if (newSize <= length) newSize = length + 1;
        if (newSize < SMALL_VALUE_SPACE) newSize = SMALL_VALUE_SPACE;
        char *buffer =
            static_cast<char *>(newSize == SMALL_VALUE_SPACE ? takeSpare(spareValues, SMALL_VALUE_SPACE)
                                                             : TclCheckedAlloc(static_cast<size_t>(newSize)));
        if (varPtr->valueSpace > 0) {
            // Only the part being kept is copied, nothing at all for a plain set. The old area is
            // freed afterwards; the new text cannot be in it, since such a text was copied to
            // holder above.
            std::memcpy(buffer, varPtr->value.string, static_cast<size_t>(varPtr->valueLength));
            std::free(varPtr->value.string);
        }
        buffer[varPtr->valueLength] = '\0';
        varPtr->valueSpace = newSize;
        varPtr->value.string = buffer;
    }
    if (flags & TCL_LIST_ELEMENT) {
        char *start = varPtr->value.string;
        char *dst = start + varPtr->valueLength;
        // No space is put at the start of the value or right after an opening brace, so a sublist
        // begun by appending "{" continues as "{a" and not "{ a". A brace with a backslash before
        // it is ordinary text and does get the space.
        bool space = dst != start && !(dst[-1] == '{' && (dst - 1 == start || dst[-2] != '\\'));
        if (space) {
            *dst++ = ' ';
            varPtr->valueLength++;
        }
        // The real length of the quoted form is added here, which can be less than the bound used
        // to size the area.
        varPtr->valueLength += Tcl_ConvertElement(newValue, dst, listFlags);
    } else {
        // The one extra byte brings the terminating null along, so the value stays a C string.
        std::memmove(varPtr->value.string + varPtr->valueLength, newValue,
                     static_cast<size_t>(length - varPtr->valueLength) + 1);
        varPtr->valueLength = length;
    }
    // The variable counts as defined before its write traces run, so that a trace script can read
    // the new value.
    varPtr->flags &= ~VAR_UNDEFINED;

    char *result = emptyString;
    if (varPtr->tracePtr != nullptr || (arrayPtr != nullptr && arrayPtr->tracePtr != nullptr)) {
        const char *msg =
            callTraces(interp, arrayPtr, varPtr, part1, part2, (flags & TCL_GLOBAL_ONLY) | TCL_TRACE_WRITES);
        if (msg != nullptr) {
            varErrMsg(interp, part1, part2, "set", msg);
            result = nullptr;
        }
    }
    // The value is fetched again because a trace may have replaced it or moved its area. The
    // caller thus gets what the variable holds now, which can differ from the text that was passed
    // in.
    if (result != nullptr && !(varPtr->flags & (VAR_UNDEFINED | VAR_UPVAR | VAR_ARRAY))) {
        *varOut = varPtr;
        return varPtr->value.string;
    }
    // A trace unset the variable or made it something else: give "".
    if (varPtr->flags & VAR_UNDEFINED) cleanupVar(varPtr, arrayPtr);
    return result;
}

} // namespace

// Gives null on failure, otherwise a pointer to the text now held by the variable, good until the
// variable next changes. Callers that want to show that text as the result use setVar2 for the
// variable itself.
char *Tcl_SetVar2(Tcl_Interp *interp, const char *part1, const char *part2, const char *newValue, int flags) {
    Var *varPtr;
    return setVar2(interp, part1, part2, newValue, flags, &varPtr);
}

// Finds a variable that can be written without the general path: no index, no traces to run, still
// in a table, defined and with a value area. Null does not mean an error, just that the caller
// must use Tcl_SetVar, which also creates variables and reports failures.
Var *TclPlainScalar(Tcl_Interp *interp, const char *name) {
    // Names are short: a loop costs less than a call.
    for (const char *p = name; *p != 0; p++) {
        if (*p == '(') return nullptr;
    }
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(currentTable(reinterpret_cast<Interp *>(interp), 0), name);
    if (hPtr == nullptr) return nullptr;
    Var *varPtr = followLinks(static_cast<Var *>(Tcl_GetHashValue(hPtr)));
    if (varPtr->tracePtr != nullptr || varPtr->hPtr == nullptr ||
        (varPtr->flags & (VAR_UNDEFINED | VAR_UPVAR | VAR_ARRAY)) || varPtr->valueSpace == 0)
        return nullptr;
    return varPtr;
}

// Reads without copying and without an error message. Null covers a missing, undefined or traced
// variable and an array alike, so the caller falls back on Tcl_GetVar2 to run the traces or report
// the problem.
const char *TclPlainValue(Tcl_Interp *interp, const char *name) {
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(currentTable(reinterpret_cast<Interp *>(interp), 0), name);
    if (hPtr == nullptr) return nullptr;
    Var *varPtr = followLinks(static_cast<Var *>(Tcl_GetHashValue(hPtr)));
    if (varPtr->tracePtr != nullptr || (varPtr->flags & (VAR_UNDEFINED | VAR_UPVAR | VAR_ARRAY))) return nullptr;
    return varPtr->value.string;
}

// Takes a variable from TclPlainScalar and changes nothing when it returns false. The text must
// have its null at text[length], because length + 1 bytes are copied. With an area of 24 the
// longest text that fits is 23 characters.
bool TclRewritePlainScalar(Var *varPtr, const char *text, int length) {
    // The text may lie in the value itself (the general way copies it first).
    if (length >= varPtr->valueSpace ||
        (text >= varPtr->value.string && text < varPtr->value.string + varPtr->valueSpace))
        return false;
    TclDetachResultVar(varPtr);
    std::memcpy(varPtr->value.string, text, static_cast<size_t>(length) + 1);
    varPtr->valueLength = length;
    return true;
}

// Lets the result point at the variable's text instead of copying it. Two pointers record this,
// resultVar in the interpreter and resultOwner in the variable, and they must agree. Code that
// changes or frees the text has to call TclDetachResultVar first.
void TclResultFromVar(Interp *iPtr, Var *varPtr) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    // Another interpreter's result may already show this value: that one
    // keeps it, this one takes a copy.
    if (varPtr->resultOwner != nullptr && varPtr->resultOwner != iPtr) {
        Tcl_SetResult(interp, varPtr->value.string, TCL_VOLATILE);
        return;
    }
    Tcl_SetResult(interp, varPtr->value.string, TCL_STATIC);
    // An interpreter shows one variable at a time, so the one shown before loses its owner. If it
    // kept it, a later change to that variable would clear the record of the new one.
    if (iPtr->resultVar != nullptr && iPtr->resultVar != varPtr) iPtr->resultVar->resultOwner = nullptr;
    iPtr->resultVar = varPtr;
    varPtr->resultOwner = iPtr;
}

// Must run while the old text is still intact, since the copy is made from it. Both pointers are
// cleared before the result is set, so the pair is already apart if setting the result looks at
// them. Calling it for a variable that is not shown costs one test.
void TclDetachResultVar(Var *varPtr) {
    Interp *owner = varPtr->resultOwner;
    if (owner == nullptr) return;
    varPtr->resultOwner = nullptr;
    owner->resultVar = nullptr;
    // The result may have moved on since; only a result still showing the
    // value needs the copy.
    if (owner->result == varPtr->value.string && owner->freeProc == nullptr)
        Tcl_SetResult(reinterpret_cast<Tcl_Interp *>(owner), varPtr->value.string, TCL_VOLATILE);
}

// The same step seen from the interpreter: it gives up its hold on whatever variable its result is
// showing and leaves the result with a text of its own.
void TclReleaseResultVar(Interp *iPtr) {
    if (iPtr->resultVar != nullptr) {
        TclDetachResultVar(iPtr->resultVar);
    }
}

char *Tcl_SetVar(Tcl_Interp *interp, const char *varName, const char *newValue, int flags) {
    if (std::strchr(varName, '(') == nullptr) return Tcl_SetVar2(interp, varName, nullptr, newValue, flags);
    std::string p1, p2;
    if (splitName(varName, p1, p2)) return Tcl_SetVar2(interp, p1.c_str(), p2.c_str(), newValue, flags);
    return Tcl_SetVar2(interp, varName, nullptr, newValue, flags);
}

int Tcl_UnsetVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags) {
    Var *arrayPtr;
    Var *varPtr = lookupVar(interp, part1, part2, flags, "unset", 0, &arrayPtr);
    if (varPtr == nullptr) return -1;
    // An undefined variable, such as one that merely has a trace, is reported as missing. The work
    // below is still done, so its traces run and are removed.
    int result = (varPtr->flags & VAR_UNDEFINED) ? -1 : 0;
    // Searches are ended first, since one of them may be standing on the hash entry that is about
    // to be deleted.
    if (arrayPtr != nullptr && arrayPtr->searchPtr != nullptr) deleteSearches(arrayPtr);

    // Move the contents to a copy and mark the variable undefined first, so
    // that trace procedures see it as gone (and may even create it anew).
    TclDetachResultVar(varPtr);
    // From here the copy owns the value or table, the traces and the searches. The original keeps
    // its hash entry and its count, so links to it stay valid and a later set through them works.
    Var dummy = *varPtr;
    varPtr->valueSpace = 0;
    varPtr->valueLength = 0;
    varPtr->value.string = nullptr;
    varPtr->flags = VAR_UNDEFINED | (varPtr->flags & VAR_ELEMENT);
    varPtr->tracePtr = nullptr;
    varPtr->searchPtr = nullptr;

    if (dummy.tracePtr != nullptr || (arrayPtr != nullptr && arrayPtr->tracePtr != nullptr)) {
        // callTraces raises the count of the copy it is given, not that of the real variable. This
        // count keeps the real one allocated while the trace procedures run.
        varPtr->refCount++;
        // Without this, unsetting a variable from one of its own read or write traces would skip
        // its unset traces.
        dummy.flags &= ~VAR_TRACE_ACTIVE;
        callTraces(interp, arrayPtr, &dummy, part1, part2, (flags & TCL_GLOBAL_ONLY) | TCL_TRACE_UNSETS);
        while (dummy.tracePtr != nullptr) {
            VarTrace *t = dummy.tracePtr;
            dummy.tracePtr = t->nextPtr;
            std::free(t);
        }
        // Outer walks may have been going over the traces just freed, under the name of the
        // variable, and must stop. The list is searched by hand because the records hung on the
        // copy and not on the variable.
        for (ActiveVarTrace *a = activeTraces; a != nullptr; a = a->nextPtr) {
            if (a->varPtr == varPtr || a->varPtr == &dummy) a->nextTracePtr = nullptr;
        }
        varPtr->refCount--;
    }
    // An array gives up its elements after its own unset traces have run; the elements' traces
    // follow in deleteArray, with the same array name.
    if (dummy.flags & VAR_ARRAY)
        deleteArray(interp, part1, &dummy, (flags & TCL_GLOBAL_ONLY) | TCL_TRACE_UNSETS);
    else if (dummy.valueSpace > 0)
        std::free(dummy.value.string);
    if (varPtr->flags & VAR_UNDEFINED) cleanupVar(varPtr, arrayPtr);
    if (result != 0 && (flags & TCL_LEAVE_ERR_MSG))
        varErrMsg(interp, part1, part2, "unset", arrayPtr == nullptr ? noSuchVar : noSuchElement);
    return result;
}

int Tcl_UnsetVar(Tcl_Interp *interp, const char *varName, int flags) {
    std::string p1, p2;
    if (splitName(varName, p1, p2)) return Tcl_UnsetVar2(interp, p1.c_str(), p2.c_str(), flags);
    return Tcl_UnsetVar2(interp, varName, nullptr, flags);
}

// ---------------------------------------------------------------------------
// Traces

int Tcl_TraceVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags, Tcl_VarTraceProc *proc,
                  ClientData clientData) {
    Var *arrayPtr;
    // Creates the variable if it is missing, so a trace can be set before the first value. It
    // stays undefined, and the trace itself keeps cleanupVar from releasing it.
    Var *varPtr = lookupVar(interp, part1, part2, (flags & TCL_GLOBAL_ONLY) | TCL_LEAVE_ERR_MSG, "trace",
                            CRT_PART1 | CRT_PART2, &arrayPtr);
    if (varPtr == nullptr) return TCL_ERROR;
    VarTrace *t = static_cast<VarTrace *>(TclCheckedAlloc(sizeof(VarTrace)));
    t->traceProc = proc;
    t->clientData = clientData;
    t->flags = flags & (TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_UNSETS);
    // Traces are added at the front, which gives the order of most recent first. A walk already
    // going over this list does not meet the new trace.
    t->nextPtr = varPtr->tracePtr;
    varPtr->tracePtr = t;
    return TCL_OK;
}

int Tcl_TraceVar(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *proc,
                 ClientData clientData) {
    std::string p1, p2;
    if (splitName(varName, p1, p2))
        return Tcl_TraceVar2(interp, p1.c_str(), p2.c_str(), flags, proc, clientData);
    return Tcl_TraceVar2(interp, varName, nullptr, flags, proc, clientData);
}

void Tcl_UntraceVar2(Tcl_Interp *interp, const char *part1, const char *part2, int flags,
                     Tcl_VarTraceProc *proc, ClientData clientData) {
    Var *arrayPtr;
    Var *varPtr = lookupVar(interp, part1, part2, flags & TCL_GLOBAL_ONLY, nullptr, 0, &arrayPtr);
    if (varPtr == nullptr) return;
    flags &= TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;
    VarTrace *prev = nullptr;
    VarTrace *t = varPtr->tracePtr;
    for (; t != nullptr; prev = t, t = t->nextPtr) {
        // All three values must match those given to Tcl_TraceVar2. A trace set for reads and
        // writes is not removed by asking for reads alone. If two are equal, the more recent one
        // goes.
        if (t->traceProc == proc && t->flags == flags && t->clientData == clientData) break;
    }
    if (t == nullptr) return;
    // A trace deleted while traces run is skipped by them.
    for (ActiveVarTrace *a = activeTraces; a != nullptr; a = a->nextPtr) {
        if (a->nextTracePtr == t) a->nextTracePtr = t->nextPtr;
    }
    if (prev == nullptr)
        varPtr->tracePtr = t->nextPtr;
    else
        prev->nextPtr = t->nextPtr;
    std::free(t);
    // The trace may have been the last thing holding an undefined variable in its table.
    if (varPtr->flags & VAR_UNDEFINED) cleanupVar(varPtr, arrayPtr);
}

void Tcl_UntraceVar(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *proc,
                    ClientData clientData) {
    std::string p1, p2;
    if (splitName(varName, p1, p2))
        Tcl_UntraceVar2(interp, p1.c_str(), p2.c_str(), flags, proc, clientData);
    else
        Tcl_UntraceVar2(interp, varName, nullptr, flags, proc, clientData);
}

// Steps through the traces of one procedure: pass null to get the first clientData, then the value
// just returned to get the next. The walk continues behind the trace with that value; if it has
// been removed in the meantime the answer is null.
ClientData Tcl_VarTraceInfo2(Tcl_Interp *interp, const char *part1, const char *part2, int flags,
                             Tcl_VarTraceProc *proc, ClientData prevClientData) {
    Var *arrayPtr;
    Var *varPtr = lookupVar(interp, part1, part2, flags & TCL_GLOBAL_ONLY, nullptr, 0, &arrayPtr);
    if (varPtr == nullptr) return nullptr;
    VarTrace *t = varPtr->tracePtr;
    if (prevClientData != nullptr) {
        for (; t != nullptr; t = t->nextPtr) {
            if (t->clientData == prevClientData && t->traceProc == proc) {
                t = t->nextPtr;
                break;
            }
        }
    }
    for (; t != nullptr; t = t->nextPtr) {
        if (t->traceProc == proc) return t->clientData;
    }
    return nullptr;
}

ClientData Tcl_VarTraceInfo(Tcl_Interp *interp, const char *varName, int flags, Tcl_VarTraceProc *proc,
                            ClientData prevClientData) {
    std::string p1, p2;
    if (splitName(varName, p1, p2))
        return Tcl_VarTraceInfo2(interp, p1.c_str(), p2.c_str(), flags, proc, prevClientData);
    return Tcl_VarTraceInfo2(interp, varName, nullptr, flags, proc, prevClientData);
}

// ---------------------------------------------------------------------------
// Deleting a whole table

void TclDeleteVars(Interp *iPtr, Tcl_HashTable *tablePtr) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    int flags = TCL_TRACE_UNSETS;
    // The global table goes away with the interpreter, and trace procedures are told so. For the
    // locals of a procedure the plain unset flag is enough.
    if (tablePtr == &globalTable) flags |= TCL_INTERP_DESTROYED | TCL_GLOBAL_ONLY;
    // Each variable leaves the table before its traces run, and the walk
    // always takes the head of a chain again, so trace scripts that unset
    // or create variables cannot leave the walk on a released entry.
    for (int i = 0; i < tablePtr->numBuckets; i++) {
        Tcl_HashEntry *hPtr;
        while ((hPtr = tablePtr->buckets[i]) != nullptr) {
            Var *varPtr = static_cast<Var *>(Tcl_GetHashValue(hPtr));
            std::string name(Tcl_GetHashKey(tablePtr, hPtr));
            Tcl_DeleteHashEntry(hPtr);
            varPtr->hPtr = nullptr;

            // A link owns no value, just one count on its target. The target is released here if
            // this was its last user and it has no value. The link then becomes an undefined
            // variable, so the code below frees no value for it.
            if (varPtr->flags & VAR_UPVAR) {
                Var *target = varPtr->value.upvarPtr;
                target->refCount--;
                if (target->refCount == 0 && (target->flags & VAR_UNDEFINED) && target->tracePtr == nullptr) {
                    if (target->hPtr != nullptr) Tcl_DeleteHashEntry(target->hPtr);
                    std::free(target);
                }
                varPtr->flags = VAR_UNDEFINED;
            }
            if (varPtr->tracePtr != nullptr) {
                callTraces(interp, nullptr, varPtr, name.c_str(), nullptr, flags);
                freeTraces(varPtr);
            }
            TclDetachResultVar(varPtr);
            if (varPtr->flags & VAR_ARRAY)
                deleteArray(interp, name.c_str(), varPtr, flags);
            else if (varPtr->valueSpace == SMALL_VALUE_SPACE)
                TclReleaseSpare(spareValues, varPtr->value.string);
            else if (varPtr->valueSpace > 0)
                std::free(varPtr->value.string);
            varPtr->valueSpace = 0;
            varPtr->tracePtr = nullptr;
            varPtr->flags = VAR_UNDEFINED;
            // A variable that is still linked to from another table, or whose traces are running,
            // stays allocated with a null hPtr. The one that drops the last count frees it.
            if (varPtr->refCount == 0) TclReleaseSpare(spareVars, varPtr);
        }
    }
    Tcl_DeleteHashTable(tablePtr);
}

// ---------------------------------------------------------------------------
// Commands

int Tcl_SetCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc == 2) {
        char *value = Tcl_GetVar(interp, argv[1], TCL_LEAVE_ERR_MSG);
        if (value == nullptr) return TCL_ERROR;
        Tcl_SetResult(interp, value, TCL_VOLATILE);
        return TCL_OK;
    }
    if (argc == 3) {
        // A plain scalar whose area holds the new value is rewritten in
        // place.
        Var *plain = TclPlainScalar(interp, argv[1]);
        if (plain != nullptr) {
            size_t length = std::strlen(argv[2]);
            // The length is compared before it is narrowed to int, so a text too long for an int
            // goes the general way. The same applies when the area is too small or the text lies
            // within the value.
            if (length < static_cast<size_t>(plain->valueSpace) &&
                TclRewritePlainScalar(plain, argv[2], static_cast<int>(length))) {
                TclSetResultCopy(interp, plain->value.string, length);
                return TCL_OK;
            }
        }
        char *result = Tcl_SetVar(interp, argv[1], argv[2], TCL_LEAVE_ERR_MSG);
        if (result == nullptr) return TCL_ERROR;
        Tcl_SetResult(interp, result, TCL_VOLATILE);
        return TCL_OK;
    }
    Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " varName ?newValue?\"",
                     static_cast<char *>(nullptr));
    return TCL_ERROR;
}

int Tcl_UnsetCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " varName ?varName ...?\"",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    // Stops at the first name that cannot be unset. The names before it stay unset and those after
    // it are not touched.
    for (int i = 1; i < argc; i++) {
        if (Tcl_UnsetVar(interp, argv[i], TCL_LEAVE_ERR_MSG) != 0) return TCL_ERROR;
    }
    return TCL_OK;
}

namespace {

int appendCommand(Tcl_Interp *interp, int argc, char **argv, int flags, const char *usage) {
    if (argc < 3) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], usage, static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    std::string p1, p2;
    // The name is split once for all the values. Each value is a write of its own, so write traces
    // run once per value, and when one fails the values before it remain appended.
    bool element = splitName(argv[1], p1, p2);
    const char *part1 = element ? p1.c_str() : argv[1];
    const char *part2 = element ? p2.c_str() : nullptr;
    char *result = nullptr;
    Var *varPtr = nullptr;
    for (int i = 2; i < argc; i++) {
        result = setVar2(interp, part1, part2, argv[i], flags | TCL_LEAVE_ERR_MSG, &varPtr);
        if (result == nullptr) return TCL_ERROR;
    }
    // Copying the whole value here on every call would make building a
    // long list or text quadratic: the result shows it in place.
    if (varPtr != nullptr && result == varPtr->value.string)
        TclResultFromVar(reinterpret_cast<Interp *>(interp), varPtr);
    else
        Tcl_SetResult(interp, result, TCL_VOLATILE);
    return TCL_OK;
}

} // namespace

int Tcl_AppendCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    return appendCommand(interp, argc, argv, TCL_APPEND_VALUE, " varName value ?value ...?\"");
}

int Tcl_LappendCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    return appendCommand(interp, argc, argv, TCL_APPEND_VALUE | TCL_LIST_ELEMENT,
                         " varName value ?value ...?\"");
}

namespace {

// Finds the search named by string ("s-<number>-<array name>") of an array.
ArraySearch *parseSearchId(Tcl_Interp *interp, Var *varPtr, const char *varName, const char *string) {
    if (string[0] != 's' || string[1] != '-') {
        Tcl_AppendResult(interp, "illegal search identifier \"", string, "\"", static_cast<char *>(nullptr));
        return nullptr;
    }
    const char *p = string + 2;
    long id = 0;
    while (*p >= '0' && *p <= '9' && id < 1000000000L) {
        id = id * 10 + (*p - '0');
        p++;
    }
    // Still standing at the start means there were no digits. The dash is required as well, so
    // "s-1x-a" is refused.
    if (p == string + 2 || *p != '-') {
        Tcl_AppendResult(interp, "illegal search identifier \"", string, "\"", static_cast<char *>(nullptr));
        return nullptr;
    }
    if (std::strcmp(p + 1, varName) != 0) {
        Tcl_AppendResult(interp, "search identifier \"", string, "\" isn't for variable \"", varName, "\"",
                         static_cast<char *>(nullptr));
        return nullptr;
    }
    for (ArraySearch *s = varPtr->searchPtr; s != nullptr; s = s->nextPtr) {
        if (s->id == id) return s;
    }
    Tcl_AppendResult(interp, "couldn't find search \"", string, "\"", static_cast<char *>(nullptr));
    return nullptr;
}

int wrongArrayArgs(Tcl_Interp *interp, const char *cmd, const char *rest) {
    Tcl_AppendResult(interp, "wrong # args: should be \"", cmd, rest, static_cast<char *>(nullptr));
    return TCL_ERROR;
}

} // namespace

int Tcl_ArrayCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc < 3) return wrongArrayArgs(interp, argv[0], " option arrayName ?arg ...?\"");

    // The table is searched directly instead of through lookupVar, because a missing name is no
    // error for all options: names and size treat it as an array without elements.
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(currentTable(iPtr, 0), argv[2]);
    Var *varPtr = nullptr;
    bool notArray = true;
    if (hPtr != nullptr) {
        varPtr = followLinks(static_cast<Var *>(Tcl_GetHashValue(hPtr)));
        notArray = !(varPtr->flags & VAR_ARRAY);
    }

    const char *option = argv[1];
    size_t length = std::strlen(option);
    char c = option[0];
    auto notAnArray = [&]() {
        Tcl_AppendResult(interp, "\"", argv[2], "\" isn't an array", static_cast<char *>(nullptr));
        return TCL_ERROR;
    };

    // Options may be shortened. Comparing just the length typed accepts any beginning of the word,
    // and a longer word fails at its end. Names and nextelement, and size and startsearch, share a
    // first letter, so those need two: "na", "ne", "si" or "st".
    if (c == 'a' && std::strncmp(option, "anymore", length) == 0) {
        if (argc != 4) return wrongArrayArgs(interp, argv[0], " anymore arrayName searchId\"");
        if (notArray) return notAnArray();
        ArraySearch *s = parseSearchId(interp, varPtr, argv[2], argv[3]);
        if (s == nullptr) return TCL_ERROR;
        for (;;) {
            // nextEntry is an entry fetched but not yet given out. Asking has to move the search
            // forward to know the answer, so the entry found is kept there for nextelement, and
            // asking twice loses nothing. Undefined elements, such as those that only have a
            // trace, are passed over.
            if (s->nextEntry != nullptr) {
                Var *el = static_cast<Var *>(Tcl_GetHashValue(s->nextEntry));
                if (!(el->flags & VAR_UNDEFINED)) break;
            }
            s->nextEntry = Tcl_NextHashEntry(&s->search);
            if (s->nextEntry == nullptr) {
                Tcl_SetResult(interp, "0", TCL_STATIC);
                return TCL_OK;
            }
        }
        Tcl_SetResult(interp, "1", TCL_STATIC);
    } else if (c == 'd' && std::strncmp(option, "donesearch", length) == 0) {
        if (argc != 4) return wrongArrayArgs(interp, argv[0], " donesearch arrayName searchId\"");
        if (notArray) return notAnArray();
        ArraySearch *s = parseSearchId(interp, varPtr, argv[2], argv[3]);
        if (s == nullptr) return TCL_ERROR;
        // Working on the pointer that leads to the search removes the first and later ones in the
        // same way. The loop needs no end test, because parseSearchId found the search in this
        // very list.
        ArraySearch **link = &varPtr->searchPtr;
        while (*link != s) link = &(*link)->nextPtr;
        *link = s->nextPtr;
        std::free(s);
    } else if (c == 'n' && length >= 2 && std::strncmp(option, "names", length) == 0) {
        if (argc != 3) return wrongArrayArgs(interp, argv[0], " names arrayName\"");
        if (notArray) return TCL_OK;
        Tcl_HashSearch search;
        for (Tcl_HashEntry *e = Tcl_FirstHashEntry(varPtr->value.tablePtr, &search); e != nullptr;
             e = Tcl_NextHashEntry(&search)) {
            Var *el = static_cast<Var *>(Tcl_GetHashValue(e));
            if (el->flags & VAR_UNDEFINED) continue;
            Tcl_AppendElement(interp, Tcl_GetHashKey(varPtr->value.tablePtr, e));
        }
    } else if (c == 'n' && length >= 2 && std::strncmp(option, "nextelement", length) == 0) {
        if (argc != 4) return wrongArrayArgs(interp, argv[0], " nextelement arrayName searchId\"");
        if (notArray) return notAnArray();
        ArraySearch *s = parseSearchId(interp, varPtr, argv[2], argv[3]);
        if (s == nullptr) return TCL_ERROR;
        Tcl_HashEntry *e;
        for (;;) {
            // Takes the entry kept by startsearch or anymore first and clears it, so it is given
            // out once; after that the hash table is asked. At the end the command succeeds and
            // adds nothing to the result.
            e = s->nextEntry;
            if (e == nullptr) {
                e = Tcl_NextHashEntry(&s->search);
                if (e == nullptr) return TCL_OK;
            } else {
                s->nextEntry = nullptr;
            }
            Var *el = static_cast<Var *>(Tcl_GetHashValue(e));
            if (!(el->flags & VAR_UNDEFINED)) break;
        }
        Tcl_SetResult(interp, Tcl_GetHashKey(varPtr->value.tablePtr, e), TCL_VOLATILE);
    } else if (c == 's' && length >= 2 && std::strncmp(option, "size", length) == 0) {
        if (argc != 3) return wrongArrayArgs(interp, argv[0], " size arrayName\"");
        // Elements are counted one by one because the table can also hold undefined ones, which a
        // script does not see.
        int size = 0;
        if (!notArray) {
            Tcl_HashSearch search;
            for (Tcl_HashEntry *e = Tcl_FirstHashEntry(varPtr->value.tablePtr, &search); e != nullptr;
                 e = Tcl_NextHashEntry(&search)) {
                Var *el = static_cast<Var *>(Tcl_GetHashValue(e));
                if (!(el->flags & VAR_UNDEFINED)) size++;
            }
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", size);
        Tcl_SetResult(interp, buf, TCL_VOLATILE);
    } else if (c == 's' && length >= 2 && std::strncmp(option, "startsearch", length) == 0) {
        if (argc != 3) return wrongArrayArgs(interp, argv[0], " startsearch arrayName\"");
        if (notArray) return notAnArray();
        ArraySearch *s = static_cast<ArraySearch *>(TclCheckedAlloc(sizeof(ArraySearch)));
        // New searches go to the front, so the first has the highest number and one more is
        // unused. With 1, 2 and 3 open, ending 2 makes the next one 4, while ending 3 lets the
        // number 3 be given out again.
        s->id = varPtr->searchPtr == nullptr ? 1 : varPtr->searchPtr->id + 1;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", s->id);
        Tcl_AppendResult(interp, "s-", buf, "-", argv[2], static_cast<char *>(nullptr));
        s->varPtr = varPtr;
        // The first entry is fetched now and kept in nextEntry; it is null for an empty array. The
        // first nextelement then returns it.
        s->nextEntry = Tcl_FirstHashEntry(varPtr->value.tablePtr, &s->search);
        s->nextPtr = varPtr->searchPtr;
        varPtr->searchPtr = s;
    } else {
        Tcl_AppendResult(interp, "bad option \"", option,
                         "\": should be anymore, donesearch, names, nextelement, size, or "
                         "startsearch",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    return TCL_OK;
}

namespace {

// Makes myName in the current variable frame a link to otherP1(otherP2) of
// framePtr (null: global).
int makeUpvar(Interp *iPtr, CallFrame *framePtr, const char *otherP1, const char *otherP2,
              const char *myName) {
    Tcl_Interp *interp = reinterpret_cast<Tcl_Interp *>(iPtr);
    // The other variable is looked up as if framePtr were the current frame. The old frame is put
    // back before the error test, so a failed lookup does not leave the interpreter in the wrong
    // frame.
    CallFrame *saved = iPtr->varFramePtr;
    iPtr->varFramePtr = framePtr;
    Var *arrayPtr;
    Var *otherPtr =
        lookupVar(interp, otherP1, otherP2, TCL_LEAVE_ERR_MSG, "access", CRT_PART1 | CRT_PART2, &arrayPtr);
    iPtr->varFramePtr = saved;
    if (otherPtr == nullptr) return TCL_ERROR;

    int isNew;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(currentTable(iPtr, 0), myName, &isNew);
    Var *varPtr;
    if (isNew) {
        varPtr = newVar();
        Tcl_SetHashValue(hPtr, varPtr);
        varPtr->hPtr = hPtr;
    } else {
        varPtr = static_cast<Var *>(Tcl_GetHashValue(hPtr));
        // An existing link is moved to the new target, so global x followed by an upvar to x is
        // allowed. The old target loses the count this link held and is released if it has no
        // value. Linking to the same target again changes nothing, so the count is not raised
        // twice.
        if (varPtr->flags & VAR_UPVAR) {
            Var *old = varPtr->value.upvarPtr;
            if (old == otherPtr) return TCL_OK;
            old->refCount--;
            if (old->flags & VAR_UNDEFINED) cleanupVar(old, nullptr);
        } else if (!(varPtr->flags & VAR_UNDEFINED)) {
            Tcl_AppendResult(interp, "variable \"", myName, "\" already exists",
                             static_cast<char *>(nullptr));
            return TCL_ERROR;
        }
    }
    // A variable linked to itself would make its value slot hold a link.
    if (varPtr == otherPtr) {
        Tcl_AppendResult(interp, "can't upvar from variable to itself", static_cast<char *>(nullptr));
        if (isNew || (varPtr->flags & VAR_UNDEFINED)) cleanupVar(varPtr, nullptr);
        return TCL_ERROR;
    }
    // The link is not undefined even if its target is. The count is raised together with the
    // pointer; TclDeleteVars lowers it again when the frame's table is deleted.
    varPtr->flags = (varPtr->flags & ~VAR_UNDEFINED) | VAR_UPVAR;
    varPtr->value.upvarPtr = otherPtr;
    otherPtr->refCount++;
    return TCL_OK;
}

} // namespace

int Tcl_GlobalCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " varName ?varName ...?\"",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    // At global level the names already mean the global variables, so there is nothing to link.
    if (iPtr->varFramePtr == nullptr) return TCL_OK;
    // The same name is used on both sides, with a null frame for the global one. A failure leaves
    // the links made before it in place.
    for (int i = 1; i < argc; i++) {
        if (makeUpvar(iPtr, nullptr, argv[i], nullptr, argv[i]) != TCL_OK) return TCL_ERROR;
    }
    return TCL_OK;
}

int Tcl_UpvarCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    auto usage = [&]() {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0],
                         " ?level? otherVar localVar ?otherVar localVar ...?\"",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    };
    if (argc < 3) return usage();
    CallFrame *framePtr = nullptr;
    // The return value is the number of arguments the level took, or -1 with an error. In "upvar 1
    // a b" argc goes from 4 to 2, and in "upvar a b", without a level, from 3 to 2.
    int used = TclGetFrame(interp, argv[1], &framePtr);
    if (used == -1) return TCL_ERROR;
    argc -= used + 1;
    // What remains must be pairs. "upvar 1 a" passes the first test with argc 3 but leaves 1 here
    // and is refused before any link is made.
    if ((argc & 1) != 0) return usage();
    argv += used + 1;
    for (; argc > 0; argc -= 2, argv += 2) {
        std::string p1, p2;
        int result;
        // The other name may be an element, as in "upvar a(1) x". The local name is passed on as
        // it stands.
        if (splitName(argv[0], p1, p2))
            result = makeUpvar(iPtr, framePtr, p1.c_str(), p2.c_str(), argv[1]);
        else
            result = makeUpvar(iPtr, framePtr, argv[0], nullptr, argv[1]);
        if (result != TCL_OK) return TCL_ERROR;
    }
    return TCL_OK;
}
