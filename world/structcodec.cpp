// The struct codec: receiving and sending fields, flat-buffer packing,
// freeing and copying structures.
#include "world/structcodec.h"
#include "world/cutesiwalk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Moves structures between their layout in memory and a byte stream, as a CUTESI descriptor
// directs. Receiving draws on a Source and sending fills a Sink, field by field through cutesiWalk
// or, for flat buffers and descriptors without switches, through a cached Plan. Memory is in host
// order and keeps strings and counted arrays as 32-bit ids; the stream is big-endian and carries
// their contents in line. Walk and plan are two routes to the same result, so a change to one
// usually belongs in the other. Freeing and copying visit the same fields to release or duplicate
// the ids.
StructDescriptorProcs descriptorProcs = {nullptr, nullptr};

// Goes through memcpy because fields are packed without padding, so a 4-byte value may sit at an
// odd address.
inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Raw kinds travel as the bytes stand.
inline bool isRaw(uint8_t kind, uint32_t size) {
    // Single bytes have no byte order to convert, so a run of them can be copied as a block.
    return kind == CUTESI_BOOL || kind == CUTESI_CHAR ||
           ((kind == CUTESI_INT || kind == CUTESI_UINT) && size == 1);
}

// Bytes of one numeric element on the wire.
inline uint32_t wireWidth(uint8_t kind, uint32_t size) {
    // References take four bytes on the wire whatever their size in memory: a 2-byte 0x1234
    // travels as 00 00 12 34. Code that walks both sides therefore needs two separate strides.
    return kind == CUTESI_OBJREF || kind == CUTESI_WID ? 4 : size;
}

