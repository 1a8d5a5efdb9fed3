// The struct dictionary, field setting and formatting by name, and the
// script commands over them.
#include "world/structdict.h"

#include "support/trace.h"
#include "tcl/tcl.h"
#include "script/host.h"
#include "script/thread.h"
#include "world/cutesiwalk.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/structcodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Maps a structure's name to its heap StructEntry and is shared by every interpreter that installs
// the commands below. The table holds the entry itself, so an entry goes through deleteEntry
// before its hash entry or the table is removed. A lookup by plain name hands out that same
// pointer, not a copy, and it is good only until the name is defined again or forgotten.
Tcl_HashTable dictionary;
bool dictionaryReady = false;
// Null until structSetObjectProcs fills them. Until then "&" names find nothing, and @class and
// @obj end in their "unable to find" error.
StructObjectProcs objectProcs = {nullptr, nullptr};

// Offset of an object's noid in its data.
const uint32_t OBJECT_NOID_OFFSET = 60;

// Makes the table on first use. structDictClear resets the flag, so the next call builds an empty
// table again; code that touches the table either calls this first or tests the flag itself.
void ensureDictionary() {
    if (dictionaryReady) return;
    Tcl_InitHashTable(&dictionary, TCL_STRING_KEYS);
    dictionaryReady = true;
}

