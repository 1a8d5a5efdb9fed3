// Definition compiler, layout walk and field lookup of struct descriptors.
#include "world/cutesi.h"
#include "world/cutesiwalk.h"

#include "support/registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Turns a layout's definition text into one contiguous descriptor block, then finds fields by
// walking that block beside a structure's bytes. The parser collects records and names in
// definition order, and compileSpan lays them behind a fixed head once their sizes are known.
// findField carries a record pointer and a byte offset forward together, taking switch selectors
// from the data, and serves lookupField, cutesiFieldOffset and fieldElementCount. Strings and
// counted arrays live outside the structure, under registry ids kept in its slots. Lookup error
// texts leave through the procedure held here.
StructResultProc resultProc = nullptr;

// Head offsets.
enum { HEAD_TOTAL = 0, HEAD_HANDLE = 4, HEAD_FLAGS = 8, HEAD_FIELDS = 12 };

inline const uint8_t *bytesOf(const CUTESI *d) { return reinterpret_cast<const uint8_t *>(d); }
inline uint8_t *bytesOf(CUTESI *d) { return reinterpret_cast<uint8_t *>(d); }

// Copies bytes instead of dereferencing a wider pointer, because packed structures put values at
// odd offsets; a 32-bit value behind a single bool starts at offset 1.
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

// ---------------------------------------------------------------------------
// Parser

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// One record as parsed; name positions are relative to the names area
// until the records' total size is known.
struct ParsedRecord {
    bool isCase;
    uint8_t kindSize;
    uint8_t dirPlat;
    int32_t count;     // fixed count, -1, 0, or cases of a switch
    int32_t countName; // names-area position of the count field's name, or -1
    uint32_t name;     // names-area position of the field's name
    uint16_t selector;
    // Set for case records alone, and after their field list has been parsed; it counts direct
    // fields, not those nested in an inner switch.
    uint32_t fieldCount;
};

// A recursive descent parser working in one pass. Records are appended depth first, so the
// vector's order is already the block's order. A method that fails may leave text consumed and
// records half filled, so a failure must end the whole compilation.
struct Parser {
    const char *pos;
    const char *end;
    std::vector<ParsedRecord> records;
    std::string names; // each name and its zero byte
    // The names so far with their positions in the names area, searched when an array gives a
    // count name.
    std::vector<std::pair<std::string, uint32_t>> written;
    uint32_t topFields = 0;

    void skipSpace() {
        while (pos < end && isSpace((unsigned char)*pos)) pos++;
    }
    // The next character after whitespace, or -1 at the end (nothing consumed
    // but the whitespace).
    int peek() {
        skipSpace();
        return pos < end ? (unsigned char)*pos : -1;
    }
    // Takes one character of the set after whitespace; 0 when the next
    // character is not in it.
    int take(const char *set) {
        int c = peek();
        // The test for 0 matters because strchr also finds the set's own terminating zero; without
        // it a zero character would count as a member.
        if (c <= 0 || !std::strchr(set, c)) return 0;
        pos++;
        return c;
    }
    // Reads through peek, so whitespace inside a name is dropped and "a b" gives "ab". A name of
    // exactly limit characters passes; one more letter or digit fails.
    bool readName(std::string &out, size_t limit) {
        int c = peek();
        if (c < 0 || !isLetter(c)) return false;
        out.assign(1, (char)c);
        pos++;
        for (;;) {
            c = peek();
            if (c < 0 || !(isLetter(c) || isDigit(c))) break;
            if (out.size() >= limit) return false;
            out.push_back((char)c);
            pos++;
        }
        return true;
    }
    // Requires at least one digit. The limit is tested after each digit, which keeps v small
    // enough not to wrap: with 0xFFFF the largest intermediate value is 655359.
    bool readNumber(uint32_t &out, uint32_t limit) {
        int c = peek();
        if (c < 0 || !isDigit(c)) return false;
        uint32_t v = 0;
        while ((c = peek()) >= 0 && isDigit(c)) {
            v = v * 10 + (uint32_t)(c - '0');
            if (v > limit) return false;
            pos++;
        }
        out = v;
        return true;
    }
    // Names are stored once per field, duplicates included, so positions depend on definition
    // order alone.
    uint32_t addName(const std::string &name) {
        uint32_t at = (uint32_t)names.size();
        names.append(name);
        names.push_back('\0');
        written.emplace_back(name, at);
        return at;
    }