// Any width other than 1 or 2 reads four bytes, so callers must have checked that many are there.
// The bytes 12 34 with width 2 give 0x1234.
inline uint32_t loadBE(const uint8_t *p, uint32_t width) {
    switch (width) {
        case 1: return p[0];
        case 2: return (uint32_t)(p[0] << 8 | p[1]);
        default: return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
}
// The counterpart of loadBE; bits above the width are dropped.
inline void storeBE(uint8_t *p, uint32_t width, uint32_t v) {
    switch (width) {
        case 1: p[0] = (uint8_t)v; break;
        case 2:
            p[0] = (uint8_t)(v >> 8);
            p[1] = (uint8_t)v;
            break;
        default:
            p[0] = (uint8_t)(v >> 24);
            p[1] = (uint8_t)(v >> 16);
            p[2] = (uint8_t)(v >> 8);
            p[3] = (uint8_t)v;
            break;
    }
}
// Values come back zero-extended: a 2-byte -1 gives 65535. Callers that care about the sign must
// restore it from the field's width.
inline uint32_t loadHost(const uint8_t *p, uint32_t width) {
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
// Cuts the value to the width, which is how a 4-byte wire reference gets back into a 2-byte field.
inline void storeHost(uint8_t *p, uint32_t width, uint32_t v) {
    switch (width) {
        case 1: p[0] = (uint8_t)v; break;
        case 2: {
            uint16_t s = (uint16_t)v;
            std::memcpy(p, &s, 2);
            break;
        }
        default: store32(p, v); break;
    }
}

// ---------------------------------------------------------------------------
// Receiving

// Where received bytes come from: a flat span (read in place) or a reader.
struct Source {
    const uint8_t *bytes = nullptr;
    uint32_t length = 0;
    // Must stay at or below length, as the checks compute length - pos unsigned and would wrap
    // otherwise.
    uint32_t pos = 0;
    bool direct = false;
    StructReader reader = nullptr;
    void *arg = nullptr;

    // Returns 0 when all count bytes were delivered. A flat span that is too short gives 1 and
    // consumes nothing; a reader may also return a negative value, which readString reports as a
    // string that is too long.
    int read(void *destination, uint32_t count) {
        if (!direct) return reader(arg, destination, count);
        if (length - pos < count) return 1;
        // The test keeps a null bytes pointer, allowed for an empty span, away from memcpy.
        if (count) std::memcpy(destination, bytes + pos, count);
        pos += count;
        return 0;
    }
};

// Single integer fields received most recently, by name offset: a counted
// array's count field is nearly always one of them, which saves a search
// from the top.
#define RECV_RECENT 8
// offset is where the field's value lies in the structure, so the count can be read back without
// walking to it.
struct RecentField {
    const CutesiField *field;
    uint32_t offset;
};

struct RecvContext {
    Source *source;
    int mode;
    uint32_t capacity; // bytes allocated behind entry->data
    RecentField recent[RECV_RECENT];
    uint32_t recentNext;
};

// The element count of a counted array. A count field found among the
// recent fields by its name offset is the one the search by name would
// find: a count names the first field written with that name, and fields
// are received in definition order.
uint32_t receivedCount(Tcl_Interp *interp, RecvContext *ctx, const StructEntry *entry,
                       const CutesiField *field) {
    // A counted array stores the name offset of its count field negated: a count of -20 refers to
    // the name at offset 20.
    uint32_t nameAt = (uint32_t)(-(int32_t)field->count);
    for (const RecentField &r : ctx->recent) {
        if (!r.field || r.field->nameOffset != nameAt) continue;
        const CutesiField *f = r.field;
        uint8_t kind = cutesiKind(f);
        // An integer array with a negative count also passes the count <= 0 test in recvFrom and
        // can land in this ring. Its slot holds an array id, not a number, so it counts as 0.
        if (kind == CUTESI_STRING || cutesiIsCounted(f)) return 0;
        uint32_t width = fieldSize(f);
        uint32_t value = structReadUnsigned(entry, r.offset, width);
        if (kind == CUTESI_INT) {
            // structReadUnsigned has no sign, so it is restored by width: 0xFF in a 1-byte signed
            // field becomes -1 and means no elements, while an unsigned field keeps 255.
            int32_t v = width == 1 ? (int8_t)value : width == 2 ? (int16_t)value : (int32_t)value;
            if (v < 0) return 0;
        }
        return value;
    }
    // Reached when the count field is not in the ring, for instance after eight later integers
    // have pushed it out.
    return fieldElementCount(interp, entry, field);
}

void eotError(Tcl_Interp *interp) {
    tclResultPrintf(interp, "eotError: premature end of recv struct stream");
}

// Makes room for need bytes at cursor: grows an owned structure (new bytes
// zero), fails for any other.
bool growRoom(Tcl_Interp *interp, RecvContext *ctx, StructEntry *entry, uint32_t cursor, uint32_t need) {
    // Summed in 64 bits so that a cursor near the 32-bit limit cannot wrap past the size test.
    uint64_t end = (uint64_t)cursor + need;
    // Storage of another kind belongs to the caller and cannot be reallocated, so its size is a
    // hard limit.
    if (entry->kind != STRUCT_OWNED || end > STRUCT_MAX_SIZE) {
        tclResultPrintf(interp, "recvFieldAction: field out of range");
        return false;
    }
    if (end > ctx->capacity || !entry->data) {
        // Doubling keeps the number of reallocations low. With capacity 256, cursor 300 and need
        // 4, end is 304 and the block grows to 512. The cap below still leaves room, since end was
        // already checked against STRUCT_MAX_SIZE.
        uint64_t grown = std::max<uint64_t>({end, (uint64_t)ctx->capacity * 2, 256});
        grown = std::min<uint64_t>(grown, STRUCT_MAX_SIZE);
        uint8_t *data = static_cast<uint8_t *>(std::realloc(entry->data, (size_t)grown));
        // On failure entry->data still points at the old block, which the caller releases with the
        // rest of the structure.
        if (!data) {
            tclResultPrintf(interp, "recvFieldAction: realloc() failed");
            return false;
        }
        // Clears from the used size to the new end. Fields the stream does not carry, and string
        // slots not yet read, must read as zero. This needs entry->size to be 0 when there was no
        // block, which recvFrom ensures.
        std::memset(data + entry->size, 0, (size_t)grown - entry->size);
        entry->data = data;
        ctx->capacity = (uint32_t)grown;
    }
    entry->size = (uint32_t)end;
    return true;
}

// Extends the structure to hold need bytes at cursor. It may move entry->data through growRoom, so
// pointers into the structure must be taken after this call.
inline bool ensureRoom(Tcl_Interp *interp, RecvContext *ctx, StructEntry *entry, uint32_t cursor,
                       uint32_t need) {
    uint64_t end = (uint64_t)cursor + need;
    if (end <= entry->size) return true;
    // Growing within what is allocated already (zero-filled when allocated).
    if (entry->kind == STRUCT_OWNED && entry->data && end <= ctx->capacity) {
        entry->size = (uint32_t)end;
        return true;
    }
    return growRoom(interp, ctx, entry, cursor, need);
}

// Reads one text up to its zero byte; its new string id through *id.
bool readString(Tcl_Interp *interp, Source *src, uint32_t *id) {
    // A flat span is searched in place, which avoids collecting the text byte by byte.
    if (src->direct) {
        const uint8_t *start = src->bytes + src->pos;
        uint32_t left = src->length - src->pos;
        // With nothing left the search is skipped, as the span's pointer may be null.
        const void *nul = left ? std::memchr(start, 0, left) : nullptr;
        if (!nul) {
            tclResultPrintf(interp, "recvFieldAction: EOF reading string data\n");
            eotError(interp);
            return false;
        }
        size_t length = (size_t)(static_cast<const uint8_t *>(nul) - start);
        // The zero byte is consumed too: for "ab" the length is 2 and pos moves by 3.
        src->pos += (uint32_t)length + 1;
        *id = structStringNew(reinterpret_cast<const char *>(start), length);
    } else {
        std::string text;
        // Growing the text may throw; it is caught here so that running out of memory becomes an
        // ordinary failure with a message.
        try {
            text.reserve(64);
            for (;;) {
                char c;
                int r = src->read(&c, 1);
                if (r != 0) {
                    tclResultPrintf(interp, r < 0 ? "recvFieldAction: string too long\n"
                                                  : "recvFieldAction: EOF reading string data\n");
                    eotError(interp);
                    return false;
                }
                if (c == '\0') break;
                // A reader has no known end, so the length is bounded here instead of by the span.
                if (text.size() >= STRUCT_MAX_SIZE) {
                    tclResultPrintf(interp, "recvFieldAction: string too long\n");
                    eotError(interp);
                    return false;
                }
                text.push_back(c);
            }
        } catch (const std::bad_alloc &) {
            tclResultPrintf(interp, "recvFieldAction: realloc() failed");
            return false;
        }
        *id = structStringNew(text.data(), text.size());
    }
    // Id 0 stands for no string, so a new string that gets it has failed to be stored. An empty
    // text still needs an id of its own.
    if (!*id) {
        tclResultPrintf(interp, "recvFieldAction: realloc() failed");
        return false;
    }
    return true;
}

// Reads count elements of a field kind into dst (count * size bytes).
bool readElements(Tcl_Interp *interp, Source *src, uint8_t kind, uint32_t size, uint32_t count,
                  uint8_t *dst) {
    // The product fits 32 bits for counted arrays because readCountedArray has bounded it
    // beforehand.
    if (isRaw(kind, size)) {
        if (src->read(dst, size * count) != 0) {
            eotError(interp);
            return false;
        }
        return true;
    }
    if (kind == CUTESI_STRING) {
        // When a later text fails, the ids read so far stay in dst, and whoever owns that storage
        // has to release them.
        for (uint32_t i = 0; i < count; i++) {
            uint32_t id;
            if (!readString(interp, src, &id)) return false;
            store32(dst + 4 * (size_t)i, id);
        }
        return true;
    }
    uint32_t width = wireWidth(kind, size);
    if (src->direct) {
        // The whole run is checked once, so the loop needs no test per element and a short span
        // leaves both dst and pos untouched.
        if ((uint64_t)width * count > src->length - src->pos) {
            eotError(interp);
            return false;
        }
        const uint8_t *p = src->bytes + src->pos;
        for (uint32_t i = 0; i < count; i++, p += width)
            storeHost(dst + (size_t)i * size, size, loadBE(p, width));
        src->pos += width * count;
        return true;
    }
    for (uint32_t i = 0; i < count; i++) {
        // Four bytes are the widest numeric element on the wire.
        uint8_t wire[4];
        if (src->read(wire, width) != 0) {
            eotError(interp);
            return false;
        }
        storeHost(dst + (size_t)i * size, size, loadBE(wire, width));
    }
    return true;
}

void freeStringSlots(uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) structStringFree(load32(bytes + 4 * (size_t)i));
}

// Reads a counted array's elements into new storage; its id, or 0 on failure.
// Storage grows as elements arrive, so a count larger than the stream can
// fill fails at the stream's end without a large allocation first.
uint32_t readCountedArray(Tcl_Interp *interp, Source *src, uint8_t kind, uint32_t size, uint32_t count) {
    // Computed in 64 bits, since a count from the stream can be anything up to 4294967295.
    if ((uint64_t)count * size > STRUCT_ARRAY_MAX_BYTES) {
        tclResultPrintf(interp, "recvFieldAction: field out of range");
        return 0;
    }
    // The fewest stream bytes an element can take; for a string that is its zero byte alone.
    uint32_t minWire = kind == CUTESI_STRING ? 1 : isRaw(kind, size) ? size : wireWidth(kind, size);
    // Refuses an impossible count before allocating: 1000000 two-byte integers need 2000000 bytes,
    // so with 10 left the read fails here.
    if (src->direct && (uint64_t)count * minWire > src->length - src->pos) {
        if (kind == CUTESI_STRING) tclResultPrintf(interp, "recvFieldAction: EOF reading string data\n");
        eotError(interp);
        return 0;
    }
    if (src->direct) {
        // Every element's bytes are there: one block, filled in place.
        uint32_t id = structArrayNew(count, size);
        StructArray *array = structArrayGet(id);
        if (!array) {
            tclResultPrintf(interp, "recvFieldAction: realloc() failed");
            return 0;
        }
        if (!readElements(interp, src, kind, size, count, array->bytes)) {
            // The flag also releases the strings already read into the array.
            structArrayFree(id, kind == CUTESI_STRING);
            return 0;
        }
        return id;
    }
    // Begins with at most 1024 elements and doubles. For a count of 3000 the block holds 1024,
    // then 2048, then 3000, read in batches of 1024, 1024 and 952. calloc never gets a zero count,
    // as both callers skip empty arrays.
    uint32_t have = std::min<uint32_t>(count, 1024);
    uint8_t *bytes = static_cast<uint8_t *>(std::calloc(have, size));
    if (!bytes) {
        tclResultPrintf(interp, "recvFieldAction: realloc() failed");
        return 0;
    }
    for (uint32_t done = 0; done < count;) {
        if (done == have) {
            uint32_t more = (uint32_t)std::min<uint64_t>(count, (uint64_t)have * 2);
            uint8_t *grown = static_cast<uint8_t *>(std::realloc(bytes, (size_t)more * size));
            if (!grown) {
                tclResultPrintf(interp, "recvFieldAction: realloc() failed");
                // Growth happens when done equals have, so done covers all slots of the old block,
                // which realloc left in place.
                if (kind == CUTESI_STRING) freeStringSlots(bytes, done);
                std::free(bytes);
                return 0;
            }
            // The new part is zeroed so that a failed batch leaves no undefined string ids to
            // free.
            std::memset(grown + (size_t)have * size, 0, (size_t)(more - have) * size);
            bytes = grown;
            have = more;
        }
        uint32_t batch = have - done;
        if (!readElements(interp, src, kind, size, batch, bytes + (size_t)done * size)) {
            // All have slots are passed, not just done, because the failed batch may have stored
            // some ids. Those it did not reach are still zero.
            if (kind == CUTESI_STRING) freeStringSlots(bytes, have);
            std::free(bytes);
            return 0;
        }
        done += batch;
    }
    // Handed over without a free on this side, so bytes must not be used after this call.
    uint32_t id = structArrayAdopt(bytes, count, size);
    if (!id) tclResultPrintf(interp, "recvFieldAction: realloc() failed");
    return id;
}

#if defined(__GNUC__)
// The field actions run once per field, so their common path is forced inline and the rare cases
// are kept in a separate function. Compilers without these attributes just get the plain hint.
#define CODEC_INLINE inline __attribute__((always_inline))
#define CODEC_COLD __attribute__((noinline))
#else
#define CODEC_INLINE inline
#define CODEC_COLD
#endif

// Declared ahead because recvFieldAction, defined first, falls back to it.
CODEC_COLD int recvSlowField(Tcl_Interp *interp, RecvContext *ctx, StructEntry *entry,
                             const CutesiField *field, uint32_t *cursor);

// The common case, inline: one or more numeric or raw elements from a flat
// span; everything else goes to recvSlowField.
CODEC_INLINE int recvFieldAction(Tcl_Interp *interp, RecvContext *ctx, StructEntry *entry,
                                 const CutesiField *field, uint32_t *cursor) {
    // Reserves the field's room, moves the cursor and then decodes. The checks on kind, counted
    // and direct come first, so the rest can read straight from the span.
    uint8_t kind = cutesiKind(field);
    Source *src = ctx->source;
    if (kind == CUTESI_STRING || cutesiIsCounted(field) || !src->direct)
        return recvSlowField(interp, ctx, entry, field, cursor);
    uint32_t size = fieldSize(field);
    uint32_t count = cutesiElementCount(field);
    uint32_t need = size * count;
    uint32_t at = *cursor;
    // Room is made even for a field this mode does not carry, since later fields' offsets depend
    // on it.
    if (!ensureRoom(interp, ctx, entry, at, need)) return 1;
    *cursor = at + need;
    // The cursor has already moved: such a field keeps its place in memory, zero in a new
    // structure, but takes nothing from the stream.
    if (!streamCarries(ctx->mode, cutesiDirection(field))) return 0;
    uint8_t *dst = entry->data + at;
    uint32_t left = src->length - src->pos;
    const uint8_t *p = src->bytes + src->pos;
    if (isRaw(kind, size)) {
        // For raw elements the size in memory is also the size on the wire, so need serves for
        // both.
        if (need > left) {
            eotError(interp);
            return 1;
        }
        if (need == 1)
            *dst = *p;
        else
            std::memcpy(dst, p, need);
        src->pos += need;
        return 0;
    }
    uint32_t width = wireWidth(kind, size);
    // The wire length can exceed need: three 2-byte references fill 6 bytes of memory but take 12
    // from the span.
    if ((uint64_t)width * count > left) {
        eotError(interp);
        return 1;
    }
    // The two pointers move at their own strides, width in the span and size in the structure.
    for (uint32_t i = 0; i < count; i++, p += width, dst += size) storeHost(dst, size, loadBE(p, width));
    src->pos += width * count;
    return 0;
}

// Handles strings, counted arrays and anything read through a reader. It must move the cursor by
// the same amounts as recvFieldAction and buildPlan, or later fields would land elsewhere.
int recvSlowField(Tcl_Interp *interp, RecvContext *ctx, StructEntry *entry, const CutesiField *field,
                  uint32_t *cursor) {
    uint8_t kind = cutesiKind(field);
    uint32_t size = fieldSize(field);
    bool carried = streamCarries(ctx->mode, cutesiDirection(field));
    // A counted array occupies a 4-byte id slot whatever its element size or count.
    if (cutesiIsCounted(field)) {
        if (!ensureRoom(interp, ctx, entry, *cursor, 4)) return 1;
        // A field that is not carried gets count 0 and so id 0, the same as an empty array;
        // neither allocates storage.
        uint32_t count = carried ? receivedCount(interp, ctx, entry, field) : 0;
        uint32_t id = 0;
        if (count) {
            id = readCountedArray(interp, ctx->source, kind, size, count);
            if (!id) return 1;
        }
        store32(entry->data + *cursor, id);
        *cursor += 4;
        return 0;
    }
    uint32_t count = cutesiElementCount(field);
    uint32_t need = size * count;
    if (!ensureRoom(interp, ctx, entry, *cursor, need)) return 1;
    // Inline strings that fail midway leave their ids in the structure, where structUnpackEnd
    // releases them if the structure was made for this call.
    if (carried && !readElements(interp, ctx->source, kind, size, count, entry->data + *cursor)) return 1;
    *cursor += need;
    return 0;
}

// ---------------------------------------------------------------------------
// Layout plans. A descriptor without switches lays every field out at a
// fixed offset, so its fields can be decoded from a flat list made once
// and kept in a small cache (checked against the descriptor's bytes on
// every use, so a freed descriptor's address reused never finds a stale
// plan).

struct PlanOp {
    // Points into the descriptor itself, not into the plan's copy of its bytes, so it is valid
    // while the descriptor lives.
    const CutesiField *field;
    uint32_t offset;
    uint32_t size;  // element size in memory
    uint32_t count; // inline elements (counted arrays: 0)
    uint8_t kind;
    uint8_t direction;
    uint8_t raw;
    uint8_t width;   // wire bytes of one numeric element
    int32_t countOp; // counted array: index of its count op, or -1
};

struct Plan {
    // Together with bytes this identifies the descriptor a plan was made for; null after a failed
    // build, so that nothing matches it.
    const CUTESI *desc = nullptr;
    std::vector<uint8_t> bytes; // the descriptor's bytes when made
    std::vector<PlanOp> ops;
    uint32_t dataSize = 0;
    bool usable = false;     // no switches
    bool references = false; // strings or counted arrays
};

const uint32_t PLAN_CACHE_SLOTS = 64;
// One plan per slot; a descriptor hashing to the same slot overwrites the plan there. There is no
// lock, so use must stay on one thread. A plan pointer holds until a later planFor call rebuilds
// its slot, so a loop over ops must not call planFor or structFree.
Plan *planCache[PLAN_CACHE_SLOTS];

void buildPlan(Plan *plan, const CUTESI *desc) {
    // Lays the fields out one after another without padding. A 2-byte integer, a 4-byte integer
    // and a string get offsets 0, 2 and 6, and dataSize is 10.
    plan->desc = desc;
    plan->bytes.assign(cutesiBytes(desc), cutesiBytes(desc) + cutesiTotalSize(desc));
    plan->ops.clear();
    plan->usable = true;
    plan->references = false;
    const CutesiField *f = cutesiFirstField(desc);
    // Kept in 64 bits so that a huge element count is caught by the limit below before it is cut
    // to 32 bits.
    uint64_t offset = 0;
    for (uint32_t i = 0, n = cutesiFieldCount(desc); i < n; i++, f++) {
        uint8_t kind = cutesiKind(f);
        // The fields after a switch depend on a value in the data, so no fixed offsets exist. The
        // plan stays cached as unusable, which spares the next call a rebuild, but its references
        // flag then covers just the fields before the switch.
        if (kind == CUTESI_SWITCH) {
            plan->usable = false;
            return;
        }
        PlanOp op{};
        op.field = f;
        op.offset = (uint32_t)offset;
        op.size = fieldSize(f);
        op.kind = kind;
        op.direction = cutesiDirection(f);
        op.raw = isRaw(kind, op.size) ? 1 : 0;
        op.width = (uint8_t)wireWidth(kind, op.size);
        op.countOp = -1;
        if (cutesiIsCounted(f)) {
            plan->references = true;
            uint32_t nameAt = (uint32_t)(-(int32_t)f->count);
            // Searches the fields already laid out, since the count must have been decoded before
            // the array needs it. Arrays are excluded by count == 1; when nothing matches, countOp
            // stays -1 and fieldElementCount finds the count at run time.
            for (size_t j = 0; j < plan->ops.size(); j++) {
                const PlanOp &c = plan->ops[j];
                if (c.field->nameOffset == nameAt && c.count == 1 &&
                    (c.kind == CUTESI_UINT || c.kind == CUTESI_INT))
                    op.countOp = (int32_t)j;
            }
            op.count = 0;
            offset += 4;
        } else {
            op.count = cutesiElementCount(f);
            if (kind == CUTESI_STRING) plan->references = true;
            offset += (uint64_t)op.size * op.count;
        }
        // Checked before the op is stored, so offsets kept in a usable plan fit their 32-bit
        // members.
        if (offset > STRUCT_MAX_SIZE) {
            plan->usable = false;
            return;
        }
        plan->ops.push_back(op);
    }
    plan->dataSize = (uint32_t)offset;
}

// The plan of a descriptor (made or re-made as needed), or null.
const Plan *planFor(const CUTESI *desc) {
    uintptr_t key = reinterpret_cast<uintptr_t>(desc);
    // The low four address bits tend to be equal for heap blocks, so they are shifted out and
    // higher bits mixed in. Address 0x12340 gives 0x1234 ^ 0x12 = 0x1226, which is slot 38.
    uint32_t slot = (uint32_t)((key >> 4) ^ (key >> 12)) % PLAN_CACHE_SLOTS;
    Plan *plan = planCache[slot];
    uint32_t total = cutesiTotalSize(desc);
    // The length is compared first so that memcmp reads no more than both sides hold. The
    // descriptor must be alive here, as its current bytes are read.
    if (plan && plan->desc == desc && plan->bytes.size() == total &&
        std::memcmp(plan->bytes.data(), cutesiBytes(desc), total) == 0)
        return plan;
    // An existing Plan object is rebuilt in place, so the cache holds at most one per slot.
    if (!plan) {
        plan = new (std::nothrow) Plan();
        if (!plan) return nullptr;
        planCache[slot] = plan;
    }
    try {
        buildPlan(plan, desc);
    } catch (const std::bad_alloc &) {
        // Without memory for a plan the walk serves.
        plan->desc = nullptr;
        // With desc null the slot matches no descriptor, and the next call tries to build again.
        plan->bytes.clear();
        plan->usable = false;
        return nullptr;
    }
    // May be an unusable plan; callers must test usable before relying on ops or dataSize.
    return plan;
}

// Decodes a flat span into a new owned structure by the plan; 0 or 1 (the
// structure, possibly partly filled, is then the caller's to free).
int recvByPlan(Tcl_Interp *interp, const Plan *plan, StructEntry *entry, Source *src, int mode) {
    // The whole structure is allocated at once and zeroed, so fields this mode does not carry read
    // as zero. At least one byte is asked for, because calloc may return null for zero bytes.
    entry->data = static_cast<uint8_t *>(std::calloc(1, plan->dataSize ? plan->dataSize : 1));
    if (!entry->data) {
        tclResultPrintf(interp, "recvFieldAction: realloc() failed");
        return 1;
    }
    // Set before decoding, so that freeing after a failure reaches each id slot stored so far.
    entry->size = plan->dataSize;
    for (const PlanOp &op : plan->ops) {
        if (!streamCarries(mode, op.direction)) continue;
        uint8_t *dst = entry->data + op.offset;
        // Count 0 marks a counted array, whose slot takes an id instead of elements.
        if (op.count == 0) {
            uint32_t count;
            if (op.countOp >= 0) {
                const PlanOp &c = plan->ops[(size_t)op.countOp];
                // The count field precedes the array in ops, so its value is already in the
                // structure; if this mode did not carry it, it is still zero.
                uint32_t v = loadHost(entry->data + c.offset, c.size);
                // Gives the same result as receivedCount: 0xFFFF in a 2-byte signed field is -1
                // and becomes 0, in an unsigned one it stays 65535.
                count = c.kind == CUTESI_INT && (c.size == 1   ? (int8_t)v
                                                 : c.size == 2 ? (int16_t)v
                                                               : (int32_t)v) < 0
                            ? 0
                            : v;
            } else {
                count = fieldElementCount(interp, entry, op.field);
            }
            if (count) {
                // An empty array skips this and keeps id 0 from the zeroed block.
                uint32_t id = readCountedArray(interp, src, op.kind, op.size, count);
                if (!id) return 1;
                store32(dst, id);
            }
            continue;
        }
        uint32_t left = src->length - src->pos;
        const uint8_t *p = src->bytes + src->pos;
        if (op.raw) {
            uint32_t need = op.size * op.count;
            if (need > left) {
                eotError(interp);
                return 1;
            }
            if (need == 1)
                *dst = *p;
            else
                std::memcpy(dst, p, need);
            src->pos += need;
        } else if (op.kind == CUTESI_STRING) {
            for (uint32_t i = 0; i < op.count; i++) {
                uint32_t id;
                if (!readString(interp, src, &id)) return 1;
                store32(dst + 4 * (size_t)i, id);
            }
        } else {
            // Counted by wire width, which for references differs from the space they take in
            // memory.
            uint32_t bytes = op.width * op.count;
            if (bytes > left) {
                eotError(interp);
                return 1;
            }
            for (uint32_t i = 0; i < op.count; i++, p += op.width, dst += op.size)
                storeHost(dst, op.size, loadBE(p, op.width));
            src->pos += bytes;
        }
    }
    return 0;
}

// Chooses between plan and walk; returns 0, or 1 with what was read so far left in the entry.
int recvFrom(Tcl_Interp *interp, StructEntry *entry, Source *src, int mode) {
    if (!entry || !entry->desc) return 1;
    // The plan route allocates the structure itself, so it is limited to an owned entry that has
    // no data yet. A caller's buffer goes through the walk, which checks its size at each field.
    if (src->direct && entry->kind == STRUCT_OWNED && !entry->data) {
        const Plan *plan = planFor(entry->desc);
        if (plan && plan->usable) return recvByPlan(interp, plan, entry, src, mode);
    }
    // Capacity starts at the size of an owned block, and at 0 for other kinds, which cannot grow.
    RecvContext ctx{src, mode, entry->kind == STRUCT_OWNED ? entry->size : 0, {}, 0};
    // A size without a block would let ensureRoom approve writes through a null pointer.
    if (entry->kind == STRUCT_OWNED && !entry->data) entry->size = 0;
    if (entry->kind != STRUCT_OWNED && !entry->data) entry->size = 0;
    uint32_t cursor = 0;
    auto act = [&](const CutesiField *field, uint32_t &at, int) {
        // Saved first, because recvFieldAction moves at past the field, while the ring needs the
        // place where the value begins.
        uint32_t start = at;
        if (recvFieldAction(interp, &ctx, entry, field, &at)) return 1;
        // Only single integers are worth remembering as counts.
        uint8_t kind = cutesiKind(field);
        // The ring index wraps at RECV_RECENT, so the ninth integer replaces the first.
        if ((kind == CUTESI_UINT || kind == CUTESI_INT) && field->count <= 0)
            ctx.recent[ctx.recentNext++ % RECV_RECENT] = RecentField{field, start};
        return 0;
    };
    if (!cutesiWalk(entry, act, cutesiFieldCount(entry->desc), cutesiFirstField(entry->desc), cursor, 0))
        return 1;
    // An owned structure's size already grew in ensureRoom. For a caller's buffer it becomes the
    // bytes really used: fields taking 40 bytes of a 100-byte buffer give 40.
    if (entry->kind != STRUCT_OWNED) entry->size = cursor;
    return 0;
}

// ---------------------------------------------------------------------------
// Sending

struct Sink {
    bool direct = false;
    uint8_t *bytes = nullptr; // direct: malloc'd output
    uint32_t length = 0;
    uint32_t capacity = 0;
    // Once set it stays set and further flat writes do nothing. The send functions return 0
    // regardless, so pack_data checks this flag to learn of a failure.
    bool failed = false;
    StructWriter writer = nullptr;
    void *arg = nullptr;

    // Room for count bytes at the end of a flat buffer, counted as written;
    // null once memory ran out.
    uint8_t *reserve(uint32_t count) {
        if (failed) return nullptr;
        if (capacity - length < count) {
            // With capacity 100, length 90 and count 20 the block doubles to 200. The floor of 32
            // bytes keeps a nearly empty buffer from growing in tiny steps.
            uint64_t grown =
                std::max<uint64_t>((uint64_t)capacity * 2, (uint64_t)length + std::max<uint32_t>(count, 32));
            // Sizes beyond 32 bits are refused like a failed realloc. The old block stays in
            // bytes, and pack_data frees it.
            uint8_t *p =
                grown > 0xFFFFFFFFu ? nullptr : static_cast<uint8_t *>(std::realloc(bytes, (size_t)grown));
            if (!p) {
                failed = true;
                return nullptr;
            }
            // The block may have moved, so a pointer from an earlier reserve call must not be used
            // after a new one.
            bytes = p;
            capacity = (uint32_t)grown;
        }
        uint8_t *at = bytes + length;
        length += count;
        return at;
    }

    void write(const void *source, uint32_t count) {
        if (!direct) {
            writer(arg, source, count);
            return;
        }
        if (uint8_t *at = reserve(count)) std::memcpy(at, source, count);
    }
};

struct SendContext {
    Sink *sink;
    int mode;
    uint64_t padded; // zero bytes written so far for counts beyond stored elements
};

// Stands in for elements that are not stored. It is also passed as the source of a single element,
// so it must be at least as long as the largest element size.
const uint8_t kZeros[64] = {};

// Writes one element from p (size bytes, all inside the structure).
void writeElement(Sink *sink, uint8_t kind, uint32_t size, const uint8_t *p) {
    uint8_t wire[4];
    switch (kind) {
        case CUTESI_BOOL: {
            // One byte on the wire whatever the element's width in memory.
            bool set = false;
            // Any nonzero byte counts as true: the four bytes 00 00 01 00 are sent as a single 1.
            for (uint32_t i = 0; i < size; i++) set = set || p[i];
            uint8_t one = set ? 1 : 0;
            sink->write(&one, 1);
            return;
        }
        case CUTESI_CHAR: sink->write(p, size); return;
        case CUTESI_STRING: {
            // An id without a text is sent as one zero byte, which the receiver reads as an empty
            // string and which keeps the stream in step.
            const char *text = structStringText(load32(p));
            if (text)
                sink->write(text, (uint32_t)std::strlen(text) + 1);
            else
                sink->write(kZeros, 1);
            return;
        }
        default: {
            uint32_t width = wireWidth(kind, size);
            // The value is widened or narrowed between the two forms: a 2-byte reference is loaded
            // with 2 bytes and stored with 4.
            storeBE(wire, width, loadHost(p, size));
            sink->write(wire, width);
            return;
        }
    }
}

// Writes count elements stored at base (avail bytes of which exist; the
// rest read as zero).
void writeElements(Sink *sink, uint8_t kind, uint32_t size, uint32_t count, const uint8_t *base,
                   uint64_t avail) {
    // Raw elements go out as one block. Booleans are kept out because each has to be reduced to a
    // single byte first.
    if (isRaw(kind, size) && kind != CUTESI_BOOL) {
        uint64_t total = (uint64_t)size * count;
        // With ten 1-byte elements and 6 bytes available, 6 are copied and 4 zeros follow.
        uint32_t inside = (uint32_t)std::min<uint64_t>(total, avail);
        if (inside) sink->write(base, inside);
        for (uint64_t rest = total - inside; rest;) {
            uint32_t n = (uint32_t)std::min<uint64_t>(rest, sizeof kZeros);
            sink->write(kZeros, n);
            rest -= n;
        }
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = (uint64_t)i * size;
        // An element lying partly outside is sent as zero in full: with size 4 and 6 bytes
        // available, the second element spans 4 to 8 and is not read.
        writeElement(sink, kind, size, at + size <= avail ? base + at : kZeros);
    }
}

CODEC_COLD int sendSlowField(Tcl_Interp *interp, SendContext *ctx, StructEntry *entry,
                             const CutesiField *field, uint32_t *cursor);

// The common case, inline: numeric or raw elements that lie inside the
// structure, into a flat buffer; everything else goes to sendSlowField.
CODEC_INLINE int sendFieldAction(Tcl_Interp *interp, SendContext *ctx, StructEntry *entry,
                                 const CutesiField *field, uint32_t *cursor) {
    // Does its checks before moving the cursor, because sendSlowField starts from the same
    // position and moves it itself.
    uint8_t kind = cutesiKind(field);
    Sink *sink = ctx->sink;
    // A failed sink is sent to the slow path too; the cursor keeps moving there while the writes
    // have no effect.
    if (kind == CUTESI_STRING || kind == CUTESI_BOOL || cutesiIsCounted(field) || !sink->direct ||
        sink->failed)
        return sendSlowField(interp, ctx, entry, field, cursor);
    uint32_t size = fieldSize(field);
    uint32_t count = cutesiElementCount(field);
    uint32_t need = size * count;
    uint32_t at = *cursor;
    // A structure shorter than its descriptor is allowed; the slow path supplies zeros for what is
    // absent.
    if ((uint64_t)at + need > entry->size) return sendSlowField(interp, ctx, entry, field, cursor);
    *cursor = at + need;
    if (!streamCarries(ctx->mode, cutesiDirection(field))) return 0;
    const uint8_t *src = entry->data + at;
    bool raw = isRaw(kind, size);
    uint32_t width = raw ? size : wireWidth(kind, size);
    uint32_t bytes = width * count;
    // Reserves the exact wire length at once, so the loops below write without further capacity
    // checks.
    uint8_t *out = sink->reserve(bytes);
    // Returning 0 lets the walk go on; the failure is kept in the sink.
    if (!out) return 0;
    if (raw) {
        if (bytes == 1)
            *out = *src;
        else
            std::memcpy(out, src, bytes);
        return 0;
    }
    for (uint32_t i = 0; i < count; i++, src += size, out += width) storeBE(out, width, loadHost(src, size));
    return 0;
}

int sendSlowField(Tcl_Interp *interp, SendContext *ctx, StructEntry *entry, const CutesiField *field,
                  uint32_t *cursor) {
    uint8_t kind = cutesiKind(field);
    uint32_t size = fieldSize(field);
    bool carried = streamCarries(ctx->mode, cutesiDirection(field));
    // Bytes of the structure from this field on, or 0 once the cursor is past its end. With size
    // 10, a cursor at 8 leaves 2 and one at 12 leaves 0, where a plain subtraction would wrap.
    uint64_t avail = *cursor < entry->size ? entry->size - *cursor : 0;
    const uint8_t *at = avail ? entry->data + *cursor : kZeros;
    if (cutesiIsCounted(field)) {
        if (carried) {
            // The count comes from the count field, not from the stored array. The receiver reads
            // as many elements as that field says, so exactly that number has to be written.
            uint32_t count = fieldElementCount(interp, entry, field);
            StructArray *array = avail >= 4 ? structArrayGet(load32(at)) : nullptr;
            uint64_t have = 0;
            const uint8_t *bytes = kZeros;
            // An array whose elements have another size than the field is treated as holding none,
            // because its bytes could not be cut up correctly.
            if (array && array->elementSize == size) {
                have = (uint64_t)array->count * size;
                bytes = array->bytes;
            }
            // A count raised far past the stored elements would make a
            // message larger than any structure: refused, not written. The
            // zeros of all such fields together are held to the same bound,
            // so that many raised counts cannot add up to a huge message.
            uint64_t want = (uint64_t)count * size;
            if (want > have) {
                // With three 4-byte elements stored and a count of 5, want is 20 and have is 12,
                // so 8 is added to padded and two zero elements are sent.
                if (want > STRUCT_MAX_SIZE || ctx->padded + (want - have) > STRUCT_MAX_SIZE) {
                    ctx->sink->failed = true;
                    // Only what is stored is written after a refusal, which keeps the loop in
                    // writeElements short.
                    count = (uint32_t)(have / size);
                } else {
                    ctx->padded += want - have;
                }
            }
            // A count below the stored number sends just the first elements.
            writeElements(ctx->sink, kind, size, count, bytes, have);
        }
        *cursor += 4;
        return 0;
    }
    uint32_t count = cutesiElementCount(field);
    // Inline elements beyond the end of the structure are sent as zeros through avail.
    if (carried) writeElements(ctx->sink, kind, size, count, at, avail);
    *cursor += size * count;
    return 0;
}

// Returns 0 in all cases; how a flat send went is read from sink->failed.
int sendTo(Tcl_Interp *interp, StructEntry *entry, Sink *sink, int mode) {
    if (!entry || !entry->desc) return 0;
    SendContext ctx{sink, mode, 0};
    const Plan *plan = sink->direct && entry->data ? planFor(entry->desc) : nullptr;
    // A structure shorter than the plan's layout takes the walk instead, since the loop below
    // reads at planned offsets without bounds checks.
    if (plan && plan->usable && entry->size >= plan->dataSize) {
        // Every field lies inside the structure at its planned offset.
        for (const PlanOp &op : plan->ops) {
            if (sink->failed) break;
            if (!streamCarries(mode, op.direction)) continue;
            // These need more than a plain conversion: array contents, texts, or booleans cut to
            // one byte.
            if (op.count == 0 || op.kind == CUTESI_STRING || op.kind == CUTESI_BOOL) {
                // A copy, because sendSlowField advances the cursor it is given and the plan's
                // offset must stay as it is.
                uint32_t at = op.offset;
                sendSlowField(interp, &ctx, entry, op.field, &at);
                continue;
            }
            const uint8_t *src = entry->data + op.offset;
            uint32_t width = op.raw ? op.size : op.width;
            uint8_t *out = sink->reserve(width * op.count);
            // Memory ran out, and reserve has already marked the sink as failed.
            if (!out) break;
            if (op.raw) {
                std::memcpy(out, src, (size_t)width * op.count);
                continue;
            }
            for (uint32_t i = 0; i < op.count; i++, src += op.size, out += width)
                storeBE(out, width, loadHost(src, op.size));
        }
        return 0;
    }
    uint32_t cursor = 0;
    auto act = [&](const CutesiField *field, uint32_t &at, int) {
        return sendFieldAction(interp, &ctx, entry, field, &at);
    };
    cutesiWalk(entry, act, cutesiFieldCount(entry->desc), cutesiFirstField(entry->desc), cursor, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Freeing and copying

inline int freeFieldAction(Tcl_Interp *, void *, int, StructEntry *entry, const CutesiField *field,
                           uint32_t *cursor) {
    uint8_t kind = cutesiKind(field);
    uint32_t size = fieldSize(field);
    uint32_t at = *cursor;
    if (cutesiIsCounted(field)) {
        *cursor += 4;
        // Testing at < size first keeps the unsigned subtraction from wrapping. A slot cut off by
        // the end of the data is left alone.
        if (at < entry->size && entry->size - at >= 4) {
            structArrayFree(load32(entry->data + at), kind == CUTESI_STRING);
            // Cleared after the release, so a second pass over the same data does not free the id
            // twice.
            store32(entry->data + at, 0);
        }
        return 0;
    }
    uint32_t count = cutesiElementCount(field);
    *cursor += size * count;
    if (kind != CUTESI_STRING) return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t slot = (uint64_t)at + 4 * (uint64_t)i;
        // Later slots lie still further out, so the loop can end here.
        if (slot + 4 > entry->size) break;
        structStringFree(load32(entry->data + slot));
        store32(entry->data + slot, 0);
    }
    return 0;
}

// Replaces the references a byte copy holds by copies of their own.
int copyFieldAction(Tcl_Interp *, void *, int, StructEntry *entry, const CutesiField *field,
                    uint32_t *cursor) {
    // Runs on a byte copy, whose ids still belong to the original. They are replaced, never freed,
    // or the original would lose its strings and arrays.
    uint8_t kind = cutesiKind(field);
    uint32_t size = fieldSize(field);
    uint32_t at = *cursor;
    if (cutesiIsCounted(field)) {
        *cursor += 4;
        if (at >= entry->size || entry->size - at < 4) return 0;
        StructArray *array = structArrayGet(load32(entry->data + at));
        uint32_t id = 0;
        // An id without an array, or a failed allocation, leaves id at 0 in the copy, so the two
        // structures do not end up sharing storage.
        if (array) {
            id = structArrayNew(array->count, array->elementSize);
            StructArray *copy = structArrayGet(id);
            if (copy) {
                size_t bytes = (size_t)array->count * array->elementSize;
                if (bytes) std::memcpy(copy->bytes, array->bytes, bytes);
                // The copied bytes of a string array are themselves ids of the original's strings,
                // so each gets a new string in turn.
                if (kind == CUTESI_STRING && array->elementSize == 4) {
                    for (uint32_t i = 0; i < copy->count; i++) {
                        const char *text = structStringText(load32(copy->bytes + 4 * (size_t)i));
                        store32(copy->bytes + 4 * (size_t)i,
                                text ? structStringNew(text, std::strlen(text)) : 0);
                    }
                }
            }
        }
        store32(entry->data + at, id);
        return 0;
    }
    uint32_t count = cutesiElementCount(field);
    *cursor += size * count;
    if (kind != CUTESI_STRING) return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t slot = (uint64_t)at + 4 * (uint64_t)i;
        if (slot + 4 > entry->size) break;
        const char *text = structStringText(load32(entry->data + slot));
        // A slot whose id has no text is set to 0 instead of keeping the original's id.
        store32(entry->data + slot, text ? structStringNew(text, std::strlen(text)) : 0);
    }
    return 0;
}

} // namespace

