// The expression evaluator: the expr command's engine, the conditions of
// if, while and for, and Tcl_ExprLong, through which every client command
// reads its numeric arguments.
//
// Integers are signed 32-bit on every platform. All integer arithmetic is
// done on uint32_t (or int64_t) so that wrapping is defined: the smallest
// integer divided by -1 gives itself with remainder 0, shift counts of 32
// or more give 0 (or -1 for a negative number shifted right), and doubles
// outside the integer range never reach a conversion to int.

#include "tcl/tclInt.h"
#include "tcl/tclKept.h"
#include "tcl/tclResume.h"
#include "support/trace.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Value types (the first two agree with TCL_INT and TCL_DOUBLE).
enum { TYPE_INT = 0, TYPE_DOUBLE = 1, TYPE_STRING = 2 };

// Room for a string value before the parse buffer grows.
#define STATIC_STRING_SPACE 150

// Room for a printed double (Tcl_PrintDouble needs 30).
#define TCL_DOUBLE_SPACE 40

struct Value {
    int32_t intValue;
    double doubleValue;
    ParseValue pv; // string value; grows through TclExpandParseValue
    char staticSpace[STATIC_STRING_SPACE];
    int type;
};

struct ExprRecording;

// Scan state of one expression.
struct ExprInfo {
    const char *originalExpr; // the whole text, for messages
    const char *expr;         // next character to scan
    int token;                // the last token read
    ExprRecording *recording; // where this scan writes its tokens, or null
};

// Tokens. Operators from MULT on are binary operators; from UNARY_MINUS on
// unary ones.
enum {
    VALUE = 0,
    OPEN_PAREN = 1,
    CLOSE_PAREN = 2,
    COMMA = 3,
    END = 4,
    UNKNOWN = 5,
    MULT = 8,
    DIVIDE = 9,
    MOD = 10,
    PLUS = 11,
    MINUS = 12,
    LEFT_SHIFT = 13,
    RIGHT_SHIFT = 14,
    LESS = 15,
    GREATER = 16,
    LEQ = 17,
    GEQ = 18,
    EQUAL = 19,
    NEQ = 20,
    BIT_AND = 21,
    BIT_XOR = 22,
    BIT_OR = 23,
    AND = 24,
    OR = 25,
    QUESTY = 26,
    COLON = 27,
    UNARY_MINUS = 28,
    NOT = 29,
    BIT_NOT = 30
};

// Binding strength of each token used as an operator.
static const int precTable[] = {
    0,  0,  0, 0, 0, 0, 0, 0, 11, 11, 11, // MULT, DIVIDE, MOD
    10, 10,                               // PLUS, MINUS
    9,  9,                                // LEFT_SHIFT, RIGHT_SHIFT
    8,  8,  8, 8,                         // LESS, GREATER, LEQ, GEQ
    7,  7,                                // EQUAL, NEQ
    6,  5,  4,                            // BIT_AND, BIT_XOR, BIT_OR
    3,  2,                                // AND, OR
    1,  1,                                // QUESTY, COLON
    12, 12, 12                            // UNARY_MINUS, NOT, BIT_NOT
};

// Operator texts for messages.
static const char *const operatorStrings[] = {
    "VALUE", "(",  ")",  ",",  "END", "UNKNOWN", "6", "7", "*",  "/",  "%", "+", "-", "<<", ">>", "<",
    ">",     "<=", ">=", "==", "!=",  "&",       "^", "|", "&&", "||", "?", ":", "-", "!",  "~"};

// Math functions in progress (raised around each call of a function).
int tclMathInProgress = 0;

// Operand levels active on the stack, over every expression in progress
// (an expression can run a command that evaluates another). Script text
// such as ((((...)))) or - - - ... 1 nests one level per character; the
// limit turns a stack overflow into an error.
#define MAX_EXPR_DEPTH 5000
static int exprDepth = 0;

static int ExprGetValue(Tcl_Interp *interp, ExprInfo *infoPtr, int prec, Value *valuePtr);
static int ExprMathFunc(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr);
static void ExprMakeString(Tcl_Interp *interp, Value *valuePtr);

static int ExprUnaryFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);
static int ExprBinaryFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);
static int ExprAbsFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);
static int ExprDoubleFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);
static int ExprIntFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);
static int ExprRoundFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr);

// The built-in math functions.
typedef double (*UnaryMath)(double);
typedef double (*BinaryMath)(double, double);
static double mathAcos(double x) { return acos(x); }
static double mathAsin(double x) { return asin(x); }
static double mathAtan(double x) { return atan(x); }
static double mathCeil(double x) { return ceil(x); }
static double mathCos(double x) { return cos(x); }
static double mathCosh(double x) { return cosh(x); }
static double mathExp(double x) { return exp(x); }
static double mathFloor(double x) { return floor(x); }
static double mathLog(double x) { return log(x); }
static double mathLog10(double x) { return log10(x); }
static double mathSin(double x) { return sin(x); }
static double mathSinh(double x) { return sinh(x); }
static double mathSqrt(double x) { return sqrt(x); }
static double mathTan(double x) { return tan(x); }
static double mathTanh(double x) { return tanh(x); }
static double mathAtan2(double y, double x) { return atan2(y, x); }
static double mathFmod(double x, double y) { return fmod(x, y); }
static double mathHypot(double x, double y) { return hypot(x, y); }
static double mathPow(double x, double y) { return pow(x, y); }

struct BuiltinFunc {
    const char *name;
    int numArgs;
    Tcl_ValueType argTypes[2];
    Tcl_MathProc *proc;
    ClientData clientData;
};

#define UNARY(n, f)                                                                                          \
    { n, 1, {TCL_DOUBLE, TCL_DOUBLE}, ExprUnaryFunc, reinterpret_cast<ClientData>(f) }
#define BINARY(n, f)                                                                                         \
    { n, 2, {TCL_DOUBLE, TCL_DOUBLE}, ExprBinaryFunc, reinterpret_cast<ClientData>(f) }

static const BuiltinFunc builtinFuncTable[] = {
    UNARY("acos", mathAcos),
    UNARY("asin", mathAsin),
    UNARY("atan", mathAtan),
    BINARY("atan2", mathAtan2),
    UNARY("ceil", mathCeil),
    UNARY("cos", mathCos),
    UNARY("cosh", mathCosh),
    UNARY("exp", mathExp),
    UNARY("floor", mathFloor),
    BINARY("fmod", mathFmod),
    BINARY("hypot", mathHypot),
    UNARY("log", mathLog),
    UNARY("log10", mathLog10),
    BINARY("pow", mathPow),
    UNARY("sin", mathSin),
    UNARY("sinh", mathSinh),
    UNARY("sqrt", mathSqrt),
    UNARY("tan", mathTan),
    UNARY("tanh", mathTanh),
    {"abs", 1, {TCL_EITHER, TCL_EITHER}, ExprAbsFunc, nullptr},
    {"double", 1, {TCL_EITHER, TCL_EITHER}, ExprDoubleFunc, nullptr},
    {"int", 1, {TCL_EITHER, TCL_EITHER}, ExprIntFunc, nullptr},
    {"round", 1, {TCL_EITHER, TCL_EITHER}, ExprRoundFunc, nullptr},
};

// ---------------------------------------------------------------------------
// Values

static void ValueInit(Value *v) {
    v->type = TYPE_INT;
    v->intValue = 0;
    v->doubleValue = 0.0;
    v->pv.buffer = v->staticSpace;
    v->pv.next = v->staticSpace;
    v->pv.end = v->staticSpace + STATIC_STRING_SPACE - 1;
    v->pv.expandProc = TclExpandParseValue;
    v->pv.clientData = 0;
    v->staticSpace[0] = 0;
}

static void ValueFree(Value *v) {
    if (v->pv.buffer != v->staticSpace) {
        free(v->pv.buffer);
        v->pv.buffer = v->staticSpace;
        v->pv.clientData = 0;
    }
}

// Stores a copy of text as the value's string (the type is left alone).
static void ValueCopyString(Value *v, const char *text) {
    size_t length = strlen(text);
    if (text == v->pv.buffer) {
        return;
    }
    if (length >= static_cast<size_t>(v->pv.end - v->pv.buffer)) {
        v->pv.next = v->pv.buffer;
        (*v->pv.expandProc)(&v->pv, static_cast<int>(length + 1));
    }
    memcpy(v->pv.buffer, text, length + 1);
    v->pv.next = v->pv.buffer + length;
}

static void SetIntOverflow(Tcl_Interp *interp) {
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, ("integer value too large to represent"), TCL_STATIC);
    Tcl_SetErrorCode(interp, "ARITH", "IOVERFLOW", interp->result, (char *)nullptr);
}

