// The class table. A class arrives as a class definition resource (type 1);
// cooking it builds a ClassRecord: the object descriptor compiled from the
// definition's text, a copy of the 64-byte definition record and one
// MethodEntry per method script, keyed by the message number it handles.
// Classes load from the resource store on first use.
#pragma once

#include "resources/rm.h"
#include "world/cutesi.h"

#include <cstdint>
#include <vector>

struct ResourcePipeline;

// Offsets of the cooked class definition record.
enum : uint32_t {
    CLASSDEF_CAPACITY = 2,      // u8
    CLASSDEF_METHOD_COUNT = 48, // u16
    CLASSDEF_METHODS = 56,      // array id of u32 method resource numbers
    CLASSDEF_TEXT = 60,         // string id of the object definition text
    CLASSDEF_SIZE = 64
};

// Registry kind of methods ("MTH" handles).
#define MTH_KIND 0x4D544820u /* "MTH " */

struct MethodEntry {
    uint32_t messageNumber; // first 32-bit word of the method's data
    uint16_t methodNumber;  // number of the method resource
    rmHandle *handle;       // locked
    void *data;             // the cooked script record
    uint32_t textId;        // string id of the script text in the record, 0 none
};

struct ClassRecord {
    uint32_t classNumber;
    uint32_t version;
    std::vector<rmHandle *> methodResources; // every method handle got
    CUTESI *objectDesc;                      // compiled from the definition text
    std::vector<MethodEntry *> methods;
    rmHandle *handle;                  // the class resource's handle
    uint8_t definition[CLASSDEF_SIZE]; // copy, owning copies of its references
    uint8_t capacity;                  // content slots of its objects
    uint32_t objectSize;               // data size of objectDesc
    StructEntry info;                  // over definition, with the record layout
};

// Creates the class table once.
void classTableInit(void);
// Does nothing; the world start calls it after classTableInit.
void classTableReady(void);
// Empties the class table: every record's handle is unlocked and released
// and purged (tests, shutdown).
void classTableClear(void);
ClassRecord *classLookup(uint32_t classNumber);
ClassRecord *classLoad(uint32_t classNumber);
CUTESI *classDefinition(uint32_t classNumber);
uint32_t classObjectSize(const uint8_t *object);
MethodEntry *classFindMethod(uint32_t classNumber, uint32_t messageNumber);
MethodEntry *objectFindMethod(uint16_t noid, uint32_t messageNumber);
// The script text of a method, or null.
const char *methodText(const MethodEntry *method);

// The script text of a cooked script-text resource (type 5), or null.
const char *scriptResourceText(const rmHandle *handle);

// Cook stage and free procedure of type 1 (installed by worldStoreInstall).
int classCook(int stage, ResourcePipeline *pipe, void **data, uint32_t *size);
void classFree(void *data, rmType *type, uint32_t size);
void classTableDump(void);

// Fills the resource store's cook table (RmCookProcs) with the struct
// codec's procedures and the class cook, and the codec's descriptor seam
// (StructDescriptorProcs) with the store's descriptors.
void worldStoreInstall(void);
// Connects the struct dictionary to the world: the region's objects and
// class records behind "&" names, @obj and @class (StructObjectProcs),
// large strings for "STR" values (StructDictProcs), the thread of a
// message's structure (MsgStructHooks), the end of a script thread
// (ThreadHooks), and the trace's dictionary and class table dumps (1 to 3).
void worldDictionaryInstall(void);