    // Reads fields up to the closing semicolon and counts those of this level. Running out of text
    // fails, since field then finds no direction letter.
    bool fieldList(int depth, uint32_t &fields) {
        fields = 0;
        for (;;) {
            int c = peek();
            if (c == ';') {
                pos++;
                return true;
            }
            if (!field(depth)) return false;
            // The count is stored in 16 bits, both in the head and in a case record.
            if (++fields > 0xFFFF) return false;
        }
    }

    // Takes the one-letter parts in fixed order. The platform letters m, w and x are no type
    // letters, so leaving the platform out is unambiguous: "bucount" reads as direction b, type u,
    // name "count".
    bool field(int depth) {
        static const char kinds[] = "bciosuvz";
        static const uint8_t kindCodes[] = {CUTESI_BOOL,   CUTESI_CHAR, CUTESI_INT,    CUTESI_OBJREF,
                                            CUTESI_STRING, CUTESI_UINT, CUTESI_SWITCH, CUTESI_WID};
        int dir = take("csb");
        if (!dir) return false;
        int plat = take("mwx");
        int type = take(kinds);
        if (!type) return false;
        int size = take("124");
        std::string name;
        if (!readName(name, CUTESI_MAX_SIZE)) return false;

        ParsedRecord rec{};
        // The letter's position in kinds selects the entry in kindCodes, so both tables must keep
        // the same order; 's' stands at position 4, which holds CUTESI_STRING.
        rec.kindSize = kindCodes[std::strchr(kinds, type) - kinds];
        // Size digits 1, 2 and 4 become codes 1, 2 and 3 in the upper half of the byte; an
        // unsigned field of 4 bytes gives 6 | 0x30 = 0x36.
        if (size) rec.kindSize |= (uint8_t)((size == '1' ? 1 : size == '2' ? 2 : 3) << 4);
        rec.dirPlat = dir == 'c' ? CUTESI_DIR_CLIENT : dir == 's' ? CUTESI_DIR_SERVER : CUTESI_DIR_BOTH;
        if (plat)
            rec.dirPlat |= plat == 'm' ? CUTESI_PLAT_MAC : plat == 'w' ? CUTESI_PLAT_WIN : CUTESI_PLAT_X11;
        rec.countName = -1;
        rec.name = addName(name);

        if (type == 'v') {
            if (!take(",")) return false;
            // Bounds the recursion here and in the functions that later descend through the
            // compiled cases.
            if (depth >= CUTESI_MAX_DEPTH) return false;
            // Kept as an index, not a reference, because parsing the cases appends to the vector
            // and may move its elements.
            size_t self = records.size();
            records.push_back(rec);
            int32_t cases = 0;
            for (;;) {
                int c = peek();
                if (c == ';') {
                    pos++;
                    break;
                }
                uint32_t selector;
                if (!readNumber(selector, 0xFFFF)) return false;
                size_t at = records.size();
                ParsedRecord cs{};
                cs.isCase = true;
                cs.selector = (uint16_t)selector;
                cs.countName = -1;
                records.push_back(cs);
                uint32_t n;
                // The case record is pushed before its fields are read, so that it stands in front
                // of them in the block; its field count is filled in afterwards.
                if (!fieldList(depth + 1, n)) return false;
                records[at].fieldCount = n;
                // The number of cases goes into the signed 16-bit count, where a larger value
                // would turn negative.
                if (++cases > 0x7FFF) return false;
            }
            records[self].count = cases;
            return true;
        }

        int sep = take(",;");
        if (!sep) return false;
        if (sep == ',') {
            int c = peek();
            if (c >= 0 && isDigit(c)) {
                uint32_t n;
                if (!readNumber(n, 0x7FFF)) return false;
                // A count of 0 describes a single element, while 1 describes an array of one,
                // which lookupField lets be indexed.
                rec.count = (int32_t)n;
            } else if (c >= 0 && isLetter(c)) {
                std::string countName;
                if (!readName(countName, CUTESI_COUNT_NAME_MAX)) return false;
                rec.countName = -1;
                // Only the text at the stored position matters, as fieldElementCount searches the
                // layout by name again. Taking the first of several equal names therefore does not
                // fix which field supplies the count.
                for (const auto &w : written) {
                    if (w.first == countName) {
                        rec.countName = (int32_t)w.second;
                        break;
                    }
                }
                // A count that names no field could never be read.
                if (rec.countName < 0) return false;
            } else {
                // A comma with nothing behind it, as in "bu2a,;", gives -1. Other characters end
                // up here too, but then fail the semicolon test below.
                rec.count = -1;
            }
            if (!take(";")) return false;
        }
        records.push_back(rec);
        return true;
    }
};