// Reads an unsigned integer as C's strtoul with base 0 does (decimal, "0x"
// hexadecimal, leading-0 octal), but with a 32-bit range on every platform.
// Gives the end of the digits (text itself when none were read) and sets
// *overflow when the value does not fit in 32 bits.
static const char *ScanUnsigned(const char *text, uint32_t *out, int *overflow) {
    const char *p = text;
    uint64_t value = 0;
    int base = 10;
    *overflow = 0;
    if (*p >= '1' && *p <= '9') {
        // Decimal, the common case: nine digits cannot overflow.
        uint32_t small = 0;
        int n = 0;
        while (*p >= '0' && *p <= '9' && n < 9) {
            small = small * 10 + static_cast<uint32_t>(*p - '0');
            p++;
            n++;
        }
        value = small;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            if (value > 0xFFFFFFFFull) {
                *overflow = 1;
                value = 0xFFFFFFFFull;
            }
            p++;
        }
        *out = static_cast<uint32_t>(value);
        return p;
    }
    if (*p == '0') {
        if ((p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]))) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const char *digitsStart = p;
    for (;; p++) {
        int digit;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        if (digit >= base) {
            break;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) {
            *overflow = 1;
            value = 0xFFFFFFFFull; // keep scanning the digits without growing
        }
    }
    if (p == digitsStart && base != 8) {
        return text;
    }
    *out = static_cast<uint32_t>(value);
    return p;
}

// Reads a decimal floating-point number in C syntax (no "inf", "nan" or
// hexadecimal forms, whatever the C library accepts). Gives the end of the
// number (text when there is none) and sets errno as strtod does.
static const char *ScanDouble(const char *text, double *out) {
    const char *p = text;
    if (*p == '+' || *p == '-') {
        p++;
    }
    const char *mantissa = p;
    while (*p >= '0' && *p <= '9') {
        p++;
    }
    int digits = static_cast<int>(p - mantissa);
    if (*p == '.') {
        p++;
        const char *frac = p;
        while (*p >= '0' && *p <= '9') {
            p++;
        }
        digits += static_cast<int>(p - frac);
    }
    if (digits == 0) {
        return text;
    }
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') {
            q++;
        }
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') {
                q++;
            }
            p = q;
        }
    }
    // strtod reads a copy of exactly the scanned text, so that no other
    // form the C library knows is taken.
    size_t length = static_cast<size_t>(p - text);
    char small[64];
    errno = 0;
    if (length < sizeof(small)) {
        memcpy(small, text, length);
        small[length] = 0;
        *out = strtod(small, nullptr);
    } else {
        std::string copy(text, length);
        *out = strtod(copy.c_str(), nullptr);
    }
    return p;
}

// Sets the message and error code for a failed floating-point operation.
int TclExprFloatError(Tcl_Interp *interp, double value) {
    int error = errno; // before anything else can change it
    Tcl_ResetResult(interp);
    if (error == EDOM || std::isnan(value)) {
        Tcl_SetResult(interp, ("domain error: argument not in valid range"), TCL_STATIC);
        Tcl_SetErrorCode(interp, "ARITH", "DOMAIN", interp->result, (char *)nullptr);
    } else if (error == ERANGE || std::isinf(value)) {
        // An underflow can leave a denormal number rather than 0.
        if (value == 0.0 || std::fabs(value) < DBL_MIN) {
            Tcl_SetResult(interp, ("floating-point value too small to represent"), TCL_STATIC);
            Tcl_SetErrorCode(interp, "ARITH", "UNDERFLOW", interp->result, (char *)nullptr);
        } else {
            Tcl_SetResult(interp, ("floating-point value too large to represent"), TCL_STATIC);
            Tcl_SetErrorCode(interp, "ARITH", "OVERFLOW", interp->result, (char *)nullptr);
        }
    } else {
        char msg[100];
        snprintf(msg, sizeof(msg), "unknown floating-point error, errno = %d", error);
        Tcl_SetResult(interp, msg, TCL_VOLATILE);
        Tcl_SetErrorCode(interp, "ARITH", "UNKNOWN", interp->result, (char *)nullptr);
    }
    return TCL_ERROR;
}

// Turns a text into a number when the whole of it reads as one; otherwise
// the value is the text as a string. The text may be the value's own
// buffer.
static int ExprParseString(Tcl_Interp *interp, const char *string, Value *valuePtr) {
    // Most values read are short decimal integers: up to nine digits
    // cannot overflow, so they need none of the checks below.
    if (*string >= '1' && *string <= '9') {
        uint32_t small = static_cast<uint32_t>(*string - '0');
        const char *q = string + 1;
        while (*q >= '0' && *q <= '9' && q - string < 9) {
            small = small * 10 + static_cast<uint32_t>(*q - '0');
            q++;
        }
        if (*q == 0) {
            valuePtr->type = TYPE_INT;
            valuePtr->intValue = static_cast<int32_t>(small);
            return TCL_OK;
        }
    }
    const char *p = string;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        p++;
    }
    if (*string != 0) {
        const char *digits = p;
        int negative = 0;
        if (*digits == '-' || *digits == '+') {
            negative = (*digits == '-');
            digits++;
        }
        if (*digits >= '0' && *digits <= '9') {
            uint32_t u = 0;
            int overflow = 0;
            const char *term = ScanUnsigned(digits, &u, &overflow);
            if (overflow) {
                SetIntOverflow(interp);
                return TCL_ERROR;
            }
            if (*term == 0) {
                valuePtr->type = TYPE_INT;
                valuePtr->intValue = static_cast<int32_t>(negative ? 0u - u : u);
                return TCL_OK;
            }
        }
        if ((*digits >= '0' && *digits <= '9') || *digits == '.') {
            double d;
            const char *term = ScanDouble(p, &d);
            if (term != p && *term == 0) {
                if (errno != 0) {
                    TclExprFloatError(interp, d);
                    return TCL_ERROR;
                }
                valuePtr->type = TYPE_DOUBLE;
                valuePtr->doubleValue = d;
                return TCL_OK;
            }
        }
    }
    valuePtr->type = TYPE_STRING;
    ValueCopyString(valuePtr, string);
    return TCL_OK;
}

