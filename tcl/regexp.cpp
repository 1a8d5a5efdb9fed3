// Regular-expression compiler and matcher.
//
// The compiler makes two passes over the pattern: the first only counts the
// bytes the program needs, the second emits the nodes into one exactly sized
// block. A node is an opcode byte, a two-byte offset to the next node (high
// byte first; 0 for none; BACK nodes point backwards) and for some opcodes an
// operand. The matcher follows the nodes with backtracking. Its recursion
// depth and its number of steps are bounded, so that a hostile pattern from
// a script ends with an error instead of exhausting the stack or freezing the
// client's only thread.

#include "tcl/regexp.h"

#include <cstdlib>
#include <cstring>

namespace {

// Opcodes.
enum : unsigned char {
    END = 0,     // end of program: success
    BOL = 1,     // match at the beginning given to regExec
    EOL = 2,     // match at the end of the text
    ANY = 3,     // any one byte
    ANYOF = 4,   // one byte of the operand list
    ANYBUT = 5,  // one byte not in the operand list
    BRANCH = 6,  // this alternative, or the next BRANCH
    BACK = 7,    // no match; the offset points backwards
    EXACTLY = 8, // the operand text
    NOTHING = 9, // the empty text
    STAR = 10,   // the operand node's byte class, 0 or more times
    PLUS = 11,   // the same, 1 or more times
    OPEN = 20,   // OPEN+n: start of subexpression n
    CLOSE = 30   // CLOSE+n: end of subexpression n
};

const unsigned char MAGIC = 156;
const int MAX_PROGRAM = 32767;

// The matcher gives up beyond these bounds. Each nested call costs a small
// stack frame; 20000 of them stay well inside the stack of either build.
const int MAX_MATCH_DEPTH = 20000;
const long MAX_MATCH_STEPS = 20000000;

// Flags of the parse functions.
const int WORST = 0;    // worst case
const int HASWIDTH = 1; // never matches the empty text
const int SIMPLE = 2;   // matches exactly one byte: fit for STAR/PLUS
const int SPSTART = 4;  // starts with * or +

const char *const META = "^$.[()|?+*\\";

inline bool isMult(char c) { return c == '*' || c == '+' || c == '?'; }
inline unsigned char op(const char *p) { return static_cast<unsigned char>(*p); }
inline int nextOffset(const char *p) {
    return (static_cast<unsigned char>(p[1]) << 8) | static_cast<unsigned char>(p[2]);
}
inline char *operand(char *p) { return p + 3; }

// Compiler state (one compile at a time: the client has one thread).
struct CompileState {
    const char *parse; // input position
    int npar;          // next subexpression number
    char *code;        // output position, or &dummy in the sizing pass
    long size;         // bytes counted in the sizing pass
};
CompileState cs;
char regdummy;

// Matcher state.
struct MatchState {
    const char *input; // current position
    const char *bol;   // where "^" matches
    char **startp;
    char **endp;
    int depth;
    long steps;
    bool failed; // an error was reported; stop trying positions
};
MatchState ms;

char *reg(int paren, int *flagp);

void regFail(const char *msg) { TclRegError(msg); }

// Emits a node, or counts it in the sizing pass.
char *regnode(unsigned char opcode) {
    char *ret = cs.code;
    if (ret == &regdummy) {
        cs.size += 3;
        return ret;
    }
    *cs.code++ = static_cast<char>(opcode);
    *cs.code++ = 0;
    *cs.code++ = 0;
    return ret;
}

void regc(char b) {
    if (cs.code != &regdummy)
        *cs.code++ = b;
    else
        cs.size++;
}

// Inserts a node in front of an already emitted operand.
void reginsert(unsigned char opcode, char *opnd) {
    if (cs.code == &regdummy) {
        cs.size += 3;
        return;
    }
    std::memmove(opnd + 3, opnd, static_cast<size_t>(cs.code - opnd));
    cs.code += 3;
    opnd[0] = static_cast<char>(opcode);
    opnd[1] = 0;
    opnd[2] = 0;
}

char *regnext(char *p) {
    if (p == &regdummy) return nullptr;
    int offset = nextOffset(p);
    if (offset == 0) return nullptr;
    return op(p) == BACK ? p - offset : p + offset;
}

// Sets the next pointer of the last node of p's chain to val.
void regtail(char *p, char *val) {
    if (p == &regdummy) return;
    char *scan = p;
    for (;;) {
        char *temp = regnext(scan);
        if (temp == nullptr) break;
        scan = temp;
    }
    long offset = op(scan) == BACK ? scan - val : val - scan;
    scan[1] = static_cast<char>((offset >> 8) & 0xff);
    scan[2] = static_cast<char>(offset & 0xff);
}

// regtail on the operand of a BRANCH node; nothing for other nodes.
void regoptail(char *p, char *val) {
    if (p == nullptr || p == &regdummy || op(p) != BRANCH) return;
    regtail(operand(p), val);
}

// One atom: the lowest level of the syntax.
char *regatom(int *flagp) {
    char *ret;
    int flags;
    *flagp = WORST;
    switch (*cs.parse++) {
        case '^': ret = regnode(BOL); break;
        case '$': ret = regnode(EOL); break;
        case '.':
            ret = regnode(ANY);
            *flagp |= HASWIDTH | SIMPLE;
            break;
        case '[': {
            if (*cs.parse == '^') {
                ret = regnode(ANYBUT);
                cs.parse++;
            } else {
                ret = regnode(ANYOF);
            }
            if (*cs.parse == ']' || *cs.parse == '-') regc(*cs.parse++);
            while (*cs.parse != '\0' && *cs.parse != ']') {
                if (*cs.parse == '-') {
                    cs.parse++;
                    if (*cs.parse == ']' || *cs.parse == '\0') {
                        regc('-');
                    } else {
                        // Bytes compare by unsigned value, so ranges over the
                        // lead bytes of double-byte text work.
                        int from = static_cast<unsigned char>(cs.parse[-2]) + 1;
                        int to = static_cast<unsigned char>(cs.parse[0]);
                        if (from > to + 1) {
                            regFail("invalid [] range");
                            return nullptr;
                        }
                        for (; from <= to; from++) regc(static_cast<char>(from));
                        cs.parse++;
                    }
                } else {
                    regc(*cs.parse++);
                }
            }
            regc('\0');
            if (*cs.parse != ']') {
                regFail("unmatched []");
                return nullptr;
            }
            cs.parse++;
            *flagp |= HASWIDTH | SIMPLE;
            break;
        }
        case '(':
            ret = reg(1, &flags);
            if (ret == nullptr) return nullptr;
            *flagp |= flags & (HASWIDTH | SPSTART);
            break;
        case '\0':
        case '|':
        case ')':
            regFail("internal urp"); // the callers stop before these
            return nullptr;
        case '?':
        case '+':
        case '*': regFail("?+* follows nothing"); return nullptr;
        case '\\':
            if (*cs.parse == '\0') {
                regFail("trailing \\");
                return nullptr;
            }
            ret = regnode(EXACTLY);
            regc(*cs.parse++);
            regc('\0');
            *flagp |= HASWIDTH | SIMPLE;
            break;
        default: {
            cs.parse--;
            size_t len = std::strcspn(cs.parse, META);
            if (len == 0) {
                regFail("internal disaster");
                return nullptr;
            }
            char ender = cs.parse[len];
            if (len > 1 && isMult(ender)) len--; // the quantifier applies to the last byte alone
            *flagp |= HASWIDTH;
            if (len == 1) *flagp |= SIMPLE;
            ret = regnode(EXACTLY);
            for (; len > 0; len--) regc(*cs.parse++);
            regc('\0');
            break;
        }
    }
    return ret;
}

// An atom with an optional *, + or ?.
char *regpiece(int *flagp) {
    int flags;
    char *ret = regatom(&flags);
    if (ret == nullptr) return nullptr;
    char c = *cs.parse;
    if (!isMult(c)) {
        *flagp = flags;
        return ret;
    }
    if (!(flags & HASWIDTH) && c != '?') {
        regFail("*+ operand could be empty");
        return nullptr;
    }
    *flagp = c != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);