// Receives through a callback into an entry the caller prepared. direct stays false, so this takes
// the walk, and after a failure the partly filled entry is the caller's to free.
int recvStruct(Tcl_Interp *interp, StructEntry *entry, void *readerArg, StructReader reader, int mode) {
    if (!reader) return 1;
    Source src;
    src.reader = reader;
    src.arg = readerArg;
    return recvFrom(interp, entry, &src, mode);
}

// Without a writer there is nowhere to send to, and the call does nothing.
int sendStruct(Tcl_Interp *interp, StructEntry *entry, void *writerArg, StructWriter writer, int mode) {
    if (!writer) return 0;
    Sink sink;
    sink.writer = writer;
    sink.arg = writerArg;
    return sendTo(interp, entry, &sink, mode);
}

// Decodes a flat span. A null *structure asks for a new block, which the caller later frees with
// structFree; otherwise *size bytes at *structure are filled in place and cannot grow. Returns 0,
// or -1 with *size set to 0.
int unpack_data_mode(Tcl_Interp *interp, CUTESI *desc, const uint8_t *bytes, uint32_t count,
                     uint8_t **structure, uint32_t *size, int mode) {
    if (!desc || !structure || !size || (!bytes && count)) {
        if (size) *size = 0;
        return -1;
    }
    bool made = *structure == nullptr;
    StructEntry entry{desc, *structure, made ? STRUCT_OWNED : STRUCT_FIXED, made ? 0 : *size, 0};
    Source src;
    src.direct = true;
    src.bytes = bytes;
    src.length = count;
    // recvFrom is evaluated as an argument, so the entry is filled before structUnpackEnd looks at
    // it through the pointer.
    return structUnpackEnd(&entry, made, recvFrom(interp, &entry, &src, mode), structure, size);
}