int TclFormatInt(int32_t value, char *out) {
    // Two digits at a time, from the end of a scratch area.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[12];
    char *p = digits + sizeof(digits);
    uint32_t u = (value < 0) ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    while (u >= 100) {
        uint32_t pair = (u % 100) * 2;
        u /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    if (u >= 10) {
        *--p = pairs[u * 2 + 1];
        *--p = pairs[u * 2];
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (value < 0) {
        *--p = '-';
    }
    int length = static_cast<int>(digits + sizeof(digits) - p);
    memcpy(out, p, static_cast<size_t>(length));
    out[length] = 0;
    return length;
}

// Turns a numeric value into its text (in the value's buffer).
static void ExprMakeString(Tcl_Interp *interp, Value *valuePtr) {
    char text[TCL_DOUBLE_SPACE];
    if (valuePtr->type == TYPE_INT) {
        TclFormatInt(valuePtr->intValue, text);
    } else if (valuePtr->type == TYPE_DOUBLE) {
        Tcl_PrintDouble(interp, valuePtr->doubleValue, text);
    } else {
        return;
    }
    valuePtr->type = TYPE_STRING;
    ValueCopyString(valuePtr, text);
}

// ---------------------------------------------------------------------------
// Scanned-expression cache
//
// Loop conditions and the expressions of procedure bodies are scanned again
// on every evaluation. The tokens of a scan that succeeded are kept, turned
// into postfix code (below), in a slot chosen by the text's length and a
// few of its bytes (hashing the whole text would cost about what the scan
// does); a later evaluation whose text equals the kept copy byte for byte
// runs the code instead of scanning. Operators and numbers come back as
// they were read. Variables, commands in brackets and quoted or braced
// words are read anew at each evaluation (a simple variable by its kept
// name, the others by scanning their text again), so values, traces and
// errors are those of a fresh scan. Since a slot is used only for the same
// text, nothing in it can go stale: redefining a procedure, renaming a
// command or changing tcl_precision changes nothing a token holds. A text
// with a function call (which scans its own arguments) or too long or deep
// for the code is noted as such and scanned each time. The
// cache has a fixed number of slots of fixed size, and a slot whose code is
// running is not overwritten by an evaluation nested in it.

#define EXPR_CACHE_SLOTS 64  // a power of two
#define EXPR_CACHE_TEXT 96   // longest text kept, with its null end
#define EXPR_CACHE_TOKENS 24 // tokens of one kept text, END included
#define EXPR_CACHE_NAMES 64  // room for the simple variable names

// How a kept token is given back.
enum { TOKEN_FIXED = 0, TOKEN_SCAN = 1, TOKEN_VARIABLE = 2 };

struct ExprToken {
    int8_t token;       // VALUE, an operator, END, ...
    int8_t kind;        // TOKEN_*
    int8_t type;        // TYPE_INT or TYPE_DOUBLE of a fixed number
    uint8_t nameOffset; // TOKEN_VARIABLE: the name in the slot's names
    int32_t start;      // offset of the token's first character
    int32_t end;        // offset of the character after the token
    int32_t intValue;
    double doubleValue;
};

// The tokens written by one scan; the scan is kept only when it ended well.
struct ExprRecording {
    int failed; // a function call, too many tokens or names
    int count;
    int namesUsed;
    char text[EXPR_CACHE_TEXT]; // the text as the scan began
    ExprToken tokens[EXPR_CACHE_TOKENS];
    char names[EXPR_CACHE_NAMES];
};

#define EXPR_CACHE_CODE 48 // instructions of one kept text
#define EXPR_VM_DEPTH                                                                                        \
    4 // operands on the stack at once (each
      // takes room on the stack of the C code)

// Instructions of the stack machine that runs a kept text.
enum {
    CODE_PUSH = 0,   // push the value of token arg
    CODE_UNARY = 1,  // apply op to the top
    CODE_BINARY = 2, // apply op to the two top values, leaving one
    CODE_SHORT = 3,  // && or || (op): when the top decides, go to arg
    CODE_CHOOSE = 4, // ?: pop the condition; when false, go to arg
    CODE_JUMP = 5    // go to arg
};

struct ExprCode {
    int8_t code;
    int8_t op;
    int16_t arg;
};

struct ExprCacheSlot {
    int32_t length; // of text; -1 for an empty slot
    int32_t count;
    int32_t busy; // runs of this slot's code in progress (a command in
                  // brackets may evaluate another expression)
    char text[EXPR_CACHE_TEXT];
    ExprToken tokens[EXPR_CACHE_TOKENS];
    char names[EXPR_CACHE_NAMES];
    int32_t codeLength; // 0: the text is scanned each time
    int32_t maxDepth;
    ExprCode code[EXPR_CACHE_CODE];
};

static ExprCacheSlot exprCache[EXPR_CACHE_SLOTS];
static bool exprCacheReady = false;

static void ExprRecordingFails(ExprRecording *rec) { rec->failed = 1; }
static void ExprCompile(ExprCacheSlot *slot);

// The slot of a text of length characters (1 or more), chosen by its length
// and a few of its bytes: cheap, and the same wherever the text lies (the
// same expression of a recursive procedure is at another place per level).
static inline unsigned ExprCacheIndex(const char *text, size_t length) {
    uint32_t h = static_cast<uint32_t>(length);
    h = h * 31u + static_cast<unsigned char>(text[0]);
    h = h * 31u + static_cast<unsigned char>(text[length / 2]);
    h = h * 31u + static_cast<unsigned char>(text[length - 1]);
    h = h * 31u + static_cast<unsigned char>(text[(length * 3) / 4]);
    h ^= h >> 9;
    return (h * 2654435761u >> 16) & (EXPR_CACHE_SLOTS - 1);
}

// The slot holding exactly text (length characters), or null.
static ExprCacheSlot *ExprCacheFind(const char *text, size_t length) {
    if (!exprCacheReady || length == 0 || length >= EXPR_CACHE_TEXT) {
        return nullptr;
    }
    ExprCacheSlot *slot = &exprCache[ExprCacheIndex(text, length)];
    if (slot->length != static_cast<int32_t>(length) || memcmp(slot->text, text, length) != 0) {
        return nullptr;
    }
    return slot;
}

// Keeps the scan of text unless the text changed while it ran (a command in
// brackets may reuse the buffer it lies in) or its slot's code is running.
static void ExprCacheStore(const char *text, size_t length, const ExprRecording *rec) {
    if (length == 0 || length >= EXPR_CACHE_TEXT || memcmp(rec->text, text, length + 1) != 0) {
        return;
    }
    if (!exprCacheReady) {
        for (ExprCacheSlot &slot : exprCache) {
            slot.length = -1;
            slot.busy = 0;
        }
        exprCacheReady = true;
    }
    ExprCacheSlot *slot = &exprCache[ExprCacheIndex(text, length)];
    if (slot->busy != 0) {
        return;
    }
    slot->length = static_cast<int32_t>(length);
    memcpy(slot->text, text, length + 1);
    if (rec->failed || rec->count == 0) {
        // A text that cannot be kept as code (a function call, too many
        // tokens) is still noted, so that it is not noted again each time.
        slot->count = 0;
        slot->codeLength = 0;
        return;
    }
    slot->count = rec->count;
    memcpy(slot->tokens, rec->tokens, static_cast<size_t>(rec->count) * sizeof(ExprToken));
    memcpy(slot->names, rec->names, static_cast<size_t>(rec->namesUsed));
    ExprCompile(slot);
}

// Notes the token just scanned from start. A "$name" without an index is
// kept by its name; any other variable, bracket or quoted word by its text.
static void ExprRecordToken(ExprInfo *infoPtr, const char *start, const Value *valuePtr) {
    ExprRecording *rec = infoPtr->recording;
    if (rec->failed) {
        return;
    }
    if (rec->count >= EXPR_CACHE_TOKENS) {
        rec->failed = 1;
        return;
    }
    ExprToken *t = &rec->tokens[rec->count];
    t->token = static_cast<int8_t>(infoPtr->token);
    t->start = static_cast<int32_t>(start - infoPtr->originalExpr);
    t->end = static_cast<int32_t>(infoPtr->expr - infoPtr->originalExpr);
    t->kind = TOKEN_FIXED;
    t->type = TYPE_INT;
    t->nameOffset = 0;
    t->intValue = 0;
    t->doubleValue = 0.0;
    if (infoPtr->token == VALUE) {
        char c = *start;
        if (c == '$') {
            t->kind = TOKEN_SCAN;
            const char *name = start + 1;
            const char *p = name;
            while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                   *p == '_') {
                p++;
            }
            size_t n = static_cast<size_t>(p - name);
            if (n > 0 && *p != '(' && p == infoPtr->expr &&
                rec->namesUsed + static_cast<int>(n) + 1 <= EXPR_CACHE_NAMES) {
                t->kind = TOKEN_VARIABLE;
                t->nameOffset = static_cast<uint8_t>(rec->namesUsed);
                memcpy(rec->names + rec->namesUsed, name, n);
                rec->names[rec->namesUsed + static_cast<int>(n)] = 0;
                rec->namesUsed += static_cast<int>(n) + 1;
            }
        } else if (c == '[' || c == '"' || c == '{') {
            t->kind = TOKEN_SCAN;
        } else if (valuePtr->type == TYPE_INT || valuePtr->type == TYPE_DOUBLE) {
            t->type = static_cast<int8_t>(valuePtr->type);
            t->intValue = valuePtr->intValue;
            t->doubleValue = valuePtr->doubleValue;
        } else {
            rec->failed = 1;
            return;
        }
    }
    rec->count++;
}

// ---------------------------------------------------------------------------
// Lexer

static int ExprLexText(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    const char *p = infoPtr->expr;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        p++;
    }
    if (*p == 0) {
        infoPtr->token = END;
        infoPtr->expr = p;
        return TCL_OK;
    }

    // Numbers: an integer unless a fraction or exponent follows (or an 8 or
    // 9 after octal digits), in which case the text is read as a double.
    if ((*p >= '0' && *p <= '9') || *p == '.') {
        uint32_t u = 0;
        int overflow = 0;
        const char *term = ScanUnsigned(p, &u, &overflow);
        if (term != p && *term != '.' && *term != 'e' && *term != 'E' && *term != '8' && *term != '9') {
            if (overflow) {
                SetIntOverflow(interp);
                return TCL_ERROR;
            }
            infoPtr->token = VALUE;
            infoPtr->expr = term;
            valuePtr->type = TYPE_INT;
            valuePtr->intValue = static_cast<int32_t>(u);
            return TCL_OK;
        }
        double d;
        const char *dterm = ScanDouble(p, &d);
        if (dterm != p) {
            infoPtr->token = VALUE;
            infoPtr->expr = dterm;
            if (errno != 0) {
                TclExprFloatError(interp, d);
                return TCL_ERROR;
            }
            valuePtr->type = TYPE_DOUBLE;
            valuePtr->doubleValue = d;
            return TCL_OK;
        }
        if (term != p) {
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, ("poorly-formed floating-point value"), TCL_STATIC);
            return TCL_ERROR;
        }
    }

    infoPtr->expr = p + 1;
    switch (*p) {
        case '$': {
            const char *term;
            infoPtr->token = VALUE;
            char *var = Tcl_ParseVar(interp, p, &term);
            if (var == nullptr) {
                return TCL_ERROR;
            }
            infoPtr->expr = term;
            if (iPtr->noEval) {
                valuePtr->type = TYPE_INT;
                valuePtr->intValue = 0;
                return TCL_OK;
            }
            return ExprParseString(interp, var, valuePtr);
        }
        case '[': {
            infoPtr->token = VALUE;
            iPtr->evalFlags = TCL_BRACKET_TERM;
            int result = Tcl_Eval(interp, p + 1);
            infoPtr->expr = iPtr->termPtr + 1;
            if (result != TCL_OK) {
                return result;
            }
            if (iPtr->noEval) {
                valuePtr->type = TYPE_INT;
                valuePtr->intValue = 0;
                Tcl_ResetResult(interp);
                return TCL_OK;
            }
            result = ExprParseString(interp, interp->result, valuePtr);
            if (result == TCL_OK) {
                Tcl_ResetResult(interp);
            }
            return result;
        }
        case '"':
        case '{': {
            infoPtr->token = VALUE;
            const char *term;
            valuePtr->pv.next = valuePtr->pv.buffer;
            int result;
            if (*p == '"') {
                result = TclParseQuotes(interp, p + 1, '"', 0, &term, &valuePtr->pv);
            } else {
                result = TclParseBraces(interp, p + 1, &term, &valuePtr->pv);
            }
            if (result != TCL_OK) {
                return result;
            }
            infoPtr->expr = term;
            // The parser leaves the text terminated in the buffer; reading it as
            // a number leaves it in place when it stays a string.
            return ExprParseString(interp, valuePtr->pv.buffer, valuePtr);
        }
        case '(': infoPtr->token = OPEN_PAREN; return TCL_OK;
        case ')': infoPtr->token = CLOSE_PAREN; return TCL_OK;
        case ',': infoPtr->token = COMMA; return TCL_OK;
        case '*': infoPtr->token = MULT; return TCL_OK;
        case '/': infoPtr->token = DIVIDE; return TCL_OK;
        case '%': infoPtr->token = MOD; return TCL_OK;
        case '+': infoPtr->token = PLUS; return TCL_OK;
        case '-': infoPtr->token = MINUS; return TCL_OK;
        case '?': infoPtr->token = QUESTY; return TCL_OK;
        case ':': infoPtr->token = COLON; return TCL_OK;
        case '^': infoPtr->token = BIT_XOR; return TCL_OK;
        case '~': infoPtr->token = BIT_NOT; return TCL_OK;
        case '<':
            if (p[1] == '<') {
                infoPtr->expr = p + 2;
                infoPtr->token = LEFT_SHIFT;
            } else if (p[1] == '=') {
                infoPtr->expr = p + 2;
                infoPtr->token = LEQ;
            } else {
                infoPtr->token = LESS;
            }
            return TCL_OK;
        case '>':
            if (p[1] == '>') {
                infoPtr->expr = p + 2;
                infoPtr->token = RIGHT_SHIFT;
            } else if (p[1] == '=') {
                infoPtr->expr = p + 2;
                infoPtr->token = GEQ;
            } else {
                infoPtr->token = GREATER;
            }
            return TCL_OK;
        case '=':
            if (p[1] == '=') {
                infoPtr->expr = p + 2;
                infoPtr->token = EQUAL;
            } else {
                infoPtr->token = UNKNOWN;
            }
            return TCL_OK;
        case '!':
            if (p[1] == '=') {
                infoPtr->expr = p + 2;
                infoPtr->token = NEQ;
            } else {
                infoPtr->token = NOT;
            }
            return TCL_OK;
        case '&':
            if (p[1] == '&') {
                infoPtr->expr = p + 2;
                infoPtr->token = AND;
            } else {
                infoPtr->token = BIT_AND;
            }
            return TCL_OK;
        case '|':
            if (p[1] == '|') {
                infoPtr->expr = p + 2;
                infoPtr->token = OR;
            } else {
                infoPtr->token = BIT_OR;
            }
            return TCL_OK;
        default: {
            unsigned char c = static_cast<unsigned char>(*p);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                infoPtr->expr = p;
                // A function call scans its own arguments: such a text is
                // not kept as code.
                if (infoPtr->recording != nullptr) {
                    ExprRecordingFails(infoPtr->recording);
                }
                return ExprMathFunc(interp, infoPtr, valuePtr);
            }
            infoPtr->token = UNKNOWN;
            return TCL_OK;
        }
    }
}

