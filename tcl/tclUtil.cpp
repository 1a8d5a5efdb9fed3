// The interpreter's utility layer: parsing and building lists, glob-style
// matching, the interpreter result, list indexes, the cache of compiled
// regular expressions, dynamic strings and the printing of doubles.
//
// White space here is the six ASCII white-space bytes only; bytes from 0x80
// up (cp949 double-byte text) are never white space and never special.

#include "tcl/regexp.h"
#include "tcl/tclInt.h"
#include "tcl/tclPool.h"
#include "os/os.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Compares bytes directly instead of calling isspace, which depends on the locale and is undefined
// for the negative values a signed char can hold.
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reports the text (at most 20 bytes of it) that follows a closing brace
// or quote where a space or the end of the list must be; gives TCL_ERROR.
int junkAfterElement(Tcl_Interp *interp, const char *closer, const char *p) {
    // A null interp means the caller wants only the return code, so no message is built.
    if (interp != nullptr) {
        const char *q = p;
        while (*q != '\0' && !isSpace(*q) && q < p + 20) q++;
        Tcl_ResetResult(interp);
        std::string msg = "list element in ";
        msg += closer;
        msg += " followed by \"";
        msg.append(p, static_cast<size_t>(q - p));
        msg += "\" instead of space";
        // msg ends with this block, so the result has to take its own copy.
        Tcl_SetResult(interp, msg.c_str(), TCL_VOLATILE);
    }
    return TCL_ERROR;
}

// Length of the backslash sequence at p (p[0] is the backslash), never
// reaching past the terminator.
int backslashLength(const char *p) {
    int n = 0;
    Tcl_Backslash(p, &n);
    // A length of at least 1 makes sure that a caller stepping by it moves forward.
    if (n < 1) n = 1;
    // A backslash just before the terminator gives 1 even when Tcl_Backslash reported 2, so the
    // caller's scan still meets the terminator.
    for (int i = 1; i < n; i++) {
        if (p[i] == '\0') return i;
    }
    return n;
}

// Whether a list element appended at end needs a separating blank.
bool needSpace(const char *start, const char *end) {
    // No blank at the very start or right after a brace that opened a sublist. An escaped brace is
    // ordinary text: after "a {" the next element follows directly, after "a \{" a blank comes
    // first.
    if (end == start) return false;
    if (end[-1] == '{' && (end - 1 == start || end[-2] != '\\')) return false;
    return true;
}

// Makes appendResult the current result, with its present text kept, appendUsed equal to its
// length, and room for newSpace more bytes and the terminator. Both append functions call it when
// one of those conditions does not hold.
void setupAppendBuffer(Interp *iPtr, int newSpace) {
    if (iPtr->result != iPtr->appendResult) {
        // Someone else's result: give a big old buffer back first.
        if (iPtr->appendAvl > 500) {
            std::free(iPtr->appendResult);
            iPtr->appendResult = nullptr;
            // Zero space makes the size test below allocate a new buffer, so the null pointer is
            // not written through.
            iPtr->appendAvl = 0;
        }
        iPtr->appendUsed = static_cast<int32_t>(std::strlen(iPtr->result));
    } else if (iPtr->result[iPtr->appendUsed] != '\0') {
        // The text was changed behind our back: measure it again.
        iPtr->appendUsed = static_cast<int32_t>(std::strlen(iPtr->result));
    }
    int totalSpace = newSpace + iPtr->appendUsed;
    // Reaching appendAvl exactly already counts as full, since the terminator needs a byte too.
    if (totalSpace >= iPtr->appendAvl) {
        // Doubling keeps a run of small appends from reallocating each time: a need of 40 bytes
        // gives 200, a need of 150 gives 300.
        totalSpace = totalSpace < 100 ? 200 : 2 * totalSpace;
        char *buffer = static_cast<char *>(TclCheckedAlloc(static_cast<size_t>(totalSpace)));
        // The copy comes before the free because the current result may be the old append buffer
        // itself.
        std::strcpy(buffer, iPtr->result);
        if (iPtr->appendResult != nullptr) std::free(iPtr->appendResult);
        if (iPtr->result == iPtr->appendResult)
            iPtr->result = buffer; // the old text is gone with the old buffer
        iPtr->appendResult = buffer;
        iPtr->appendAvl = totalSpace;
    } else if (iPtr->result != iPtr->appendResult) {
        std::strcpy(iPtr->appendResult, iPtr->result);
    }
    // A result held elsewhere is released only here, after its text has been copied into the
    // append buffer.
    if (iPtr->result != iPtr->appendResult) Tcl_FreeResult(reinterpret_cast<Tcl_Interp *>(iPtr));
    // The interpreter keeps appendResult for later appends, so no release procedure may be
    // attached while it serves as the result.
    iPtr->freeProc = nullptr;
    iPtr->result = iPtr->appendResult;
}

} // namespace

// ---------------------------------------------------------------------------
// Lists