CUTESI *compileSpan(const char *text, const char *end) {
    if (!text) return nullptr;
    // A zero byte inside a given length ends the text early, so both compile functions treat such
    // text alike.
    const char *nul = static_cast<const char *>(std::memchr(text, 0, (size_t)(end - text)));
    Parser p;
    p.pos = text;
    p.end = nul ? nul : end;
    uint32_t top;
    if (!p.fieldList(0, top)) return nullptr;

    uint32_t recordBytes = 0;
    // Case records take 4 bytes and field records 6. For "bu1n;bu2a,n;;" the two records take 12
    // bytes, so names begin at 26 and, with 4 bytes of names, the block is 30 bytes long.
    for (const auto &r : p.records) recordBytes += r.isCase ? 4 : 6;
    uint32_t namesAt = CUTESI_HEAD_SIZE + recordBytes;
    uint64_t total = (uint64_t)namesAt + p.names.size();
    // Must come before the offsets are narrowed to 16 bits below: up to 32767 they fit nameOffset
    // and, negated, the signed count.
    if (total > CUTESI_MAX_SIZE) return nullptr;

    // Zero filling leaves the handle and the flags at 0. Records start at the even offset 14 and
    // have even sizes, which keeps their 16-bit members aligned.
    uint8_t *block = static_cast<uint8_t *>(std::calloc(1, (size_t)total));
    if (!block) return nullptr;
    store32(block + HEAD_TOTAL, (uint32_t)total);
    store16(block + HEAD_FIELDS, (uint16_t)top);
    uint8_t *out = block + CUTESI_HEAD_SIZE;
    for (const auto &r : p.records) {
        if (r.isCase) {
            store16(out, r.selector);
            store16(out + 2, (uint16_t)r.fieldCount);
            out += 4;
            continue;
        }
        // Count names become negative block offsets. In "bu1n;bu2a,n;;" the name n lies at 26, so
        // a's count is -26. Names start at 20 or later, so the value cannot be mistaken for -1.
        int32_t count = r.countName >= 0 ? -(int32_t)(namesAt + (uint32_t)r.countName) : r.count;
        out[0] = r.kindSize;
        out[1] = r.dirPlat;
        store16(out + 2, (uint16_t)(int16_t)count);
        store16(out + 4, (uint16_t)(namesAt + r.name));
        out += 6;
    }
    std::memcpy(block + namesAt, p.names.data(), p.names.size());
    return reinterpret_cast<CUTESI *>(block);
}

// Steps in bytes because 4-byte case records and 6-byte field records share one stream, which
// ordinary pointer arithmetic could not cross.
inline const CutesiField *advance(const void *p, size_t bytes) {
    return reinterpret_cast<const CutesiField *>(static_cast<const uint8_t *>(p) + bytes);
}