// The next token, noted when this scan is being kept.
static int ExprLex(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr) {
    if (infoPtr->recording == nullptr) {
        return ExprLexText(interp, infoPtr, valuePtr);
    }
    const char *start = infoPtr->expr;
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r' || *start == '\f' ||
           *start == '\v') {
        start++;
    }
    int result = ExprLexText(interp, infoPtr, valuePtr);
    if (result == TCL_OK) {
        ExprRecordToken(infoPtr, start, valuePtr);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Evaluation

static int SyntaxError(Tcl_Interp *interp, ExprInfo *infoPtr) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "syntax error in expression \"", infoPtr->originalExpr, "\"", (char *)nullptr);
    return TCL_ERROR;
}

static int IllegalType(Tcl_Interp *interp, int badType, int op) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "can't use ",
                     badType == TYPE_DOUBLE ? "floating-point value" : "non-numeric string",
                     " as operand of \"", operatorStrings[op], "\"", (char *)nullptr);
    return TCL_ERROR;
}

static int DivideByZero(Tcl_Interp *interp) {
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, ("divide by zero"), TCL_STATIC);
    Tcl_SetErrorCode(interp, "ARITH", "DIVZERO", interp->result, (char *)nullptr);
    return TCL_ERROR;
}

// Integer quotient rounded toward minus infinity and the remainder with the
// sign of the divisor; defined for every pair with a nonzero divisor.
static void FloorDivide(int32_t a, int32_t b, int32_t *quot, int32_t *rem) {
    int64_t q = static_cast<int64_t>(a) / b;
    int64_t r = static_cast<int64_t>(a) % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        q -= 1;
        r += b;
    }
    *quot = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
    *rem = static_cast<int32_t>(r);
}

static int32_t ShiftLeft(int32_t a, int32_t count) {
    if (static_cast<uint32_t>(count) >= 32) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(a) << count);
}

static int32_t ShiftRight(int32_t a, int32_t count) {
    if (static_cast<uint32_t>(count) >= 32) {
        return a < 0 ? -1 : 0;
    }
    // Arithmetic shift written without relying on the implementation.
    uint32_t u = static_cast<uint32_t>(a) >> count;
    if (a < 0 && count > 0) {
        u |= ~(0xFFFFFFFFu >> count);
    }
    return static_cast<int32_t>(u);
}

static inline int32_t Wrap(uint32_t u) { return static_cast<int32_t>(u); }

// Applies a unary operator to the value in place.
static int ExprApplyUnary(Tcl_Interp *interp, int op, Value *valuePtr) {
    switch (op) {
        case UNARY_MINUS:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue = Wrap(0u - static_cast<uint32_t>(valuePtr->intValue));
            } else if (valuePtr->type == TYPE_DOUBLE) {
                valuePtr->doubleValue = -valuePtr->doubleValue;
            } else {
                return IllegalType(interp, TYPE_STRING, op);
            }
            break;
        case NOT:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue = !valuePtr->intValue;
            } else if (valuePtr->type == TYPE_DOUBLE) {
                valuePtr->intValue = valuePtr->doubleValue == 0.0;
                valuePtr->type = TYPE_INT;
            } else {
                return IllegalType(interp, TYPE_STRING, op);
            }
            break;
        case BIT_NOT:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue = ~valuePtr->intValue;
            } else {
                return IllegalType(interp, valuePtr->type, op);
            }
            break;
    }
    return TCL_OK;
}

// Applies a binary operator (all but ?, and && or || whose left side
// decided alone) to valuePtr and value2, leaving the result in valuePtr.
static int ExprApplyBinary(Tcl_Interp *interp, int op, Value *valuePtr, Value *value2) {
    // Operand types.
    switch (op) {
        case MULT:
        case DIVIDE:
        case PLUS:
        case MINUS:
            if (valuePtr->type == TYPE_STRING || value2->type == TYPE_STRING) {
                return IllegalType(interp, TYPE_STRING, op);
            }
            if (valuePtr->type == TYPE_DOUBLE && value2->type == TYPE_INT) {
                value2->doubleValue = value2->intValue;
                value2->type = TYPE_DOUBLE;
            } else if (valuePtr->type == TYPE_INT && value2->type == TYPE_DOUBLE) {
                valuePtr->doubleValue = valuePtr->intValue;
                valuePtr->type = TYPE_DOUBLE;
            }
            break;
        case MOD:
        case LEFT_SHIFT:
        case RIGHT_SHIFT:
        case BIT_AND:
        case BIT_XOR:
        case BIT_OR:
            if (valuePtr->type != TYPE_INT) {
                return IllegalType(interp, valuePtr->type, op);
            }
            if (value2->type != TYPE_INT) {
                return IllegalType(interp, value2->type, op);
            }
            break;
        case LESS:
        case GREATER:
        case LEQ:
        case GEQ:
        case EQUAL:
        case NEQ:
            if (valuePtr->type == TYPE_STRING || value2->type == TYPE_STRING) {
                ExprMakeString(interp, valuePtr);
                ExprMakeString(interp, value2);
            } else if (valuePtr->type == TYPE_DOUBLE && value2->type == TYPE_INT) {
                value2->doubleValue = value2->intValue;
                value2->type = TYPE_DOUBLE;
            } else if (valuePtr->type == TYPE_INT && value2->type == TYPE_DOUBLE) {
                valuePtr->doubleValue = valuePtr->intValue;
                valuePtr->type = TYPE_DOUBLE;
            }
            break;
        case AND:
        case OR:
            if (valuePtr->type == TYPE_STRING) {
                return IllegalType(interp, TYPE_STRING, op);
            }
            if (value2->type == TYPE_STRING) {
                return IllegalType(interp, TYPE_STRING, op);
            }
            if (value2->type == TYPE_DOUBLE) {
                value2->intValue = value2->doubleValue != 0.0;
                value2->type = TYPE_INT;
            }
            break;
        default: break;
    }

    // The operation.
    switch (op) {
        case MULT:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue =
                    Wrap(static_cast<uint32_t>(valuePtr->intValue) * static_cast<uint32_t>(value2->intValue));
            } else {
                valuePtr->doubleValue *= value2->doubleValue;
            }
            break;
        case DIVIDE:
        case MOD:
            if (valuePtr->type == TYPE_INT) {
                if (value2->intValue == 0) {
                    return DivideByZero(interp);
                }
                int32_t quot, rem;
                FloorDivide(valuePtr->intValue, value2->intValue, &quot, &rem);
                valuePtr->intValue = (op == DIVIDE) ? quot : rem;
            } else {
                if (value2->doubleValue == 0.0) {
                    return DivideByZero(interp);
                }
                valuePtr->doubleValue /= value2->doubleValue;
            }
            break;
        case PLUS:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue =
                    Wrap(static_cast<uint32_t>(valuePtr->intValue) + static_cast<uint32_t>(value2->intValue));
            } else {
                valuePtr->doubleValue += value2->doubleValue;
            }
            break;
        case MINUS:
            if (valuePtr->type == TYPE_INT) {
                valuePtr->intValue =
                    Wrap(static_cast<uint32_t>(valuePtr->intValue) - static_cast<uint32_t>(value2->intValue));
            } else {
                valuePtr->doubleValue -= value2->doubleValue;
            }
            break;
        case LEFT_SHIFT: valuePtr->intValue = ShiftLeft(valuePtr->intValue, value2->intValue); break;
        case RIGHT_SHIFT: valuePtr->intValue = ShiftRight(valuePtr->intValue, value2->intValue); break;
        case LESS:
        case GREATER:
        case LEQ:
        case GEQ:
        case EQUAL:
        case NEQ: {
            int cmp; // -1, 0, 1; 2 for unordered doubles
            if (valuePtr->type == TYPE_STRING) {
                int c = strcmp(valuePtr->pv.buffer, value2->pv.buffer);
                cmp = (c < 0) ? -1 : (c > 0);
            } else if (valuePtr->type == TYPE_INT) {
                cmp = (valuePtr->intValue < value2->intValue) ? -1 : (valuePtr->intValue > value2->intValue);
            } else {
                double a = valuePtr->doubleValue, b = value2->doubleValue;
                cmp = (a < b) ? -1 : (a > b) ? 1 : (a == b) ? 0 : 2;
            }
            int truth = 0;
            switch (op) {
                case LESS: truth = cmp == -1; break;
                case GREATER: truth = cmp == 1; break;
                case LEQ: truth = cmp == -1 || cmp == 0; break;
                case GEQ: truth = cmp == 1 || cmp == 0; break;
                case EQUAL: truth = cmp == 0; break;
                case NEQ: truth = cmp != 0; break;
            }
            valuePtr->intValue = truth;
            valuePtr->type = TYPE_INT;
            break;
        }
        case BIT_AND: valuePtr->intValue &= value2->intValue; break;
        case BIT_XOR: valuePtr->intValue ^= value2->intValue; break;
        case BIT_OR: valuePtr->intValue |= value2->intValue; break;
        case AND: valuePtr->intValue = valuePtr->intValue && value2->intValue; break;
        case OR: valuePtr->intValue = valuePtr->intValue || value2->intValue; break;
        case COLON:
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, ("can't have : operator without ? first"), TCL_STATIC);
            return TCL_ERROR;
        default:
            Tcl_ResetResult(interp);
            Tcl_SetResult(interp, ("unknown operator in expression"), TCL_STATIC);
            return TCL_ERROR;
    }
    return TCL_OK;
}

