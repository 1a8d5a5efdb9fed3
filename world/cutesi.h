// Struct descriptors. The client knows no payload, object or cooked
// resource layout of its own: the server sends each layout as a short
// definition text, which cutesiCompile turns into a CUTESI, one contiguous
// block from which the codec (structcodec.h) converts between wire bytes and
// a packed structure, and from which fields are found by name.
//
// Definition text (whitespace may stand before every character, also
// inside names and numbers):
//   field list := ";" | field+ ";"
//   field      := DIR [PLAT] TYPE [SIZE] NAME [ "," [digits | countname] ] ";"
//   switch     := DIR [PLAT] "v" [SIZE] NAME "," ( ";" | case+ ";" )
//   case       := digits field-list
// DIR c client, s server, b both; PLAT m, w, x; TYPE b bool, c char,
// i signed, o object reference, s string, u unsigned, v switch, z wid;
// SIZE 1, 2 or 4 bytes.
//
// Block layout (host byte order):
//   head   u32 total size, u32 owning resource handle, u32 flags, u16 fields
//   records CutesiField (6 bytes) in definition order, depth first; a switch
//           is followed by its CutesiCase records (4 bytes), each by the
//           records of its fields
//   names  each field's name and a zero byte, in definition order
//
// Packed structure: the fields in order with no padding. Strings and
// counted arrays occupy 4-byte slots that hold registry ids (never
// pointers); a switch is its selector followed by the fields of the case
// whose value equals it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Tcl_Interp;

// The compiled descriptor: an opaque block of cutesiTotalSize bytes.
struct CUTESI;

// Field kinds (low 4 bits of a record's first byte).
enum : uint8_t {
    CUTESI_BOOL = 1,
    CUTESI_CHAR = 2,
    CUTESI_INT = 3,
    CUTESI_OBJREF = 4,
    CUTESI_STRING = 5,
    CUTESI_UINT = 6,
    CUTESI_SWITCH = 7,
    CUTESI_WID = 9
};

// Directions (low 2 bits of the second byte) and platform marks.
enum : uint8_t {
    CUTESI_DIR_CLIENT = 1,
    CUTESI_DIR_SERVER = 2,
    CUTESI_DIR_BOTH = 3,
    CUTESI_PLAT_MAC = 0x04,
    CUTESI_PLAT_WIN = 0x08,
    CUTESI_PLAT_X11 = 0x10
};

// Head flags.
#define CUTESI_FLAG_KEEP 0x1u

#define CUTESI_HEAD_SIZE 14
// Longest name of a count field in a definition.
#define CUTESI_COUNT_NAME_MAX 79
// Deepest nesting of switches a definition may have.
#define CUTESI_MAX_DEPTH 32
// Largest descriptor: every name offset must fit a negative 16-bit count.
#define CUTESI_MAX_SIZE 32767

struct CutesiField {
    uint8_t kindSize;    // kind | size code << 4 (0 none, 1, 2, 3 = 4 bytes)
    uint8_t dirPlat;     // direction | platform bits
    int16_t count;       // 0/-1 single, N fixed array, < -1 counted array
                         // (-count = offset of the count field's name),
                         // number of cases for a switch
    uint16_t nameOffset; // offset of the name from the descriptor start
};

struct CutesiCase {
    uint16_t selector;
    uint16_t fieldCount;
};

static_assert(sizeof(CutesiField) == 6, "field records are 6 bytes");
static_assert(sizeof(CutesiCase) == 4, "case records are 4 bytes");

inline uint8_t cutesiKind(const CutesiField *f) { return f->kindSize & 0x0F; }
inline uint8_t cutesiSizeCode(const CutesiField *f) { return (f->kindSize >> 4) & 0x03; }
inline uint8_t cutesiDirection(const CutesiField *f) { return f->dirPlat & 0x03; }
inline bool cutesiIsCounted(const CutesiField *f) { return cutesiKind(f) != CUTESI_SWITCH && f->count < -1; }
// Elements of a field laid out inline: N for a fixed array, else 1 (a
// single element, a count of -1, a switch's selector). A counted array
// keeps only its 4-byte slot inline; its elements are counted by
// fieldElementCount.
inline uint32_t cutesiElementCount(const CutesiField *f) {
    return cutesiKind(f) != CUTESI_SWITCH && f->count > 0 ? (uint32_t)f->count : 1;
}

