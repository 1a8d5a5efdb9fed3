// Conversion of argument texts to integers, reals and booleans.
//
// The parsing is our own rather than the C runtime's, so that both builds
// accept exactly the same texts: 32-bit integers whatever the width of long,
// and reals in plain decimal notation only (no "inf", "nan" or hexadecimal
// reals, which some runtimes take and others do not).

#include "tcl/tcl.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char *skipSpace(const char *p) {
    while (isSpace(*p)) p++;
    return p;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

void complain(Tcl_Interp *interp, const char *what, const char *string) {
    if (interp != nullptr) Tcl_AppendResult(interp, what, string, "\"", static_cast<char *>(nullptr));
}

} // namespace

int Tcl_GetInt(Tcl_Interp *interp, const char *string, int *intPtr) {
    // Most texts read are short plain decimal numbers: up to nine digits
    // and nothing else need none of the steps below.
    if (*string >= '1' && *string <= '9') {
        uint32_t small = static_cast<uint32_t>(*string - '0');
        const char *q = string + 1;
        while (isDigit(*q) && q - string < 9) {
            small = small * 10 + static_cast<uint32_t>(*q - '0');
            q++;
        }
        if (*q == '\0') {
            *intPtr = static_cast<int>(small);
            return TCL_OK;
        }
    }
    const char *p = skipSpace(string);
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    // The digits, read as an unsigned 32-bit value: 0x hexadecimal, a
    // leading 0 octal, else decimal. Values beyond 32 bits are refused
    // rather than silently cut.
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    const char *digits = p;
    uint64_t value = 0;
    if (base == 10) {
        // Up to nine decimal digits cannot pass 32 bits: no checks for them.
        uint32_t small = 0;
        while (isDigit(*p) && p - digits < 9) {
            small = small * 10 + static_cast<uint32_t>(*p - '0');
            p++;
        }
        value = small;
    }
    while (digitValue(*p) < base) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(*p));
        if (value > UINT32_MAX) {
            complain(interp, "expected integer but got \"", string);
            return TCL_ERROR;
        }
        p++;
    }
    if (p == digits) {
        complain(interp, "expected integer but got \"", string);
        return TCL_ERROR;
    }
    p = skipSpace(p);
    if (*p != '\0') {
        complain(interp, "expected integer but got \"", string);
        return TCL_ERROR;
    }
    uint32_t u = static_cast<uint32_t>(value);
    if (negative) u = 0u - u;
    *intPtr = static_cast<int>(static_cast<int32_t>(u));
    return TCL_OK;
}

int Tcl_GetDouble(Tcl_Interp *interp, const char *string, double *doublePtr) {
    // Check the form first: optional sign, digits with an optional point
    // (at least one digit), an optional exponent; white space around.
    const char *p = skipSpace(string);
    const char *start = p;
    if (*p == '-' || *p == '+') p++;
    int mantissaDigits = 0;
    while (isDigit(*p)) {
        p++;
        mantissaDigits++;
    }
    if (*p == '.') {
        p++;
        while (isDigit(*p)) {
            p++;
            mantissaDigits++;
        }
    }
    if (mantissaDigits > 0 && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (*q == '-' || *q == '+') q++;
        if (isDigit(*q)) {
            while (isDigit(*q)) q++;
            p = q;
        }
    }
    const char *end = p;
    if (mantissaDigits == 0 || *skipSpace(end) != '\0') {
        complain(interp, "expected floating-point number but got \"", string);
        return TCL_ERROR;
    }
    std::string number(start, static_cast<size_t>(end - start));
    *doublePtr = std::strtod(number.c_str(), nullptr);
    return TCL_OK;
}

int Tcl_GetBoolean(Tcl_Interp *interp, const char *string, int *boolPtr) {
    // Fold the first nine bytes to lower case: single-byte letters only,
    // never the second byte of a double-byte character.
    char lower[10];
    int length = 0;
    bool trail = false;
    for (; length < 9 && string[length] != '\0'; length++) {
        char c = string[length];
        bool fold = !trail && c >= 'A' && c <= 'Z';
        lower[length] = fold ? static_cast<char>(c - 'A' + 'a') : c;
        trail = !trail && static_cast<unsigned char>(c) >= 0x81;
    }
    lower[length] = '\0';
    auto prefixOf = [&](const char *word) {
        std::string w(word);
        return static_cast<size_t>(length) <= w.size() &&
               w.compare(0, static_cast<size_t>(length), lower) == 0;
    };
    char c = lower[0];
    int value;
    if (c == '0' && lower[1] == '\0') {
        value = 0;
    } else if (c == '1' && lower[1] == '\0') {
        value = 1;
    } else if (c == 'y' && prefixOf("yes")) {
        value = 1;
    } else if (c == 'n' && prefixOf("no")) {
        value = 0;
    } else if (c == 't' && prefixOf("true")) {
        value = 1;
    } else if (c == 'f' && prefixOf("false")) {
        value = 0;
    } else if (c == 'o' && length >= 2 && prefixOf("on")) {
        value = 1;
    } else if (c == 'o' && length >= 2 && prefixOf("off")) {
        value = 0;
    } else {
        complain(interp, "expected boolean value but got \"", string);
        return TCL_ERROR;
    }
    *boolPtr = value;
    return TCL_OK;
}