int TclFindElement(Tcl_Interp *interp, const char *list, const char **elementPtr, const char **nextPtr,
                   int *sizePtr, int *bracePtr) {
    // Finds one element without copying or changing the list: elementPtr and nextPtr point into
    // it, and backslash sequences are still unprocessed. A list with nothing but white space
    // succeeds with size 0 and elementPtr at the terminator, which is how callers see the end.
    const char *p = list;
    while (isSpace(*p)) p++;
    int openBraces = 0;
    bool inQuotes = false;
    if (*p == '{') {
        openBraces = 1;
        p++;
    } else if (*p == '"') {
        inQuotes = true;
        p++;
    }
    const char *start = p;
    // Nonzero for a braced element, whose text is to be taken literally; otherwise the caller
    // still has to collapse backslashes.
    if (bracePtr != nullptr) *bracePtr = openBraces;

    int size = 0;
    for (;; p++) {
        char c = *p;
        if (c == '{') {
            // Braces count only inside a braced element; in a bare or quoted one they are ordinary
            // text, so a{b is a valid element.
            if (openBraces != 0) openBraces++;
        } else if (c == '}') {
            if (openBraces == 1) {
                // Only the brace that matches the first one ends the element. In "{a {b c}} d" the
                // depth goes 1, 2, 1 and the last brace closes it: size is 7 and nextPtr ends at
                // d.
                size = static_cast<int>(p - start);
                p++;
                if (isSpace(*p) || *p == '\0') break;
                return junkAfterElement(interp, "braces", p);
            } else if (openBraces != 0) {
                openBraces--;
            }
        } else if (c == '\\') {
            // Steps over the whole sequence so that an escaped brace, quote or blank has no effect
            // here; the loop's own p++ supplies the last step.
            p += backslashLength(p) - 1;
        } else if (isSpace(c)) {
            // White space ends only a bare element; within braces or quotes it belongs to the
            // text.
            if (openBraces == 0 && !inQuotes) {
                size = static_cast<int>(p - start);
                break;
            }
        } else if (c == '"') {
            if (inQuotes) {
                size = static_cast<int>(p - start);
                p++;
                if (isSpace(*p) || *p == '\0') break;
                return junkAfterElement(interp, "quotes", p);
            }
        } else if (c == '\0') {
            // The terminator is a valid end only for a bare element.
            if (openBraces != 0 || inQuotes) {
                if (interp != nullptr)
                    Tcl_SetResult(interp,
                                  openBraces != 0 ? "unmatched open brace in list"
                                                  : "unmatched open quote in list",
                                  TCL_STATIC);
                return TCL_ERROR;
            }
            size = static_cast<int>(p - start);
            break;
        }
    }
    while (isSpace(*p)) p++;
    *elementPtr = start;
    *nextPtr = p;
    if (sizePtr != nullptr) *sizePtr = size;
    return TCL_OK;
}

// Copies count source bytes and replaces each backslash sequence by the one byte it stands for.
// The output never grows, so dst needs count + 1 bytes.
void TclCopyAndCollapse(int count, const char *src, char *dst) {
    while (count > 0) {
        if (*src == '\\') {
            int n = 0;
            *dst++ = Tcl_Backslash(src, &n);
            if (n < 1) n = 1;
            // A sequence reaching past the element is cut to what is left, which keeps count from
            // going below zero.
            if (n > count) n = count;
            src += n;
            count -= n;
        } else {
            *dst++ = *src++;
            count--;
        }
    }
    *dst = '\0';
}

// Pointers and strings share one block, so the caller releases everything with a single free of
// the array. On an error the block is freed here and argcPtr and argvPtr stay unwritten.
int Tcl_SplitList(Tcl_Interp *interp, const char *list, int *argcPtr, char ***argvPtr) {
    // One slot for the first element and one for the closing null. Each white-space byte can start
    // at most one more element: "a b c" has two blanks, so size is 4 for three elements and the
    // null.
    int size = 2;
    const char *p;
    for (p = list; *p != '\0'; p++) {
        if (isSpace(*p)) size++;
    }
    // Enough for all the copies: each element's terminator takes the place of the white space
    // after it, and the last one uses the list's own terminator.
    size_t textBytes = static_cast<size_t>(p - list) + 1;
    char **argv =
        static_cast<char **>(TclCheckedAlloc(static_cast<size_t>(size) * sizeof(char *) + textBytes));
    // The strings start directly behind the pointer array.
    char *copy = reinterpret_cast<char *>(argv + size);
    int i = 0;
    for (p = list; *p != '\0'; i++) {
        const char *element;
        int elSize, brace;
        if (TclFindElement(interp, p, &element, &p, &elSize, &brace) != TCL_OK) {
            std::free(argv);
            return TCL_ERROR;
        }
        // An empty element written as {} or "" does not stop here, because element then points at
        // its closing brace or quote.
        if (*element == '\0') break; // only white space was left
        // Leaves the last slot free for the closing null.
        if (i >= size - 1) {
            std::free(argv);
            if (interp != nullptr) Tcl_SetResult(interp, "internal error in Tcl_SplitList", TCL_STATIC);
            return TCL_ERROR;
        }
        argv[i] = copy;
        // Braced text is copied as it stands, while bare and quoted text has its backslash
        // sequences replaced.
        if (brace) {
            std::memcpy(copy, element, static_cast<size_t>(elSize));
            copy[elSize] = '\0';
            copy += elSize + 1;
        } else {
            TclCopyAndCollapse(elSize, element, copy);
            // Measures the collapsed text, which can be shorter than elSize.
            copy += std::strlen(copy) + 1;
        }
    }
    argv[i] = nullptr;
    *argvPtr = argv;
    *argcPtr = i;
    return TCL_OK;
}

