// Built-in commands regexp, regsub, rename, return, scan, split, string,
// switch, trace and the resumable while, plus after and the reporting of
// errors that no script is waiting to see.
//
// Everything works on bytes. Korean text is cp949: a lead byte 0x81..0xFE
// and a trail byte. Case changes leave both bytes of such a character
// alone, because trail bytes include the ASCII letter codes.

#include "tcl/tclInt.h"
#include "tcl/tclKept.h"
#include "tcl/tclCmdUtil.h"
#include "tcl/regexp.h"
#include "tcl/tclResume.h"
#include "support/timer.h"
#include "support/trace.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/// The value of an if or while condition; refuses a command in it that
/// tries to suspend (tclCmdIL.cpp).
int TclConditionValue(Tcl_Interp *interp, const char *expr, int *value);
/// Reports an error of a script that no one waits for (after-scripts).
void TclBackgroundError(Tcl_Interp *interp);
/// Schedules proc on a self-freeing timer entry; 1, or 0 without an entry.
int AfterCreateTimer(int milliseconds, TimerProc proc, void *clientData, TimerEntry **entryOut);

namespace {

void setIntResult(Tcl_Interp *interp, long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
}

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Lowers (or raises) the ASCII letters of a text in place, skipping both
// bytes of every double-byte character.
void changeCase(char *text, bool upper) {
    unsigned char *p = reinterpret_cast<unsigned char *>(text);
    while (*p) {
        if (isLeadByte(*p) && p[1] != 0) {
            p += 2;
            continue;
        }
        if (upper) {
            if (*p >= 'a' && *p <= 'z') {
                *p = (unsigned char)(*p - 'a' + 'A');
            }
        } else if (*p >= 'A' && *p <= 'Z') {
            *p = (unsigned char)(*p - 'A' + 'a');
        }
        p++;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// regexp and regsub

namespace {

// Reads the matcher's error after a regExec.
bool matchFailed(Tcl_Interp *interp) {
    const char *err = tclRegexpError;
    if (err == nullptr) {
        return false;
    }
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "error while matching pattern: ", err, (char *)nullptr);
    return true;
}

} // namespace

/// regexp ?-indices? ?-nocase? ?--? exp string ?matchVar? ?subMatchVar ...?
int Tcl_RegexpCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    bool indices = false, noCase = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-indices") == 0) {
            indices = true;
        } else if (std::strcmp(argv[i], "-nocase") == 0) {
            noCase = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        } else {
            Tcl_AppendResult(interp, "bad switch \"", argv[i], "\": must be -indices, -nocase, or --",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }
    if (argc - i < 2) {
        return TclWrongArgs(interp, argv[0],
                            " ?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?");
    }
    std::string pattern = argv[i];
    std::string text = argv[i + 1];
    if (noCase) {
        changeCase(&pattern[0], false);
        changeCase(&text[0], false);
    }
    int numVars = argc - i - 2;
    if (numVars > NSUBEXP) {
        Tcl_AppendResult(interp, "too many substring variables", (char *)nullptr);
        return TCL_ERROR;
    }
    regexp *prog = TclCompileRegexp(interp, &pattern[0]);
    if (prog == nullptr) {
        return TCL_ERROR;
    }
    TclRegError(nullptr);
    char *start = &text[0];
    int match = regExec(prog, start, start);
    if (matchFailed(interp)) {
        return TCL_ERROR;
    }
    if (!match) {
        Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
        return TCL_OK;
    }
    for (int v = 0; v < numVars; v++) {
        const char *name = argv[i + 2 + v];
        std::string value;
        char *s = prog->startp[v];
        char *e = prog->endp[v];
        if (indices) {
            char buf[64];
            if (s == nullptr || e == nullptr) {
                std::snprintf(buf, sizeof buf, "-1 -1");
            } else {
                std::snprintf(buf, sizeof buf, "%d %d", (int)(s - start), (int)(e - start) - 1);
            }
            value = buf;
        } else if (s != nullptr && e != nullptr) {
            // Taken from the original string so that -nocase keeps the case.
            value.assign(argv[i + 1] + (s - start), (size_t)(e - s));
        }
        if (Tcl_SetVar(interp, (char *)name, (char *)value.c_str(), 0) == nullptr) {
            Tcl_AppendResult(interp, "couldn't set variable \"", name, "\"", (char *)nullptr);
            return TCL_ERROR;
        }
    }
    Tcl_SetResult(interp, (char *)"1", TCL_STATIC);
    return TCL_OK;
}

/// regsub ?-all? ?-nocase? ?--? exp string subSpec varName
int Tcl_RegsubCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    bool all = false, noCase = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-all") == 0) {
            all = true;
        } else if (std::strcmp(argv[i], "-nocase") == 0) {
            noCase = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        } else {
            Tcl_AppendResult(interp, "bad switch \"", argv[i], "\": must be -all, -nocase, or --",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }
    if (argc - i != 4) {
        return TclWrongArgs(interp, argv[0], " ?switches? exp string subSpec varName");
    }
    std::string pattern = argv[i];
    std::string text = argv[i + 1];
    const char *original = argv[i + 1];
    const char *subSpec = argv[i + 2];
    const char *varName = argv[i + 3];
    if (noCase) {
        changeCase(&pattern[0], false);
        changeCase(&text[0], false);
    }
    regexp *prog = TclCompileRegexp(interp, &pattern[0]);
    if (prog == nullptr) {
        return TCL_ERROR;
    }
    char *string = &text[0];
    std::string out;
    int numMatches = 0;
    char *p = string;
    while (true) {
        if (numMatches > 0 && *p == 0) {
            break;
        }
        TclRegError(nullptr);
        int match = regExec(prog, p, string);
        if (matchFailed(interp)) {
            return TCL_ERROR;
        }
        if (!match) {
            break;
        }
        numMatches++;
        char *ms = prog->startp[0];
        char *me = prog->endp[0];
        // Text in the result always comes from the string argument itself,
        // so -nocase keeps its case.
        out.append(original + (p - string), (size_t)(ms - p));
        for (const char *s = subSpec; *s; s++) {
            int index = -1;
            if (*s == '&') {
                index = 0;
            } else if (*s == '\\') {
                char c = s[1];
                if (c >= '0' && c <= '9') {
                    index = c - '0';
                    s++;
                } else if (c == '\\' || c == '&') {
                    out += c;
                    s++;
                    continue;
                } else {
                    out += '\\';
                    continue;
                }
            } else {
                out += *s;
                continue;
            }
            char *ss = prog->startp[index];
            char *se = prog->endp[index];
            if (ss != nullptr && se != nullptr && se > ss) {
                out.append(original + (ss - string), (size_t)(se - ss));
            }
        }
        p = me;
        if (ms == me) {
            // An empty match: copy one character and go on after it, so
            // that the loop always advances.
            if (*p == 0) {
                break;
            }
            out += original[p - string];
            p++;
        }
        if (!all) {
            break;
        }
    }
    out.append(original + (p - string));
    if (Tcl_SetVar(interp, (char *)varName, (char *)out.c_str(), 0) == nullptr) {
        Tcl_AppendResult(interp, "couldn't set variable \"", varName, "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    Tcl_SetResult(interp, (char *)(numMatches ? "1" : "0"), TCL_STATIC);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// scan

namespace {

const int MAX_SCAN_FIELDS = 20;

enum FieldType { FIELD_INT, FIELD_UNSIGNED, FIELD_CHAR, FIELD_STRING, FIELD_DOUBLE };

} // namespace

/// scan string format ?varName varName ...?
/// The format is checked and rewritten into a canonical one before it
/// reaches sscanf: no conversion outside the known set gets through, and
/// every conversion carries an explicit width, the one asked for but never
/// more than a field buffer holds less its terminating null. Each buffer
/// holds at least the whole input plus one, and a field cannot be longer
/// than the input, so the limit changes no result; it lets the format
/// alone prove that no text conversion writes past its buffer, whatever
/// width the script asked for, and keeps huge widths away from the C
/// library's own number parsing.
int Tcl_ScanCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 3) {
        return TclWrongArgs(interp, argv[0], " string format ?varName varName ...?");
    }
    const char *input = argv[1];
    const char *fmt = argv[2];
    // One slot per stored field, each large enough for any text
    // conversion of this input and for a double.
    size_t slot = std::strlen(input) + 1;
    if (slot < sizeof(double) * 2) {
        slot = sizeof(double) * 2;
    }
    slot = (slot + 15) & ~(size_t)15;
    const size_t maxWidth = slot - 1;
    std::string canon;
    std::vector<FieldType> fields;
    for (const char *f = fmt; *f; f++) {
        if (*f != '%') {
            canon += *f;
            continue;
        }
        f++;
        if (*f == '%') {
            canon += "%%";
            continue;
        }
        canon += '%';
        bool suppress = false;
        if (*f == '*') {
            suppress = true;
            canon += '*';
            f++;
        }
        // The width as written, saturated at the largest one that can
        // matter; 0 (no width, or an explicit 0) means "as long as the
        // input".
        bool width = false;
        size_t fieldWidth = 0;
        while (*f >= '0' && *f <= '9') {
            if (fieldWidth > maxWidth / 10) {
                fieldWidth = maxWidth + 1;
            } else {
                fieldWidth = fieldWidth * 10 + (size_t)(*f - '0');
            }
            f++;
            width = true;
        }
        if (fieldWidth == 0 || fieldWidth > maxWidth) {
            fieldWidth = maxWidth;
        }
        while (*f == 'l' || *f == 'h' || *f == 'L') {
            f++;
        }
        if (*f == 'c') {
            // A character is one byte, never more.
            fieldWidth = 1;
        }
        canon += std::to_string(fieldWidth);
        FieldType type;
        switch (*f) {
            case 'd':
            case 'i':
            case 'o':
            case 'x':
                type = FIELD_INT;
                canon += *f;
                break;
            case 'u':
                type = FIELD_UNSIGNED;
                canon += 'u';
                break;
            case 'c':
                if (width) {
                    Tcl_AppendResult(interp, "field width may not be specified in %c conversion",
                                     (char *)nullptr);
                    return TCL_ERROR;
                }
                type = FIELD_CHAR;
                canon += 'c';
                break;
            case 's':
                type = FIELD_STRING;
                canon += 's';
                break;
            case 'e':
            case 'f':
            case 'g':
                type = FIELD_DOUBLE;
                canon += 'l';
                canon += *f;
                break;
            case '[': {
                type = FIELD_STRING;
                const char *setStart = f;
                f++;
                if (*f == '^') {
                    f++;
                }
                if (*f == ']') {
                    f++;
                }
                while (*f && *f != ']') {
                    f++;
                }
                if (*f == 0) {
                    Tcl_AppendResult(interp, "unmatched [ in format string", (char *)nullptr);
                    return TCL_ERROR;
                }
                canon.append(setStart, (size_t)(f - setStart + 1));
                break;
            }
            case 0:
                // "%" at the very end of the format.
                Tcl_AppendResult(interp, "bad scan conversion character \"", "\"", (char *)nullptr);
                return TCL_ERROR;
            default: {
                char bad[2] = {*f, 0};
                Tcl_AppendResult(interp, "bad scan conversion character \"", bad, "\"", (char *)nullptr);
                return TCL_ERROR;
            }
        }
        if (!suppress) {
            if ((int)fields.size() >= MAX_SCAN_FIELDS) {
                Tcl_AppendResult(interp, "too many fields to scan", (char *)nullptr);
                return TCL_ERROR;
            }
            fields.push_back(type);
        }
    }
    int numFields = (int)fields.size();
    if (numFields != argc - 3) {
        Tcl_AppendResult(interp, "different numbers of variable names and field specifiers", (char *)nullptr);
        return TCL_ERROR;
    }
    // The pointers past the last field are never written (the format has
    // no conversion for them).
    size_t slots = numFields > 0 ? (size_t)numFields : 1;
    std::vector<double> storage((slot * slots) / sizeof(double) + 1);
    char *base = reinterpret_cast<char *>(storage.data());
    void *ptrs[MAX_SCAN_FIELDS];
    for (int k = 0; k < MAX_SCAN_FIELDS; k++) {
        ptrs[k] = base + slot * (k < numFields ? (size_t)k : 0);
    }
    int count = std::sscanf(input, canon.c_str(), ptrs[0], ptrs[1], ptrs[2], ptrs[3], ptrs[4], ptrs[5],
                            ptrs[6], ptrs[7], ptrs[8], ptrs[9], ptrs[10], ptrs[11], ptrs[12], ptrs[13],
                            ptrs[14], ptrs[15], ptrs[16], ptrs[17], ptrs[18], ptrs[19]);
    for (int k = 0; k < count && k < numFields; k++) {
        char buf[64];
        const char *value = buf;
        switch (fields[(size_t)k]) {
            case FIELD_INT: std::snprintf(buf, sizeof buf, "%d", *static_cast<int *>(ptrs[k])); break;
            case FIELD_UNSIGNED:
                std::snprintf(buf, sizeof buf, "%u", *static_cast<unsigned *>(ptrs[k]));
                break;
            case FIELD_CHAR:
                std::snprintf(buf, sizeof buf, "%d", (int)*static_cast<unsigned char *>(ptrs[k]));
                break;
            case FIELD_STRING: value = static_cast<char *>(ptrs[k]); break;
            case FIELD_DOUBLE: Tcl_PrintDouble(interp, *static_cast<double *>(ptrs[k]), buf); break;
        }
        if (Tcl_SetVar(interp, argv[3 + k], (char *)value, 0) == nullptr) {
            Tcl_AppendResult(interp, "couldn't set variable \"", argv[3 + k], "\"", (char *)nullptr);
            return TCL_ERROR;
        }
    }
    setIntResult(interp, count);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// split and string

/// split string ?splitChars?
int Tcl_SplitCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        return TclWrongArgs(interp, argv[0], " string ?splitChars?");
    }
    const char *splitChars = argc == 3 ? argv[2] : " \n\t\r";
    const char *text = argv[1];
    if (*text == 0) {
        return TCL_OK;
    }
    if (*splitChars == 0) {
        for (const char *p = text; *p; p++) {
            char one[2] = {*p, 0};
            Tcl_AppendElement(interp, one);
        }
        return TCL_OK;
    }
    std::string piece;
    for (const char *p = text;; p++) {
        if (*p == 0 || std::strchr(splitChars, *p) != nullptr) {
            Tcl_AppendElement(interp, (char *)piece.c_str());
            piece.clear();
            if (*p == 0) {
                break;
            }
        } else {
            piece += *p;
        }
    }
    return TCL_OK;
}