// Finds name among count fields from f, advancing f past them and cursor
// over the room of every field passed. 1 found.
// The name is zero-terminated.
int findField(const StructEntry *entry, const char *name, uint32_t count, const CutesiField *&f,
              uint32_t &cursor, const CutesiField **found) {
    // On success cursor is the offset of the found field. On failure f stands behind the last
    // field and cursor behind its room, which lets the recursive call for a case hand both back to
    // its caller.
    const CUTESI *desc = entry->desc;
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f;
        const char *fname = cutesiFieldName(desc, cur);
        if (fname[0] == name[0] && std::strcmp(fname, name) == 0) {
            *found = cur;
            return 1;
        }
        f = cur + 1;
        if (cutesiKind(cur) != CUTESI_SWITCH) {
            cursor += fieldRoom(cur);
            continue;
        }
        // The selector is read at the switch's own offset, before cursor moves past it. An entry
        // without data reads 0, so cases with selector 0 are searched.
        uint32_t selector = structSelector(entry, cur, cursor);
        cursor += fieldSize(cur);
        // Every case carrying the selector's value is laid out, one behind
        // the other, as the field walk lays them out; a name is searched in
        // each of them in turn so that offsets agree with the codec's.
        for (int32_t c = 0; c < cur->count; c++) {
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            f = advance(f, sizeof(CutesiCase));
            if (cs->selector == selector) {
                if (findField(entry, name, cs->fieldCount, f, cursor, found)) return 1;
            } else {
                // Passes the records of an unselected case without moving cursor, since its fields
                // take no room in the structure.
                f = cutesiSkipFields(f, cs->fieldCount);
            }
        }
    }
    return 0;
}

