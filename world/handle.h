// Script handles and message building. A script names a client object (a
// message, a method, a menu, a large string, ...) by a short text: a
// three-letter tag, the object's id in decimal, the tag again and a check
// digit (the sum of the id's hexadecimal digits, modulo 16). The id lives
// in the registry of live objects under the tag's kind, so a handle of a
// freed object, a forged number or a wrong check digit resolves to nothing.
//
// Scripts fill messages from lists of field names and values; the field
// setter belongs to the struct dictionary, which fills in the procedures
// of StructDictProcs.
#pragma once

#include "world/cutesi.h"

#include <cstdint>

struct Message;
struct Tcl_Interp;

// The registry kind of a tag: its three letters and a blank.
uint32_t handleKind(const char *tag);
// A new text (free()) naming the id in handle form.
char *handleName(const char *tag, uint32_t id);
// The id of a valid handle of the tag, or 0.
uint32_t handleParse(const char *tag, const char *text);
uint32_t strHandleParse(const char *text);
// The live object a handle names (registered under the tag's kind), or null.
void *handleResolve(const char *tag, const char *text);
// The handle text of an object, registering it under the tag's kind when
// it is not yet; null when it cannot be registered.
char *handleFor(const char *tag, void *object);

// The struct dictionary's procedures that messages and replies need. Each
// may be null: setting a field then fails, defining keeps nothing.
// Filled by world/structdict.cpp (structDictInstall) and world/class.cpp
// (worldDictionaryInstall: largeString), both called from
// client/compose.cpp.
struct StructDictProcs {
    // Sets a field path of the entry from a value text; 0, or 1 with an
    // error text as the interpreter result.
    int (*setField)(Tcl_Interp *interp, StructEntry *entry, const char *path, const char *value);
    // Defines a named structure, replacing one of that name. The data and
    // the descriptor reference (from structMessageDescriptor) are taken
    // over: the dictionary frees the data with structFree and gives the
    // descriptor back with structReleaseDescriptor when the entry goes.
    // 0, or 1 when it was not taken (the caller then frees both).
    int (*define)(const char *name, CUTESI *desc, uint8_t *data, uint16_t kind, uint32_t size,
                  uint32_t thread);
    // Forgets the named structure, when there is one.
    void (*forget)(const char *name);
    // Splits a script list treating carriage returns and line feeds as
    // blanks (default: Tcl_SplitList).
    int (*splitList)(Tcl_Interp *interp, const char *list, int *argc, char ***argv);
    // The text of a large string named by an id, or null.
    const char *(*largeString)(uint32_t id);
};
StructDictProcs *structDictProcs(void);

// A new message whose payload is the structure built from a list of names
// and values, or null with an error text as the result.
Message *msgBuildFromList(Tcl_Interp *interp, CUTESI *desc, const char *list);
Message *msgBuildFromPairs(Tcl_Interp *interp, CUTESI *desc, int count, char **words);
// The same with the layout of a message number; the message gets the
// number and MSG_COOKED (noid 0).
Message *msgBuildFromListByNumber(Tcl_Interp *interp, uint16_t number, const char *list);
Message *msgBuildFromPairsByNumber(Tcl_Interp *interp, uint16_t number, int count, char **words);