int structUnpackEnd(StructEntry *entry, bool made, int received, uint8_t **structure, uint32_t *size) {
    if (received != 0) {
        // A structure made here is released together with the strings and arrays read so far. A
        // caller's buffer is not freed.
        if (made) structFree(nullptr, entry->desc, entry->data, entry->size, true);
        *size = 0;
        return -1;
    }
    // A descriptor that yields no bytes leaves no block, so one byte is allocated to give success
    // a non-null structure.
    if (made && !entry->data) entry->data = static_cast<uint8_t *>(std::calloc(1, 1));
    if (!entry->data) {
        *size = 0;
        return -1;
    }
    *structure = entry->data;
    *size = entry->size;
    return 0;
}

// The network-mode form without an interpreter, so a failure shows in the return value alone.
int unpack_data(CUTESI *desc, const uint8_t *bytes, uint32_t count, uint8_t **structure, uint32_t *size) {
    return unpack_data_mode(nullptr, desc, bytes, count, structure, size, STREAM_NETWORK);
}

// Packs into a new malloc'd block that the caller frees; returns 1, or 0 with *out null. A null
// structure counts as empty, and its fields are written as zeros or empty texts.
int pack_data(CUTESI *desc, uint8_t *structure, uint32_t size, uint32_t sizeHint, uint8_t **out,
              uint32_t *outSize) {
    *out = nullptr;
    *outSize = 0;
    Sink sink;
    sink.direct = true;
    // Object references grow from 2 bytes to 4 on the wire: room for twice
    // the structure saves a re-allocation.
    uint64_t guess = std::max<uint64_t>(sizeHint, (uint64_t)size * 2 + 40);
    // The guess is at least 40, so the 8 head bytes fit. A 2-byte structure without a larger hint
    // starts with 2 * 2 + 40 = 44.
    sink.capacity = (uint32_t)std::min<uint64_t>(guess, STRUCT_MAX_SIZE);
    sink.bytes = static_cast<uint8_t *>(std::malloc(sink.capacity));
    if (!sink.bytes) return 0;
    // The first 8 bytes are left zero and the fields follow. They are included in *outSize: one
    // 2-byte integer gives 10.
    std::memset(sink.bytes, 0, 8);
    sink.length = 8;
    StructEntry entry{desc, structure, STRUCT_FIXED, structure ? size : 0, 0};
    sendTo(nullptr, &entry, &sink, STREAM_NETWORK);
    // Part of the fields may be in the buffer already, so it is discarded whole.
    if (sink.failed) {
        std::free(sink.bytes);
        return 0;
    }
    *out = sink.bytes;
    *outSize = sink.length;
    return 1;
}