int sizeAction(Tcl_Interp *, void *, int, StructEntry *, const CutesiField *field, uint32_t *cursor) {
    *cursor += fieldRoom(field);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------

void structSetResultProc(StructResultProc proc) { resultProc = proc; }

void tclResultPrintf(Tcl_Interp *interp, const char *format, ...) {
    if (!interp || !resultProc) return;
    // Longer texts are cut to 4095 characters and the terminating zero.
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    resultProc(interp, buffer);
}

// No exception leaves the compiler: without memory a text does not compile.
static CUTESI *compileGuarded(const char *text, const char *end) {
    // The parser's strings and vectors can throw; the block itself comes from calloc, which
    // reports failure by null. The block is allocated after those containers have stopped growing,
    // so an exception cannot leak it.
    try {
        return compileSpan(text, end);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

CUTESI *cutesiCompile(const char *text) {
    return text ? compileGuarded(text, text + std::strlen(text)) : nullptr;
}

CUTESI *cutesiCompileN(const char *text, size_t length) {
    return text ? compileGuarded(text, text + length) : nullptr;
}

void cutesiFree(CUTESI *desc) { std::free(desc); }

uint32_t cutesiTotalSize(const CUTESI *desc) { return desc ? load32(bytesOf(desc) + HEAD_TOTAL) : 0; }
uint16_t cutesiFieldCount(const CUTESI *desc) { return desc ? load16(bytesOf(desc) + HEAD_FIELDS) : 0; }
uint32_t cutesiFlags(const CUTESI *desc) { return desc ? load32(bytesOf(desc) + HEAD_FLAGS) : 0; }
void cutesiSetFlags(CUTESI *desc, uint32_t flags) {
    if (desc) store32(bytesOf(desc) + HEAD_FLAGS, flags);
}
uint32_t cutesiHandle(const CUTESI *desc) { return desc ? load32(bytesOf(desc) + HEAD_HANDLE) : 0; }
void cutesiSetHandle(CUTESI *desc, uint32_t handle) {
    if (desc) store32(bytesOf(desc) + HEAD_HANDLE, handle);
}
const CutesiField *cutesiFirstField(const CUTESI *desc) {
    return reinterpret_cast<const CutesiField *>(bytesOf(desc) + CUTESI_HEAD_SIZE);
}
const uint8_t *cutesiBytes(const CUTESI *desc) { return bytesOf(desc); }

const char *cutesiFieldName(const CUTESI *desc, const CutesiField *field) {
    uint32_t at = field->nameOffset;
    // An offset inside the head or beyond the block gives an empty name, so a bad record cannot
    // send the string search outside the block at its start.
    if (at < CUTESI_HEAD_SIZE || at >= cutesiTotalSize(desc)) return "";
    return reinterpret_cast<const char *>(bytesOf(desc) + at);
}

const char *cutesiCountName(const CUTESI *desc, const CutesiField *field) {
    if (!cutesiIsCounted(field)) return nullptr;
    // Undoes the negation made by the compiler: a count of -26 names the text at offset 26.
    uint32_t at = (uint32_t)(-(int32_t)field->count);
    if (at >= cutesiTotalSize(desc)) return nullptr;
    return reinterpret_cast<const char *>(bytesOf(desc) + at);
}

// Moves over records alone and reads no structure data, so it descends into the fields of each
// case whatever the selector is.
const CutesiField *cutesiSkipFields(const CutesiField *f, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f++;
        if (cutesiKind(cur) != CUTESI_SWITCH) continue;
        for (int32_t c = 0; c < cur->count; c++) {
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            f = cutesiSkipFields(advance(f, sizeof(CutesiCase)), cs->fieldCount);
        }
    }
    return f;
}

namespace {
// Walks count fields from f, each at its least possible offset from
// *cursor, lowering *lowest to the offset of every reference slot met.
// A switch's cases all begin behind its selector; what follows a switch
// may begin there too (a selector that no case carries lays out nothing).
const CutesiField *lowestReference(const CutesiField *f, uint32_t count, uint64_t *cursor, uint64_t *lowest) {
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f++;
        uint8_t kind = cutesiKind(cur);
        // For an array of strings this is the offset of its first slot, which is the lowest one.
        if (kind == CUTESI_STRING || cutesiIsCounted(cur)) *lowest = std::min(*lowest, *cursor);
        *cursor += fieldRoom(cur);
        if (kind != CUTESI_SWITCH) continue;
        for (int32_t c = 0; c < cur->count; c++) {
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            // Each case gets its own copy of the offset, since cases are alternatives here. With a
            // 1-byte bool, a 2-byte switch and a string first in a case, the lowest reference is
            // at 3.
            uint64_t caseCursor = *cursor;
            f = lowestReference(advance(f, sizeof(CutesiCase)), cs->fieldCount, &caseCursor, lowest);
        }
    }
    return f;
}
} // namespace

uint32_t cutesiLowestReferenceOffset(const CUTESI *desc) {
    uint64_t cursor = 0, lowest = UINT32_MAX;
    if (desc) lowestReference(cutesiFirstField(desc), cutesiFieldCount(desc), &cursor, &lowest);
    return (uint32_t)lowest;
}

uint32_t structReadUnsigned(const StructEntry *entry, uint32_t offset, uint32_t width) {
    // The offset is compared with the size first, because the unsigned subtraction would otherwise
    // wrap. With 6 bytes of data, width 2 is readable at offset 4 but gives 0 at offset 5.
    if (!entry->data || offset > entry->size || entry->size - offset < width) return 0;
    const uint8_t *p = entry->data + offset;
    switch (width) {
        case 1: return p[0];
        case 2: return load16(p);
        case 4: return load32(p);
        default: return 0;
    }
}

uint32_t structSelector(const StructEntry *entry, const CutesiField *field, uint32_t offset) {
    return structReadUnsigned(entry, offset, fieldSize(field));
}

uint32_t fieldElementCount(Tcl_Interp *interp, const StructEntry *entry, const CutesiField *field) {
    (void)interp;
    // Fixed arrays and single fields are answered from the record; the rest need the entry's data.
    if (!cutesiIsCounted(field)) return cutesiElementCount(field);
    const char *countName = cutesiCountName(entry->desc, field);
    if (!countName) return 0;
    const CutesiField *f = cutesiFirstField(entry->desc);
    const CutesiField *found = nullptr;
    uint32_t cursor = 0;
    // The count field is located anew on each call, because its offset can shift with the
    // selectors of switches before it.
    if (!findField(entry, countName, cutesiFieldCount(entry->desc), f, cursor, &found)) return 0;
    uint8_t kind = cutesiKind(found);
    // A slot holding a reference is never a number.
    if (kind == CUTESI_STRING || cutesiIsCounted(found)) return 0;
    uint32_t width = fieldSize(found);
    uint32_t value = structReadUnsigned(entry, cursor, width);
    if (kind == CUTESI_INT) {
        // Sign extension at the field's own width exposes negative counts: a 1-byte 0xFF is -1 and
        // gives 0 elements, whereas the same byte in an unsigned field gives 255.
        int32_t s = width == 1 ? (int8_t)value : width == 2 ? (int16_t)value : (int32_t)value;
        if (s < 0) return 0;
    }
    return value;
}

const CutesiField *structForEachField(Tcl_Interp *interp, StructEntry *entry, void *context,
                                      StructFieldAction action, uint32_t count, const CutesiField *first,
                                      uint32_t *cursor, int depth) {
    // Adapts the callback and its context to the callable the walk takes. A null action counts as
    // success and leaves the offset where it was.
    auto act = [&](const CutesiField *field, uint32_t &at, int level) {
        return action ? action(interp, context, level, entry, field, &at) : 0;
    };
    return cutesiWalk(entry, act, count, first, *cursor, depth);
}

uint32_t structDataSize(const CUTESI *desc) {
    if (!desc) return 0;
    // With null data the selectors read as 0, so cases with selector 0 add their room to the size.
    // The const_cast is there for the entry's member type; sizeAction writes nothing through it.
    StructEntry empty{const_cast<CUTESI *>(desc), nullptr, STRUCT_TEMP, 0, 0};
    uint32_t cursor = 0;
    structForEachField(nullptr, &empty, nullptr, sizeAction, cutesiFieldCount(desc), cutesiFirstField(desc),
                       &cursor, 0);
    return cursor;
}

int lookupField(Tcl_Interp *interp, StructEntry *entry, const char *path, FieldRef *out) {
    if (!entry || !entry->desc || !path) return 1;
    const char *paren = std::strchr(path, '(');
    size_t nameLen = paren ? (size_t)(paren - path) : std::strlen(path);
    int32_t index = -1;
    if (paren) {
        // Base 0 accepts "10", "010" and "0x10" as 10, 8 and 16. Negative numbers become -1, the
        // mark for no index, and values beyond 31 bits are clamped so that they fail the bounds
        // test.
        long v = std::strtol(paren + 1, nullptr, 0);
        index = v < 0 ? -1 : v > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)v;
    }
    // The name alone, zero-terminated, without the index.
    char small[128];
    std::vector<char> large;
    char *nameBuf = small;
    // Names of up to 127 characters stay on the stack; the comparison leaves room for the
    // terminating zero.
    if (nameLen >= sizeof small) {
        try {
            large.resize(nameLen + 1);
        } catch (const std::bad_alloc &) {
            return 1;
        }
        nameBuf = large.data();
    }
    std::memcpy(nameBuf, path, nameLen);
    nameBuf[nameLen] = '\0';

    const CutesiField *f = cutesiFirstField(entry->desc);
    const CutesiField *found = nullptr;
    uint32_t cursor = 0;
    if (!findField(entry, nameBuf, cutesiFieldCount(entry->desc), f, cursor, &found)) {
        tclResultPrintf(interp, "lookupField: %s - unknown field", nameBuf);
        return 1;
    }
    out->field = found;
    out->offset = cursor;
    out->index = index;
    out->element = nullptr;
    uint32_t size = fieldSize(found);
    if (index < 0) {
        uint32_t room = fieldRoom(found);
        // The pointer is set when the whole field fits in the data. Otherwise the lookup still
        // succeeds with a null element, so callers must test it before use.
        if (entry->data && cursor <= entry->size && entry->size - cursor >= room)
            out->element = entry->data + cursor;
        return 0;
    }
    // A switch is excluded because its count is a number of cases, not of elements.
    bool isArray = cutesiKind(found) != CUTESI_SWITCH && (found->count > 0 || found->count < -1);
    uint32_t elements = isArray ? fieldElementCount(interp, entry, found) : 0;
    if (!isArray || (uint32_t)index >= elements) {
        tclResultPrintf(interp, "lookupField: %s(%d) - array index out bounds", nameBuf, (int)index);
        return 1;
    }
    if (!cutesiIsCounted(found)) {
        // The end is computed in 64 bits and must lie within the data. Index 3 of 2-byte elements
        // at offset 6 ends at 14 and starts at 12.
        uint64_t end = (uint64_t)cursor + (uint64_t)(index + 1) * size;
        if (entry->data && end <= entry->size) out->element = entry->data + cursor + (uint32_t)index * size;
        return 0;
    }
    // A counted array: its storage follows its count field, made or grown
    // here so that every index below the count is backed.
    if (!entry->data || cursor > entry->size || entry->size - cursor < 4) return 0;
    uint8_t *slot = entry->data + cursor;
    // A slot holding 0, or an id that is not a live array, gives null here and receives a new
    // array.
    StructArray *array = structArrayGet(structLoadSlot(slot));
    if (!array) {
        uint32_t id = structArrayNew(elements, size);
        // Failure to allocate is not a failed lookup: the field and offset are already filled in,
        // and element stays null.
        if (!id) return 0;
        structStoreSlot(slot, id);
        array = structArrayGet(id);
    } else if (array->count < elements && !structArrayGrow(array, elements)) {
        return 0;
    }
    // The stored array may have been made with another element size; indexing it with this field's
    // size would address the wrong bytes.
    if (array->elementSize != size) return 0;
    out->element = array->bytes + (size_t)index * size;
    return 0;
}