    if (c == '*' && (flags & SIMPLE)) {
        reginsert(STAR, ret);
    } else if (c == '*') {
        // x* becomes (x&|): a loop back through a BRANCH, or nothing.
        reginsert(BRANCH, ret);
        regoptail(ret, regnode(BACK));
        regoptail(ret, ret);
        regtail(ret, regnode(BRANCH));
        regtail(ret, regnode(NOTHING));
    } else if (c == '+' && (flags & SIMPLE)) {
        reginsert(PLUS, ret);
    } else if (c == '+') {
        // x+ becomes x(&|): x, then loop back or go on.
        char *next = regnode(BRANCH);
        regtail(ret, next);
        regtail(regnode(BACK), ret);
        regtail(next, regnode(BRANCH));
        regtail(ret, regnode(NOTHING));
    } else {
        // x? becomes (x|): x or nothing.
        reginsert(BRANCH, ret);
        regtail(ret, regnode(BRANCH));
        char *next = regnode(NOTHING);
        regtail(ret, next);
        regoptail(ret, next);
    }
    cs.parse++;
    if (isMult(*cs.parse)) {
        regFail("nested *?+");
        return nullptr;
    }
    return ret;
}

// One alternative: a sequence of pieces.
char *regbranch(int *flagp) {
    *flagp = WORST;
    char *ret = regnode(BRANCH);
    char *chain = nullptr;
    while (*cs.parse != '\0' && *cs.parse != '|' && *cs.parse != ')') {
        int flags;
        char *latest = regpiece(&flags);
        if (latest == nullptr) return nullptr;
        *flagp |= flags & HASWIDTH;
        if (chain == nullptr)
            *flagp |= flags & SPSTART;
        else
            regtail(chain, latest);
        chain = latest;
    }
    if (chain == nullptr) regnode(NOTHING);
    return ret;
}