// First of two passes: it chooses how the text must be quoted and gives an upper bound for what
// Tcl_ConvertElement writes. The bound is two bytes per source byte plus two for the braces;
// separator and terminator are not included, so callers add them.
int Tcl_ScanElement(const char *string, int *flagPtr) {
    if (string == nullptr) string = "";
    const char *p = string;
    int flags = 0;
    int nestingLevel = 0;
    // A leading brace or quote would be read as an opener, and an empty text would vanish from the
    // list without braces around it.
    if (*p == '{' || *p == '"' || *p == '\0') flags |= USE_BRACES;
    for (; *p != '\0'; p++) {
        switch (*p) {
            case '{': nestingLevel++; break;
            case '}':
                nestingLevel--;
                // Braces that balance in number can still be in the wrong order: "}{" ends at
                // level 0, but its first brace would close a surrounding pair too early.
                if (nestingLevel < 0) flags |= TCL_DONT_USE_BRACES | BRACES_UNMATCHED;
                break;
            case '[':
            case '$':
            case ';':
            case ' ':
            case '\f':
            case '\n':
            case '\r':
            case '\t':
            case '\v': flags |= USE_BRACES; break;
            case '\\':
                if (p[1] == '\0' || p[1] == '\n') {
                    // Braces cannot keep a trailing backslash or a
                    // backslash-newline literal: escape everything instead.
                    flags = TCL_DONT_USE_BRACES;
                } else {
                    // Skips the escaped bytes so that an escaped brace does not change
                    // nestingLevel, in agreement with how TclFindElement counts.
                    p += backslashLength(p) - 1;
                    flags |= USE_BRACES;
                }
                break;
            default: break;
        }
    }
    // A brace left open, as in "a{", rules out bracing whatever else was found, so the earlier
    // flags are replaced.
    if (nestingLevel != 0) flags = TCL_DONT_USE_BRACES | BRACES_UNMATCHED;
    *flagPtr = flags;
    return 2 * static_cast<int>(p - string) + 2;
}

// Second pass: writes the element with the flags Tcl_ScanElement gave for the same text, and
// returns its length without the terminator. With those flags "a b" becomes {a b}, 5 bytes, and
// "a}" becomes a\}, 3 bytes.
int Tcl_ConvertElement(const char *src, char *dst, int flags) {
    if (src == nullptr) src = "";
    char *p = dst;
    if ((flags & USE_BRACES) && !(flags & TCL_DONT_USE_BRACES)) {
        *p++ = '{';
        for (; *src != '\0'; src++) *p++ = *src;
        *p++ = '}';
    } else {
        // The scan asks for braces on an empty text, so this case arises only when
        // TCL_DONT_USE_BRACES is set as well. Two bytes, a backslash and a zero, then hold the
        // element's place.
        if (*src == '\0') {
            *p++ = '\\';
            *p++ = '0';
        } else if (*src == '{') {
            // A leading brace must not open a braced element; escaping it
            // upsets the balance, so escape every brace.
            *p++ = '\\';
            *p++ = '{';
            src++;
            flags |= BRACES_UNMATCHED;
        }
        for (; *src != '\0'; src++) {
            char c = *src;
            switch (c) {
                case ']':
                case '[':
                case '$':
                case ';':
                case ' ':
                case '\\':
                case '"':
                    *p++ = '\\';
                    *p++ = c;
                    break;
                case '{':
                case '}':
                    // Balanced braces inside a bare element do no harm, so "a{b}" passes through
                    // unchanged; they are escaped only when the counts or order do not fit.
                    if (flags & BRACES_UNMATCHED) *p++ = '\\';
                    *p++ = c;
                    break;
                // Control white space is written as a letter escape, so no raw line break or tab
                // is left in the element.
                case '\f':
                    *p++ = '\\';
                    *p++ = 'f';
                    break;
                case '\n':
                    *p++ = '\\';
                    *p++ = 'n';
                    break;
                case '\r':
                    *p++ = '\\';
                    *p++ = 'r';
                    break;
                case '\t':
                    *p++ = '\\';
                    *p++ = 't';
                    break;
                case '\v':
                    *p++ = '\\';
                    *p++ = 'v';
                    break;
                default: *p++ = c; break;
            }
        }
    }
    *p = '\0';
    return static_cast<int>(p - dst);
}