namespace {

// A prefix of "end" that begins with "e".
bool isEndWord(const char *word) {
    return word[0] == 'e' && std::strncmp(word, "end", std::strlen(word)) == 0;
}

} // namespace

/// string option arg ?arg ...?
int Tcl_StringCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " option arg ?arg ...?");
    }
    const char *opt = argv[1];
    size_t length = std::strlen(opt);
    char c = opt[0];
    auto is = [&](const char *name, size_t minimum) {
        return length >= minimum && std::strncmp(opt, name, length) == 0;
    };
    auto usage = [&](const char *pattern) { return TclWrongArgs(interp, argv[0], pattern); };

    if (c != 0 && is("compare", 1)) {
        if (argc != 4) {
            return usage(" compare string1 string2");
        }
        int order = std::strcmp(argv[2], argv[3]);
        setIntResult(interp, order < 0 ? -1 : (order > 0 ? 1 : 0));
        return TCL_OK;
    }
    if (c != 0 && is("first", 1)) {
        if (argc != 4) {
            return usage(" first string1 string2");
        }
        long match = -1;
        if (argv[2][0] != 0) {
            const char *found = std::strstr(argv[3], argv[2]);
            if (found != nullptr) {
                match = found - argv[3];
            }
        }
        setIntResult(interp, match);
        return TCL_OK;
    }
    if (c != 0 && is("index", 1)) {
        if (argc != 4) {
            return usage(" index string charIndex");
        }
        int index = 0;
        if (Tcl_GetInt(interp, argv[3], &index) != TCL_OK) {
            return TCL_ERROR;
        }
        if (index >= 0 && (size_t)index < std::strlen(argv[2])) {
            char one[2] = {argv[2][index], 0};
            Tcl_SetResult(interp, one, TCL_VOLATILE);
        }
        return TCL_OK;
    }
    if (is("last", 2)) {
        if (argc != 4) {
            return usage(" last string1 string2");
        }
        long match = -1;
        size_t len1 = std::strlen(argv[2]);
        size_t len2 = std::strlen(argv[3]);
        if (len1 != 0 && len1 <= len2) {
            for (size_t pos = len2 - len1 + 1; pos-- > 0;) {
                if (std::memcmp(argv[3] + pos, argv[2], len1) == 0) {
                    match = (long)pos;
                    break;
                }
            }
        }
        setIntResult(interp, match);
        return TCL_OK;
    }
    if (is("length", 2)) {
        if (argc != 3) {
            return usage(" length string");
        }
        setIntResult(interp, (long)std::strlen(argv[2]));
        return TCL_OK;
    }
    if (c != 0 && is("match", 1)) {
        if (argc != 4) {
            return usage(" match pattern string");
        }
        Tcl_SetResult(interp, (char *)(Tcl_StringMatch(argv[3], argv[2]) ? "1" : "0"), TCL_STATIC);
        return TCL_OK;
    }
    if (c != 0 && is("range", 1)) {
        if (argc != 5) {
            return usage(" range string first last");
        }
        int stringLength = (int)std::strlen(argv[2]);
        int first = 0, last = 0;
        if (Tcl_GetInt(interp, argv[3], &first) != TCL_OK) {
            return TCL_ERROR;
        }
        if (isEndWord(argv[4])) {
            last = stringLength - 1;
        } else if (Tcl_GetInt(interp, argv[4], &last) != TCL_OK) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "expected integer or \"end\" but got \"", argv[4], "\"",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        if (first < 0) {
            first = 0;
        }
        if (last >= stringLength) {
            last = stringLength - 1;
        }
        if (last >= first) {
            std::string piece(argv[2] + first, (size_t)(last - first + 1));
            Tcl_SetResult(interp, (char *)piece.c_str(), TCL_VOLATILE);
        }
        return TCL_OK;
    }
    if (is("tolower", 3) || is("toupper", 3)) {
        bool upper = opt[2] == 'u';
        if (argc != 3) {
            return usage(upper ? " toupper string" : " tolower string");
        }
        std::string copy(argv[2]);
        changeCase(&copy[0], upper);
        Tcl_SetResult(interp, copy.c_str(), TCL_VOLATILE);
        return TCL_OK;
    }
    bool trim = length == 4 && std::strcmp(opt, "trim") == 0;
    bool trimLeft = is("trimleft", 5);
    bool trimRight = is("trimright", 5);
    if (trim || trimLeft || trimRight) {
        if (argc != 3 && argc != 4) {
            const char *name = trim ? "trim" : trimLeft ? "trimleft" : "trimright";
            Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ", name, " string ?chars?\"",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        const char *chars = argc == 4 ? argv[3] : " \t\n\r";
        const char *begin = argv[2];
        const char *end = begin + std::strlen(begin);
        if (trim || trimLeft) {
            while (begin < end && std::strchr(chars, *begin) != nullptr) {
                begin++;
            }
        }
        if (trim || trimRight) {
            while (end > begin && std::strchr(chars, end[-1]) != nullptr) {
                end--;
            }
        }
        std::string piece(begin, (size_t)(end - begin));
        Tcl_SetResult(interp, (char *)piece.c_str(), TCL_VOLATILE);
        return TCL_OK;
    }
    Tcl_AppendResult(interp, "bad option \"", opt,
                     "\": should be compare, first, index, last, length, match, ",
                     "range, tolower, toupper, trim, trimleft, or trimright", (char *)nullptr);
    return TCL_ERROR;
}