// Goes through memcpy because a field may start at an offset that is not a multiple of four.
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads a value in host byte order and zero-extends it; a signed field needs signExtend
// afterwards. A width other than 1 or 2 reads four bytes.
uint32_t loadWidth(const uint8_t *p, uint32_t width) {
    switch (width) {
        case 1: return p[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: return load32(p);
    }
}

// The counterpart of loadWidth. Bits above the width are dropped without an error, so 300 stored
// in a one-byte field becomes 44.
void storeWidth(uint8_t *p, uint32_t width, uint32_t v) {
    switch (width) {
        case 1: p[0] = (uint8_t)v; break;
        case 2: {
            uint16_t s = (uint16_t)v;
            std::memcpy(p, &s, 2);
            break;
        }
        default: std::memcpy(p, &v, 4); break;
    }
}

// Undoes the zero extension of loadWidth: 0xFF at width 1 gives -1, 0xFFFE at width 2 gives -2.
int32_t signExtend(uint32_t v, uint32_t width) {
    return width == 1 ? (int8_t)v : width == 2 ? (int16_t)v : (int32_t)v;
}

void appendResult(Tcl_Interp *interp, const char *text) { Tcl_AppendResult(interp, text, (char *)nullptr); }

// Adapts thrThreadOf to the untyped interpreter pointer that the message hook passes.
int32_t interpThread(void *interp) { return (int32_t)thrThreadOf(static_cast<Tcl_Interp *>(interp)); }

// Frees an entry's references (owned entries only), its data when owned,
// and its descriptor.
void deleteEntry(StructEntry *entry) {
    // This must come before the descriptor is dropped, because structFree needs the descriptor to
    // find the string and array slots. Data of the other kinds belongs to someone else and is left
    // alone.
    if (entry->kind == STRUCT_OWNED) structFree(nullptr, entry->desc, entry->data, entry->size, true);
    structDropDescriptor(entry->desc);
    delete entry;
}

// Makes an owned structure end at least at end (new bytes zero).
bool growTo(StructEntry *entry, uint64_t end) {
    // A structure that is already long enough succeeds whatever its kind; only real growth is
    // limited to owned ones. The 64-bit end lets callers add offsets and sizes without wrapping.
    if (end <= entry->size) return true;
    if (entry->kind != STRUCT_OWNED || end > STRUCT_MAX_SIZE) return false;
    // The result goes to a local first, so on failure the entry still holds its old, valid block.
    // On success the block may have moved, and addresses taken earlier into the data are stale.
    uint8_t *data = static_cast<uint8_t *>(std::realloc(entry->data, (size_t)end));
    if (!data) return false;
    std::memset(data + entry->size, 0, (size_t)(end - entry->size));
    entry->data = data;
    entry->size = (uint32_t)end;
    return true;
}

// Formats one element.
void formatElement(std::string &out, uint8_t kind, uint32_t size, const uint8_t *p) {
    char buf[32];
    // A string slot holds an id and not a number, so it is read in its own case below.
    uint32_t v = kind == CUTESI_STRING ? 0 : loadWidth(p, size);
    switch (kind) {
        case CUTESI_BOOL: std::snprintf(buf, sizeof buf, "%d", v ? 1 : 0); break;
        case CUTESI_INT: std::snprintf(buf, sizeof buf, "%ld", (long)signExtend(v, size)); break;
        case CUTESI_UINT:
        case CUTESI_WID: std::snprintf(buf, sizeof buf, "%lu", (unsigned long)v); break;
        // Only the low 16 bits are shown, behind an "&" that wordValue accepts again: a stored
        // 0x1234 prints as &0x00001234 and can be set back from that text.
        case CUTESI_OBJREF: std::snprintf(buf, sizeof buf, "&0x%08lx", (unsigned long)(v & 0xFFFF)); break;
        case CUTESI_SWITCH: std::snprintf(buf, sizeof buf, "%d", (int)signExtend(v, size)); break;
        case CUTESI_STRING: {
            const char *text = structStringText(load32(p));
            out += text ? text : "";
            return;
        }
        default: buf[0] = '\0'; break;
    }
    out += buf;
}

// Where a field's elements are: their bytes and how many are backed.
struct Elements {
    const uint8_t *bytes;
    uint32_t count;  // elements the field has
    uint32_t backed; // of which storage exists (the rest read as zero)
};

bool fieldElements(Tcl_Interp *interp, const StructEntry *entry, const FieldRef *ref, Elements *out) {
    const CutesiField *f = ref->field;
    // The element count comes from the entry's current data for a counted array, so the result
    // holds only until the count field or the storage changes.
    uint32_t size = fieldSize(f);
    uint32_t count = fieldElementCount(interp, entry, f);
    if (cutesiIsCounted(f)) {
        // The slot of a counted array is a four-byte id. The offset is compared first so that the
        // subtraction cannot wrap below zero.
        if (!entry->data || ref->offset > entry->size || entry->size - ref->offset < 4) return false;
        // The count field holds whatever the stream or a script put there: a
        // count that no array may have is out of range, not billions of
        // zero elements.
        if ((uint64_t)size * count > STRUCT_ARRAY_MAX_BYTES) return false;
        StructArray *array = structArrayGet(load32(entry->data + ref->offset));
        // Storage whose elements have another width is treated as absent, since stepping through
        // it with this field's size would read wrong places.
        out->bytes = array && array->elementSize == size ? array->bytes : nullptr;
        out->count = count;
        // The count field and the storage can disagree. With a count of 5 and storage for 3,
        // elements 3 and 4 exist but read as zero.
        out->backed = out->bytes ? std::min(array->count, count) : 0;
        return true;
    }
    // An inline field must lie wholly inside the structure, even when a single element is wanted:
    // four 4-byte elements at offset 4 need 20 bytes, so in a 16-byte structure the whole field is
    // out of range.
    uint64_t room = (uint64_t)size * count;
    if (!entry->data || ref->offset > entry->size || entry->size - ref->offset < room) return false;
    out->bytes = entry->data + ref->offset;
    out->count = count;
    out->backed = count;
    return true;
}

const char *typeBase(uint8_t kind, uint32_t size) {
    switch (kind) {
        case CUTESI_BOOL: return "bool";
        case CUTESI_CHAR: return "char";
        case CUTESI_INT: return size == 1 ? "int8_t" : size == 2 ? "int16_t" : "int32_t";
        case CUTESI_UINT: return size == 1 ? "uint8_t" : size == 2 ? "uint16_t" : "uint32_t";
        case CUTESI_OBJREF: return "objref";
        case CUTESI_STRING: return "string";
        case CUTESI_SWITCH: return "switch";
        case CUTESI_WID: return "wid";
        default: return "unknown";
    }
}

// Value of one word for a numeric or reference element.
int wordValue(Tcl_Interp *interp, uint8_t kind, const char *word, long *value) {
    // Numeric words are expressions, so a word such as 2+3 is evaluated. This can run script code,
    // which is why structSetField asks for the value before it takes an address.
    if (kind != CUTESI_OBJREF) return Tcl_ExprLong(interp, word, value);
    // The part behind "&" is taken as the reference value itself, without checking that such an
    // object exists.
    if (word[0] == '&') return Tcl_ExprLong(interp, word + 1, value);
    StructEntry *other = structFind(interp, word);
    // Only a structure long enough to hold an object's noid gives one.
    if (!other || !other->data || other->size < OBJECT_NOID_OFFSET + 2) {
        // Accepts null, so this one branch serves both an unknown name and a structure that is too
        // short to hold a noid.
        structRelease(other);
        Tcl_ResetResult(interp);
        tclResultPrintf(interp, "unknown struct %s", word);
        return TCL_ERROR;
    }
    uint16_t noid;
    std::memcpy(&noid, other->data + OBJECT_NOID_OFFSET, 2);
    structRelease(other);
    *value = noid;
    return TCL_OK;
}

// Finds a structure for a command: the per-thread name first, then plain.
// An "&" name has no per-thread form: the thread number appended to its
// expression would name another object.
StructEntry *findForThread(Tcl_Interp *interp, const char *name) {
    if (name[0] == '&') return structFind(interp, name);
    // The composed name is a block of its own and is freed once the lookup is done; when it is
    // null only the plain name is tried.
    char *own = tclThreadVarName(interp, name);
    StructEntry *entry = own ? structFind(interp, own) : nullptr;
    std::free(own);
    return entry ? entry : structFind(interp, name);
}

// Get, set or set pairs of fields of an entry (@, @class, @obj).
int getOrSet(Tcl_Interp *interp, StructEntry *entry, char *fieldArg, const char *value) {
    // With a separate value, fieldArg is one field path and is not split as a list.
    if (value) return structSetField(interp, entry, fieldArg, value) ? TCL_ERROR : TCL_OK;
    TclSplitArgs split;
    // Without a value, fieldArg is a list: one word reads that field, and an even number of words
    // is taken as name and value pairs. An empty list therefore does nothing and succeeds.
    if (splitListFlat(interp, fieldArg, &split.argc, &split.argv) != TCL_OK) return TCL_ERROR;
    int argc = split.argc;
    char **argv = split.argv;
    int code = TCL_OK;
    if (argc == 1) {
        FieldRef ref;
        if (lookupField(interp, entry, argv[0], &ref)) {
            code = TCL_ERROR;
        } else {
            char *text = fieldFormatValue(interp, entry, &ref, false);
            if (text) {
                // TCL_DYNAMIC hands the malloc'd text to the interpreter, so it must not be freed
                // here.
                Tcl_SetResult(interp, text, TCL_DYNAMIC);
            } else {
                Tcl_SetResult(interp, "field out of range", TCL_STATIC);
                code = TCL_ERROR;
            }
        }
    } else if (argc % 2) {
        Tcl_SetResult(interp, "name/value list has odd number of elements", TCL_STATIC);
        code = TCL_ERROR;
    } else {
        // Pairs are applied in order and the first failure ends the loop; fields set by earlier
        // pairs keep their new values.
        for (int i = 0; i < argc && code == TCL_OK; i += 2)
            if (structSetField(interp, entry, argv[i], argv[i + 1])) code = TCL_ERROR;
    }
    return code;
}

// The argument check and structure lookup of @ and @@ (structname fieldname
// ?value?): the entry, or null with the command's error in the result.
StructEntry *namedEntry(Tcl_Interp *interp, int argc, char *argv[], const char *usage, bool perThread) {
    if (argc != 3 && argc != 4) {
        Tcl_SetResult(interp, usage, TCL_STATIC);
        return nullptr;
    }
    StructEntry *entry = perThread ? findForThread(interp, argv[1]) : structFind(interp, argv[1]);
    if (!entry) {
        // A failed "&" expression leaves its own message in the result, and the text below would
        // otherwise be added to it.
        Tcl_ResetResult(interp);
        tclResultPrintf(interp, "unknown struct %s", argv[1]);
    }
    return entry;
}

int atCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    StructEntry *entry = namedEntry(interp, argc, argv, "usage: @ structname fieldname ?value?", true);
    if (!entry) return TCL_ERROR;
    int code = getOrSet(interp, entry, argv[2], argc == 4 ? argv[3] : nullptr);
    // Needed on every path after a successful lookup, because an "&" name yields a heap entry that
    // only its caller frees.
    structRelease(entry);
    return code;
}