// Reads one operand and every operator (with its right operand) that binds
// tighter than prec; leaves the token that ended the level in infoPtr.
static int ExprGetValueLevel(Tcl_Interp *interp, ExprInfo *infoPtr, int prec, Value *valuePtr);

static int ExprGetValue(Tcl_Interp *interp, ExprInfo *infoPtr, int prec, Value *valuePtr) {
    if (exprDepth >= MAX_EXPR_DEPTH) {
        Tcl_ResetResult(interp);
        Tcl_SetResult(interp, "expression nested too deeply", TCL_STATIC);
        return TCL_ERROR;
    }
    exprDepth++;
    int result = ExprGetValueLevel(interp, infoPtr, prec, valuePtr);
    exprDepth--;
    return result;
}

static int ExprGetValueLevel(Tcl_Interp *interp, ExprInfo *infoPtr, int prec, Value *valuePtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    Value value2;
    int result;
    int gotOp = 0;
    ValueInit(&value2);

    result = ExprLex(interp, infoPtr, valuePtr);
    if (result != TCL_OK) {
        goto done;
    }
    if (infoPtr->token == OPEN_PAREN) {
        result = ExprGetValue(interp, infoPtr, -1, valuePtr);
        if (result != TCL_OK) {
            goto done;
        }
        if (infoPtr->token != CLOSE_PAREN) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "unmatched parentheses in expression \"", infoPtr->originalExpr, "\"",
                             (char *)nullptr);
            result = TCL_ERROR;
            goto done;
        }
    } else {
        if (infoPtr->token == MINUS) {
            infoPtr->token = UNARY_MINUS;
        }
        if (infoPtr->token >= UNARY_MINUS) {
            int op = infoPtr->token;
            result = ExprGetValue(interp, infoPtr, precTable[op], valuePtr);
            if (result != TCL_OK) {
                goto done;
            }
            if (!iPtr->noEval) {
                result = ExprApplyUnary(interp, op, valuePtr);
                if (result != TCL_OK) {
                    goto done;
                }
            }
            gotOp = 1;
        } else if (infoPtr->token != VALUE) {
            result = SyntaxError(interp, infoPtr);
            goto done;
        }
    }

    if (!gotOp) {
        result = ExprLex(interp, infoPtr, &value2);
        if (result != TCL_OK) {
            goto done;
        }
    }

    for (;;) {
        int op = infoPtr->token;
        value2.pv.next = value2.pv.buffer;
        if (op < MULT || op >= UNARY_MINUS) {
            if (op == END || op == CLOSE_PAREN || op == COMMA) {
                result = TCL_OK;
            } else {
                result = SyntaxError(interp, infoPtr);
            }
            goto done;
        }
        if (precTable[op] <= prec) {
            result = TCL_OK;
            goto done;
        }

        if (op == AND || op == OR || op == QUESTY) {
            // The left side becomes a boolean first.
            if (valuePtr->type == TYPE_DOUBLE) {
                valuePtr->intValue = valuePtr->doubleValue != 0.0;
                valuePtr->type = TYPE_INT;
            } else if (valuePtr->type == TYPE_STRING) {
                if (!iPtr->noEval) {
                    result = IllegalType(interp, TYPE_STRING, op);
                    goto done;
                }
                valuePtr->type = TYPE_INT;
                valuePtr->intValue = 0;
            }
            if ((op == AND && !valuePtr->intValue) || (op == OR && valuePtr->intValue)) {
                iPtr->noEval++;
                result = ExprGetValue(interp, infoPtr, precTable[op], &value2);
                iPtr->noEval--;
                if (result != TCL_OK) {
                    goto done;
                }
                if (op == OR) {
                    valuePtr->intValue = 1;
                }
                continue;
            }
            if (op == QUESTY) {
                if (valuePtr->intValue != 0) {
                    valuePtr->pv.next = valuePtr->pv.buffer;
                    result = ExprGetValue(interp, infoPtr, precTable[QUESTY], valuePtr);
                    if (result != TCL_OK) {
                        goto done;
                    }
                    if (infoPtr->token != COLON) {
                        result = SyntaxError(interp, infoPtr);
                        goto done;
                    }
                    value2.pv.next = value2.pv.buffer;
                    iPtr->noEval++;
                    result = ExprGetValue(interp, infoPtr, precTable[QUESTY], &value2);
                    iPtr->noEval--;
                } else {
                    iPtr->noEval++;
                    result = ExprGetValue(interp, infoPtr, precTable[QUESTY], &value2);
                    iPtr->noEval--;
                    if (result != TCL_OK) {
                        goto done;
                    }
                    if (infoPtr->token != COLON) {
                        result = SyntaxError(interp, infoPtr);
                        goto done;
                    }
                    valuePtr->pv.next = valuePtr->pv.buffer;
                    result = ExprGetValue(interp, infoPtr, precTable[QUESTY], valuePtr);
                }
                if (result != TCL_OK) {
                    goto done;
                }
                continue;
            }
        }
        result = ExprGetValue(interp, infoPtr, precTable[op], &value2);
        if (result != TCL_OK) {
            goto done;
        }
        if (iPtr->noEval) {
            continue;
        }

        result = ExprApplyBinary(interp, op, valuePtr, &value2);
        if (result != TCL_OK) {
            goto done;
        }
    }

done:
    ValueFree(&value2);
    return result;
}

// ---------------------------------------------------------------------------
// Math functions

static void InitMathFuncs(Tcl_Interp *interp) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    iPtr->flags |= EXPR_INITIALIZED;
    for (const BuiltinFunc &f : builtinFuncTable) {
        Tcl_CreateMathFunc(interp, f.name, f.numArgs, const_cast<Tcl_ValueType *>(f.argTypes), f.proc,
                           f.clientData);
    }
}

void Tcl_CreateMathFunc(Tcl_Interp *interp, const char *name, int numArgs, Tcl_ValueType *argTypes,
                        Tcl_MathProc *proc, ClientData clientData) {
    (void)interp;
    int isNew;
    Tcl_HashEntry *hPtr = Tcl_CreateHashEntry(&mathFuncTable, name, &isNew);
    MathFunc *mathFuncPtr;
    if (isNew) {
        mathFuncPtr = static_cast<MathFunc *>(calloc(1, sizeof(MathFunc)));
        Tcl_SetHashValue(hPtr, mathFuncPtr);
    } else {
        mathFuncPtr = static_cast<MathFunc *>(Tcl_GetHashValue(hPtr));
    }
    if (numArgs > MAX_MATH_ARGS) {
        numArgs = MAX_MATH_ARGS;
    }
    if (numArgs < 0) {
        numArgs = 0;
    }
    mathFuncPtr->numArgs = numArgs;
    for (int i = 0; i < numArgs; i++) {
        mathFuncPtr->argTypes[i] = argTypes[i];
    }
    mathFuncPtr->proc = proc;
    mathFuncPtr->clientData = clientData;
}