// 1 when some field of the list holds references (strings or counted
// arrays); structures without any need no walk to be freed.
static bool holdsReferences(const CutesiField *&f, uint32_t count) {
    // f is a reference and moves past what was examined, so after a nested call it stands at the
    // next case or field. When true is returned its position no longer matters.
    for (uint32_t i = 0; i < count; i++) {
        const CutesiField *cur = f++;
        if (cutesiKind(cur) == CUTESI_STRING || cutesiIsCounted(cur)) return true;
        if (cutesiKind(cur) != CUTESI_SWITCH) continue;
        for (int32_t c = 0; c < cur->count; c++) {
            const CutesiCase *cs = reinterpret_cast<const CutesiCase *>(f);
            // Each case header is followed directly by that case's fields in the same block, so f
            // steps over the header by bytes, not by field size.
            f = reinterpret_cast<const CutesiField *>(reinterpret_cast<const uint8_t *>(f) +
                                                      sizeof(CutesiCase));
            if (holdsReferences(f, cs->fieldCount)) return true;
        }
    }
    return false;
}

void structFree(Tcl_Interp *interp, CUTESI *desc, uint8_t *data, uint32_t size, bool freeData) {
    const CutesiField *first = desc ? cutesiFirstField(desc) : nullptr;
    const Plan *plan = desc && data ? planFor(desc) : nullptr;
    // An unusable plan stopped at its first switch, so its references flag is incomplete and the
    // field list is searched instead. Without a plan the same search serves.
    bool walk = plan ? (plan->usable ? plan->references : holdsReferences(first, cutesiFieldCount(desc)))
                     : desc && data && holdsReferences(first, cutesiFieldCount(desc));
    if (walk) {
        // size bounds the walk's accesses, so a structure shorter than its descriptor can be freed
        // as well.
        StructEntry entry{desc, data, STRUCT_FIXED, size, 0};
        uint32_t cursor = 0;
        (void)interp;
        auto act = [&](const CutesiField *field, uint32_t &at, int) {
            return freeFieldAction(nullptr, nullptr, 0, &entry, field, &at);
        };
        cutesiWalk(&entry, act, cutesiFieldCount(desc), cutesiFirstField(desc), cursor, 0);
    }
    // With freeData false the block remains the caller's, with its freed id slots cleared to 0.
    if (freeData) std::free(data);
}

