// The parser: splits a command into words and performs backslash, quote,
// brace, variable and bracketed-command substitution.
//
// A carriage return ends a command wherever a newline does. A bracketed
// command substitution cannot be suspended: a TCL_WAIT from inside the
// brackets becomes an error, and whatever the refused evaluation had saved
// or registered is undone (see thrRefuseWait).

#include "tcl/tclInt.h"

#include "tcl/tclResume.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Character classes. Every byte from 0x80 up is ordinary: cp949 text never
// acts as syntax.
static constexpr unsigned char makeClass(int c) {
    // A close bracket is classed as a command end even outside brackets, so a scanner that meets
    // it must also test whether bracket mode is on, as TclParseWords does with bracketTerm. The
    // null byte shares the class, which lets loops over ordinary characters stop at the end of the
    // string without a test of their own.
    return c == 0 || c == '\n' || c == '\r' || c == ';' || c == ']' ? TCL_COMMAND_END
           : c == '\t' || c == '\v' || c == '\f' || c == ' '        ? TCL_SPACE
           : c == '"'                                               ? TCL_QUOTE
           : c == '['                                               ? TCL_OPEN_BRACKET
           : c == '{'                                               ? TCL_OPEN_BRACE
           : c == '}'                                               ? TCL_CLOSE_BRACE
           : c == '\\'                                              ? TCL_BACKSLASH
           : c == '$'                                               ? TCL_DOLLAR
                                                                    : TCL_NORMAL;
}