uint32_t cutesiFieldOffset(Tcl_Interp *interp, const CUTESI *desc, const char *name) {
    (void)interp;
    if (!desc || !name) return 0;
    // An entry without data selects case 0 of each switch, so fields found in other cases alone
    // give 0. A result of 0 is also the offset of a first field.
    StructEntry empty{const_cast<CUTESI *>(desc), nullptr, STRUCT_TEMP, 0, 0};
    const CutesiField *f = cutesiFirstField(desc);
    const CutesiField *found = nullptr;
    uint32_t cursor = 0;
    if (!findField(&empty, name, cutesiFieldCount(desc), f, cursor, &found)) return 0;
    return cursor;
}

// ---------------------------------------------------------------------------
// Reference slots

uint32_t structLoadSlot(const uint8_t *slot) { return load32(slot); }
void structStoreSlot(uint8_t *slot, uint32_t id) { store32(slot, id); }

const char *structStringText(uint32_t id) {
    return id ? static_cast<const char *>(regLookup(id, STRUCT_STRING_KIND)) : nullptr;
}

uint32_t structStringNew(const char *text, size_t length) {
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy) return 0;
    // Skipping the copy for length 0 lets text be null for an empty string.
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    uint32_t id = regAdd(copy, STRUCT_STRING_KIND);
    if (!id) std::free(copy);
    return id;
}