// @class and @obj.
int objectCmd(Tcl_Interp *interp, int argc, char *argv[], bool ofClass) {
    const char *name = ofClass ? "@class" : "@obj";
    if (argc != 3 && argc != 4) {
        tclResultPrintf(interp, "usage: %s object_id fieldname ?value?", name);
        return TCL_ERROR;
    }
    long id;
    if (Tcl_ExprLong(interp, argv[1], &id) != TCL_OK) {
        Tcl_ResetResult(interp);
        tclResultPrintf(interp, "invalid object_id in %s command", name);
        return TCL_ERROR;
    }
    StructEntry view{};
    // The range test comes before the call because the id is narrowed to 16 bits: 0x10001 would
    // otherwise reach object 1.
    auto proc = ofClass ? objectProcs.classEntry : objectProcs.objectEntry;
    if (id < 0 || id > 0xFFFF || !proc || proc((uint16_t)id, &view) != 0) {
        tclResultPrintf(interp, "unable to find struc in %s command", name);
        return TCL_ERROR;
    }
    // The view only borrows the object's data. Marked temporary, it cannot be grown, so setting a
    // field beyond its size fails. It lives on the stack and must never reach structRelease, which
    // would delete it.
    view.kind = STRUCT_TEMP;
    return getOrSet(interp, &view, argv[2], argc == 4 ? argv[3] : nullptr);
}

int atClassCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return objectCmd(interp, argc, argv, true);
}
int atObjCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return objectCmd(interp, argc, argv, false);
}

int atAtCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    StructEntry *entry = namedEntry(interp, argc, argv, "usage: @@ structname fieldname ?value?", false);
    if (!entry) return TCL_ERROR;
    int code = TCL_OK;
    // With a value the field is set first and then read back, so the printed line shows what was
    // stored, after any truncation or padding. A field that cannot be formatted is reported in the
    // text while the command still succeeds.
    if (argc == 4 && structSetField(interp, entry, argv[2], argv[3])) code = TCL_ERROR;
    FieldRef ref;
    if (code == TCL_OK && lookupField(interp, entry, argv[2], &ref)) code = TCL_ERROR;
    if (code == TCL_OK) {
        char type[64];
        structTypeName(entry, ref.field, type, sizeof type);
        char *text = fieldFormatValue(interp, entry, &ref, true);
        tclResultPrintf(interp, "%s %s: %s", cutesiFieldName(entry->desc, ref.field), type,
                        text ? text : "field out of range");
        std::free(text);
    }
    structRelease(entry);
    return code;
}

// Walks the packed descriptor itself, so all cases of a switch are printed and not just the
// selected one. The field pointer is a reference: after each recursive call it stands behind the
// nested fields, where the next case record begins. A switch with cases of one and two fields is
// passed as switch, case, field, case, field, field.
void printFields(Tcl_Interp *interp, const CUTESI *desc, const CutesiField *&f, uint32_t count, int level) {
    std::string indent((size_t)level * 2, ' ');
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f++;
        tclResultPrintf(interp, "%s%d: %02x %02x '%s' [%d]\n", indent.c_str(), (int)i, cur->kindSize,
                        cur->dirPlat, cutesiFieldName(desc, cur), (int)cur->count);
        if (cutesiKind(cur) != CUTESI_SWITCH) continue;
        for (int32_t c = 0; c < cur->count; c++) {
            // Case records lie in line between field records and have their own size, hence the
            // step in bytes.
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            f = reinterpret_cast<const CutesiField *>(reinterpret_cast<const uint8_t *>(f) +
                                                      sizeof(CutesiCase));
            tclResultPrintf(interp, "%s  case: %d\n%s  fields: %d\n", indent.c_str(), (int)cs->selector,
                            indent.c_str(), (int)cs->fieldCount);
            printFields(interp, desc, f, cs->fieldCount, level + 1);
        }
    }
}

int defCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 2) {
        Tcl_SetResult(interp, "usage: def structname", TCL_STATIC);
        return TCL_ERROR;
    }
    StructEntry *entry = structFind(interp, argv[1]);
    // A missing structure is an ordinary answer here, not an error, and structRelease takes the
    // null entry.
    if (!entry || !entry->desc) {
        Tcl_SetResult(interp, "<no struct>", TCL_STATIC);
        structRelease(entry);
        return TCL_OK;
    }
    const CUTESI *desc = entry->desc;
    tclResultPrintf(interp, "size: %d\nfields: %d\n", (int)cutesiTotalSize(desc),
                    (int)cutesiFieldCount(desc));
    const CutesiField *f = cutesiFirstField(desc);
    printFields(interp, desc, f, cutesiFieldCount(desc), 0);
    structRelease(entry);
    return TCL_OK;
}

int dumpCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 2) {
        Tcl_SetResult(interp, "usage: dump structname", TCL_STATIC);
        return TCL_ERROR;
    }
    StructEntry *entry = structFind(interp, argv[1]);
    if (!entry) {
        Tcl_ResetResult(interp);
        tclResultPrintf(interp, "unknown struct %s", argv[1]);
        return TCL_ERROR;
    }
    uint32_t cursor = 0;
    // The walk leaves moving the offset to this callback, which must add the field's room even
    // when the value could not be formatted; otherwise all later fields would be read from the
    // wrong place. Returning 0 keeps the walk going past fields that are out of range.
    auto act = [&](const CutesiField *field, uint32_t &at, int depth) {
        FieldRef ref{field, at, -1, nullptr};
        char type[64];
        structTypeName(entry, field, type, sizeof type);
        char *text = fieldFormatValue(interp, entry, &ref, true);
        tclResultPrintf(interp, "%s%s %s: %s\n", std::string((size_t)depth * 2, ' ').c_str(),
                        cutesiFieldName(entry->desc, field), type, text ? text : "field out of range");
        std::free(text);
        at += fieldRoom(field);
        return 0;
    };
    cutesiWalk(entry, act, cutesiFieldCount(entry->desc), cutesiFirstField(entry->desc), cursor, 0);
    structRelease(entry);
    return TCL_OK;
}

int hexdumpCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 2) {
        Tcl_SetResult(interp, "usage: hexdump structname", TCL_STATIC);
        return TCL_ERROR;
    }
    ensureDictionary();
    // Looks in the table directly, so "&" names and per-thread forms are not tried, and an unknown
    // name gives an empty result without an error.
    Tcl_HashEntry *h = Tcl_FindHashEntry(&dictionary, argv[1]);
    if (!h) return TCL_OK;
    StructEntry *entry = static_cast<StructEntry *>(Tcl_GetHashValue(h));
    std::string out;
    char buf[16];
    for (uint32_t i = 0; i < entry->size; i++) {
        // Each line starts with its offset in hex, with a space after every fourth byte and a line
        // end after the sixteenth. Twenty bytes give a line marked 00 and a line marked 10 with
        // four bytes.
        if (i % 16 == 0) {
            std::snprintf(buf, sizeof buf, "%02x: ", (unsigned)i);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%02x", entry->data[i]);
        out += buf;
        if (i % 4 == 3) out += ' ';
        if (i % 16 == 15) out += '\n';
    }
    if (entry->size % 16) out += '\n';
    Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
    return TCL_OK;
}

// Reference slots of a structure made by `struct` hold no id.
int clearReferenceSlots(StructEntry *entry, const CutesiField *field, uint32_t &at) {
    uint32_t room = fieldRoom(field);
    // The pattern bytes written by structCmd would otherwise be taken for string or array ids and
    // later freed as such. A slot that crosses the end is cleared only as far as data exists: at
    // offset 14 of 16 that is two bytes, and growTo supplies the rest as zero.
    if ((cutesiKind(field) == CUTESI_STRING || cutesiIsCounted(field)) && at < entry->size)
        std::memset(entry->data + at, 0, std::min<uint32_t>(room, entry->size - at));
    at += room;
    return 0;
}

int structCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 3) {
        Tcl_SetResult(interp, "usage: struct name definition", TCL_STATIC);
        return TCL_ERROR;
    }
    // Compiled before the old structure is forgotten, so a bad definition leaves the existing one
    // untouched.
    CUTESI *desc = cutesiCompile(argv[2]);
    if (!desc) {
        Tcl_SetResult(interp, "bad struct def", TCL_STATIC);
        return TCL_ERROR;
    }
    structForget(argv[1]);
    uint8_t *data = static_cast<uint8_t *>(std::malloc(16));
    if (!data) {
        cutesiFree(desc);
        Tcl_SetResult(interp, "bad struct def", TCL_STATIC);
        return TCL_ERROR;
    }
    // Fields in the first 16 bytes start out with this pattern, apart from reference slots: a
    // one-byte integer at offset 5 reads as 5. Fields beyond come into being through growTo and
    // start as zero.
    for (int i = 0; i < 16; i++) data[i] = (uint8_t)i;
    // A stack view for the walk alone. Its callback never grows the data, so the data pointer is
    // still the right one to hand to structDefine afterwards.
    StructEntry view{desc, data, STRUCT_OWNED, 16, 0};
    uint32_t cursor = 0;
    auto act = [&](const CutesiField *field, uint32_t &at, int) {
        return clearReferenceSlots(&view, field, at);
    };
    cutesiWalk(&view, act, cutesiFieldCount(desc), cutesiFirstField(desc), cursor, 0);
    // The dictionary takes over both data and descriptor. Thread 0 means that no thread owns the
    // structure, so structForgetThread never removes it.
    structDefine(argv[1], data, desc, STRUCT_OWNED, 16, 0);
    return TCL_OK;
}

int forgetCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc < 2) {
        Tcl_SetResult(interp, "usage: forget <structname> [<structname>]", TCL_STATIC);
        return TCL_ERROR;
    }
    for (int i = 1; i < argc; i++) {
        char *own = tclThreadVarName(interp, argv[i]);
        // A name without an entry is passed over, because structForget merely gives 0 for it.
        if (own) structForget(own);
        std::free(own);
    }
    return TCL_OK;
}

int echoCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    // Tcl_Merge quotes the words so that the result splits back into the same arguments; its
    // allocated text passes to the interpreter.
    Tcl_SetResult(interp, Tcl_Merge(argc - 1, argv + 1), TCL_DYNAMIC);
    return TCL_OK;
}

} // namespace

// ---------------------------------------------------------------------------

void structSetObjectProcs(const StructObjectProcs *procs) {
    // The procedures are copied, so the caller's record need not outlive the call. Null takes both
    // away again.
    objectProcs = procs ? *procs : StructObjectProcs{nullptr, nullptr};
}

// Ends one use of a descriptor by its origin: one with a handle goes back through
// structReleaseDescriptor, one flagged to be kept is left as it is, and any other is freed. The
// handle is tested first, so such a descriptor is never freed directly.
void structDropDescriptor(CUTESI *desc) {
    if (!desc) return;
    if (cutesiHandle(desc)) {
        structReleaseDescriptor(desc);
        return;
    }
    if (!(cutesiFlags(desc) & CUTESI_FLAG_KEEP)) cutesiFree(desc);
}

void structDefine(const char *name, uint8_t *data, CUTESI *desc, uint16_t kind, int32_t size,
                  uint32_t thread) {
    ensureDictionary();
    int isNew = 0;
    Tcl_HashEntry *h = Tcl_CreateHashEntry(&dictionary, name, &isNew);
    // An existing name is replaced: its entry, descriptor and owned data go before the new ones
    // are stored. The caller must therefore not pass a buffer that the old entry still owns.
    if (!isNew) deleteEntry(static_cast<StructEntry *>(Tcl_GetHashValue(h)));
    StructEntry *entry =
        new StructEntry{desc, data, kind, size < 0 ? structDataSize(desc) : (uint32_t)size, thread};
    Tcl_SetHashValue(h, entry);
}

// Two kinds of result share this return type: a plain name gives the dictionary's own entry, an
// "&" expression a new temporary one over an object's data. Callers pass either to structRelease,
// which frees only the temporary kind.
StructEntry *structFind(Tcl_Interp *interp, const char *name) {
    if (!name) return nullptr;
    if (name[0] == '&') {
        long id;
        if (!interp || Tcl_ExprLong(interp, name + 1, &id) != TCL_OK) return nullptr;
        StructEntry view{};
        if (id < 0 || id > 0xFFFF || !objectProcs.objectEntry ||
            objectProcs.objectEntry((uint16_t)id, &view) != 0)
            return nullptr;
        // Set after the procedure has filled the view, so the entry counts as temporary whatever
        // kind was put there. Without it structRelease would leave the heap copy behind.
        view.kind = STRUCT_TEMP;
        return new StructEntry(view);
    }
    ensureDictionary();
    Tcl_HashEntry *h = Tcl_FindHashEntry(&dictionary, name);
    return h ? static_cast<StructEntry *>(Tcl_GetHashValue(h)) : nullptr;
}

void structRelease(StructEntry *entry) {
    // Only the entry record goes; the data and descriptor it points to are borrowed and stay.
    if (entry && entry->kind == STRUCT_TEMP) delete entry;
}

int structForget(const char *name) {
    ensureDictionary();
    Tcl_HashEntry *h = Tcl_FindHashEntry(&dictionary, name);
    if (!h) return 0;
    deleteEntry(static_cast<StructEntry *>(Tcl_GetHashValue(h)));
    Tcl_DeleteHashEntry(h);
    return 1;
}

void structForgetThread(uint32_t thread) {
    // Thread 0 marks structures that belong to no thread, so a call with 0 must not sweep them
    // away.
    if (!dictionaryReady || thread == 0) return;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&dictionary, &search); h;) {
        // The successor is fetched first, because deleting the current hash entry frees the record
        // the loop stands on.
        Tcl_HashEntry *next = Tcl_NextHashEntry(&search);
        StructEntry *entry = static_cast<StructEntry *>(Tcl_GetHashValue(h));
        if (entry->thread == thread) {
            deleteEntry(entry);
            Tcl_DeleteHashEntry(h);
        }
        h = next;
    }
}