// A whole expression or a parenthesised one: branches separated by "|".
char *reg(int paren, int *flagp) {
    char *ret = nullptr;
    int parno = 0;
    int flags;
    *flagp = HASWIDTH;
    if (paren) {
        if (cs.npar >= NSUBEXP) {
            regFail("too many ()");
            return nullptr;
        }
        parno = cs.npar++;
        ret = regnode(static_cast<unsigned char>(OPEN + parno));
    }
    char *br = regbranch(&flags);
    if (br == nullptr) return nullptr;
    if (ret != nullptr)
        regtail(ret, br);
    else
        ret = br;
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    while (*cs.parse == '|') {
        cs.parse++;
        br = regbranch(&flags);
        if (br == nullptr) return nullptr;
        regtail(ret, br);
        if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
        *flagp |= flags & SPSTART;
    }
    char *ender = regnode(static_cast<unsigned char>(paren ? CLOSE + parno : END));
    regtail(ret, ender);
    for (br = ret; br != nullptr; br = regnext(br)) regoptail(br, ender);
    if (paren && *cs.parse++ != ')') {
        regFail("unmatched ()");
        return nullptr;
    } else if (!paren && *cs.parse != '\0') {
        regFail(*cs.parse == ')' ? "unmatched ()" : "junk on end");
        return nullptr;
    }
    return ret;
}

// Match state helpers.

int regrepeat(char *p) {
    const char *scan = ms.input;
    const char *opnd = operand(p);
    int count = 0;
    switch (op(p)) {
        case ANY: {
            size_t n = std::strlen(scan);
            count = static_cast<int>(n);
            scan += n;
            break;
        }
        case EXACTLY:
            while (*opnd == *scan) {
                count++;
                scan++;
            }
            break;
        case ANYOF:
            while (*scan != '\0' && std::strchr(opnd, *scan) != nullptr) {
                count++;
                scan++;
            }
            break;
        case ANYBUT:
            while (*scan != '\0' && std::strchr(opnd, *scan) == nullptr) {
                count++;
                scan++;
            }
            break;
        default:
            regFail("internal foulup");
            ms.failed = true;
            count = 0;
            break;
    }
    ms.input = scan;
    return count;
}