struct ClassTable {
    unsigned char v[256];
    constexpr ClassTable() : v() {
        // The constructor is constexpr, so the table is computed at compile time and is ready
        // before any static initializer could parse text.
        for (int c = 0; c < 256; c++) {
            v[c] = makeClass(c);
        }
    }
};
static constexpr ClassTable classTable;
// R16(0) expands to the entries 0 to 15 by way of R(0), R(4), R(8) and R(12); the sixteen uses
// step by 16 and so cover 0 to 255 without a gap.
const unsigned char tclTypeTable[256] = {
#define R(i) classTable.v[i], classTable.v[i + 1], classTable.v[i + 2], classTable.v[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

static inline bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that isHex accepts. Setting bit 0x20 folds upper case to lower: 'B' (0x42)
// becomes 'b' (0x62), which gives 1 + 10 = 11.
static inline int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
static inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Letters, digits and underscore of ASCII only: variable names.
static inline bool isNameChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// Standard white space on bytes (no byte from 0x80 up).
static inline bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decodes one sequence with src on the backslash itself. The count stored in readPtr includes the
// backslash, so a caller advances by exactly that much from src; the start value of 2 fits the
// plain two-character forms, and the longer forms recompute it from p.
char Tcl_Backslash(const char *src, int *readPtr) {
    const char *p = src + 1;
    int count = 2;
    char result;
    switch (*p) {
        case 'a': result = 7; break;
        case 'b': result = 8; break;
        case 'f': result = 12; break;
        case 'n': result = 10; break;
        case 'r': result = 13; break;
        case 't': result = 9; break;
        case 'v': result = 11; break;
        case 'x':
            // Takes as many hex digits as follow and keeps the low eight bits: \x41 gives 0x41
            // with count 4, while \x1234 gives 0x34 with count 6. The value is unsigned, so a long
            // run of digits wraps instead of overflowing. Without a digit the result is a plain x
            // and the count stays 2.
            if (isHex(p[1])) {
                unsigned value = 0;
                p++;
                while (isHex(*p)) {
                    value = value * 16 + static_cast<unsigned>(hexValue(*p));
                    p++;
                }
                result = static_cast<char>(value & 0xFF);
                count = static_cast<int>(p - src);
            } else {
                result = 'x';
            }
            break;
        case '\n':
            // Line continuation: the newline and all the white space after it,
            // further newlines and carriage returns included, so that blank
            // lines after a continued line (of either line ending) do not end
            // the command.
            do {
                // The first step passes the newline itself, and the loop then runs to the first
                // byte that is not white space. A backslash, a newline and three blanks give one
                // space and a count of 5.
                p++;
            } while (CHAR_TYPE(*p) == TCL_SPACE || *p == '\n' || *p == '\r');
            result = ' ';
            count = static_cast<int>(p - src);
            break;
        case 0:
            // A backslash at the end of the string stands for itself. The count must be 1 here:
            // with 2 the caller would step over the terminating null and read on past the string.
            result = '\\';
            count = 1;
            break;
        default:
            // For example \101 gives 1, then 1 * 8 + 0 = 8, then 8 * 8 + 1 = 65, with count 4.
            // Three digits can exceed a byte, as in \777, which makes 511 and is masked to 255.
            if (isDigit(*p)) {
                // Up to three digits read as octal places (8 and 9 included).
                int value = *p - '0';
                p++;
                if (isDigit(*p)) {
                    value = value * 8 + (*p - '0');
                    p++;
                    if (isDigit(*p)) {
                        value = value * 8 + (*p - '0');
                        p++;
                    }
                }
                result = static_cast<char>(value & 0xFF);
                count = static_cast<int>(p - src);
            } else {
                result = *p;
            }
            break;
    }
    if (readPtr != nullptr) {
        *readPtr = count;
    }
    return result;
}

// Moves the value to a larger heap block. Bytes are preserved only from buffer up to next, so a
// caller that fills through its own pointer must store it in next before the call and reload it
// afterwards; other pointers into the old buffer become stale.
void TclExpandParseValue(ParseValue *pvPtr, int needed) {
    int size = static_cast<int>(pvPtr->end - pvPtr->buffer) + 1;
    // Either choice leaves at least needed bytes from next on. A size of 100 becomes 200 when 20
    // bytes are needed and 250 when 150 are needed.
    int newSize = size < needed ? size + needed : 2 * size;
    char *newBuffer = static_cast<char *>(malloc(static_cast<size_t>(newSize)));
    size_t used = static_cast<size_t>(pvPtr->next - pvPtr->buffer);
    memcpy(newBuffer, pvPtr->buffer, used);
    // A non-null clientData marks a buffer that came from malloc here. The first buffer belongs to
    // whoever set up the ParseValue, for example the stack array in Tcl_ParseVar, and must not be
    // passed to free.
    if (pvPtr->clientData != nullptr) {
        free(pvPtr->buffer);
    }
    pvPtr->buffer = newBuffer;
    pvPtr->next = newBuffer + used;
    pvPtr->end = newBuffer + newSize - 1;
    pvPtr->clientData = reinterpret_cast<ClientData>(1);
}

// Makes room for n more characters plus a terminator at dst.
static inline char *ensureSpace(ParseValue *pv, char *dst, int n) {
    // With end - dst equal to 10, nine bytes still pass but ten make the buffer grow. After the
    // call dst + n lies before end, so a terminator or one more character can follow without
    // another check.
    if (pv->end - dst <= n) {
        pv->next = dst;
        (*pv->expandProc)(pv, n + 1);
        dst = pv->next;
    }
    return dst;
}

// Copies text (without its null) to dst, growing pv first if needed; gives
// the fill position after it.
static inline char *appendText(ParseValue *pv, char *dst, const char *text) {
    int length = static_cast<int>(strlen(text));
    dst = ensureSpace(pv, dst, length);
    memcpy(dst, text, static_cast<size_t>(length));
    return dst + length;
}

// Runs the script that starts just after an open bracket and appends its result to pvPtr. On
// success termPtr is left just past the close bracket and next on the terminating null, so the
// caller goes on filling from there.
int TclParseNestedCmd(Tcl_Interp *interp, const char *string, int flags, const char **termPtr,
                      ParseValue *pvPtr) {
    (void)flags;
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The mark has to be taken before the evaluation starts, because thrRefuseWait uses it as the
    // point to go back to.
    ThrMark mark = thrMark(interp);
    // Tcl_Eval is called without a flags argument, so the request to stop at a close bracket
    // travels in the interpreter and must be set right before the call.
    iPtr->evalFlags = TCL_BRACKET_TERM;
    int result = Tcl_Eval(interp, string);
    if (result == TCL_WAIT) {
        // A suspended level does not set termPtr; the error shows the
        // command up to the open bracket.
        *termPtr = string;
        return thrRefuseWait(interp, mark, "Illegal TCL_WAIT returned ParseNestedCmd()\n");
    }
    *termPtr = iPtr->termPtr;
    if (result != TCL_OK) {
        // Past the close bracket, so that the error information shows it.
        if (**termPtr == ']') {
            *termPtr += 1;
        }
        return result;
    }
    *termPtr += 1;
    // The copy takes length + 1 bytes, null included, which ensureSpace has made room for. Since
    // next is then put on that null, later text overwrites it and the pieces join.
    int length = static_cast<int>(strlen(iPtr->result));
    char *dst = ensureSpace(pvPtr, pvPtr->next, length);
    memcpy(dst, iPtr->result, static_cast<size_t>(length) + 1);
    pvPtr->next = dst + length;
    // The result has just become part of a word, so it is cleared, or it would linger as the
    // result of the outer command. This must follow the copy, because freeing the result may
    // release the very bytes being copied.
    Tcl_FreeResult(interp);
    iPtr->result = iPtr->resultSpace;
    iPtr->resultSpace[0] = 0;
    return TCL_OK;
}

// Substitutes text up to termChar, with string just past the opening character. It serves quoted
// words with '"' and array indexes with ')'. Blanks, newlines, semicolons and close brackets have
// no special meaning here and are copied. On success termPtr is just past termChar, and next is on
// the null that ends the value.
int TclParseQuotes(Tcl_Interp *interp, const char *string, int termChar, int flags, const char **termPtr,
                   ParseValue *pvPtr) {
    const char *src = string;
    char *dst = pvPtr->next;
    for (;;) {
        // Testing here once per turn guarantees one free byte, which is enough for the branches
        // that store a single character and for the terminator. The branches that add longer text
        // make their own room.
        if (dst == pvPtr->end) {
            pvPtr->next = dst;
            (*pvPtr->expandProc)(pvPtr, 1);
            dst = pvPtr->next;
        }
        char c = *src++;
        // This test must precede the class test: ')' has the class of an ordinary character and
        // would otherwise be copied as part of the index.
        if (c == termChar) {
            *dst = 0;
            pvPtr->next = dst;
            *termPtr = src;
            return TCL_OK;
        }
        if (CHAR_TYPE(c) == TCL_NORMAL) {
            *dst++ = c;
        } else if (c == '$') {
            // src is already past the dollar sign, but Tcl_ParseVar expects to start on it, hence
            // src - 1.
            const char *end = src;
            char *value = Tcl_ParseVar(interp, src - 1, &end);
            if (value == nullptr) {
                *termPtr = end;
                return TCL_ERROR;
            }
            src = end;
            dst = appendText(pvPtr, dst, value);
        } else if (c == '[') {
            // The nested command appends at pvPtr->next, so the local fill position is stored
            // first and reloaded after the call, which may have moved the buffer.
            pvPtr->next = dst;
            int result = TclParseNestedCmd(interp, src, flags, termPtr, pvPtr);
            if (result != TCL_OK) {
                return result;
            }
            src = *termPtr;
            dst = pvPtr->next;
        } else if (c == '\\') {
            int numRead;
            // Steps back onto the backslash, because Tcl_Backslash counts from there.
            src--;
            *dst++ = Tcl_Backslash(src, &numRead);
            src += numRead;
        } else if (c == 0) {
            // The text sits in a local buffer, so it is set as TCL_VOLATILE to be copied before
            // this function returns. termPtr goes back to the opening character, not to the end of
            // the input.
            char buf[30];
            Tcl_ResetResult(interp);
            snprintf(buf, sizeof buf, "missing %c", termChar);
            Tcl_SetResult(interp, buf, TCL_VOLATILE);
            *termPtr = string - 1;
            return TCL_ERROR;
        } else {
            *dst++ = c;
        }
    }
}

// Bytes that end a run of plain characters inside braces.
struct BraceTable {
    bool v[256];
    constexpr BraceTable() : v() {
        // The null is marked as well, so that the run loop in TclParseBraces stops at the end of
        // an unclosed word.
        v[0] = v[static_cast<unsigned char>('{')] = v[static_cast<unsigned char>('}')] =
            v[static_cast<unsigned char>('\\')] = true;
    }
};
static constexpr BraceTable braceTable;
static inline bool braceSpecial(char c) { return braceTable.v[static_cast<unsigned char>(c)]; }

// Copies text up to the matching close brace, with string just past the open one. Nothing is
// substituted except backslash-newline. The outer braces are not part of the value, and an empty
// pair gives an empty string.
int TclParseBraces(Tcl_Interp *interp, const char *string, const char **termPtr, ParseValue *pvPtr) {
    const char *src = string;
    char *dst = pvPtr->next;
    // Starts at 1 for the brace the caller has consumed. For "a {b} c}" the level goes to 2, back
    // to 1 after b, and to 0 at the last brace, so the value is "a {b} c".
    int level = 1;
    for (;;) {
        // Copy a run of ordinary characters at once.
        const char *run = src;
        while (!braceSpecial(*src)) {
            src++;
        }
        if (src != run) {
            int n = static_cast<int>(src - run);
            // A run may fill the buffer right up to end, because the check before the next single
            // character makes the buffer grow in that case.
            if (pvPtr->end - dst < n) {
                pvPtr->next = dst;
                (*pvPtr->expandProc)(pvPtr, n < 20 ? 20 : n);
                dst = pvPtr->next;
            }
            memcpy(dst, run, static_cast<size_t>(n));
            dst += n;
        }
        char c = *src++;
        if (dst == pvPtr->end) {
            pvPtr->next = dst;
            (*pvPtr->expandProc)(pvPtr, 20);
            dst = pvPtr->next;
        }
        *dst++ = c;
        if (c == '{') {
            level++;
        } else if (c == '}') {
            level--;
            if (level == 0) {
                // The close brace was stored before it was recognized. Stepping back drops it from
                // the value and leaves a byte that is certain to have room for the terminator.
                dst--;
                break;
            }
        } else if (c == '\\') {
            int count;
            if (*src == '\n') {
                // Backslash-newline becomes one space.
                dst[-1] = ' ';
                Tcl_Backslash(src - 1, &count);
                // count includes the backslash, which src has already passed, so one less is
                // skipped.
                src += count - 1;
            } else {
                // Other sequences are copied unchanged; a backslashed
                // brace does not count.
                Tcl_Backslash(src - 1, &count);
                // Only the length of the sequence matters here. For a backslashed brace count is
                // 2, and the brace is copied without reaching the level test. For a backslash at
                // the end of the input count is 1, nothing is copied, and the next turn meets the
                // null and reports the missing brace.
                while (count > 1) {
                    if (dst == pvPtr->end) {
                        pvPtr->next = dst;
                        (*pvPtr->expandProc)(pvPtr, 20);
                        dst = pvPtr->next;
                    }
                    *dst++ = *src++;
                    count--;
                }
            }
        } else {
            // Only the null reaches this branch, since a run stops at nothing but the two braces,
            // the backslash and the null.
            Tcl_SetResult(interp, "missing close-brace", TCL_STATIC);
            *termPtr = string - 1;
            return TCL_ERROR;
        }
    }
    *dst = 0;
    pvPtr->next = dst;
    *termPtr = src;
    return TCL_OK;
}

static const char *quoteEnd(const char *string, int term);

// Reads a variable reference with string on the dollar sign and returns its value, or null with a
// message in the interpreter. The caller does not own the returned text and should copy it at
// once, as the word parsers do. termPtr may be null; otherwise it receives the place after the
// reference, also for a failed lookup.
char *Tcl_ParseVar(Tcl_Interp *interp, const char *string, const char **termPtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // Both strings can be handed back as return values, so they must outlive the call. They are
    // shared between calls and must not be written to.
    static char dollar[] = "$";
    static char empty[] = "";
    const char *name1;
    size_t name1Length;
    const char *p = string + 1;
    bool hasIndex = false;
    // The index is built on the stack first. If it outgrows this array, TclExpandParseValue moves
    // it to the heap and sets clientData, which the code at done relies on to decide whether to
    // free it.
    char indexSpace[TCL_RESULT_SIZE];
    ParseValue pv;
    pv.buffer = indexSpace;
    pv.next = indexSpace;
    pv.end = indexSpace + sizeof indexSpace - 1;
    pv.expandProc = TclExpandParseValue;
    pv.clientData = nullptr;
    char *result = nullptr;

    if (*p == '{') {
        p++;
        name1 = p;
        // Everything up to the first close brace belongs to the name, so ${a(b)} passes on the
        // single name a(b) without a separate index.
        while (*p != '}') {
            if (*p == 0) {
                Tcl_SetResult(interp, "missing close-brace for variable name", TCL_STATIC);
                if (termPtr != nullptr) {
                    *termPtr = p;
                }
                return nullptr;
            }
            p++;
        }
        name1Length = static_cast<size_t>(p - name1);
        p++;
    } else {
        name1 = p;
        while (isNameChar(*p)) {
            p++;
        }
        // No name follows, as in "$ 5" or "$(x)": the dollar sign stands for itself, and parsing
        // goes on right after it.
        if (p == name1) {
            if (termPtr != nullptr) {
                *termPtr = p;
            }
            return dollar;
        }
        name1Length = static_cast<size_t>(p - name1);
        if (*p == '(') {
            const char *end;
            // The index goes through the same substitution as a quoted word, so it may hold
            // variables, bracketed commands and blanks, as in $a($i).
            if (TclParseQuotes(interp, p + 1, ')', 0, &end, &pv) != TCL_OK) {
                // The error information shows the command through the
                // whole reference, not only up to the index.
                if (termPtr != nullptr) {
                    const char *close = quoteEnd(p + 1, ')');
                    *termPtr = *close == ')' ? close + 1 : close;
                }
                char msg[100 + 50];
                // The name points into the command text and has no null of its own, so the
                // precision both bounds the read and keeps the message within its buffer.
                int shown = name1Length > 50 ? 50 : static_cast<int>(name1Length);
                snprintf(msg, sizeof msg, "\n    (parsing index for array \"%.*s\")", shown, name1);
                Tcl_AddErrorInfo(interp, msg);
                goto done;
            }
            p = end;
            hasIndex = true;
        }
    }
    if (termPtr != nullptr) {
        *termPtr = p;
    }
    // The reference has been parsed by now, so termPtr is right, but the variable is not looked
    // up; an undefined one therefore causes no error in this mode.
    if (iPtr->noEval) {
        result = empty;
        goto done;
    }
    {
        // The lookup needs a terminated name, which the source text cannot give. The enclosing
        // block keeps this object out of the way of the jumps to done, which may not cross its
        // initialization.
        std::string name(name1, name1Length);
        result = Tcl_GetVar2(interp, name.c_str(), hasIndex ? pv.buffer : nullptr, TCL_LEAVE_ERR_MSG);
    }
done:
    if (pv.clientData != nullptr) {
        free(pv.buffer);
    }
    return result;
}

// Splits off at most maxWords words of one command, storing them null-terminated one after another
// in pvPtr with their starts in argv. It stops on the command terminator without consuming it, so
// the caller can see from termPtr what ended the command. If argc comes back equal to maxWords,
// the command may have more words.
int TclParseWords(Tcl_Interp *interp, const char *string, int flags, int maxWords, const char **termPtr,
                  int *argcPtr, char **argv, ParseValue *pvPtr) {
    const char *src = string;
    char *dst = pvPtr->next;
    int argc;
    int result = TCL_OK;
    const bool bracketTerm = (flags & TCL_BRACKET_TERM) != 0;

    for (argc = 0; argc < maxWords; argc++) {
        // Remembered for each word, so that a move of the buffer while this word is parsed can be
        // noticed at its end.
        char *oldBuffer = pvPtr->buffer;
        argv[argc] = dst;

        if (TclSkipWordSpace(&src)) {
            goto done;
        }

        char c = *src;
        // Outside bracket mode a close bracket simply starts a word. Inside it, reaching the null
        // means that the bracket was not closed.
        if (CHAR_TYPE(c) == TCL_COMMAND_END && (c != ']' || bracketTerm)) {
            if (c == 0 && bracketTerm) {
                Tcl_SetResult(interp, "missing close-bracket", TCL_STATIC);
                result = TCL_ERROR;
            }
            goto done;
        }

        if (c == '"' || c == '{') {
            const char *end = src;
            pvPtr->next = dst;
            if (c == '"') {
                result = TclParseQuotes(interp, src + 1, '"', flags, &end, pvPtr);
            } else {
                result = TclParseBraces(interp, src + 1, &end, pvPtr);
            }
            src = end;
            if (result != TCL_OK) {
                goto done;
            }
            dst = pvPtr->next;
            // A closed word must be followed by a separator: "a"b is an error, while "a" b makes
            // two words. A backslash-newline counts as a separator here too.
            char n = *src;
            if (n != 0 && CHAR_TYPE(n) != TCL_SPACE && CHAR_TYPE(n) != TCL_COMMAND_END &&
                !(n == '\\' && src[1] == '\n')) {
                Tcl_SetResult(interp,
                              c == '"' ? "extra characters after close-quote"
                                       : "extra characters after close-brace",
                              TCL_STATIC);
                result = TCL_ERROR;
                goto done;
            }
        } else {
            for (;;) {
                // A run of ordinary characters is copied at once.
                const char *run = src;
                while (CHAR_TYPE(*src) == TCL_NORMAL) {
                    src++;
                }
                if (src != run) {
                    int n = static_cast<int>(src - run);
                    dst = ensureSpace(pvPtr, dst, n);
                    memcpy(dst, run, static_cast<size_t>(n));
                    dst += n;
                }
                c = *src;
                int type = CHAR_TYPE(c);
                // Quotes and braces are special only at the start of a word, so a"b is taken
                // literally.
                if (type == TCL_NORMAL || type == TCL_QUOTE || type == TCL_OPEN_BRACE ||
                    type == TCL_CLOSE_BRACE || (c == ']' && !bracketTerm)) {
                    if (dst == pvPtr->end) {
                        pvPtr->next = dst;
                        (*pvPtr->expandProc)(pvPtr, 1);
                        dst = pvPtr->next;
                    }
                    *dst++ = c;
                    src++;
                    continue;
                }
                if (type == TCL_SPACE || type == TCL_COMMAND_END) {
                    break;
                }
                if (c == '$') {
                    const char *end = nullptr;
                    char *value = Tcl_ParseVar(interp, src, &end);
                    if (value == nullptr) {
                        result = TCL_ERROR;
                        src = end == nullptr ? src : end;
                        goto done;
                    }
                    src = end;
                    dst = appendText(pvPtr, dst, value);
                } else if (c == '[') {
                    const char *end = src;
                    pvPtr->next = dst;
                    result = TclParseNestedCmd(interp, src + 1, flags, &end, pvPtr);
                    // src is updated before the result is tested, so that after a failure termPtr
                    // reports where the nested command stopped.
                    src = end;
                    if (result != TCL_OK) {
                        goto done;
                    }
                    dst = pvPtr->next;
                } else {
                    // Backslash: a backslash-newline ends the word like a blank.
                    if (src[1] == '\n') {
                        break;
                    }
                    int count;
                    if (dst == pvPtr->end) {
                        pvPtr->next = dst;
                        (*pvPtr->expandProc)(pvPtr, 1);
                        dst = pvPtr->next;
                    }
                    *dst++ = Tcl_Backslash(src, &count);
                    src += count;
                }
            }
        }

        // End the word in the buffer.
        if (dst == pvPtr->end) {
            pvPtr->next = dst;
            (*pvPtr->expandProc)(pvPtr, 1);
            dst = pvPtr->next;
        }
        *dst++ = 0;

        // When the buffer moved, rebase the word starts stored so far.
        if (oldBuffer != pvPtr->buffer) {
            // The old block may already be freed, so the offset is computed on integers and not on
            // pointers. A word that began 12 bytes into the old buffer begins 12 bytes into the
            // new one. One pass is enough even if the buffer moved several times during the word,
            // because the stored starts all still refer to oldBuffer.
            uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldBuffer);
            for (int i = 0; i <= argc; i++) {
                uintptr_t offset = reinterpret_cast<uintptr_t>(argv[i]) - oldBase;
                argv[i] = pvPtr->buffer + offset;
            }
        }
    }

done:
    // The jump to done skips the rebasing, so after a failure the entries of argv may refer to a
    // released buffer and must not be used.
    if (result != TCL_OK) {
        // A failed word may have moved the buffer too.
        pvPtr->next = pvPtr->buffer;
        *termPtr = src;
        *argcPtr = argc;
        return result;
    }
    pvPtr->next = dst;
    *termPtr = src;
    *argcPtr = argc;
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Scanners without substitution (complete commands)

static const char *quoteEnd(const char *string, int term);
static const char *varNameEnd(const char *string);

// Skips a bracketed script starting after "["; gives the "]" or the end.
static const char *nestedEnd(const char *p) {
    // Works word by word: TclWordEnd gives the last character of a word, so one step further is
    // its delimiter. For "a b]" it finds a, passes the blank, finds b, and then returns the close
    // bracket.
    for (;;) {
        while (isWhite(*p) || *p == ';') {
            p++;
        }
        if (*p == ']' || *p == 0) {
            return p;
        }
        p = TclWordEnd(p, 1, nullptr);
        if (*p == 0) {
            return p;
        }
        p++;
    }
}

static const char *quoteEnd(const char *string, int term) {
    const char *p = string;
    // Returns the closing character, or the null if there is none, which callers take as
    // incomplete. Bracketed scripts are skipped as a whole, so in a [b "c"] d" the quotes around c
    // do not end the text.
    while (*p != term) {
        if (*p == 0) {
            return p;
        }
        if (*p == '\\') {
            int count;
            Tcl_Backslash(p, &count);
            p += count;
        } else if (*p == '[') {
            p = nestedEnd(p + 1);
            if (*p == 0) {
                return p;
            }
            p++;
        } else if (*p == '$') {
            // varNameEnd gives the last character of the reference, so a null there means an
            // unclosed ${ or index, and otherwise one step leads past it.
            p = varNameEnd(p);
            if (*p == 0) {
                return p;
            }
            p++;
        } else {
            p++;
        }
    }
    return p;
}

static const char *varNameEnd(const char *string) {
    const char *p = string + 1;
    if (*p == '{') {
        while (*p != '}' && *p != 0) {
            p++;
        }
        return p;
    }
    while (isNameChar(*p)) {
        p++;
    }
    // An open parenthesis begins an index only after at least one name character, as in
    // Tcl_ParseVar.
    if (*p == '(' && p != string + 1) {
        return quoteEnd(p + 1, ')');
    }
    // The last name character, or the dollar sign itself when no name follows, so a caller's
    // single step forward makes progress in both cases.
    return p - 1;
}

// Skips blanks and backslash-newlines, which separate words like blanks;
// newlines and carriage returns too when lineEnds is set.
static const char *skipSeparators(const char *p, bool lineEnds) {
    for (;;) {
        if (lineEnds ? isWhite(*p) : CHAR_TYPE(*p) == TCL_SPACE) {
            p++;
        } else if (*p == '\\' && p[1] == '\n') {
            int count;
            Tcl_Backslash(p, &count);
            p += count;
        } else {
            return p;
        }
    }
}

const char *TclWordEnd(const char *start, int nested, int *semiPtr) {
    // Finds the last character of the next word without evaluating it; a pointer to the null means
    // that the word is missing or incomplete. With nested set a close bracket ends the word as
    // well. semiPtr is only ever set to 1 here, so a caller that passes it must clear it first.
    const char *p = skipSeparators(start, true);
    if (*p == '"') {
        return quoteEnd(p + 1, '"');
    }
    if (*p == '{') {
        int braces = 1;
        while (braces != 0) {
            p++;
            // A loop and not a single test, because one backslash sequence may directly follow
            // another. A backslashed brace is skipped here and does not change the count.
            while (*p == '\\') {
                int count;
                Tcl_Backslash(p, &count);
                p += count;
            }
            if (*p == '}') {
                braces--;
            } else if (*p == '{') {
                braces++;
            } else if (*p == 0) {
                return p;
            }
        }
        return p;
    }
    const char *wordStart = p;
    for (;;) {
        char c = *p;
        if (c == 0) {
            // An unquoted word may end with the string, so its last character is returned; the
            // null itself is returned only when there was no word at all.
            return p == wordStart ? p : p - 1;
        }
        if (c == '[') {
            p = nestedEnd(p + 1);
            if (*p == 0) {
                return p;
            }
            p++;
        } else if (c == '\\') {
            int count;
            if (p[1] == 0) {
                return p;
            }
            if (p[1] == '\n') {
                // A backslash-newline at the start was already skipped by skipSeparators, so at
                // least one character of the word lies before it.
                return p - 1;
            }
            Tcl_Backslash(p, &count);
            p += count;
        } else if (c == '$') {
            p = varNameEnd(p);
            if (*p == 0) {
                return p;
            }
            p++;
        } else if (c == ';') {
            if (semiPtr != nullptr) {
                *semiPtr = 1;
            }
            return p - 1;
        } else if (isWhite(c) || (nested && c == ']')) {
            return p - 1;
        } else {
            p++;
        }
    }
}

// Tells whether cmd can be evaluated as it stands or needs more input, by scanning alone. Text of
// nothing but blanks and separators is complete.
int Tcl_CommandComplete(const char *cmd) {
    const char *p = cmd;
    for (;;) {
        while (isWhite(*p) || *p == ';') {
            p++;
        }
        if (*p == 0) {
            return 1;
        }
        if (*p == '#') {
            p = TclSkipComment(p);
            continue;
        }
        // The words of one command.
        for (;;) {
            const char *end = TclWordEnd(p, 0, nullptr);
            if (*end == 0) {
                // An unclosed quote, brace, bracket or variable name.
                return 0;
            }
            // A continuation at the very end asks for more text.
            const char *next = end + 1;
            while (CHAR_TYPE(*next) == TCL_SPACE) {
                next++;
            }
            // Line ends are not skipped here, because they finish the command and must be seen by
            // the test below.
            p = skipSeparators(next, false);
            if (*p == 0) {
                // For "set a" next is on the null and the text is complete. If the text ends with
                // a backslash-newline, next is on the backslash while p is at the end, so more is
                // expected.
                return *next == '\\' ? 0 : 1;
            }
            if (*p == '\n' || *p == '\r' || *p == ';') {
                break;
            }
        }
    }
}
