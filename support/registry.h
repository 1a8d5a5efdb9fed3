// Registry of live objects. A 32-bit slot or a script handle that refers to
// an object holds the object's id here, never a pointer: a pointer is
// registered under a kind (a tag such as "STR " or "MSG ") and gets an id;
// looking the id up gives the pointer only while the object is registered
// under that kind, so a dead, forged or wrong-kind id gives null. Objects
// leave the registry when they are freed. Ids are never 0 and are not
// reused until the 32-bit counter wraps. Memory follows the largest number
// of objects live at one time, not the number ever registered.
// Single-threaded.
#pragma once

#include <cstdint>

// Four-character kind tags.
#define REG_KIND(a, b, c, d)                                                                                 \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

// Registers the pointer under the kind and gives its new id; 0 for a null
// pointer or when memory is exhausted. A pointer may be registered under
// several kinds, but only once per kind: registering it again under the
// same kind gives its existing id.
uint32_t regAdd(void *object, uint32_t kind);
// The pointer of a live id of this kind, or null.
void *regLookup(uint32_t id, uint32_t kind);
// The kind of a live id, or 0.
uint32_t regKindOf(uint32_t id);
// The id under which the pointer is registered with this kind, or 0.
uint32_t regIdOf(const void *object, uint32_t kind);
// Removes a live id; 1, or 0 when it was not live.
int regRemove(uint32_t id);
// Removes the pointer's registration under the kind; 1, or 0 when absent.
int regRemoveObject(const void *object, uint32_t kind);
// Number of live ids (of every kind when kind is 0).
uint32_t regCount(uint32_t kind);
// Forgets every registration (tests).
void regClear(void);