// Struct entry kinds.
enum : uint16_t {
    STRUCT_OWNED = 0, // owns its data, which may grow
    STRUCT_FIXED = 1, // the data must not grow
    STRUCT_TEMP = 2   // temporary view made by a lookup
};

// A view of one structure.
struct StructEntry {
    CUTESI *desc;
    uint8_t *data; // malloc'd for STRUCT_OWNED
    uint16_t kind;
    uint32_t size;   // bytes of data
    uint32_t thread; // owning script thread, 0 for none
};

// ---------------------------------------------------------------------------
// Interpreter seam. Error texts of descriptors and the codec go to the
// interpreter result through this procedure, which the script side sets;
// while it is null (and whenever no interpreter is given) they are dropped.
typedef void (*StructResultProc)(Tcl_Interp *interp, const char *text);
void structSetResultProc(StructResultProc proc);
// Formats the text (bounded) and hands it to the result procedure.
void tclResultPrintf(Tcl_Interp *interp, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// ---------------------------------------------------------------------------
// Compiling and inspecting descriptors

// A new descriptor (free with cutesiFree), or null when the text does not
// parse. The text ends at its zero byte; cutesiCompileN takes a length.
CUTESI *cutesiCompile(const char *text);
CUTESI *cutesiCompileN(const char *text, size_t length);
// Frees a descriptor made by cutesiCompile.
void cutesiFree(CUTESI *desc);

// Head fields: total size in bytes, number of top-level fields, flags
// (CUTESI_FLAG_KEEP); all 0 for a null descriptor.
uint32_t cutesiTotalSize(const CUTESI *desc);
uint16_t cutesiFieldCount(const CUTESI *desc);
uint32_t cutesiFlags(const CUTESI *desc);
void cutesiSetFlags(CUTESI *desc, uint32_t flags);
// The owning resource handle's id (0 for none).
uint32_t cutesiHandle(const CUTESI *desc);
void cutesiSetHandle(CUTESI *desc, uint32_t handle);
// The first field record.
const CutesiField *cutesiFirstField(const CUTESI *desc);
// The bytes of the block.
const uint8_t *cutesiBytes(const CUTESI *desc);
// The name of a field record (empty when its offset is out of range).
const char *cutesiFieldName(const CUTESI *desc, const CutesiField *field);
// The count field's name of a counted array, or null.
const char *cutesiCountName(const CUTESI *desc, const CutesiField *field);
// The case records of a switch start right behind it; the record after a
// case's fields is found with cutesiSkipFields.
const CutesiField *cutesiSkipFields(const CutesiField *first, uint32_t count);

// ---------------------------------------------------------------------------
// Layout

// Element size in memory: the size digit, else bool/char 1, integers,
// object references and switches 2, strings and wids 4. A string slot
// holds a 4-byte id whatever its size digit says.
inline uint32_t fieldSize(const CutesiField *field) {
    static const uint8_t bySizeCode[4] = {0, 1, 2, 4};
    uint8_t kind = cutesiKind(field);
    if (kind == CUTESI_STRING) return 4;
    if (uint8_t code = cutesiSizeCode(field)) return bySizeCode[code];
    return kind == CUTESI_BOOL || kind == CUTESI_CHAR ? 1 : kind == CUTESI_WID ? 4 : 2;
}
// Bytes a field takes in the structure itself: a counted array's 4-byte
// slot, else element size times the inline element count (a switch: its
// selector alone; its cases follow as fields of their own).
inline uint32_t fieldRoom(const CutesiField *field) {
    return cutesiIsCounted(field) ? 4 : fieldSize(field) * cutesiElementCount(field);
}
// The switch selector of the field at offset (read at the switch's width,
// 0 when it lies outside the data).
uint32_t structSelector(const StructEntry *entry, const CutesiField *field, uint32_t offset);
// Reads an unsigned value of width bytes at offset, 0 outside the data.
uint32_t structReadUnsigned(const StructEntry *entry, uint32_t offset, uint32_t width);
// 1 for a single element, a count of -1 or a switch; N for a fixed array;
// for a counted array the current value of its count field (0 when the
// count field is missing, a string, a counted array, negative or outside
// the data).
uint32_t fieldElementCount(Tcl_Interp *interp, const StructEntry *entry, const CutesiField *field);

// Action of the field walk: called for each field present in the layout
// with *cursor at the field's offset; it must advance *cursor past the
// field. A non-zero result stops the walk.
typedef int (*StructFieldAction)(Tcl_Interp *interp, void *context, int depth, StructEntry *entry,
                                 const CutesiField *field, uint32_t *cursor);
// Walks count fields from first over the data at *cursor. Fields of cases
// whose value differs from their switch's selector take no room and are
// passed over (depth < 0 walks inactively: no calls, no movement); every
// case carrying the selector's value is laid out, in definition order. Gives
// the record behind the last field, or null when an action failed.
const CutesiField *structForEachField(Tcl_Interp *interp, StructEntry *entry, void *context,
                                      StructFieldAction action, uint32_t count, const CutesiField *first,
                                      uint32_t *cursor, int depth);
// The least offset at which a string slot or a counted array's slot can
// lie in a structure of the descriptor, whatever its switches select;
// UINT32_MAX when the layout has none.
uint32_t cutesiLowestReferenceOffset(const CUTESI *desc);
// Size of a structure laid out by the descriptor from no data (counted
// arrays and strings 4 bytes, switches at selector 0).
uint32_t structDataSize(const CUTESI *desc);

// Where a field path lies.
struct FieldRef {
    const CutesiField *field;
    uint32_t offset;  // of the field in the structure (the slot of a counted array)
    int32_t index;    // -1 when the path had none
    uint8_t *element; // the field's bytes, or the indexed element's; null
                      // when they lie outside the data
};
// Finds "name" or "name(index)" (index in decimal, octal or hexadecimal),
// the first field of that name in the layout (searching, as the walk lays
// them out, every case carrying its switch's selector value).
// 0 and *out; 1 with "lookupField: %s - unknown field" or
// "lookupField: %s(%d) - array index out bounds" given to the interpreter.
// An index into a counted array whose array is missing or shorter than
// the count allocates it (zero-filled) first.
int lookupField(Tcl_Interp *interp, StructEntry *entry, const char *path, FieldRef *out);
// Offset of the named field in a structure of the descriptor laid out from
// no data; 0 when the field does not exist.
uint32_t cutesiFieldOffset(Tcl_Interp *interp, const CUTESI *desc, const char *name);

// ---------------------------------------------------------------------------
// Reference slots: strings and counted arrays live in the registry; their
// 4-byte slot holds the id. An id that is not live with the right kind
// reads as none.

#define STRUCT_STRING_KIND 0x53545253u /* "STRS" */
#define STRUCT_ARRAY_KIND 0x53544152u  /* "STAR" */

// Largest storage of one counted array.
#define STRUCT_ARRAY_MAX_BYTES 0x1000000u

// A counted array's storage.
struct StructArray {
    uint32_t count; // elements allocated
    uint32_t elementSize;
    uint8_t *bytes; // count * elementSize bytes, zero-filled when made
};

// The id held by a 4-byte reference slot (host order, any alignment).
uint32_t structLoadSlot(const uint8_t *slot);
// Stores an id (0: none) in a 4-byte reference slot.
void structStoreSlot(uint8_t *slot, uint32_t id);
// The text of a string id, or null.
const char *structStringText(uint32_t id);
// A new string (a copy of length bytes and a zero byte); its id, 0 when
// memory is exhausted.
uint32_t structStringNew(const char *text, size_t length);
// Frees a string id (nothing when it is not a live string).
void structStringFree(uint32_t id);
// The storage of an array id, or null.
StructArray *structArrayGet(uint32_t id);
// A new zero-filled array; its id, 0 when memory is exhausted.
uint32_t structArrayNew(uint32_t count, uint32_t elementSize);
// Registers storage made elsewhere (malloc'd bytes of count * elementSize,
// taken over); its id, or 0 (the bytes are then freed).
uint32_t structArrayAdopt(uint8_t *bytes, uint32_t count, uint32_t elementSize);
// Makes the array at least count elements long (new elements zero); 1, or
// 0 when memory is exhausted.
int structArrayGrow(StructArray *array, uint32_t count);
// Frees an array id, and the strings in it when elementsAreStrings.
void structArrayFree(uint32_t id, bool elementsAreStrings);
