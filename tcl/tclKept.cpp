// The kept forms of scripts: making them (a parse without substitution that
// records where each literal, variable and bracketed script lies) and the
// cache that holds them.
//
// A text is given a kept form the second time it is evaluated from the same
// address, so that a script evaluated once costs no more than its parse. A
// text with a syntax error anywhere is never kept: it is parsed each time,
// so that the commands before the error run as they always did.

#include "tcl/tclKept.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

uint32_t tclCommandEpoch = 0;
KeptBody *tclKeptRunning = nullptr;

namespace {

// Longest text given a kept form, and the bytes all forms may hold together.
const size_t KEPT_TEXT_LIMIT = 16384;
const size_t KEPT_BUDGET = 4u << 20;
// Expressions of one form given their own code.
const size_t KEPT_EXPRS = 16;

bool isNameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Builds the kept form of a text; ok turns false at a syntax error (or any
// form the evaluator does not take), and the form is then dropped.
class Compiler {
public:
    explicit Compiler(KeptBody *body) : b(body), text(body->text) {}

    // Compiles the script at src; gives its number and *endPtr, the
    // terminator; -1 on failure.
    int script(const char *src, bool bracketTerm, const char **endPtr) {
        int number = static_cast<int>(b->scripts.size());
        b->scripts.push_back(KeptScript{});
        char termChar = bracketTerm ? ']' : 0;
        std::vector<KeptCommand> cmds;
        KeptScript s{};
        s.start = offset(src);
        s.clearAtEnd = *src != termChar;
        while (*src != termChar) {
            while (CHAR_TYPE(*src) == TCL_SPACE || *src == ';' || *src == '\n' || *src == '\r') {
                src++;
            }
            if (*src == '#') {
                src = TclSkipComment(src);
                continue;
            }
            KeptCommand c{};
            c.start = offset(src);
            std::vector<KeptWord> cmdWords;
            const char *termPtr;
            if (!commandWords(src, bracketTerm, &termPtr, &cmdWords, &c.parseText)) {
                return -1;
            }
            src = termPtr;
            if (cmdWords.empty()) {
                continue;
            }
            c.end = offset(src);
            c.firstWord = static_cast<int32_t>(b->words.size());
            c.numWords = static_cast<int32_t>(cmdWords.size());
            c.epoch = tclCommandEpoch - 1;
            b->words.insert(b->words.end(), cmdWords.begin(), cmdWords.end());
            cmds.push_back(c);
            s.clearAtEnd = *src != termChar;
        }
        s.end = offset(src);
        s.firstCmd = static_cast<int32_t>(b->commands.size());
        s.numCmds = static_cast<int32_t>(cmds.size());
        b->commands.insert(b->commands.end(), cmds.begin(), cmds.end());
        b->scripts[static_cast<size_t>(number)] = s;
        *endPtr = src;
        return number;
    }

private:
    KeptBody *b;
    const char *text;

    int32_t offset(const char *p) const { return static_cast<int32_t>(p - text); }

    // Parts of the word being built; adjacent literal text is joined.
    struct WordParts {
        std::vector<KeptPart> parts;
        std::string literal; // text not yet closed into a part
        int32_t literalEnd = 0;
    };

    void addText(WordParts *w, const char *p, size_t n, const char *end) {
        w->literal.append(p, n);
        w->literalEnd = offset(end);
    }
    void flushText(WordParts *w) {
        if (w->literal.empty()) {
            return;
        }
        KeptPart part{KEPT_TEXT, poolString(w->literal.data(), w->literal.size()),
                      static_cast<int32_t>(w->literal.size()), w->literalEnd};
        w->parts.push_back(part);
        w->literal.clear();
    }
    int32_t poolString(const char *p, size_t n) {
        int32_t at = static_cast<int32_t>(b->pool.size());
        b->pool.insert(b->pool.end(), p, p + n);
        b->pool.push_back(0);
        return at;
    }

    KeptWord closeWord(WordParts *w) {
        KeptWord word{};
        if (w->parts.empty()) {
            // All literal (or empty): one part, usable as the word itself.
            word.literal = poolString(w->literal.data(), w->literal.size());
            KeptPart part{KEPT_TEXT, word.literal, static_cast<int32_t>(w->literal.size()), w->literalEnd};
            w->literal.clear();
            w->parts.push_back(part);
        } else {
            flushText(w);
            word.literal = -1;
        }
        word.firstPart = static_cast<int32_t>(b->parts.size());
        word.numParts = static_cast<int32_t>(w->parts.size());
        b->parts.insert(b->parts.end(), w->parts.begin(), w->parts.end());
        return word;
    }

    // The words of one command, as the parser splits them.
    bool commandWords(const char *src, bool bracketTerm, const char **termPtr, std::vector<KeptWord> *out,
                      bool *parseText) {
        for (;;) {
            if (TclSkipWordSpace(&src)) {
                *termPtr = src;
                return true;
            }
            char c = *src;
            if (CHAR_TYPE(c) == TCL_COMMAND_END && (c != ']' || bracketTerm)) {
                if (c == 0 && bracketTerm) {
                    return false;
                }
                *termPtr = src;
                return true;
            }
            WordParts w;
            if (c == '"') {
                const char *end;
                if (!quoted(src + 1, '"', &w, &end, parseText)) {
                    return false;
                }
                src = end;
            } else if (c == '{') {
                // The braced text exactly as the parser copies it.
                char space[TCL_RESULT_SIZE];
                ParseValue pv{space, space, space + sizeof space - 1, TclExpandParseValue, nullptr};
                const char *end;
                Tcl_Interp *none = nullptr;
                // Braces fail only at a missing close-brace, and then set a
                // static result on the interpreter: check first so that no
                // interpreter is needed.
                if (!bracesClosed(src + 1)) {
                    return false;
                }
                TclParseBraces(none, src + 1, &end, &pv);
                addText(&w, pv.buffer, static_cast<size_t>(pv.next - pv.buffer), end);
                if (pv.clientData != nullptr) {
                    free(pv.buffer);
                }
                src = end;
            } else {
                for (;;) {
                    const char *run = src;
                    while (CHAR_TYPE(*src) == TCL_NORMAL) {
                        src++;
                    }
                    if (src != run) {
                        addText(&w, run, static_cast<size_t>(src - run), src);
                    }
                    c = *src;
                    int type = CHAR_TYPE(c);
                    if (type == TCL_NORMAL || type == TCL_QUOTE || type == TCL_OPEN_BRACE ||
                        type == TCL_CLOSE_BRACE || (c == ']' && !bracketTerm)) {
                        addText(&w, src, 1, src + 1);
                        src++;
                        continue;
                    }
                    if (type == TCL_SPACE || type == TCL_COMMAND_END) {
                        break;
                    }
                    if (c == '$') {
                        if (!variable(src, &w, &src, parseText)) {
                            return false;
                        }
                    } else if (c == '[') {
                        if (!bracket(src, &w, &src)) {
                            return false;
                        }
                    } else {
                        if (src[1] == '\n') {
                            break;
                        }
                        int count;
                        char value = Tcl_Backslash(src, &count);
                        addText(&w, &value, 1, src + count);
                        src += count;
                    }
                }
            }
            if (c == '"' || c == '{') {
                char n = *src;
                if (n != 0 && CHAR_TYPE(n) != TCL_SPACE && CHAR_TYPE(n) != TCL_COMMAND_END &&
                    !(n == '\\' && src[1] == '\n')) {
                    return false;
                }
            }
            out->push_back(closeWord(&w));
        }
    }

    // Whether the braced text after "{" at p is closed, as TclParseBraces
    // sees it.
    static bool bracesClosed(const char *p) {
        int level = 1;
        for (;;) {
            char c = *p++;
            if (c == 0) {
                return false;
            }
            if (c == '{') {
                level++;
            } else if (c == '}') {
                if (--level == 0) {
                    return true;
                }
            } else if (c == '\\') {
                int count;
                Tcl_Backslash(p - 1, &count);
                p += count - 1;
            }
        }
    }

    // Text up to termChar with substitutions, as TclParseQuotes reads it;
    // *endPtr gets the character after termChar.
    bool quoted(const char *src, char termChar, WordParts *w, const char **endPtr, bool *parseText) {
        for (;;) {
            char c = *src;
            if (c == termChar) {
                *endPtr = src + 1;
                return true;
            }
            if (CHAR_TYPE(c) == TCL_NORMAL) {
                addText(w, src, 1, src + 1);
                src++;
            } else if (c == '$') {
                if (!variable(src, w, &src, parseText)) {
                    return false;
                }
            } else if (c == '[') {
                if (!bracket(src, w, &src)) {
                    return false;
                }
            } else if (c == '\\') {
                int count;
                char value = Tcl_Backslash(src, &count);
                addText(w, &value, 1, src + count);
                src += count;
            } else if (c == 0) {
                return false;
            } else {
                addText(w, src, 1, src + 1);
                src++;
            }
        }
    }

    // A variable reference at src ("$"), as Tcl_ParseVar reads it.
    bool variable(const char *src, WordParts *w, const char **endPtr, bool *parseText) {
        const char *p = src + 1;
        const char *name;
        size_t nameLength;
        int32_t index = -1;
        if (*p == '{') {
            name = ++p;
            while (*p != '}') {
                if (*p == 0) {
                    return false;
                }
                p++;
            }
            nameLength = static_cast<size_t>(p - name);
            p++;
        } else {
            name = p;
            while (isNameChar(*p)) {
                p++;
            }
            if (p == name) {
                addText(w, "$", 1, p);
                *endPtr = p;
                return true;
            }
            nameLength = static_cast<size_t>(p - name);
            if (*p == '(') {
                WordParts indexParts;
                const char *end;
                bool inner = false;
                if (!quoted(p + 1, ')', &indexParts, &end, &inner)) {
                    return false;
                }
                if (!indexParts.parts.empty()) {
                    // Substitutions in the index: this command is parsed
                    // from its text at each run.
                    *parseText = true;
                }
                index = poolString(indexParts.literal.data(), indexParts.literal.size());
                p = end;
            }
        }
        flushText(w);
        KeptPart part{KEPT_VAR, poolString(name, nameLength), index, offset(p)};
        w->parts.push_back(part);
        *endPtr = p;
        return true;
    }

    // A bracketed script at src ("["); *endPtr gets the character after "]".
    bool bracket(const char *src, WordParts *w, const char **endPtr) {
        const char *end;
        int number = script(src + 1, true, &end);
        if (number < 0) {
            return false;
        }
        flushText(w);
        KeptPart part{KEPT_BRACKET, number, 0, offset(end + 1)};
        w->parts.push_back(part);
        *endPtr = end + 1;
        return true;
    }
};

// A variable part with substitutions in its index is recorded with its
// index parts dropped; quoted() above flags that through parseText. Parts
// added to the index's own WordParts never reach the body, but scripts of
// brackets in the index do: they stay unused.

KeptBody *compile(const char *script, bool bracketTerm) {
    size_t length = strlen(script);
    if (length > KEPT_TEXT_LIMIT) {
        return nullptr;
    }
    KeptBody *body = new (std::nothrow) KeptBody();
    if (body == nullptr) {
        return nullptr;
    }
    body->text = static_cast<char *>(malloc(length + 1));
    memcpy(body->text, script, length + 1);
    Compiler compiler(body);
    const char *end;
    int number;
    try {
        number = compiler.script(body->text, bracketTerm, &end);
    } catch (const std::bad_alloc &) {
        number = -1; // no room: the text is parsed as usual
    }
    if (number != 0) {
        free(body->text);
        delete body;
        return nullptr;
    }
    body->length =
        bracketTerm ? static_cast<int32_t>(end - body->text) + 1 : static_cast<int32_t>(length) + 1;
    body->size = length + sizeof(KeptBody) + body->scripts.size() * sizeof(KeptScript) +
                 body->commands.size() * sizeof(KeptCommand) + body->words.size() * sizeof(KeptWord) +
                 body->parts.size() * sizeof(KeptPart) + body->pool.size();
    return body;
}

size_t heldBytes = 0;

void destroy(KeptBody *body) {
    for (KeptChild &child : body->children) {
        TclFreeKeptSlot(&child.slot);
    }
    for (KeptExpr &expr : body->exprs) {
        TclFreeKeptExprCode(expr.code);
    }
    free(body->text);
    delete body;
}

// The cache: sets of a few ways, chosen by the text's address. A way holds
// either a kept form or, for an address seen once, a candidate (the length
// and a hash of the first bytes of the text seen there).
const int KEPT_SETS = 64;
const int KEPT_WAYS = 4;

struct Way {
    const char *key;
    bool bracketTerm;
    uint32_t candHash;
    uint32_t stamp;
    bool refused;   // the candidate's text cannot be kept
    KeptBody *body; // null for a candidate or an empty way
};

Way ways[KEPT_SETS][KEPT_WAYS];
uint32_t clock = 0;

uint32_t candidateHash(const char *script) {
    size_t length = strlen(script);
    uint32_t h = static_cast<uint32_t>(length) * 2654435761u;
    for (size_t i = 0; i < length && i < 32; i++) {
        h = (h ^ static_cast<unsigned char>(script[i])) * 16777619u;
    }
    return h;
}

bool sameText(const KeptBody *body, const char *script) {
    const char *kept = body->text;
    for (int32_t i = 0; i < body->length; i++) {
        if (kept[i] != script[i]) {
            return false;
        }
    }
    return true;
}

void dropBody(Way *way) {
    if (way->body != nullptr) {
        heldBytes -= way->body->size;
        destroy(way->body);
        way->body = nullptr;
    }
}

} // namespace

KeptBody *TclFindKept(const char *script, bool bracketTerm) {
    uintptr_t address = reinterpret_cast<uintptr_t>(script);
    unsigned set =
        static_cast<unsigned>(((address >> 3) ^ (address >> 11)) * 2654435761u >> 26) & (KEPT_SETS - 1);
    Way *row = ways[set];
    clock++;
    for (int i = 0; i < KEPT_WAYS; i++) {
        Way *way = &row[i];
        if (way->key != script || way->bracketTerm != bracketTerm) {
            continue;
        }
        if (way->body != nullptr) {
            if (sameText(way->body, script)) {
                way->stamp = clock;
                way->body->busy++;
                return way->body;
            }
            // Another text at the same address: start over as a candidate.
            if (way->body->busy != 0) {
                return nullptr;
            }
            dropBody(way);
            way->candHash = candidateHash(script);
            way->refused = false;
            way->stamp = clock;
            return nullptr;
        }
        uint32_t h = candidateHash(script);
        if (h != way->candHash || way->refused || heldBytes >= KEPT_BUDGET) {
            way->refused = way->refused && h == way->candHash;
            way->candHash = h;
            return nullptr;
        }
        KeptBody *body = compile(script, bracketTerm);
        if (body == nullptr) {
            // Not to be kept: stays a candidate that is not compiled again
            // while the same text is seen.
            way->refused = true;
            return nullptr;
        }
        way->body = body;
        way->stamp = clock;
        heldBytes += body->size;
        body->busy++;
        return body;
    }
    // Not seen here before: the least recently used way that is not running
    // becomes a candidate.
    Way *victim = nullptr;
    for (int i = 0; i < KEPT_WAYS; i++) {
        Way *way = &row[i];
        if (way->body != nullptr && way->body->busy != 0) {
            continue;
        }
        if (victim == nullptr || way->stamp < victim->stamp) {
            victim = way;
        }
    }
    if (victim != nullptr) {
        dropBody(victim);
        victim->key = script;
        victim->bracketTerm = bracketTerm;
        victim->candHash = candidateHash(script);
        victim->refused = false;
        victim->stamp = clock;
    }
    return nullptr;
}

void TclReleaseKept(KeptBody *body) { body->busy--; }

KeptBody *TclMakeSlotKept(KeptSlot *slot, const char *script, bool bracketTerm, uint32_t earlier) {
    if (slot->refused || slot->seen++ < earlier || heldBytes >= KEPT_BUDGET) {
        return nullptr;
    }
    slot->body = compile(script, bracketTerm);
    if (slot->body == nullptr) {
        slot->refused = true;
        return nullptr;
    }
    heldBytes += slot->body->size;
    slot->body->busy++;
    return slot->body;
}

void TclFreeKeptSlot(KeptSlot *slot) {
    if (slot->body != nullptr) {
        heldBytes -= slot->body->size;
        destroy(slot->body);
        slot->body = nullptr;
    }
}

KeptSlot *TclNewChildSlot(KeptBody *parent, int32_t offset, bool bracketTerm) {
    try {
        parent->children.push_back(KeptChild{offset, bracketTerm, KeptSlot{}});
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return &parent->children.back().slot;
}

KeptExpr *TclNewKeptExpr(KeptBody *parent, int32_t offset) {
    if (parent->exprs.size() >= KEPT_EXPRS) {
        return nullptr;
    }
    try {
        parent->exprs.push_back(KeptExpr{offset, nullptr});
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return &parent->exprs.back();
}