int regmatch(char *prog);

// Counts one nested call; false (with the error reported) past the bounds.
bool enter() {
    if (++ms.depth > MAX_MATCH_DEPTH) {
        regFail("recursion too deep");
        ms.failed = true;
        return false;
    }
    if (++ms.steps > MAX_MATCH_STEPS) {
        regFail("too many backtracking steps");
        ms.failed = true;
        return false;
    }
    return true;
}

int regmatchNested(char *prog) {
    if (!enter()) {
        ms.depth--;
        return 0;
    }
    int r = regmatch(prog);
    ms.depth--;
    return r;
}

// Runs the nodes from prog at the current input position: 1 when the rest
// of the program matches from here.
int regmatch(char *prog) {
    char *scan = prog;
    while (scan != nullptr) {
        if (ms.failed) return 0;
        char *next = regnext(scan);
        unsigned char code = op(scan);
        switch (code) {
            case BOL:
                if (ms.input != ms.bol) return 0;
                break;
            case EOL:
                if (*ms.input != '\0') return 0;
                break;
            case ANY:
                if (*ms.input == '\0') return 0;
                ms.input++;
                break;
            case EXACTLY: {
                const char *opnd = operand(scan);
                if (*opnd != *ms.input) return 0;
                size_t len = std::strlen(opnd);
                if (len > 1 && std::strncmp(opnd, ms.input, len) != 0) return 0;
                ms.input += len;
                break;
            }
            case ANYOF:
                if (*ms.input == '\0' || std::strchr(operand(scan), *ms.input) == nullptr) return 0;
                ms.input++;
                break;
            case ANYBUT:
                if (*ms.input == '\0' || std::strchr(operand(scan), *ms.input) != nullptr) return 0;
                ms.input++;
                break;
            case NOTHING:
            case BACK: break;
            case BRANCH: {
                if (next == nullptr || op(next) != BRANCH) {
                    next = operand(scan); // a single alternative: no choice
                } else {
                    do {
                        const char *save = ms.input;
                        if (regmatchNested(operand(scan))) return 1;
                        if (ms.failed) return 0;
                        ms.input = save;
                        scan = regnext(scan);
                    } while (scan != nullptr && op(scan) == BRANCH);
                    return 0;
                }
                break;
            }
            case STAR:
            case PLUS: {
                // Take as many as possible, then give them back one at a time;
                // when a literal follows, only try where it can start.
                char nextch = (next != nullptr && op(next) == EXACTLY) ? *operand(next) : '\0';
                int min = code == STAR ? 0 : 1;
                const char *save = ms.input;
                int no = regrepeat(operand(scan));
                if (ms.failed) return 0;
                // Giving the bytes back costs one step each.
                ms.steps += no;
                if (ms.steps > MAX_MATCH_STEPS) {
                    regFail("too many backtracking steps");
                    ms.failed = true;
                    return 0;
                }
                while (no >= min) {
                    if (nextch == '\0' || *ms.input == nextch) {
                        if (regmatchNested(next)) return 1;
                        if (ms.failed) return 0;
                    }
                    no--;
                    ms.input = save + no;
                }
                return 0;
            }
            case END: return 1;
            default:
                if (code > OPEN && code < OPEN + NSUBEXP) {
                    int no = code - OPEN;
                    const char *save = ms.input;
                    if (regmatchNested(next)) {
                        // Set on the way back, so a repeated subexpression
                        // reports its last iteration.
                        if (ms.startp[no] == nullptr) ms.startp[no] = const_cast<char *>(save);
                        return 1;
                    }
                    return 0;
                }
                if (code > CLOSE && code < CLOSE + NSUBEXP) {
                    int no = code - CLOSE;
                    const char *save = ms.input;
                    if (regmatchNested(next)) {
                        if (ms.endp[no] == nullptr) ms.endp[no] = const_cast<char *>(save);
                        return 1;
                    }
                    return 0;
                }
                regFail("memory corruption");
                ms.failed = true;
                return 0;
        }
        scan = next;
    }
    // Only an END node ends a program; running off the chain means damage.
    regFail("corrupted pointers");
    ms.failed = true;
    return 0;
}