// Extra depth a function call counts for: its frames are larger.
#define MATH_FUNC_DEPTH 3

static int ExprMathFuncLevel(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr);

// A function call: the name at infoPtr->expr, its parenthesised arguments.
static int ExprMathFunc(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr) {
    if (exprDepth + MATH_FUNC_DEPTH >= MAX_EXPR_DEPTH) {
        Tcl_ResetResult(interp);
        Tcl_SetResult(interp, "expression nested too deeply", TCL_STATIC);
        return TCL_ERROR;
    }
    exprDepth += MATH_FUNC_DEPTH;
    int result = ExprMathFuncLevel(interp, infoPtr, valuePtr);
    exprDepth -= MATH_FUNC_DEPTH;
    return result;
}

static int ExprMathFuncLevel(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    const char *p = infoPtr->expr;
    const char *nameStart = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') {
        p++;
    }
    std::string name(nameStart, static_cast<size_t>(p - nameStart));
    infoPtr->expr = p;

    Value arg;
    ValueInit(&arg);
    int result = ExprLex(interp, infoPtr, &arg);
    if (result != TCL_OK) {
        ValueFree(&arg);
        return result;
    }
    if (infoPtr->token != OPEN_PAREN) {
        ValueFree(&arg);
        return SyntaxError(interp, infoPtr);
    }
    Tcl_HashEntry *hPtr = Tcl_FindHashEntry(&mathFuncTable, name.c_str());
    if (hPtr == nullptr) {
        ValueFree(&arg);
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "unknown math function \"", name.c_str(), "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    MathFunc *mathFuncPtr = static_cast<MathFunc *>(Tcl_GetHashValue(hPtr));

    Tcl_Value args[MAX_MATH_ARGS];
    if (mathFuncPtr->numArgs == 0) {
        result = ExprLex(interp, infoPtr, &arg);
        if (result == TCL_OK && infoPtr->token != CLOSE_PAREN) {
            result = SyntaxError(interp, infoPtr);
        }
        if (result != TCL_OK) {
            ValueFree(&arg);
            return result;
        }
    } else {
        for (int i = 0;; i++) {
            arg.pv.next = arg.pv.buffer;
            result = ExprGetValue(interp, infoPtr, -1, &arg);
            if (result != TCL_OK) {
                ValueFree(&arg);
                return result;
            }
            if (!iPtr->noEval) {
                if (arg.type == TYPE_STRING) {
                    ValueFree(&arg);
                    Tcl_ResetResult(interp);
                    Tcl_SetResult(interp, ("argument to math function didn't have numeric value"),
                                  TCL_STATIC);
                    return TCL_ERROR;
                }
                Tcl_ValueType want = mathFuncPtr->argTypes[i];
                if (arg.type == TYPE_INT) {
                    if (want == TCL_DOUBLE) {
                        args[i].type = TCL_DOUBLE;
                        args[i].doubleValue = arg.intValue;
                    } else {
                        args[i].type = TCL_INT;
                        args[i].intValue = arg.intValue;
                    }
                } else {
                    if (want == TCL_INT) {
                        double d = arg.doubleValue;
                        if (!(d > -2147483649.0 && d < 2147483648.0)) {
                            ValueFree(&arg);
                            SetIntOverflow(interp);
                            return TCL_ERROR;
                        }
                        args[i].type = TCL_INT;
                        args[i].intValue = static_cast<int32_t>(d);
                    } else {
                        args[i].type = TCL_DOUBLE;
                        args[i].doubleValue = arg.doubleValue;
                    }
                }
            }
            if (i == mathFuncPtr->numArgs - 1) {
                if (infoPtr->token == CLOSE_PAREN) {
                    break;
                }
                ValueFree(&arg);
                if (infoPtr->token == COMMA) {
                    Tcl_ResetResult(interp);
                    Tcl_SetResult(interp, ("too many arguments for math function"), TCL_STATIC);
                    return TCL_ERROR;
                }
                return SyntaxError(interp, infoPtr);
            }
            if (infoPtr->token != COMMA) {
                ValueFree(&arg);
                if (infoPtr->token == CLOSE_PAREN) {
                    Tcl_ResetResult(interp);
                    Tcl_SetResult(interp, ("too few arguments for math function"), TCL_STATIC);
                    return TCL_ERROR;
                }
                return SyntaxError(interp, infoPtr);
            }
        }
    }
    ValueFree(&arg);

    infoPtr->token = VALUE;
    if (iPtr->noEval) {
        valuePtr->type = TYPE_INT;
        valuePtr->intValue = 0;
        return TCL_OK;
    }

    Tcl_Value funcResult;
    funcResult.type = TCL_INT;
    funcResult.intValue = 0;
    funcResult.doubleValue = 0.0;
    tclMathInProgress++;
    result = (*mathFuncPtr->proc)(mathFuncPtr->clientData, interp, args, &funcResult);
    tclMathInProgress--;
    if (result != TCL_OK) {
        return result;
    }
    if (funcResult.type == TCL_INT) {
        valuePtr->type = TYPE_INT;
        valuePtr->intValue = static_cast<int32_t>(funcResult.intValue);
    } else {
        valuePtr->type = TYPE_DOUBLE;
        valuePtr->doubleValue = funcResult.doubleValue;
    }
    return TCL_OK;
}

static int CheckMathResult(Tcl_Interp *interp, double value) {
    if (errno != 0 || std::isnan(value) || std::isinf(value)) {
        TclExprFloatError(interp, value);
        return TCL_ERROR;
    }
    return TCL_OK;
}

static int ExprUnaryFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr) {
    UnaryMath func = reinterpret_cast<UnaryMath>(clientData);
    errno = 0;
    resultPtr->type = TCL_DOUBLE;
    resultPtr->doubleValue = (*func)(args[0].doubleValue);
    return CheckMathResult(interp, resultPtr->doubleValue);
}

static int ExprBinaryFunc(ClientData clientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr) {
    BinaryMath func = reinterpret_cast<BinaryMath>(clientData);
    errno = 0;
    resultPtr->type = TCL_DOUBLE;
    resultPtr->doubleValue = (*func)(args[0].doubleValue, args[1].doubleValue);
    return CheckMathResult(interp, resultPtr->doubleValue);
}

static int ExprAbsFunc(ClientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr) {
    resultPtr->type = TCL_DOUBLE;
    if (args[0].type == TCL_DOUBLE) {
        resultPtr->doubleValue = args[0].doubleValue < 0 ? -args[0].doubleValue : args[0].doubleValue;
        return TCL_OK;
    }
    int32_t v = static_cast<int32_t>(args[0].intValue);
    resultPtr->type = TCL_INT;
    if (v < 0) {
        if (v == INT32_MIN) {
            SetIntOverflow(interp);
            return TCL_ERROR;
        }
        v = -v;
    }
    resultPtr->intValue = v;
    return TCL_OK;
}

static int ExprDoubleFunc(ClientData, Tcl_Interp *, Tcl_Value *args, Tcl_Value *resultPtr) {
    resultPtr->type = TCL_DOUBLE;
    resultPtr->doubleValue =
        (args[0].type == TCL_DOUBLE) ? args[0].doubleValue : static_cast<double>(args[0].intValue);
    return TCL_OK;
}

static int ExprIntFunc(ClientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr) {
    resultPtr->type = TCL_INT;
    if (args[0].type == TCL_INT) {
        resultPtr->intValue = args[0].intValue;
        return TCL_OK;
    }
    double d = args[0].doubleValue;
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) {
        SetIntOverflow(interp);
        return TCL_ERROR;
    }
    resultPtr->intValue = static_cast<int32_t>(d);
    return TCL_OK;
}