void structStringFree(uint32_t id) {
    if (!id) return;
    void *text = regLookup(id, STRUCT_STRING_KIND);
    if (!text) return;
    // The id is removed before the memory is released, so the registry does not keep an id for
    // freed text.
    regRemove(id);
    std::free(text);
}

StructArray *structArrayGet(uint32_t id) {
    return id ? static_cast<StructArray *>(regLookup(id, STRUCT_ARRAY_KIND)) : nullptr;
}

// New arrays keep their elements in the same block, right behind the
// record; grown or adopted ones in a block of their own.
static bool bytesInline(const StructArray *array) {
    return array->bytes == reinterpret_cast<const uint8_t *>(array + 1);
}

uint32_t structArrayNew(uint32_t count, uint32_t elementSize) {
    uint64_t bytes = (uint64_t)count * elementSize;
    // The product is formed in 64 bits before this test, so a large count cannot wrap to a small
    // size. At 4 bytes an element the limit is 4194304 elements.
    if (bytes > STRUCT_ARRAY_MAX_BYTES) return 0;
    StructArray *array = static_cast<StructArray *>(std::calloc(1, sizeof(StructArray) + (size_t)bytes));
    if (!array) return 0;
    array->bytes = reinterpret_cast<uint8_t *>(array + 1);
    array->count = count;
    array->elementSize = elementSize;
    uint32_t id = regAdd(array, STRUCT_ARRAY_KIND);
    if (!id) std::free(array);
    return id;
}