// Builds a list that Tcl_SplitList takes apart into the same strings: "a" and "b c" give "a {b
// c}". The caller owns the returned block and releases it with free.
char *Tcl_Merge(int argc, const char *const *argv) {
    const int LOCAL_SIZE = 20;
    int localFlags[LOCAL_SIZE];
    // Up to 20 elements keep their flags on the stack; the test at the end decides by the same
    // pointer whether there is anything to free.
    int *flagPtr = argc <= LOCAL_SIZE
                       ? localFlags
                       : static_cast<int *>(TclCheckedAlloc(static_cast<size_t>(argc) * sizeof(int)));
    // The starting 1 leaves room for the terminator when argc is 0; each element adds its bound
    // and one separator.
    size_t numChars = 1;
    for (int i = 0; i < argc; i++) numChars += static_cast<size_t>(Tcl_ScanElement(argv[i], &flagPtr[i])) + 1;
    char *result = static_cast<char *>(TclCheckedAlloc(numChars));
    char *dst = result;
    for (int i = 0; i < argc; i++) {
        dst += Tcl_ConvertElement(argv[i], dst, flagPtr[i]);
        *dst++ = ' ';
    }
    // The blank after the last element becomes the terminator. With no elements there is no such
    // blank, and dst[-1] would lie before the block.
    if (argc == 0)
        *dst = '\0';
    else
        dst[-1] = '\0';
    if (flagPtr != localFlags) std::free(flagPtr);
    return result;
}

// Joins the texts with single blanks after trimming white space at both ends, without quoting
// anything: " a b ", "" and "{c}" give "a b {c}". A list passed in therefore adds its elements,
// not itself as one. The caller frees the block.
char *Tcl_Concat(int argc, const char *const *argv) {
    size_t totalSize = 1;
    for (int i = 0; i < argc; i++) totalSize += std::strlen(argv[i]) + 1;
    char *result = static_cast<char *>(TclCheckedAlloc(totalSize));
    char *p = result;
    for (int i = 0; i < argc; i++) {
        const char *element = argv[i];
        while (isSpace(*element)) element++;
        size_t length = std::strlen(element);
        while (length > 0 && isSpace(element[length - 1])) length--;
        // An argument that is empty after trimming adds no blank either, so no double blanks
        // appear.
        if (length == 0) continue;
        std::memcpy(p, element, length);
        p += length;
        *p++ = ' ';
    }
    if (p != result)
        p[-1] = '\0';
    else
        *p = '\0';
    return result;
}

// Glob matching. Every element of a pattern but "*" matches exactly one
// byte, so remembering only the latest "*" and retrying from one byte
// further gives the same answer as trying every split recursively, in
// bounded space and without deep recursion.
int Tcl_StringMatch(const char *string, const char *pattern) {
    const char *starPattern = nullptr; // pattern after the latest "*"
    const char *starString = nullptr;  // where that "*" stopped its run
    for (;;) {
        bool ok = true;
        if (*pattern == '\0') {
            if (*string == '\0') return 1;
            // The pattern is used up but text is left; a longer run for the latest star may still
            // fit.
            ok = false;
        } else if (*pattern == '*') {
            pattern++;
            if (*pattern == '\0') return 1;
            starPattern = pattern;
            starString = string;
            // A star takes no bytes at first. The run grows only when a later mismatch comes back
            // to starString.
            continue;
        } else if (*string == '\0') {
            ok = false;
        } else if (*pattern == '?') {
            // any one byte
        } else if (*pattern == '[') {
            pattern++;
            // Ranges compare bytes as signed values, so bytes from 0x80 up sort below the ASCII
            // ones.
            signed char s = static_cast<signed char>(*string);
            for (;;) {
                // Reaching the end of the set without a hit is a mismatch.
                if (*pattern == ']' || *pattern == '\0') {
                    ok = false;
                    break;
                }
                if (*pattern == *string) break;
                if (pattern[1] == '-') {
                    signed char lo = static_cast<signed char>(pattern[0]);
                    signed char hi = static_cast<signed char>(pattern[2]);
                    // The pattern ends right after the dash, so the range has no upper end and
                    // cannot match.
                    if (hi == 0) {
                        ok = false;
                        break;
                    }
                    // The ends of a range may come in either order: [a-c] and [c-a] accept the
                    // same bytes.
                    if ((lo <= s && hi >= s) || (lo >= s && hi <= s)) break;
                    // Together with the step below this passes all three bytes of the range.
                    pattern += 2;
                }
                pattern++;
            }
            if (ok) {
                // Skip the rest of the set; a set left open ends the pattern.
                while (*pattern != ']') {
                    if (*pattern == '\0') {
                        // Steps back one byte because the shared pattern++ below would otherwise
                        // move past the terminator.
                        pattern--;
                        break;
                    }
                    pattern++;
                }
            }
        } else if (*pattern == '\\') {
            pattern++;
            // The byte after a backslash is compared literally, so \* matches only a star. A
            // backslash at the end of the pattern matches nothing.
            if (*pattern == '\0' || *pattern != *string) ok = false;
        } else if (*pattern != *string) {
            ok = false;
        }
        if (ok) {
            pattern++;
            string++;
            continue;
        }
        // Let the latest "*" take one more byte, if there is one.
        if (starPattern == nullptr || *starString == '\0') return 0;
        // Matching "aab" against "*ab" first fails at the second a; the star then takes one byte
        // and "ab" matches from there.
        starString++;
        string = starString;
        pattern = starPattern;
    }
}