static int ExprRoundFunc(ClientData, Tcl_Interp *interp, Tcl_Value *args, Tcl_Value *resultPtr) {
    resultPtr->type = TCL_INT;
    if (args[0].type == TCL_INT) {
        resultPtr->intValue = args[0].intValue;
        return TCL_OK;
    }
    double d = args[0].doubleValue;
    if (d >= 0.0 && d < 2147483647.5) {
        resultPtr->intValue = static_cast<int32_t>(d + 0.5);
    } else if (d < 0.0 && d > -2147483648.5) {
        resultPtr->intValue = static_cast<int32_t>(d - 0.5);
    } else {
        SetIntOverflow(interp);
        return TCL_ERROR;
    }
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Kept expressions as code
//
// The kept tokens are turned into postfix code for a small stack
// machine, following the same grammar as ExprGetValueLevel, so that the
// next evaluations neither scan nor recurse. The operators are applied by
// the same procedures as the scanning evaluator, with the same checks and
// messages; the side of && || ?: that is not taken is skipped, as its
// values would only be scanned without effect. A token list the compiler
// does not take (too long or too deep, a stray ":") is scanned each time.

struct ExprCompiler {
    const ExprToken *tokens;
    int count;
    int next;    // next token to take
    int token;   // the last token taken
    int depth;   // operands on the machine's stack at this point
    int nesting; // grammar levels open
    int failed;
    ExprCacheSlot *slot;
};

static void CompileTake(ExprCompiler *c) {
    if (c->next >= c->count) {
        c->failed = 1;
        c->token = END;
        return;
    }
    c->token = c->tokens[c->next++].token;
}

static int CompileEmit(ExprCompiler *c, int code, int op, int arg) {
    ExprCacheSlot *slot = c->slot;
    if (slot->codeLength >= EXPR_CACHE_CODE) {
        c->failed = 1;
        return 0;
    }
    ExprCode *e = &slot->code[slot->codeLength];
    e->code = static_cast<int8_t>(code);
    e->op = static_cast<int8_t>(op);
    e->arg = static_cast<int16_t>(arg);
    return slot->codeLength++;
}

static void CompilePush(ExprCompiler *c) {
    c->depth++;
    if (c->depth > c->slot->maxDepth) {
        c->slot->maxDepth = c->depth;
    }
    if (c->depth > EXPR_VM_DEPTH) {
        c->failed = 1;
    }
}

// One level of the grammar: an operand and the operators that bind more
// tightly than prec, as ExprGetValueLevel reads them.
static void CompileLevel(ExprCompiler *c, int prec) {
    if (c->failed || ++c->nesting > EXPR_VM_DEPTH * 2) {
        c->failed = 1;
        return;
    }
    CompileTake(c);
    if (c->token == OPEN_PAREN) {
        CompileLevel(c, -1);
        if (c->failed || c->token != CLOSE_PAREN) {
            c->failed = 1;
            return;
        }
        CompileTake(c);
    } else {
        int op = c->token == MINUS ? UNARY_MINUS : c->token;
        if (op >= UNARY_MINUS) {
            CompileLevel(c, precTable[op]);
            CompileEmit(c, CODE_UNARY, op, 0);
        } else if (op == VALUE) {
            CompilePush(c);
            CompileEmit(c, CODE_PUSH, 0, c->next - 1);
            CompileTake(c);
        } else {
            c->failed = 1;
        }
    }
    while (!c->failed) {
        int op = c->token;
        if (op < MULT || op >= UNARY_MINUS) {
            if (op != END && op != CLOSE_PAREN && op != COMMA) {
                c->failed = 1;
            }
            break;
        }
        if (precTable[op] <= prec) {
            break;
        }
        if (op == COLON) {
            c->failed = 1;
            break;
        }
        if (op == QUESTY) {
            int cond = CompileEmit(c, CODE_CHOOSE, op, 0);
            c->depth--;
            CompileLevel(c, precTable[QUESTY]);
            if (c->failed || c->token != COLON) {
                c->failed = 1;
                break;
            }
            int jump = CompileEmit(c, CODE_JUMP, 0, 0);
            c->depth--;
            c->slot->code[cond].arg = static_cast<int16_t>(c->slot->codeLength);
            CompileLevel(c, precTable[QUESTY]);
            c->slot->code[jump].arg = static_cast<int16_t>(c->slot->codeLength);
            continue;
        }
        int shortCut = -1;
        if (op == AND || op == OR) {
            shortCut = CompileEmit(c, CODE_SHORT, op, 0);
        }
        CompileLevel(c, precTable[op]);
        CompileEmit(c, CODE_BINARY, op, 0);
        c->depth--;
        if (shortCut >= 0) {
            c->slot->code[shortCut].arg = static_cast<int16_t>(c->slot->codeLength);
        }
    }
    c->nesting--;
}

// Turns the slot's tokens into code; leaves codeLength 0 when it cannot.
static void ExprCompile(ExprCacheSlot *slot) {
    ExprCompiler c;
    c.tokens = slot->tokens;
    c.count = slot->count;
    c.next = 0;
    c.token = END;
    c.depth = 0;
    c.nesting = 0;
    c.failed = 0;
    c.slot = slot;
    slot->codeLength = 0;
    slot->maxDepth = 0;
    CompileLevel(&c, -1);
    if (c.failed || c.token != END || c.next != c.count || c.depth != 1) {
        slot->codeLength = 0;
    }
}

// The left side of && || ?: as a boolean, as ExprGetValueLevel makes it.
static inline int ExprLeftBoolean(Tcl_Interp *interp, int op, Value *v) {
    if (v->type == TYPE_DOUBLE) {
        v->intValue = v->doubleValue != 0.0;
        v->type = TYPE_INT;
    } else if (v->type == TYPE_STRING) {
        return IllegalType(interp, TYPE_STRING, op);
    }
    return TCL_OK;
}

// The operators between two integers that cannot fail, applied as
// ExprApplyBinary applies them (32-bit wrap, comparisons giving 0 or 1);
// false for the others.
static inline bool ExprIntBinary(int op, int32_t a, int32_t b, int32_t *out) {
    uint32_t ua = static_cast<uint32_t>(a);
    uint32_t ub = static_cast<uint32_t>(b);
    switch (op) {
        case MULT: *out = Wrap(ua * ub); return true;
        case PLUS: *out = Wrap(ua + ub); return true;
        case MINUS: *out = Wrap(ua - ub); return true;
        case LESS: *out = a < b; return true;
        case GREATER: *out = a > b; return true;
        case LEQ: *out = a <= b; return true;
        case GEQ: *out = a >= b; return true;
        case EQUAL: *out = a == b; return true;
        case NEQ: *out = a != b; return true;
        case BIT_AND: *out = a & b; return true;
        case BIT_XOR: *out = a ^ b; return true;
        case BIT_OR: *out = a | b; return true;
        default: return false;
    }
}

// The general machine, from instruction start, with the integers ints[0]
// to ints[sp] on the stack already. readValue, when not null, is the text
// of the plain variable instruction start pushes, read just before.
static __attribute__((noinline)) int ExprRunValues(Tcl_Interp *interp, ExprInfo *infoPtr,
                                                   const ExprCacheSlot *slot, Value *valuePtr, int start,
                                                   const int32_t *ints, int sp, const char *readValue) {
    Value spare[EXPR_VM_DEPTH - 1];
    Value *stack[EXPR_VM_DEPTH];
    stack[0] = valuePtr;
    for (int i = 1; i < slot->maxDepth; i++) {
        ValueInit(&spare[i - 1]);
        stack[i] = &spare[i - 1];
    }
    for (int i = 0; i <= sp; i++) {
        Value *v = stack[i];
        v->pv.next = v->pv.buffer;
        v->type = TYPE_INT;
        v->intValue = ints[i];
        v->doubleValue = 0.0;
    }
    int result = TCL_OK;
    const ExprCode *code = slot->code;
    for (int pc = start; pc < slot->codeLength && result == TCL_OK; pc++) {
        const ExprCode *e = &code[pc];
        switch (e->code) {
            case CODE_PUSH: {
                const ExprToken *t = &slot->tokens[e->arg];
                Value *v = stack[++sp];
                v->pv.next = v->pv.buffer;
                if (t->kind == TOKEN_FIXED) {
                    v->type = t->type;
                    v->intValue = t->intValue;
                    v->doubleValue = t->doubleValue;
                } else if (t->kind == TOKEN_VARIABLE) {
                    const char *name = slot->names + t->nameOffset;
                    const char *value =
                        pc == start && readValue != nullptr ? readValue : TclPlainValue(interp, name);
                    if (value == nullptr) {
                        value = Tcl_GetVar2(interp, name, nullptr, TCL_LEAVE_ERR_MSG);
                    }
                    result = value == nullptr ? TCL_ERROR : ExprParseString(interp, value, v);
                } else {
                    infoPtr->expr = infoPtr->originalExpr + t->start;
                    result = ExprLexText(interp, infoPtr, v);
                }
                break;
            }
            case CODE_UNARY: result = ExprApplyUnary(interp, e->op, stack[sp]); break;
            case CODE_BINARY: {
                Value *left = stack[sp - 1];
                Value *right = stack[sp];
                if (!(left->type == TYPE_INT && right->type == TYPE_INT &&
                      ExprIntBinary(e->op, left->intValue, right->intValue, &left->intValue))) {
                    result = ExprApplyBinary(interp, e->op, left, right);
                }
                sp--;
                break;
            }
            case CODE_SHORT: {
                Value *v = stack[sp];
                result = ExprLeftBoolean(interp, e->op, v);
                if (result == TCL_OK && (e->op == AND ? !v->intValue : v->intValue)) {
                    if (e->op == OR) {
                        v->intValue = 1;
                    }
                    pc = e->arg - 1;
                }
                break;
            }
            case CODE_CHOOSE: {
                Value *v = stack[sp];
                result = ExprLeftBoolean(interp, e->op, v);
                sp--;
                if (result == TCL_OK && v->intValue == 0) {
                    pc = e->arg - 1;
                }
                break;
            }
            case CODE_JUMP: pc = e->arg - 1; break;
        }
    }
    for (int i = 1; i < slot->maxDepth; i++) {
        ValueFree(&spare[i - 1]);
    }
    infoPtr->token = END;
    return result;
}

// A variable's text that reads as a decimal integer without any of the
// checks ExprParseString makes (at most nine digits, no sign but "-", no
// blanks, no leading zero), with the value ExprParseString gives it.
static inline bool ExprPlainDecimal(const char *text, int32_t *out) {
    const char *p = text;
    bool negative = *p == '-';
    if (negative) {
        p++;
    }
    if (*p < '1' || *p > '9') {
        if (p[0] == '0' && p[1] == 0 && !negative) {
            *out = 0;
            return true;
        }
        return false;
    }
    uint32_t value = static_cast<uint32_t>(*p++ - '0');
    const char *first = p;
    while (*p >= '0' && *p <= '9' && p - first < 8) {
        value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    }
    if (*p != 0) {
        return false;
    }
    *out = negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    return true;
}

// Runs the slot's code; the value ends in valuePtr. As long as every value
// is an integer (fixed, or a plain variable holding a decimal integer) and
// every operator one that cannot fail, the code runs on plain integers;
// at the first instruction that needs more, the general machine takes over
// from that instruction (nothing the instruction does has been done: a
// plain variable read has no effect).
static int ExprRunCode(Tcl_Interp *interp, ExprInfo *infoPtr, const ExprCacheSlot *slot, Value *valuePtr) {
    int32_t ints[EXPR_VM_DEPTH];
    int sp = -1;
    int pc = 0;
    const char *value = nullptr;
    const ExprCode *code = slot->code;
    for (; pc < slot->codeLength; pc++) {
        const ExprCode *e = &code[pc];
        if (e->code == CODE_PUSH) {
            const ExprToken *t = &slot->tokens[e->arg];
            if (t->kind == TOKEN_FIXED && t->type == TYPE_INT) {
                ints[++sp] = t->intValue;
                continue;
            }
            if (t->kind != TOKEN_VARIABLE) {
                break;
            }
            value = TclPlainValue(interp, slot->names + t->nameOffset);
            if (value == nullptr || !ExprPlainDecimal(value, &ints[sp + 1])) {
                break;
            }
            value = nullptr;
            sp++;
        } else if (e->code != CODE_BINARY || !ExprIntBinary(e->op, ints[sp - 1], ints[sp], &ints[sp - 1])) {
            break;
        } else {
            sp--;
        }
    }
    if (pc < slot->codeLength) {
        return ExprRunValues(interp, infoPtr, slot, valuePtr, pc, ints, sp, value);
    }
    valuePtr->pv.next = valuePtr->pv.buffer;
    valuePtr->type = TYPE_INT;
    valuePtr->intValue = ints[0];
    infoPtr->token = END;
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// Entry points

static int ExprTopLevelScan(Tcl_Interp *interp, ExprInfo *infoPtr, Value *valuePtr) {
    int result = ExprGetValue(interp, infoPtr, -1, valuePtr);
    if (result != TCL_OK) {
        return result;
    }
    if (infoPtr->token != END) {
        return SyntaxError(interp, infoPtr);
    }
    if (valuePtr->type == TYPE_DOUBLE &&
        (std::isnan(valuePtr->doubleValue) || std::isinf(valuePtr->doubleValue))) {
        errno = 0;
        TclExprFloatError(interp, valuePtr->doubleValue);
        return TCL_ERROR;
    }
    return TCL_OK;
}

// Scans a text not seen before, noting its tokens, and keeps them when the
// scan read the whole text (an error may stop it early). Out of line, so
// that the evaluation of a kept text does not carry the notes on the stack
// through the commands it runs.
static __attribute__((noinline)) int ExprScanAndKeep(Tcl_Interp *interp, ExprInfo *infoPtr, size_t length,
                                                     Value *valuePtr) {
    ExprRecording recording;
    recording.failed = 0;
    recording.count = 0;
    recording.namesUsed = 0;
    memcpy(recording.text, infoPtr->originalExpr, length + 1);
    infoPtr->recording = &recording;
    int result = ExprTopLevelScan(interp, infoPtr, valuePtr);
    infoPtr->recording = nullptr;
    if (result == TCL_OK || (result == TCL_ERROR && infoPtr->token == END)) {
        ExprCacheStore(infoPtr->originalExpr, length, &recording);
    }
    return result;
}

static int ExprTopLevel(Tcl_Interp *interp, const char *string, Value *valuePtr) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    if (!(iPtr->flags & EXPR_INITIALIZED)) {
        InitMathFuncs(interp);
    }
    ExprInfo info;
    info.originalExpr = string;
    info.expr = string;
    info.token = END;
    info.recording = nullptr;
    // A literal word of the running kept form has its own copy of the
    // code, found without reading the text.
    KeptExpr *kept = tclKeptRunning != nullptr ? TclKeptExprOf(tclKeptRunning, string) : nullptr;
    ExprCacheSlot *slot;
    size_t length;
    if (kept != nullptr && kept->code != nullptr) {
        slot = static_cast<ExprCacheSlot *>(kept->code);
        length = static_cast<size_t>(slot->length);
    } else {
        length = strlen(string);
        slot = ExprCacheFind(string, length);
        if (kept != nullptr && slot != nullptr && slot->codeLength > 0) {
            void *copy = malloc(sizeof(ExprCacheSlot));
            if (copy != nullptr) {
                memcpy(copy, slot, sizeof(ExprCacheSlot));
                kept->code = copy;
                slot = static_cast<ExprCacheSlot *>(copy);
                slot->busy = 0;
            }
        }
    }
    if (slot != nullptr && slot->codeLength > 0 && !iPtr->noEval && exprDepth < MAX_EXPR_DEPTH) {
        slot->busy++;
        exprDepth++;
        int result = ExprRunCode(interp, &info, slot, valuePtr);
        exprDepth--;
        slot->busy--;
        if (result == TCL_OK && valuePtr->type == TYPE_DOUBLE &&
            (std::isnan(valuePtr->doubleValue) || std::isinf(valuePtr->doubleValue))) {
            errno = 0;
            result = TclExprFloatError(interp, valuePtr->doubleValue);
        }
        return result;
    }
    if (slot != nullptr || length >= EXPR_CACHE_TEXT) {
        return ExprTopLevelScan(interp, &info, valuePtr);
    }
    return ExprScanAndKeep(interp, &info, length, valuePtr);
}

void TclFreeKeptExprCode(void *code) { free(code); }

static void NotNumeric(Tcl_Interp *interp) {
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, ("expression didn't have numeric value"), TCL_STATIC);
}