// Ownership of bytes passes at the call, even on failure: both error paths free them, and the
// caller must not do so again.
uint32_t structArrayAdopt(uint8_t *bytes, uint32_t count, uint32_t elementSize) {
    StructArray *array = static_cast<StructArray *>(std::calloc(1, sizeof(StructArray)));
    if (!array) {
        std::free(bytes);
        return 0;
    }
    array->bytes = bytes;
    array->count = count;
    array->elementSize = elementSize;
    uint32_t id = regAdd(array, STRUCT_ARRAY_KIND);
    if (!id) {
        std::free(bytes);
        std::free(array);
    }
    return id;
}

int structArrayGrow(StructArray *array, uint32_t count) {
    // A smaller count succeeds without shrinking, so count tells what is allocated and may exceed
    // the structure's count field.
    if (count <= array->count) return 1;
    uint64_t bytes = (uint64_t)count * array->elementSize;
    if (bytes > STRUCT_ARRAY_MAX_BYTES) return 0;
    size_t old = (size_t)array->count * array->elementSize;
    uint8_t *grown;
    // Inline bytes lie inside the record's block and cannot be passed to realloc. They are copied
    // out, and their old place is released later with the record.
    if (bytesInline(array)) {
        grown = static_cast<uint8_t *>(std::malloc((size_t)bytes));
        if (grown && old) std::memcpy(grown, array->bytes, old);
    } else {
        grown = static_cast<uint8_t *>(std::realloc(array->bytes, (size_t)bytes));
    }
    // The array still has its old bytes and count at this point, so a failed growth leaves it
    // usable.
    if (!grown) return 0;
    // Clears the added part: going from 3 to 5 elements of 2 bytes keeps 6 bytes and zeroes the
    // next 4.
    std::memset(grown + old, 0, (size_t)bytes - old);
    // Element pointers taken before the growth are stale from here on and must be looked up again.
    array->bytes = grown;
    array->count = count;
    return 1;
}

void structArrayFree(uint32_t id, bool elementsAreStrings) {
    StructArray *array = structArrayGet(id);
    if (!array) return;
    regRemove(id);
    // String ids are 4 bytes wide, so elements of another size are not read as ids. Empty elements
    // hold 0, which structStringFree ignores.
    if (elementsAreStrings && array->elementSize == 4) {
        for (uint32_t i = 0; i < array->count; i++) structStringFree(load32(array->bytes + 4 * (size_t)i));
    }
    // Inline bytes go with the record's own block; freeing them separately would pass free an
    // address it did not allocate.
    if (!bytesInline(array)) std::free(array->bytes);
    std::free(array);
}
