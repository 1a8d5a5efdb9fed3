// The struct dictionary: scripts see structures (replies, messages,
// objects, class definitions, structures of their own) by name. A small set
// of script commands reads and writes fields by name, prints structures and
// descriptors, and defines structures from definition text.
//
// Entries of kind STRUCT_OWNED own their data and the strings and arrays in
// it; STRUCT_FIXED entries own nothing; STRUCT_TEMP entries are views made
// by a lookup and never enter the dictionary. A name "&expr" stands for the
// object whose noid is the expression's value.
#pragma once

#include "world/cutesi.h"

#include <cstdint>

struct Tcl_Interp;

// Seam to the region's objects and the class table, filled by them. Each
// gives a view (data, descriptor, size) of the object with that noid, or
// of the class definition record of its class; 0, or 1 when there is none.
// Filled by world/class.cpp (worldDictionaryInstall, from
// client/compose.cpp).
struct StructObjectProcs {
    int (*objectEntry)(uint16_t noid, StructEntry *out);
    int (*classEntry)(uint16_t noid, StructEntry *out);
};
void structSetObjectProcs(const StructObjectProcs *procs);

// Enters or replaces the named structure (a negative size: the
// descriptor's data size). Replacing frees the old structure's references,
// its data when owned, and gives its descriptor back. The dictionary takes
// over the descriptor.
void structDefine(const char *name, uint8_t *data, CUTESI *desc, uint16_t kind, int32_t size,
                  uint32_t thread);
// The entry of the name; for "&expr" a temporary view of the object; null
// when there is none.
StructEntry *structFind(Tcl_Interp *interp, const char *name);
// Frees a temporary view (nothing for dictionary entries).
void structRelease(StructEntry *entry);
// 1 when the name was defined and is now gone, else 0.
int structForget(const char *name);
// Removes every structure the script thread made.
void structForgetThread(uint32_t thread);
// Writes the dictionary's summary or every entry to the trace.
void structDictDump(int summary);
// Forgets every structure (shutdown and tests).
void structDictClear(void);
// Gives a descriptor back: through the resource store when it has one,
// else freed unless kept.
void structDropDescriptor(CUTESI *desc);

// Sets the field of the path from the value text; 0, or 1 with an error
// text in the interpreter result.
int structSetField(Tcl_Interp *interp, StructEntry *entry, const char *path, const char *value);
// The text of a field (one element when ref->index is not negative), in
// braces when asked and there are two or more elements; a new malloc'd
// text, or null when the field lies outside the structure.
char *fieldFormatValue(Tcl_Interp *interp, StructEntry *entry, const FieldRef *ref, bool braces);
// Turns carriage returns and line feeds of the text into blanks and splits
// it into list words (one allocation the caller frees); the interpreter's
// result code.
int splitListFlat(Tcl_Interp *interp, char *list, int *argc, char ***argv);
// The top-level fields that a stream mode carries, "{ name c }\n" each
// (s, b, cmac, cwin, cx11); a new malloc'd text.
char *cutesiListFields(const CUTESI *desc, int mode);
// The type name of a field ("uint16_t", "string[3]", ...) in a structure.
void structTypeName(const StructEntry *entry, const CutesiField *field, char *out, size_t size);

// Copies every field of the source layout into the field of the same name
// in the destination, through the text form of each value; fields the
// destination lacks or refuses are passed over, a value that cannot be
// formatted stops the copy. Runs on the interpreter given, or on a
// temporary thread interpreter when none is. 0, or 1 when stopped.
int structCopyByName(Tcl_Interp *interp, CUTESI *srcDesc, const uint8_t *src, uint32_t srcSize,
                     StructEntry *dst);

// Fills the message side's dictionary procedures (field setting, defining
// and forgetting reply structures, list splitting) with these.
void structDictInstall(void);

// Registers @, @class, @obj, @@, def, dump, hexdump, struct, forget and
// =funky=echo= on the interpreter, creates the dictionary, installs it for
// messages (structDictInstall) and sends the codec's error texts to the
// interpreter result.
void structCommandsInit(Tcl_Interp *interp);