int Tcl_ExprLong(Tcl_Interp *interp, const char *string, long *ptr) {
    Value value;
    ValueInit(&value);
    ThrMark mark = thrMark(interp);
    int result = ExprTopLevel(interp, string, &value);
    if (result == TCL_OK) {
        if (value.type == TYPE_INT) {
            *ptr = value.intValue;
        } else if (value.type == TYPE_DOUBLE) {
            double d = value.doubleValue;
            if (d > -2147483649.0 && d < 2147483648.0) {
                *ptr = static_cast<int32_t>(d);
            } else {
                SetIntOverflow(interp);
                result = TCL_ERROR;
            }
        } else {
            NotNumeric(interp);
            result = TCL_ERROR;
        }
    } else if (result == TCL_WAIT) {
        // A numeric argument cannot be resumed: drop what the bracketed
        // command saved and the wait it registered, and fail.
        result = thrRefuseWait(interp, mark, "Illegal TCL_WAIT returned Tcl_ExprLong()\n");
    }
    ValueFree(&value);
    return result;
}

int Tcl_ExprDouble(Tcl_Interp *interp, const char *string, double *ptr) {
    Value value;
    ValueInit(&value);
    int result = ExprTopLevel(interp, string, &value);
    if (result == TCL_OK) {
        if (value.type == TYPE_INT) {
            *ptr = value.intValue;
        } else if (value.type == TYPE_DOUBLE) {
            *ptr = value.doubleValue;
        } else {
            NotNumeric(interp);
            result = TCL_ERROR;
        }
    }
    ValueFree(&value);
    return result;
}

int Tcl_ExprBoolean(Tcl_Interp *interp, const char *string, int *ptr) {
    Value value;
    ValueInit(&value);
    int result = ExprTopLevel(interp, string, &value);
    if (result == TCL_WAIT) {
        // Conditions are not resumable: the construct that reads one ends
        // (or refuses the suspension). Leave a mark of that in the trace.
        tracePrintf(TRACE_UNEXPECTED, "TCL %lu: condition suspended: %.100s\n",
                    static_cast<unsigned long>(reinterpret_cast<Interp *>(interp)->threadId), string);
    }
    if (result == TCL_OK) {
        if (value.type == TYPE_INT) {
            *ptr = value.intValue != 0;
        } else if (value.type == TYPE_DOUBLE) {
            *ptr = value.doubleValue != 0.0;
        } else {
            // The message replaces whatever result the script left.
            Tcl_ResetResult(interp);
            result = Tcl_GetBoolean(interp, value.pv.buffer, ptr);
        }
    }
    ValueFree(&value);
    return result;
}

int Tcl_ExprString(Tcl_Interp *interp, const char *string) {
    Value value;
    ValueInit(&value);
    int result = ExprTopLevel(interp, string, &value);
    if (result == TCL_OK) {
        if (value.type == TYPE_INT) {
            // Short enough for the result's own space.
            Tcl_ResetResult(interp);
            TclFormatInt(value.intValue, interp->result);
        } else if (value.type == TYPE_DOUBLE) {
            char text[TCL_DOUBLE_SPACE];
            Tcl_PrintDouble(interp, value.doubleValue, text);
            Tcl_SetResult(interp, text, TCL_VOLATILE);
        } else if (value.pv.buffer != value.staticSpace) {
            // Hand the grown buffer to the result instead of copying it.
            Tcl_SetResult(interp, value.pv.buffer, TCL_DYNAMIC);
            value.pv.buffer = value.staticSpace;
        } else {
            Tcl_SetResult(interp, value.pv.buffer, TCL_VOLATILE);
        }
    }
    ValueFree(&value);
    return result;
}