// ---------------------------------------------------------------------------
// switch

/// switch ?switches? string pattern body ... ?default body?
/// switch ?switches? string {pattern body ...}
int Tcl_SwitchCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    enum { EXACT, GLOB, REGEXP } mode = EXACT;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-exact") == 0) {
            mode = EXACT;
        } else if (std::strcmp(argv[i], "-glob") == 0) {
            mode = GLOB;
        } else if (std::strcmp(argv[i], "-regexp") == 0) {
            mode = REGEXP;
        } else if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        } else {
            Tcl_AppendResult(interp, "bad option \"", argv[i], "\": should be -exact, -glob, -regexp, or --",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }
    if (argc - i < 2) {
        return TclWrongArgs(interp, argv[0], " ?switches? string pattern body ... ?default body?");
    }
    const char *string = argv[i];
    int numWords = argc - i - 1;
    char **words = argv + i + 1;
    TclSplitArgs list;
    if (numWords == 1) {
        if (Tcl_SplitList(interp, words[0], &list.argc, &list.argv) != TCL_OK) {
            return TCL_ERROR;
        }
        numWords = list.argc;
        words = list.argv;
    }
    if (numWords % 2 != 0) {
        Tcl_AppendResult(interp, "extra switch pattern with no body", (char *)nullptr);
        return TCL_ERROR;
    }
    for (int j = 0; j < numWords; j += 2) {
        const char *pattern = words[j];
        bool match = false;
        if (j == numWords - 2 && std::strcmp(pattern, "default") == 0) {
            match = true;
        } else {
            switch (mode) {
                case EXACT: match = std::strcmp(string, pattern) == 0; break;
                case GLOB: match = Tcl_StringMatch((char *)string, (char *)pattern) != 0; break;
                case REGEXP: {
                    int m = Tcl_RegExpMatch(interp, (char *)string, (char *)pattern);
                    if (m < 0) {
                        return TCL_ERROR;
                    }
                    match = m != 0;
                    break;
                }
            }
        }
        if (!match) {
            continue;
        }
        // A body of "-" falls through to the next pair's body.
        int k = j + 1;
        while (std::strcmp(words[k], "-") == 0) {
            k += 2;
            if (k >= numWords) {
                Tcl_AppendResult(interp, "no body specified for pattern \"", words[j], "\"", (char *)nullptr);
                return TCL_ERROR;
            }
        }
        int code = Tcl_Eval(interp, words[k]);
        if (code == TCL_ERROR) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "\n\t(\"%.50s\" arm line %d)", words[j], (int)interp->errorLine);
            Tcl_AddErrorInfo(interp, msg);
        }
        return code;
    }
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// rename and return

