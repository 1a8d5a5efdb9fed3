// Kept parsed forms of scripts. A script that is evaluated again from the
// same address (a procedure body, a loop body, a bracketed command in one of
// them) is split once into commands, each a list of words made of literal
// text, variable references and bracketed scripts; later evaluations build
// the words from that form instead of parsing the text again. The form keeps
// a copy of the text it was made from and is used only while the text at the
// address is still equal to it byte for byte, so nothing in it goes stale.
// Every position is an offset into that copy, the same one the parser would
// reach in the text, so that error information, the text a suspended level
// saves and the end position callers read are those of a fresh parse.
#pragma once

#include "tcl/tclInt.h"

#include <cstdint>
#include <vector>

enum KeptPartKind : uint8_t {
    KEPT_TEXT,    // literal text: pool offset a, length b
    KEPT_VAR,     // a variable: name at pool offset a, index at pool offset b (-1: none)
    KEPT_BRACKET, // a bracketed script: script number a
};

struct KeptPart {
    KeptPartKind kind;
    int32_t a;
    int32_t b;
    int32_t end; // text offset after the part: where a failed substitution leaves the parse
};

struct KeptWord {
    int32_t firstPart;
    int32_t numParts;
    int32_t literal; // pool offset of the whole word when it is literal text, else -1
};

struct KeptCommand {
    int32_t start; // first character of the command
    int32_t end;   // the character that ends its words
    int32_t firstWord;
    int32_t numWords;
    bool parseText; // an array index with substitutions: the words are parsed from the text
    uint32_t epoch; // tclCommandEpoch when cmdPtr was taken; cmdPtr is valid only while equal
    Tcl_HashEntry *hPtr;
    Command *cmdPtr;
};

struct KeptScript {
    int32_t start; // first character (after the "[" of a bracketed script)
    int32_t end;   // the terminator: the null end, or the "]"
    int32_t firstCmd;
    int32_t numCmds;
    bool clearAtEnd; // the parse goes once more round its loop after the last command
};

// The kept form of a literal word evaluated as a script (a loop's or an if's
// body): the word lies in the form's pool, which never changes while the
// form lives, so it needs no comparison with a copy.
struct KeptChild {
    int32_t offset; // of the text in the pool
    bool bracketTerm;
    KeptSlot slot;
};

// The compiled code of a literal word of the form evaluated as an
// expression (the word lies in the pool, so its text never changes while
// the form lives); code is null until the expression's code is known.
struct KeptExpr {
    int32_t offset; // of the text in the pool
    void *code;     // owned; released with the form (TclFreeKeptExprCode)
};

struct KeptBody {
    char *text;                      // the copy, ended by a null
    int32_t length;                  // bytes compared with the text at the address (the null end included
                                     // for a whole script, up to the "]" for a bracketed one)
    int32_t busy;                    // evaluations running this form
    size_t size;                     // bytes held, for the cache's budget
    std::vector<KeptScript> scripts; // script 0 is the whole text
    std::vector<KeptCommand> commands;
    std::vector<KeptWord> words;
    std::vector<KeptPart> parts;
    std::vector<char> pool;
    std::vector<KeptChild> children;
    std::vector<KeptExpr> exprs;
};

// Bumped by every change of the command table (create, delete, rename,
// changed command information), so that a cached command record is taken
// anew after any change.
extern uint32_t tclCommandEpoch;

// The kept form of script (evaluated with TCL_BRACKET_TERM when bracketTerm)
// or null when the text is to be parsed as usual. A form given is busy until
// TclReleaseKept.
KeptBody *TclFindKept(const char *script, bool bracketTerm);
void TclReleaseKept(KeptBody *body);
// The same for a text that stays unchanged while slot lives: the form is
// made once the text was evaluated earlier times without it, and kept in
// the slot. (TclMakeSlotKept: the part for a slot without a form yet.)
KeptBody *TclMakeSlotKept(KeptSlot *slot, const char *script, bool bracketTerm, uint32_t earlier);
inline KeptBody *TclSlotKept(KeptSlot *slot, const char *script, bool bracketTerm, uint32_t earlier) {
    if (slot->body == nullptr) {
        return TclMakeSlotKept(slot, script, bracketTerm, earlier);
    }
    slot->body->busy++;
    return slot->body;
}
// Releases the slot's form (none of its evaluations may be running).
void TclFreeKeptSlot(KeptSlot *slot);
// The slot of script when it lies in parent's pool (a literal word of the
// form evaluated as a script), else null. (TclNewChildSlot: a slot for an
// offset not met before.)
KeptSlot *TclNewChildSlot(KeptBody *parent, int32_t offset, bool bracketTerm);
inline KeptSlot *TclChildSlot(KeptBody *parent, const char *script, bool bracketTerm) {
    const char *pool = parent->pool.data();
    if (script < pool || script >= pool + parent->pool.size()) {
        return nullptr;
    }
    int32_t offset = static_cast<int32_t>(script - pool);
    for (KeptChild &child : parent->children) {
        if (child.offset == offset && child.bracketTerm == bracketTerm) {
            return &child.slot;
        }
    }
    return TclNewChildSlot(parent, offset, bracketTerm);
}
// The entry for the expression text when it lies in parent's pool, else
// null (also when the form holds as many expressions as it may).
// (TclNewKeptExpr: an entry for an offset not met before.)
KeptExpr *TclNewKeptExpr(KeptBody *parent, int32_t offset);
inline KeptExpr *TclKeptExprOf(KeptBody *parent, const char *text) {
    const char *pool = parent->pool.data();
    if (text < pool || text >= pool + parent->pool.size()) {
        return nullptr;
    }
    int32_t offset = static_cast<int32_t>(text - pool);
    for (KeptExpr &expr : parent->exprs) {
        if (expr.offset == offset) {
            return &expr;
        }
    }
    return TclNewKeptExpr(parent, offset);
}
// Releases the code of a KeptExpr (defined with the expression code).
void TclFreeKeptExprCode(void *code);
// The kept form whose commands run innermost (its literal words are the
// scripts most often evaluated), or null.
extern KeptBody *tclKeptRunning;