// Returns a malloc'd copy that the caller frees with structFree and the same descriptor. Without a
// descriptor the bytes alone are copied, and any ids in them are shared with the original.
uint8_t *structCopy(CUTESI *desc, const uint8_t *data, uint32_t size) {
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!copy) return nullptr;
    if (size) std::memcpy(copy, data, size);
    if (desc) {
        StructEntry entry{desc, copy, STRUCT_FIXED, size, 0};
        uint32_t cursor = 0;
        // Until this walk is done the copy still holds the original's ids.
        structForEachField(nullptr, &entry, nullptr, copyFieldAction, cutesiFieldCount(desc),
                           cutesiFirstField(desc), &cursor, 0);
    }
    return copy;
}

// ---------------------------------------------------------------------------

void structSetDescriptorProcs(const StructDescriptorProcs *procs) {
    // The procedures are copied, so the caller's structure need not outlive the call. Null clears
    // both, after which structMessageDescriptor gives null and structReleaseDescriptor does
    // nothing.
    descriptorProcs = procs ? *procs : StructDescriptorProcs{nullptr, nullptr};
}

CUTESI *structMessageDescriptor(uint16_t number) {
    // Numbers from 0xF000 up have no descriptor here, so callers must be ready for null.
    if (number >= 0xF000 || !descriptorProcs.get) return nullptr;
    // The message number fills the low 16 bits of the key: 15 asks for 0x0004000F.
    return descriptorProcs.get(0x00040000u | number);
}