// Tries a match at one position.
int regtry(regexp *prog, const char *text) {
    ms.input = text;
    ms.startp = prog->startp;
    ms.endp = prog->endp;
    for (int i = 0; i < NSUBEXP; i++) {
        prog->startp[i] = nullptr;
        prog->endp[i] = nullptr;
    }
    ms.depth = 0;
    if (regmatch(prog->program + 1)) {
        prog->startp[0] = const_cast<char *>(text);
        prog->endp[0] = const_cast<char *>(ms.input);
        return 1;
    }
    return 0;
}

} // namespace

const char *tclRegexpError = nullptr;

void TclRegError(const char *msg) { tclRegexpError = msg; }

regexp *regComp(const char *pattern) {
    if (pattern == nullptr) {
        regFail("NULL argument");
        return nullptr;
    }
    int flags;

    // Sizing pass.
    cs.parse = pattern;
    cs.npar = 1;
    cs.size = 0;
    cs.code = &regdummy;
    regc(static_cast<char>(MAGIC));
    if (reg(0, &flags) == nullptr) return nullptr;
    if (cs.size >= MAX_PROGRAM) {
        regFail("regexp too big");
        return nullptr;
    }

    regexp *r = static_cast<regexp *>(std::malloc(sizeof(regexp) + static_cast<size_t>(cs.size)));
    if (r == nullptr) {
        regFail("out of space");
        return nullptr;
    }
    std::memset(r, 0, sizeof(regexp));
    r->program = reinterpret_cast<char *>(r + 1);

    // Emitting pass.
    cs.parse = pattern;
    cs.npar = 1;
    cs.code = r->program;
    regc(static_cast<char>(MAGIC));
    if (reg(0, &flags) == nullptr) {
        std::free(r);
        return nullptr;
    }

    // Hints for the matcher, for a program of one top-level branch.
    r->regstart = '\0';
    r->reganch = 0;
    r->regmust = nullptr;
    r->regmlen = 0;
    char *scan = r->program + 1;
    char *after = regnext(scan);
    if (after != nullptr && op(after) == END) {
        scan = operand(scan);
        if (op(scan) == EXACTLY)
            r->regstart = *operand(scan);
        else if (op(scan) == BOL)
            r->reganch = 1;
        // A costly expression gets the longest literal it must contain;
        // of two of equal length the later one.
        if (flags & SPSTART) {
            char *longest = nullptr;
            size_t len = 0;
            for (; scan != nullptr; scan = regnext(scan)) {
                if (op(scan) == EXACTLY && std::strlen(operand(scan)) >= len) {
                    longest = operand(scan);
                    len = std::strlen(operand(scan));
                }
            }
            r->regmust = longest;
            r->regmlen = static_cast<int>(len);
        }
    }
    return r;
}

int regExec(regexp *prog, const char *text, const char *start) {
    if (prog == nullptr || text == nullptr) {
        regFail("NULL parameter");
        return 0;
    }
    if (static_cast<unsigned char>(prog->program[0]) != MAGIC) {
        regFail("corrupted program");
        return 0;
    }
    ms.failed = false;
    ms.steps = 0;

    if (prog->regmust != nullptr) {
        const char *s = text;
        while ((s = std::strchr(s, prog->regmust[0])) != nullptr) {
            if (std::strncmp(s, prog->regmust, static_cast<size_t>(prog->regmlen)) == 0) break;
            s++;
        }
        if (s == nullptr) return 0;
    }

    ms.bol = start;
    if (prog->reganch) return regtry(prog, text);

    const char *s = text;
    if (prog->regstart != '\0') {
        while ((s = std::strchr(s, prog->regstart)) != nullptr) {
            if (regtry(prog, s)) return 1;
            if (ms.failed) return 0;
            s++;
        }
    } else {
        do {
            if (regtry(prog, s)) return 1;
            if (ms.failed) return 0;
        } while (*s++ != '\0');
    }
    return 0;
}