// ---------------------------------------------------------------------------
// The result

void TclDynamicFree(char *blockPtr) { std::free(blockPtr); }

// TCL_VOLATILE makes a private copy, and a null string gives an empty result. Any other freeProc
// stores the pointer itself, so the text must stay valid as long as it is the result, and
// freeProc, when not null, is called to release it.
void Tcl_SetResult(Tcl_Interp *interp, const char *string, Tcl_FreeProc *freeProc) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Tcl_FreeProc *oldFreeProc = iPtr->freeProc;
    char *oldResult = iPtr->result;
    if (string == nullptr) {
        iPtr->resultSpace[0] = '\0';
        iPtr->result = iPtr->resultSpace;
        iPtr->freeProc = nullptr;
    } else if (freeProc == TCL_VOLATILE) {
        size_t length = std::strlen(string);
        // Short texts go into the interpreter's built-in space; only longer ones need a heap
        // block, which TCL_DYNAMIC marks for release.
        if (length > TCL_RESULT_SIZE) {
            iPtr->result = static_cast<char *>(TclCheckedAlloc(length + 1));
            iPtr->freeProc = TCL_DYNAMIC;
        } else {
            iPtr->result = iPtr->resultSpace;
            iPtr->freeProc = nullptr;
        }
        // The text may lie inside resultSpace itself.
        std::memmove(iPtr->result, string, length + 1);
    } else {
        iPtr->result = const_cast<char *>(string);
        iPtr->freeProc = freeProc;
    }
    // Release the old result only now: the new text may have been part of it.
    if (oldFreeProc != nullptr && oldResult != iPtr->result) {
        // free takes a void pointer, so it is called under its own type; calling it through the
        // converted function pointer would be undefined.
        if (oldFreeProc == reinterpret_cast<Tcl_FreeProc *>(&free))
            std::free(oldResult);
        else
            (*oldFreeProc)(oldResult);
    }
}

// Goes through the arguments twice, first to add up the lengths so that the buffer grows at most
// once, then to copy. The arguments must end with a null character pointer and must not point into
// the current result, which setupAppendBuffer may free between the passes.
void Tcl_AppendResult(Tcl_Interp *interp, ...) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    va_list args;
    int newSpace = 0;
    va_start(args, interp);
    for (;;) {
        const char *string = va_arg(args, const char *);
        if (string == nullptr) break;
        newSpace += static_cast<int>(std::strlen(string));
    }
    va_end(args);

    // The order of the tests matters: appendResult may be null while the result is held elsewhere,
    // and the first test then keeps it from being read.
    if (iPtr->result != iPtr->appendResult || iPtr->appendResult[iPtr->appendUsed] != '\0' ||
        newSpace + iPtr->appendUsed >= iPtr->appendAvl)
        setupAppendBuffer(iPtr, newSpace);

    va_start(args, interp);
    for (;;) {
        const char *string = va_arg(args, const char *);
        if (string == nullptr) break;
        size_t len = std::strlen(string);
        // The terminator is copied along, so the result is a complete string after each step.
        std::memcpy(iPtr->appendResult + iPtr->appendUsed, string, len + 1);
        iPtr->appendUsed += static_cast<int32_t>(len);
    }
    va_end(args);
}

// Appends string as one list element, quoted where needed, with the same scan and convert pair as
// Tcl_Merge. A null string counts as empty. As in Tcl_AppendResult, the text must not be part of
// the current result.
void Tcl_AppendElement(Tcl_Interp *interp, const char *string) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    int flags;
    // One byte more than the bound, for the separating blank.
    int size = Tcl_ScanElement(string, &flags) + 1;
    if (iPtr->result != iPtr->appendResult || iPtr->appendResult[iPtr->appendUsed] != '\0' ||
        size + iPtr->appendUsed >= iPtr->appendAvl)
        setupAppendBuffer(iPtr, size);
    char *dst = iPtr->appendResult + iPtr->appendUsed;
    if (needSpace(iPtr->appendResult, dst)) {
        *dst++ = ' ';
        iPtr->appendUsed++;
    }
    iPtr->appendUsed += Tcl_ConvertElement(string, dst, flags);
}

