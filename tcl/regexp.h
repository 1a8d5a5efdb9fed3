// Regular-expression compiler and matcher of the interpreter.
//
// A pattern is compiled into a small program of nodes that a backtracking
// matcher runs over a text. Both work on bytes: a double-byte cp949
// character is two bytes here, and every byte from 0x80 up is ordinary.
// Errors go to the interpreter's regular-expression error slot through
// TclRegError; callers clear the slot before a call and read it after.
#pragma once

#define NSUBEXP 10

// A compiled program. The node bytes follow the record in the same heap
// block, so one free() releases everything.
typedef struct regexp {
    char *startp[NSUBEXP]; // after a match: start of the match (0) and of
                           // subexpressions 1 to 9, null when not taken
    char *endp[NSUBEXP];   // one past the end of each
    char regstart;         // byte every match must begin with, or 0
    char reganch;          // 1 when anchored at the start of the text
    char *regmust;         // literal every match must contain, or null
    int regmlen;           // its length
    char *program;         // node bytes; the first is the check value 156
} regexp;

// Compiles pattern into a new heap block (release with free()); null with
// the error slot set on failure.
regexp *regComp(const char *pattern);

// Runs prog over text; start is the position at which "^" matches (text
// itself, or the start of the whole string when resuming inside it).
// 1 on a match with startp/endp filled, 0 otherwise (the error slot is set
// when the match failed through an error).
int regExec(regexp *prog, const char *text, const char *start);

// Stores msg (a static text, or null to clear) in the error slot.
void TclRegError(const char *msg);

// The error slot: the message of the last compile or match error, or null.
// One for the process, shared by every interpreter.
extern const char *tclRegexpError;