void structDictClear(void) {
    if (!dictionaryReady) return;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&dictionary, &search); h; h = Tcl_NextHashEntry(&search))
        deleteEntry(static_cast<StructEntry *>(Tcl_GetHashValue(h)));
    Tcl_DeleteHashTable(&dictionary);
    dictionaryReady = false;
}

void structDictDump(int summary) {
    ensureDictionary();
    if (summary) {
        tracePrintf(TRACE_DUMP, "Summary of TCL StructDictionary Table:\n");
        char *stats = Tcl_HashStats(&dictionary);
        if (stats) tracePrintf(TRACE_DUMP, "  %s", stats);
        std::free(stats);
        return;
    }
    tracePrintf(TRACE_DUMP, "Dump of TCL StructDictionary Table:\n");
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&dictionary, &search); h; h = Tcl_NextHashEntry(&search)) {
        const StructEntry *e = static_cast<const StructEntry *>(Tcl_GetHashValue(h));
        tracePrintf(TRACE_DUMP,
                    "  Dict: %s at %lx - thread: %ld desc: 0x%lx data: 0x%lx type: 0x%x size: 0x%x\n",
                    Tcl_GetHashKey(&dictionary, h), (unsigned long)(uintptr_t)e, (long)e->thread,
                    (unsigned long)(uintptr_t)e->desc, (unsigned long)(uintptr_t)e->data, (unsigned)e->kind,
                    (unsigned)e->size);
    }
}

void structTypeName(const StructEntry *entry, const CutesiField *field, char *out, size_t size) {
    const char *base = typeBase(cutesiKind(field), fieldSize(field));
    // The count of a switch is its number of cases, not an array length, so it is kept out of the
    // type. A fixed array shows as int16_t[4], and a counted one with three elements now as
    // string[[3]].
    if (cutesiKind(field) != CUTESI_SWITCH && field->count > 0)
        std::snprintf(out, size, "%s[%d]", base, (int)field->count);
    else if (cutesiIsCounted(field))
        std::snprintf(out, size, "%s[[%d]]", base, (int)fieldElementCount(nullptr, entry, field));
    else
        std::snprintf(out, size, "%s", base);
}

static char *formatValue(Tcl_Interp *interp, StructEntry *entry, const FieldRef *ref, bool braces);