// Besides emptying the result it clears the error flags, so call it before Tcl_SetErrorCode and
// not after, or ERROR_CODE_SET is lost again.
void Tcl_ResetResult(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Tcl_FreeResult(interp);
    iPtr->result = iPtr->resultSpace;
    iPtr->resultSpace[0] = '\0';
    iPtr->flags &= ~static_cast<uint32_t>(ERR_ALREADY_LOGGED | ERR_IN_PROGRESS | ERROR_CODE_SET);
}

// Sets the global errorCode to a list of the given strings, which must end with a null character
// pointer.
void Tcl_SetErrorCode(Tcl_Interp *interp, ...) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    va_list args;
    va_start(args, interp);
    int flags = TCL_GLOBAL_ONLY | TCL_LIST_ELEMENT;
    for (;;) {
        const char *string = va_arg(args, const char *);
        if (string == nullptr) break;
        Tcl_SetVar2(interp, "errorCode", nullptr, string, flags);
        // The first string replaces the old value; from the second on each is appended as a
        // further list element.
        flags |= TCL_APPEND_VALUE;
    }
    va_end(args);
    // Records that a code was set for this error; Tcl_ResetResult clears the mark.
    iPtr->flags |= ERROR_CODE_SET;
}

// Accepts an integer or a leading part of "end", such as "e". Negative numbers become 0 and "end"
// becomes INT_MAX, so the caller has to limit the index to the length of its list, and must do so
// before adding to it.
int TclGetListIndex(Tcl_Interp *interp, const char *string, int *indexPtr) {
    if (isDigit(*string) || *string == '-') {
        if (Tcl_GetInt(interp, string, indexPtr) != TCL_OK) return TCL_ERROR;
        if (*indexPtr < 0) *indexPtr = 0;
    } else if (std::strncmp(string, "end", std::strlen(string)) == 0) {
        *indexPtr = INT_MAX;
    } else {
        Tcl_AppendResult(interp, "bad index \"", string, "\": must be integer or \"end\"",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Regular expressions

regexp *TclCompileRegexp(Tcl_Interp *interp, const char *string) {
    // The cache is ordered by last use, with the newest pattern in slot 0. It owns the returned
    // program: callers must not free it, and it stays valid only until enough other patterns have
    // pushed it out.
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    int length = static_cast<int>(std::strlen(string));
    for (int i = 0; i < NUM_REGEXPS; i++) {
        // Comparing lengths first avoids most string comparisons. It also means that an unused
        // slot must hold a length no pattern can have, as its null pattern would otherwise reach
        // strcmp.
        if (length == iPtr->patLengths[i] && std::strcmp(string, iPtr->patterns[i]) == 0) {
            // A hit moves to the front; the ones before it move down.
            if (i != 0) {
                char *pattern = iPtr->patterns[i];
                regexp *program = iPtr->regexps[i];
                // Runs downwards so that no slot is overwritten before it has moved: for a hit in
                // slot 2, slot 1 goes to 2, slot 0 to 1, and the hit to 0.
                for (int j = i - 1; j >= 0; j--) {
                    iPtr->patterns[j + 1] = iPtr->patterns[j];
                    iPtr->patLengths[j + 1] = iPtr->patLengths[j];
                    iPtr->regexps[j + 1] = iPtr->regexps[j];
                }
                iPtr->patterns[0] = pattern;
                iPtr->patLengths[0] = length;
                iPtr->regexps[0] = program;
            }
            return iPtr->regexps[0];
        }
    }

    // The error text is a shared variable, so an old message has to be cleared before the check
    // below can speak for this pattern.
    TclRegError(nullptr);
    regexp *program = regComp(string);
    if (tclRegexpError != nullptr || program == nullptr) {
        Tcl_AppendResult(interp, "couldn't compile regular expression pattern: ",
                         tclRegexpError != nullptr ? tclRegexpError : "out of space",
                         static_cast<char *>(nullptr));
        // A failed compile leaves the cache as it was; free accepts the null program too.
        std::free(program);
        return nullptr;
    }
    const int last = NUM_REGEXPS - 1;
    // The least recently used entry drops out to make room; a null pattern means the slot was
    // never filled.
    if (iPtr->patterns[last] != nullptr) {
        std::free(iPtr->patterns[last]);
        std::free(iPtr->regexps[last]);
    }
    for (int i = last - 1; i >= 0; i--) {
        iPtr->patterns[i + 1] = iPtr->patterns[i];
        iPtr->patLengths[i + 1] = iPtr->patLengths[i];
        iPtr->regexps[i + 1] = iPtr->regexps[i];
    }
    // The key is copied because the cache outlives the caller's string.
    iPtr->patterns[0] = static_cast<char *>(TclCheckedAlloc(static_cast<size_t>(length) + 1));
    std::memcpy(iPtr->patterns[0], string, static_cast<size_t>(length) + 1);
    iPtr->patLengths[0] = length;
    iPtr->regexps[0] = program;
    return program;
}

// Gives -1 for an error, with a message in the result, so callers must not treat every nonzero
// value as a match.
int Tcl_RegExpMatch(Tcl_Interp *interp, const char *string, const char *pattern) {
    regexp *program = TclCompileRegexp(interp, pattern);
    if (program == nullptr) return -1;
    // Clears what an earlier match may have left, since the error text is the only sign that
    // regExec failed.
    TclRegError(nullptr);
    int match = regExec(program, string, string);
    if (tclRegexpError != nullptr) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "error while matching regular expression: ", tclRegexpError,
                         static_cast<char *>(nullptr));
        return -1;
    }
    return match;
}

// ---------------------------------------------------------------------------
// Dynamic strings

void Tcl_DStringInit(Tcl_DString *dsPtr) {
    // The pointer leads into the structure itself, so a Tcl_DString must not be copied by
    // assignment. Nothing is freed here; a string already in use goes through Tcl_DStringFree
    // instead.
    dsPtr->string = dsPtr->staticSpace;
    dsPtr->length = 0;
    dsPtr->spaceAvl = TCL_DSTRING_STATIC_SIZE;
    dsPtr->staticSpace[0] = '\0';
}

namespace {

// Makes room for newSize bytes plus the terminator when newSize reaches the
// space available: the new size is twice newSize. keep points at text that
// must survive the move (it may lie inside the old buffer); the result is
// where that text is afterwards.
const char *growDString(Tcl_DString *dsPtr, int newSize, const char *keep, int keepLength,
                        std::string &holder) {
    if (newSize < dsPtr->spaceAvl) return keep;
    // Text inside the old buffer would be lost when that buffer is freed, so it is saved in holder
    // first.
    if (keep >= dsPtr->string && keep < dsPtr->string + dsPtr->spaceAvl) {
        holder.assign(keep, static_cast<size_t>(keepLength));
        keep = holder.c_str();
    }
    // For a newSize of 300 the new buffer has 600 bytes, which leaves room for the terminator and
    // for further appends.
    int space = newSize * 2;
    char *buffer = static_cast<char *>(TclCheckedAlloc(static_cast<size_t>(space)));
    std::memcpy(buffer, dsPtr->string, static_cast<size_t>(dsPtr->length) + 1);
    // The first buffer is part of the structure and must not be passed to free.
    if (dsPtr->string != dsPtr->staticSpace) std::free(dsPtr->string);
    dsPtr->string = buffer;
    dsPtr->spaceAvl = space;
    return keep;
}

} // namespace

// A negative length means up to the terminator; otherwise exactly length bytes are taken, and they
// need no terminator. The returned pointer is valid until the next growth or release.
char *Tcl_DStringAppend(Tcl_DString *dsPtr, const char *string, int length) {
    if (length < 0) length = static_cast<int>(std::strlen(string));
    // Declared here because string may point into it until the bytes have been copied.
    std::string holder;
    int newSize = length + dsPtr->length;
    string = growDString(dsPtr, newSize, string, length, holder);
    // Source and target can share the buffer when a string is appended to itself without growth,
    // hence memmove.
    std::memmove(dsPtr->string + dsPtr->length, string, static_cast<size_t>(length));
    dsPtr->length = newSize;
    dsPtr->string[newSize] = '\0';
    return dsPtr->string;
}

char *Tcl_DStringAppendElement(Tcl_DString *dsPtr, const char *string) {
    if (string == nullptr) string = "";
    int flags;
    int bound = Tcl_ScanElement(string, &flags);
    std::string holder;
    // Space is reserved for the worst case, but length grows only by what is written. With length
    // 4 and text "a b" the bound is 8 and newSize 13, while a blank and {a b} bring length to 10.
    int newSize = dsPtr->length + bound + 1;
    string = growDString(dsPtr, newSize, string, static_cast<int>(std::strlen(string)), holder);
    char *dst = dsPtr->string + dsPtr->length;
    if (needSpace(dsPtr->string, dst)) {
        *dst++ = ' ';
        dsPtr->length++;
    }
    dsPtr->length += Tcl_ConvertElement(string, dst, flags);
    return dsPtr->string;
}

// Only shortens: a length at or beyond the present one changes nothing, and a negative one empties
// the string. The buffer keeps its size.
void Tcl_DStringTrunc(Tcl_DString *dsPtr, int length) {
    if (length < 0) length = 0;
    if (length < dsPtr->length) {
        dsPtr->length = length;
        dsPtr->string[length] = '\0';
    }
}

// Leaves an empty string that can be used again at once, and calling it twice does no harm.
void Tcl_DStringFree(Tcl_DString *dsPtr) {
    if (dsPtr->string != dsPtr->staticSpace) std::free(dsPtr->string);
    Tcl_DStringInit(dsPtr);
}

// Moves the text into the interpreter's result and leaves the dynamic string empty.
void Tcl_DStringResult(Tcl_Interp *interp, Tcl_DString *dsPtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Tcl_ResetResult(interp);
    if (dsPtr->string != dsPtr->staticSpace) {
        iPtr->result = dsPtr->string;
        // A heap buffer changes owner without being copied; TCL_DYNAMIC has it freed with the
        // result.
        iPtr->freeProc = TCL_DYNAMIC;
    } else if (dsPtr->length < TCL_RESULT_SIZE) {
        // Tcl_ResetResult has already made resultSpace the result, so filling it is enough.
        std::memcpy(iPtr->resultSpace, dsPtr->string, static_cast<size_t>(dsPtr->length) + 1);
    } else {
        Tcl_SetResult(interp, dsPtr->string, TCL_VOLATILE);
    }
    // Tcl_DStringFree would be wrong here, as it would free the buffer the result now uses.
    Tcl_DStringInit(dsPtr);
}

// Opens a nested list that Tcl_DStringEndSublist must close. Starting it after "a", appending "b"
// and "c" and then ending it gives "a {b c}"; needSpace sees the open brace and puts no blank
// before b.
void Tcl_DStringStartSublist(Tcl_DString *dsPtr) {
    if (needSpace(dsPtr->string, dsPtr->string + dsPtr->length))
        Tcl_DStringAppend(dsPtr, " {", -1);
    else
        Tcl_DStringAppend(dsPtr, "{", -1);
}

void Tcl_DStringEndSublist(Tcl_DString *dsPtr) { Tcl_DStringAppend(dsPtr, "}", -1); }

// ---------------------------------------------------------------------------
// Doubles

namespace {
// Seventeen significant digits are enough to read any IEEE double back unchanged.
const int MAX_PRECISION = 17;
const size_t PRINT_DOUBLE_SIZE = 30; // what callers of Tcl_PrintDouble provide
} // namespace

void Tcl_PrintDouble(Tcl_Interp *interp, double value, char *dst) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The format is only ever "%g" or "%.<1-17>g" (set by the precision
    // trace); format into a roomy buffer anyway and copy what fits, so no
    // value of tcl_precision can write past the caller's 30 bytes.
    char format[16];
    int prec = iPtr->pdPrec;
    if (prec < 1 || prec > MAX_PRECISION)
        std::strcpy(format, "%g");
    else
        std::snprintf(format, sizeof format, "%%.%dg", prec);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    // Leaves at most 27 characters, so that ".0" and the terminator still fit into 30 bytes. The
    // longest text with 17 digits, sign and exponent has 24.
    buffer[PRINT_DOUBLE_SIZE - 3] = '\0';
    // A text that reads as an integer gets ".0", so that it stays a real.
    bool looksInteger = true;
    for (const char *p = buffer; *p != '\0'; p++) {
        char c = *p;
        // Letters cover the exponent as well as inf and nan: 3 becomes "3.0", while "1e+20" and
        // "inf" stay as they are.
        if (c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            looksInteger = false;
            break;
        }
    }
    if (looksInteger) std::strcat(buffer, ".0");
    std::memcpy(dst, buffer, std::strlen(buffer) + 1);
}

const char *TclPrecTraceProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                             int flags) {
    // Returning null accepts the change and returning a text refuses it. Accepted values are kept
    // in the interpreter, so Tcl_PrintDouble does not have to look up the variable.
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (flags & TCL_TRACE_UNSETS) {
        // Keep watching the name when the variable itself went away.
        if ((flags & TCL_TRACE_DESTROYED) && !(flags & TCL_INTERP_DESTROYED))
            Tcl_TraceVar2(interp, name1, name2, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS,
                          TclPrecTraceProc, clientData);
        std::strcpy(iPtr->pdFormat, "%g");
        // Six digits is what plain "%g" prints, so both fields return to the same default.
        iPtr->pdPrec = 6;
        return nullptr;
    }

    const char *value = Tcl_GetVar2(interp, name1, name2, flags & TCL_GLOBAL_ONLY);
    if (value == nullptr) value = "";
    // An unsigned decimal that uses the whole text, from 1 to 17.
    int prec = 0;
    const char *p = value;
    // Stops once the value exceeds 17, so a long row of digits cannot overflow prec. "170" ends
    // the loop with 170 and is refused, while "017" gives 17 and is accepted.
    while (isDigit(*p) && prec <= MAX_PRECISION) {
        prec = prec * 10 + (*p - '0');
        p++;
    }
    if (p == value || *p != '\0' || prec < 1 || prec > MAX_PRECISION) {
        char old[16];
        std::snprintf(old, sizeof old, "%d", static_cast<int>(iPtr->pdPrec));
        // Puts the precision still in force back into the variable, so that it does not show the
        // refused value.
        Tcl_SetVar2(interp, name1, name2, old, flags & TCL_GLOBAL_ONLY);
        return "improper value for precision";
    }
    // The format text and the number describe the same precision and have to be changed together.
    std::snprintf(iPtr->pdFormat, sizeof iPtr->pdFormat, "%%.%dg", prec);
    iPtr->pdPrec = prec;
    return nullptr;
}