/// rename oldName newName: an empty newName deletes the command; otherwise
/// the command record moves to the new name (no delete procedure runs).
int Tcl_RenameCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 3) {
        return TclWrongArgs(interp, argv[0], " oldName newName");
    }
    Tcl_HashEntry *oldEntry = Tcl_FindHashEntry(&commandTable, argv[1]);
    if (argv[2][0] == 0) {
        if (oldEntry == nullptr) {
            Tcl_AppendResult(interp, "can't delete \"", argv[1], "\": command doesn't exist",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        Tcl_DeleteCommand(interp, argv[1]);
        return TCL_OK;
    }
    if (Tcl_FindHashEntry(&commandTable, argv[2]) != nullptr) {
        Tcl_AppendResult(interp, "can't rename to \"", argv[2], "\": command already exists",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    if (oldEntry == nullptr) {
        Tcl_AppendResult(interp, "can't rename \"", argv[1], "\":  command doesn't exist", (char *)nullptr);
        return TCL_ERROR;
    }
    ClientData cmd = Tcl_GetHashValue(oldEntry);
    int isNew = 0;
    Tcl_HashEntry *newEntry = Tcl_CreateHashEntry(&commandTable, argv[2], &isNew);
    Tcl_SetHashValue(newEntry, cmd);
    Tcl_DeleteHashEntry(oldEntry);
    tclCommandEpoch++;
    return TCL_OK;
}

/// return ?-code code? ?-errorinfo info? ?-errorcode code? ?string?
int Tcl_ReturnCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    std::free(iPtr->errorInfo);
    iPtr->errorInfo = nullptr;
    std::free(iPtr->errorCode);
    iPtr->errorCode = nullptr;
    int code = TCL_OK;
    int i = 1;
    for (; i < argc - 1; i += 2) {
        const char *opt = argv[i];
        const char *value = argv[i + 1];
        if (std::strcmp(opt, "-code") == 0) {
            static const char *const names[] = {"ok", "error", "return", "break", "continue"};
            int found = -1;
            for (int k = 0; k < 5; k++) {
                if (std::strcmp(value, names[k]) == 0) {
                    found = k;
                }
            }
            if (found >= 0) {
                code = found;
            } else if (Tcl_GetInt(interp, value, &code) != TCL_OK) {
                Tcl_ResetResult(interp);
                Tcl_AppendResult(interp, "bad completion code \"", value,
                                 "\": must be ok, error, return, break, continue, or an integer",
                                 (char *)nullptr);
                return TCL_ERROR;
            }
        } else if (std::strcmp(opt, "-errorinfo") == 0) {
            iPtr->errorInfo = strdup(value);
        } else if (std::strcmp(opt, "-errorcode") == 0) {
            iPtr->errorCode = strdup(value);
        } else {
            Tcl_AppendResult(interp, "bad option \"", opt, ": must be -code, -errorcode, or -errorinfo",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }
    if (argc == i + 1) {
        Tcl_SetResult(interp, argv[argc - 1], TCL_VOLATILE);
    }
    iPtr->returnCode = code;
    return TCL_RETURN;
}

// ---------------------------------------------------------------------------
// trace

namespace {

// One variable trace made by the trace command. The command text follows
// the record in the same heap block.
struct TraceVarInfo {
    int flags;    // TCL_TRACE_READS / WRITES / UNSETS asked for
    char *errMsg; // heap: message of the last failing command, or null
    int length;   // length of the command
    char command[1];
};

int parseOps(Tcl_Interp *interp, const char *ops, int *flagsOut) {
    int flags = 0;
    for (const char *p = ops; *p; p++) {
        if (*p == 'r') {
            flags |= TCL_TRACE_READS;
        } else if (*p == 'w') {
            flags |= TCL_TRACE_WRITES;
        } else if (*p == 'u') {
            flags |= TCL_TRACE_UNSETS;
        } else {
            flags = 0;
            break;
        }
    }
    if (flags == 0) {
        Tcl_AppendResult(interp, "bad operations \"", ops, "\": should be one or more of rwu",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    *flagsOut = flags;
    return TCL_OK;
}

// Runs the trace's command for an access of the variable. Its error
// becomes the access's error; the interpreter's result is kept around it.
const char *TraceVarProc(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
                         int flags) {
    TraceVarInfo *info = static_cast<TraceVarInfo *>(clientData);
    const char *result = nullptr;
    std::free(info->errMsg);
    info->errMsg = nullptr;
    if ((info->flags & flags) && !(flags & TCL_INTERP_DESTROYED)) {
        Tcl_DString cmd;
        Tcl_DStringInit(&cmd);
        Tcl_DStringAppend(&cmd, info->command, info->length);
        Tcl_DStringAppendElement(&cmd, name1);
        Tcl_DStringAppendElement(&cmd, name2 ? name2 : "");
        const char *op = (flags & TCL_TRACE_READS) ? "r" : (flags & TCL_TRACE_WRITES) ? "w" : "u";
        Tcl_DStringAppendElement(&cmd, op);
        std::string saved(interp->result);
        // A variable access cannot be suspended: a trace command that tries
        // to wait fails the access.
        ThrMark mark = thrMark(interp);
        int code = Tcl_Eval(interp, Tcl_DStringValue(&cmd));
        Tcl_DStringFree(&cmd);
        if (code == TCL_WAIT) {
            code = thrRefuseWait(interp, mark, "Illegal TCL_WAIT returned ParseNestedCmd()\n");
        }
        if (code != TCL_OK) {
            info->errMsg = strdup(interp->result);
            result = info->errMsg;
        }
        Tcl_SetResult(interp, saved.c_str(), TCL_VOLATILE);
    }
    if (flags & TCL_TRACE_DESTROYED) {
        // The variable is gone: so is the trace.
        std::free(info->errMsg);
        std::free(info);
        result = nullptr;
    }
    return result;
}

} // namespace

/// trace variable name ops command | trace vdelete name ops command |
/// trace vinfo name
int Tcl_TraceCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        Tcl_AppendResult(interp, "too few args: should be \"", argv[0], " option [arg arg ...]\"",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    const char *opt = argv[1];
    size_t length = std::strlen(opt);
    bool ok = length >= 2;
    if (ok && std::strncmp(opt, "variable", length) == 0) {
        if (argc != 5) {
            return TclWrongArgs(interp, argv[0], " variable name ops command");
        }
        int flags = 0;
        if (parseOps(interp, argv[3], &flags) != TCL_OK) {
            return TCL_ERROR;
        }
        size_t cmdLength = std::strlen(argv[4]);
        TraceVarInfo *info = static_cast<TraceVarInfo *>(std::malloc(sizeof(TraceVarInfo) + cmdLength));
        info->flags = flags;
        info->errMsg = nullptr;
        info->length = (int)cmdLength;
        std::memcpy(info->command, argv[4], cmdLength + 1);
        // Always on unsets too, so that the record is released with the
        // variable.
        if (Tcl_TraceVar(interp, argv[2], flags | TCL_TRACE_UNSETS, TraceVarProc, info) != TCL_OK) {
            std::free(info);
            return TCL_ERROR;
        }
        return TCL_OK;
    }
    if (ok && std::strncmp(opt, "vdelete", length) == 0) {
        if (argc != 5) {
            return TclWrongArgs(interp, argv[0], " vdelete name ops command");
        }
        int flags = 0;
        if (parseOps(interp, argv[3], &flags) != TCL_OK) {
            return TCL_ERROR;
        }
        ClientData data = nullptr;
        while ((data = Tcl_VarTraceInfo(interp, argv[2], 0, TraceVarProc, data)) != nullptr) {
            TraceVarInfo *info = static_cast<TraceVarInfo *>(data);
            if (info->flags == flags && std::strcmp(info->command, argv[4]) == 0) {
                Tcl_UntraceVar(interp, argv[2], flags | TCL_TRACE_UNSETS, TraceVarProc, info);
                std::free(info->errMsg);
                std::free(info);
                break;
            }
        }
        return TCL_OK;
    }
    if (ok && std::strncmp(opt, "vinfo", length) == 0) {
        if (argc != 3) {
            return TclWrongArgs(interp, argv[0], " vinfo name");
        }
        ClientData data = nullptr;
        while ((data = Tcl_VarTraceInfo(interp, argv[2], 0, TraceVarProc, data)) != nullptr) {
            TraceVarInfo *info = static_cast<TraceVarInfo *>(data);
            char ops[4];
            int n = 0;
            if (info->flags & TCL_TRACE_READS) {
                ops[n++] = 'r';
            }
            if (info->flags & TCL_TRACE_WRITES) {
                ops[n++] = 'w';
            }
            if (info->flags & TCL_TRACE_UNSETS) {
                ops[n++] = 'u';
            }
            ops[n] = 0;
            const char *pair[2] = {ops, info->command};
            char *merged = Tcl_Merge(2, pair);
            Tcl_AppendElement(interp, merged);
            std::free(merged);
        }
        return TCL_OK;
    }
    Tcl_AppendResult(interp, "bad option \"", opt, "\": should be variable, vdelete, or vinfo",
                     (char *)nullptr);
    return TCL_ERROR;
}

// ---------------------------------------------------------------------------
// while

namespace {

WhileState *newWhileState(const char *test, const char *body) {
    WhileState *state = static_cast<WhileState *>(std::calloc(1, sizeof(WhileState)));
    state->test = strdup(test);
    state->body = strdup(body);
    return state;
}

} // namespace

/// while test command. A body that suspends saves copies of the test and
/// the body; the resume continues the same iteration.
int Tcl_WhileCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    WhileState *state = nullptr;
    const char *test;
    const char *body;
    int result;
    bool resumed = TclTakeResume(iPtr, Tcl_WhileResume, reinterpret_cast<void **>(&state)) != 0;
    if (resumed) {
        test = state->test;
        body = state->body;
        result = iPtr->resumeCode;
    } else {
        if (argc != 3) {
            return TclWrongArgs(interp, argv[0], " test command");
        }
        test = argv[1];
        body = argv[2];
        result = TCL_OK;
    }
    while (true) {
        if (!resumed) {
            int value = 0;
            result = TclConditionValue(interp, test, &value);
            if (result != TCL_OK) {
                break;
            }
            if (!value) {
                Tcl_ResetResult(interp);
                break;
            }
            result = Tcl_Eval(interp, body);
        }
        resumed = false;
        if (result == TCL_WAIT) {
            WhileState *saved = newWhileState(test, body);
            thrPushContinuation(interp, saved, Tcl_WhileResume);
            if (state != nullptr) {
                thrFreeWhileState(state);
            }
            return TCL_WAIT;
        }
        if (result == TCL_OK || result == TCL_CONTINUE) {
            continue;
        }
        if (result == TCL_BREAK) {
            Tcl_ResetResult(interp);
            result = TCL_OK;
        } else if (result == TCL_ERROR) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "\n\t(\"while\" body line %d)", (int)iPtr->errorLine);
            Tcl_AddErrorInfo(interp, msg);
        }
        break;
    }
    if (state != nullptr) {
        thrFreeWhileState(state);
    }
    return result;
}

/// Resume procedure of a suspended while: re-enters the command, which
/// takes its record itself.
int Tcl_WhileResume(Tcl_Interp *interp, ClientData) { return Tcl_WhileCmd(nullptr, interp, 0, nullptr); }

// ---------------------------------------------------------------------------
// after

namespace {

// One script scheduled by after. Pending records are kept on a list so
// that the scripts of an interpreter deleted by force are dropped with it
// instead of running against a released record.
struct AfterRecord {
    Tcl_Interp *interp;
    char *script;      // heap
    TimerEntry *timer; // self-freeing entry; fires AfterProc
    AfterRecord *prev;
    AfterRecord *next;
};

AfterRecord *pendingAfterList = nullptr;
bool cancelHookInstalled = false;

// The interpreters whose after-scripts are running now (innermost first;
// a script can pump messages and so run another). A script may end its own
// thread by force, and the interpreter must not be touched afterwards.
struct RunningAfter {
    Tcl_Interp *interp;
    bool deleted;
    RunningAfter *outer;
};
RunningAfter *runningAfters = nullptr;

void unlinkAfter(AfterRecord *rec) {
    if (rec->prev) {
        rec->prev->next = rec->next;
    } else {
        pendingAfterList = rec->next;
    }
    if (rec->next) {
        rec->next->prev = rec->prev;
    }
    rec->prev = rec->next = nullptr;
}

void freeAfter(AfterRecord *rec) {
    std::free(rec->script);
    std::free(rec);
}

// Drops every pending script of an interpreter that is deleted by force.
void cancelAfters(Tcl_Interp *interp) {
    for (RunningAfter *r = runningAfters; r != nullptr; r = r->outer) {
        if (r->interp == interp) {
            r->deleted = true;
        }
    }
    AfterRecord *rec = pendingAfterList;
    while (rec != nullptr) {
        AfterRecord *next = rec->next;
        if (rec->interp == interp) {
            unlinkAfter(rec);
            timerFree(rec->timer);
            freeAfter(rec);
        }
        rec = next;
    }
    reinterpret_cast<Interp *>(interp)->pendingAfters = 0;
}

// The client shows nothing of the error stream: the trace is where an
// after-script's error can be seen.
void reportAfterError(Tcl_Interp *interp, int code) {
    tracePrintf(TRACE_TCL_RESULT, "TCL %ld: ERROR: %d Result: %s\n",
                (long)reinterpret_cast<Interp *>(interp)->threadId, code, interp->result);
    TclBackgroundError(interp);
}

// True while the interpreter has evaluation levels active or saved.
bool interpBusy(Interp *iPtr) { return iPtr->numLevels > 0 || iPtr->contList.count > 0; }

void AfterProc(void *clientData, uint32_t) {
    AfterRecord *rec = static_cast<AfterRecord *>(clientData);
    Interp *iPtr = reinterpret_cast<Interp *>(rec->interp);
    unlinkAfter(rec);
    RunningAfter running = {rec->interp, false, runningAfters};
    runningAfters = &running;
    if (interpBusy(iPtr)) {
        // The thread is suspended (or inside a command that pumps
        // messages). A script that suspended in it would put a second
        // chain of saved levels on the same thread, resumed in the wrong
        // order; so the script runs in a thread of its own, which may wait
        // like any other. Variables and procedures are shared by all
        // threads, and the script runs at global level either way.
        Tcl_Interp *thread = nullptr;
        int code = (*tclInterpHooks.spawnThread)(rec->script, &thread);
        if (thread != nullptr) {
            if (code != TCL_OK && code != TCL_WAIT) {
                reportAfterError(thread, code);
            }
            (*tclInterpHooks.releaseThread)(thread);
        }
    } else {
        int code = Tcl_GlobalEval(rec->interp, rec->script);
        if (code != TCL_OK && code != TCL_WAIT && !running.deleted) {
            reportAfterError(rec->interp, code);
        }
    }
    runningAfters = running.outer;
    freeAfter(rec);
    if (running.deleted) {
        return;
    }
    if (iPtr->pendingAfters > 0) {
        iPtr->pendingAfters--;
    }
    if ((iPtr->flags & DELETED) && iPtr->numLevels == 0 && iPtr->pendingAfters == 0 &&
        iPtr->pendingWaits == 0) {
        Tcl_DeleteInterp(reinterpret_cast<Tcl_Interp *>(iPtr), 0);
    }
}

} // namespace

/// Takes a self-freeing timer entry and schedules proc with it: 1, or 0
/// when no entry could be had.
int AfterCreateTimer(int milliseconds, TimerProc proc, void *clientData, TimerEntry **entryOut) {
    TimerEntry *entry = timerAlloc();
    if (entry == nullptr) {
        return 0;
    }
    timerSetAutoFree(entry);
    timerSchedule(entry, (uint32_t)milliseconds, proc, clientData);
    if (entryOut) {
        *entryOut = entry;
    }
    return 1;
}

/// after milliseconds ?command? ?arg arg ...?
int Tcl_AfterCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc < 2) {
        return TclWrongArgs(interp, argv[0], " milliseconds ?command? ?arg arg ...?");
    }
    int ms = 0;
    if (Tcl_GetInt(interp, argv[1], &ms) != TCL_OK) {
        Tcl_AppendResult(interp, "bad milliseconds value \"", argv[1], "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    if (ms < 0) {
        ms = 0;
    }
    if (argc == 2) {
        return TCL_OK;
    }
    if (!cancelHookInstalled) {
        TclSetCancelAftersProc(cancelAfters);
        cancelHookInstalled = true;
    }
    AfterRecord *rec = static_cast<AfterRecord *>(std::calloc(1, sizeof(AfterRecord)));
    if (rec == nullptr) {
        Tcl_AppendResult(interp, "can't schedule after-script: out of memory", (char *)nullptr);
        return TCL_ERROR;
    }
    rec->interp = interp;
    rec->script = argc == 3 ? strdup(argv[2]) : Tcl_Concat(argc - 2, argv + 2);
    if (!AfterCreateTimer(ms, AfterProc, rec, &rec->timer)) {
        // Reported, and nothing left behind: a count that never returned
        // to zero would keep the interpreter alive for ever.
        freeAfter(rec);
        Tcl_AppendResult(interp, "can't schedule after-script: no timer available", (char *)nullptr);
        return TCL_ERROR;
    }
    reinterpret_cast<Interp *>(interp)->pendingAfters++;
    rec->next = pendingAfterList;
    if (pendingAfterList) {
        pendingAfterList->prev = rec;
    }
    pendingAfterList = rec;
    return TCL_OK;
}

/// Reports an error of an after-script: hands it to the script procedure
/// tclerror, or, when there is none, writes errorInfo to the error stream.
void TclBackgroundError(Tcl_Interp *interp) {
    Tcl_AddErrorInfo(interp, "");
    std::string message(interp->result);
    const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
    std::string errorInfo(info ? info : message.c_str());
    const char *words[2] = {"tclerror", message.c_str()};
    char *command = Tcl_Merge(2, words);
    int code = Tcl_GlobalEval(interp, command);
    std::free(command);
    if (code != TCL_OK) {
        if (std::strcmp(interp->result, "invalid command name: \"tclerror\"") == 0) {
            std::fprintf(stderr, "%s\n", errorInfo.c_str());
        } else {
            std::fprintf(stderr, "tclerror failed to handle background error.\n");
            std::fprintf(stderr, "    Original error: %s\n", message.c_str());
            std::fprintf(stderr, "    Error in tclerror: %s\n", interp->result);
        }
        std::fflush(stderr);
    }
    Tcl_ResetResult(interp);
}