// Turns running out of memory into the same null that an unreadable field gives, so callers have
// one failure to test. The text is malloc'd and belongs to the caller.
char *fieldFormatValue(Tcl_Interp *interp, StructEntry *entry, const FieldRef *ref, bool braces) {
    try {
        return formatValue(interp, entry, ref, braces);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

static char *formatValue(Tcl_Interp *interp, StructEntry *entry, const FieldRef *ref, bool braces) {
    Elements el;
    if (!entry || !ref || !fieldElements(interp, entry, ref, &el)) return nullptr;
    const CutesiField *f = ref->field;
    uint8_t kind = cutesiKind(f);
    uint32_t size = fieldSize(f);
    uint32_t first = 0, last = el.count;
    // A negative index stands for the whole field; otherwise the range shrinks to that one
    // element, which must lie below the count.
    if (ref->index >= 0) {
        if ((uint32_t)ref->index >= el.count) return nullptr;
        first = (uint32_t)ref->index;
        last = first + 1;
    }
    std::string out;
    // Stands in for an element without storage; four bytes cover the widest element that
    // formatElement reads.
    static const uint8_t zeros[4] = {};
    if (kind == CUTESI_CHAR) {
        // The characters up to the first zero byte.
        for (uint32_t i = first; i < last; i++) {
            const uint8_t *p = i < el.backed ? el.bytes + (size_t)i * size : zeros;
            if (p[0] == 0) break;
            out.append(reinterpret_cast<const char *>(p), 1);
        }
    } else {
        // Braces appear only around two or more elements. Three 2-byte integers of which two are
        // backed, 7 and 9, give "{ 7 9 0 }" with braces and "7 9 0" without.
        bool wrap = braces && last - first >= 2;
        if (wrap) out += "{ ";
        for (uint32_t i = first; i < last; i++) {
            if (i > first) out += ' ';
            formatElement(out, kind, size, i < el.backed ? el.bytes + (size_t)i * size : zeros);
        }
        if (wrap) out += " }";
    }
    char *text = static_cast<char *>(std::malloc(out.size() + 1));
    if (text) std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// Sets one element or a whole field from text and gives 0, or 1 on failure. The work runs in three
// steps: find how many elements are addressed, secure their storage, then store characters as a
// block or other kinds word by word. Storage that was grown or created stays even when a later
// value is refused.
int structSetField(Tcl_Interp *interp, StructEntry *entry, const char *path, const char *value) {
    FieldRef ref;
    if (!entry || lookupField(interp, entry, path, &ref)) return 1;
    const CutesiField *f = ref.field;
    uint8_t kind = cutesiKind(f);
    uint32_t size = fieldSize(f);
    uint32_t count = fieldElementCount(interp, entry, f);
    // Without an index, all elements are addressed; with index 2, just that one.
    uint32_t first = 0, slots = count;
    if (ref.index >= 0) {
        first = (uint32_t)ref.index;
        slots = 1;
    }

    // Elements of a counted array live in its own block, made or grown to
    // the count; inline ones in the structure, grown (when owned) to end
    // behind the element written.
    StructArray *array = nullptr;
    if (cutesiIsCounted(f)) {
        if (!growTo(entry, (uint64_t)ref.offset + 4)) {
            tclResultPrintf(interp, "field out of range");
            return 1;
        }
        uint8_t *slot = entry->data + ref.offset;
        array = structArrayGet(load32(slot));
        // A first write to a counted array creates its block and records the id in the slot. The
        // length comes from the count field, so that field has to be set before the elements.
        if (!array && count) {
            structStoreSlot(slot, structArrayNew(count, size));
            array = structArrayGet(load32(slot));
        }
        // Growing to the full count even for a single element keeps the block in step with the
        // count field.
        if (count && (!array || array->elementSize != size || !structArrayGrow(array, count))) {
            tclResultPrintf(interp, "field out of range");
            return 1;
        }
        // An array whose count is zero accepts any value and stores nothing.
        if (!count) return 0;
    }
    // Address of element index, or null when it cannot be had.
    auto element = [&](uint32_t index) -> uint8_t * {
        if (array) return index < array->count ? array->bytes + (size_t)index * size : nullptr;
        // For 4-byte elements at offset 20, index 2 needs the structure to end at 32, so an owned
        // one of 16 bytes grows to 32 and the address is at offset 28. Each call may move the
        // data, so a result holds only until the next call.
        if (!growTo(entry, (uint64_t)ref.offset + (uint64_t)size * (index + 1))) return nullptr;
        return entry->data + ref.offset + (size_t)index * size;
    };

    if (kind == CUTESI_CHAR) {
        // The text's bytes, cut or filled with zero bytes to the field's size.
        if (slots == 0) return 0;
        uint8_t *dst = element(first);
        // Asking for the last element makes room for the entire run, which the copy and fill below
        // rely on.
        if (!dst || !element(first + slots - 1)) {
            tclResultPrintf(interp, "field out of range");
            return 1;
        }
        dst = element(first); // growing may have moved the data
        size_t room = (size_t)size * slots;
        // Text that fills the room gets no closing zero byte: in four bytes "abcdef" is kept as
        // "abcd", while "ab" is followed by two zero bytes. formatValue copes with both because it
        // stops at the field's end too.
        size_t n = std::min(std::strlen(value), room);
        std::memcpy(dst, value, n);
        std::memset(dst + n, 0, room - n);
        return 0;
    }

    int argc = 1;
    TclSplitArgs split;
    const char *single[1] = {value};
    const char *const *words = single;
    // A single string takes the value as it stands, so spaces and braces in it need no quoting. In
    // all other cases the value is a list with one word per element.
    if (!(kind == CUTESI_STRING && slots == 1)) {
        if (Tcl_SplitList(interp, value, &split.argc, &split.argv) != TCL_OK) return 1;
        argc = split.argc;
        words = split.argv;
        // Too many words are refused before anything is stored. Fewer are allowed: "5 6" for three
        // elements sets the first two and leaves the third as it was.
        if ((uint32_t)argc > slots) {
            Tcl_ResetResult(interp);
            tclResultPrintf(interp, "too many initialization values");
            return 1;
        }
    }
    int failed = 0;
    // Elements are stored one at a time, so those before a failing word keep their new values.
    for (int i = 0; i < argc && !failed; i++) {
        // The value first: an expression may run commands that move the data.
        long v = 0;
        if (kind != CUTESI_STRING && wordValue(interp, kind, words[i], &v) != TCL_OK) {
            failed = 1;
            break;
        }
        uint8_t *p = element(first + (uint32_t)i);
        if (!p) {
            tclResultPrintf(interp, "field out of range");
            failed = 1;
            break;
        }
        if (kind == CUTESI_STRING) {
            // The new text is made before the old one is freed, so a value that points into the
            // old text can still be read here.
            uint32_t id = structStringNew(words[i], std::strlen(words[i]));
            // The old text goes: nothing else refers to it.
            structStringFree(load32(p));
            structStoreSlot(p, id);
            continue;
        }
        // Reduced to 0 or 1 before narrowing: 256 in a one-byte field would otherwise be stored as
        // 0.
        if (kind == CUTESI_BOOL) v = v ? 1 : 0;
        storeWidth(p, size, (uint32_t)v);
    }
    return failed;
}

// Works in place, so the list must be writable. Line ends inside braces or quotes become spaces as
// well, and no returned word holds a literal one. On success the argv block is the caller's to
// free.
int splitListFlat(Tcl_Interp *interp, char *list, int *argc, char ***argv) {
    for (char *p = list; *p; p++)
        if (*p == '\r' || *p == '\n') *p = ' ';
    return Tcl_SplitList(interp, list, argc, argv);
}

static char *listFields(const CUTESI *desc, int mode);

// Gives a malloc'd text that the caller frees, or null when memory runs out. A null descriptor
// gives an empty text instead.
char *cutesiListFields(const CUTESI *desc, int mode) {
    try {
        return listFields(desc, mode);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

static char *listFields(const CUTESI *desc, int mode) {
    std::string out;
    if (desc) {
        const CutesiField *f = cutesiFirstField(desc);
        for (uint32_t i = 0, n = cutesiFieldCount(desc); i < n; i++) {
            const CutesiField *cur = f;
            // A switch's cases and their fields are not top-level fields.
            f = cutesiSkipFields(cur, 1);
            uint8_t dir = cutesiDirection(cur);
            if (!streamCarries(mode, dir)) continue;
            // Platform marks matter only for client fields, where the first match in the order
            // Mac, Windows, X11 picks the tag. Other fields that carry such a mark are left out of
            // the list.
            uint8_t plat = cur->dirPlat & (CUTESI_PLAT_MAC | CUTESI_PLAT_WIN | CUTESI_PLAT_X11);
            const char *tag;
            if (dir == CUTESI_DIR_CLIENT)
                tag = plat & CUTESI_PLAT_MAC   ? "cmac"
                      : plat & CUTESI_PLAT_WIN ? "cwin"
                      : plat & CUTESI_PLAT_X11 ? "cx11"
                                               : "c";
            else if (plat)
                continue;
            else
                tag = dir == CUTESI_DIR_SERVER ? "s" : "b";
            // One line per field, such as "{ hp b }" for a field named hp that travels to both
            // sides.
            out += "{ ";
            out += cutesiFieldName(desc, cur);
            out += ' ';
            out += tag;
            out += " }\n";
        }
    }
    char *text = static_cast<char *>(std::malloc(out.size() + 1));
    if (text) std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// Carries values over as text: each field present in the source is formatted and set under the
// same name in the destination, so offsets, widths and order may differ between the two. It gives
// 1 when a source field cannot be read; fields copied before that stay.
int structCopyByName(Tcl_Interp *interp, CUTESI *srcDesc, const uint8_t *src, uint32_t srcSize,
                     StructEntry *dst) {
    if (!srcDesc || !dst || !dst->desc) return 1;
    // Setting values needs an interpreter for expressions and lists; one cloned here is deleted at
    // the end.
    Tcl_Interp *run = interp ? interp : scriptCloneInterp();
    // The fixed kind keeps the source from being grown or freed, and this function only reads
    // through the cast pointer. A null source counts as size 0.
    StructEntry source{srcDesc, const_cast<uint8_t *>(src), STRUCT_FIXED, src ? srcSize : 0, 0};
    int stopped = 0;
    uint32_t cursor = 0;
    auto act = [&](const CutesiField *field, uint32_t &at, int) {
        FieldRef ref{field, at, -1, nullptr};
        // Formatted without braces, because the text goes back through structSetField, which would
        // take a braced list as one word.
        char *text = fieldFormatValue(run, &source, &ref, false);
        if (!text) {
            stopped = 1;
            return 1;
        }
        // A field the destination lacks or refuses is passed over.
        structSetField(run, dst, cutesiFieldName(srcDesc, field), text);
        // A refused field leaves its error text in the interpreter, which must not pile up or
        // reach the caller's result.
        Tcl_ResetResult(run);
        std::free(text);
        at += fieldRoom(field);
        return 0;
    };
    cutesiWalk(&source, act, cutesiFieldCount(srcDesc), cutesiFirstField(srcDesc), cursor, 0);
    if (!interp) Tcl_DeleteInterp(run, 1);
    return stopped;
}

namespace {

// Command procedures run inside the interpreter: no exception leaves them.
template <Tcl_CmdProc *Proc>
int guarded(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]) {
    // Taking the procedure as a template argument makes each instance a plain function that Tcl
    // can call. An allocation failure becomes an ordinary script error instead of unwinding
    // through the interpreter's frames.
    try {
        return Proc(clientData, interp, argc, argv);
    } catch (const std::bad_alloc &) {
        Tcl_SetResult(interp, "out of memory", TCL_STATIC);
        return TCL_ERROR;
    }
}

int defineForMessages(const char *name, CUTESI *desc, uint8_t *data, uint16_t kind, uint32_t size,
                      uint32_t thread) {
    // On this failure nothing has been taken over, so data and descriptor still belong to the
    // caller.
    if (!name) return 1;
    structDefine(name, data, desc, kind, (int32_t)size, thread);
    return 0;
}

void forgetForMessages(const char *name) {
    if (name) structForget(name);
}

int splitForMessages(Tcl_Interp *interp, const char *list, int *argc, char ***argv) {
    // splitListFlat writes into its input, so the constant list is copied first. The words do not
    // depend on the copy, as Tcl_SplitList puts them in a block of its own. A null list counts as
    // empty.
    std::string copy(list ? list : "");
    return splitListFlat(interp, &copy[0], argc, argv);
}

} // namespace

// Lets the message code reach the dictionary through a table of procedures. Calling it again is
// harmless: the table of names is kept and the same pointers are stored.
void structDictInstall(void) {
    ensureDictionary();
    StructDictProcs *procs = structDictProcs();
    procs->setField = structSetField;
    procs->define = defineForMessages;
    procs->forget = forgetForMessages;
    procs->splitList = splitForMessages;
}

void structCommandsInit(Tcl_Interp *interp) {
    structDictInstall();
    structSetResultProc(appendResult);
    // A thread hook that is already in place is kept; this one only fills a gap.
    if (!msgStructHooks()->threadNumber) msgStructHooks()->threadNumber = interpThread;
    // Commands are registered per interpreter, so this function runs once for each, while the
    // dictionary behind them stays shared. Each command goes through guarded.
    Tcl_CreateCommand(interp, "@", guarded<atCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "@class", guarded<atClassCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "@obj", guarded<atObjCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "@@", guarded<atAtCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "def", guarded<defCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "dump", guarded<dumpCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "hexdump", guarded<hexdumpCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "struct", guarded<structCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "forget", guarded<forgetCmd>, nullptr, nullptr);
    Tcl_CreateCommand(interp, "=funky=echo=", guarded<echoCmd>, nullptr, nullptr);
}