void structReleaseDescriptor(CUTESI *desc) {
    if (desc && descriptorProcs.release) descriptorProcs.release(desc);
}

// Returns an untyped pointer to be freed with structStoreCompileFree. When compiling fails it is
// null and *blockSize is 0.
void *structStoreCompile(const char *text, uint32_t length, uint32_t *blockSize) {
    CUTESI *desc = cutesiCompileN(text, length);
    if (blockSize) *blockSize = desc ? cutesiTotalSize(desc) : 0;
    return desc;
}

void structStoreCompileFree(void *desc) { cutesiFree(static_cast<CUTESI *>(desc)); }

// Returns 0 with a structure for structStoreFree, or 1 with *data null and *size 0. The reader is
// read in STREAM_COOK mode, where unpack_data uses STREAM_NETWORK.
int structStoreRecv(void *desc, StructReader reader, void *readerArg, void **data, uint32_t *size) {
    *data = nullptr;
    *size = 0;
    if (!desc || !reader) return 1;
    StructEntry entry{static_cast<CUTESI *>(desc), nullptr, STRUCT_OWNED, 0, 0};
    uint8_t *structure = nullptr;
    int received = recvStruct(nullptr, &entry, readerArg, reader, STREAM_COOK);
    // Also frees the partly read structure when receiving failed, so nothing is left to release on
    // that path.
    if (structUnpackEnd(&entry, true, received, &structure, size) != 0) return 1;
    *data = structure;
    return 0;
}

// Releases the strings and arrays as well as the block, so desc must be the one the data was
// received with.
void structStoreFree(void *desc, void *data, uint32_t size) {
    structFree(nullptr, static_cast<CUTESI *>(desc), static_cast<uint8_t *>(data), size, true);
}
