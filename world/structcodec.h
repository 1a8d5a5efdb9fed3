// The struct codec: converts between a byte stream and a packed structure
// field by field, guided by a CUTESI. Integers travel big-endian; nothing on
// the stream marks a field, a count or a case, so both sides use the same
// descriptor. A stream mode selects which fields travel: the network carries
// the fields marked for both sides, resource cooking also the client-side
// ones. Fields that the mode does not carry still take their room in the
// structure.
//
// Wire form of one element:
//   bool            receive the bytes as they stand; send each element as 1
//                   (non-zero) or 0 at its width
//   char, 1-byte integers   the bytes as they stand
//   2- and 4-byte integers  big-endian at their width
//   object reference        32-bit big-endian of the value
//   string          the text and its zero byte (no text: one zero byte)
//   switch selector big-endian at the switch's width (2 by default)
//   wid             32-bit big-endian
// A fixed array is its elements in order; a counted array the elements of
// its separate storage, as many as its count field says.
#pragma once

#include "world/cutesi.h"

#include <cstdint>

struct Message;

// Stream modes.
enum : int {
    STREAM_COOK = 1,        // client-side and both-sides fields (resources)
    STREAM_SERVER_VIEW = 2, // server-side and both-sides fields
    STREAM_NETWORK = 3,     // both-sides fields only (messages)
    STREAM_CLIENT_ONLY = 4,
    STREAM_SERVER_ONLY = 5
};

// 1 when the mode carries fields of the direction (CUTESI_DIR_*).
inline int streamCarries(int mode, uint8_t direction) {
    // Bit d of the mask: the mode carries direction d.
    static const uint8_t carried[6] = {0, 0x0A, 0x0C, 0x08, 0x02, 0x04};
    return mode >= 1 && mode <= 5 && direction < 4 ? (carried[mode] >> direction) & 1 : 0;
}

// Reader: delivers exactly count bytes to destination and gives 0; gives 1
// when fewer than count bytes are left (the end of the data), -1 when it
// refuses a string as too long.
typedef int (*StructReader)(void *arg, void *destination, uint32_t count);
// Writer: appends count bytes.
typedef void (*StructWriter)(void *arg, const void *source, uint32_t count);

// Largest structure the codec lays out or grows.
#define STRUCT_MAX_SIZE 0x1000000u

// Reads every field present in the layout. With kind STRUCT_OWNED the data
// starts as null or a malloc'd buffer and grows (zero-filled) as fields
// arrive; otherwise it must hold the whole structure and the entry's size
// becomes the bytes laid out. 0, or 1 with an error text for the
// interpreter: "recvFieldAction: field out of range", "recvFieldAction:
// realloc() failed", "recvFieldAction: string too long", "recvFieldAction:
// EOF reading string data", "eotError: premature end of recv struct
// stream". Nothing is read past the data the reader holds, and no count
// read from the stream allocates more than the stream can fill.
int recvStruct(Tcl_Interp *interp, StructEntry *entry, void *readerArg, StructReader reader, int mode);
// Writes every field present in the layout; 0. Bytes that lie past the
// entry's size are sent as zero (strings as no text, counted arrays as
// zero elements), so a structure built from a partial field list never
// makes the codec read past it.
int sendStruct(Tcl_Interp *interp, StructEntry *entry, void *writerArg, StructWriter writer, int mode);

// Unpacks count bytes in the mode. *structure null: a new growable
// structure is made and handed back; otherwise it is filled as a fixed
// structure of *size bytes. 0 with *size the structure's size, or -1 with
// *size 0 (a structure made here is then freed).
int unpack_data(CUTESI *desc, const uint8_t *bytes, uint32_t count, uint8_t **structure, uint32_t *size);
int unpack_data_mode(Tcl_Interp *interp, CUTESI *desc, const uint8_t *bytes, uint32_t count,
                     uint8_t **structure, uint32_t *size, int mode);
// The same over a message's content (across the parts of a multi-part
// message), in network mode.
int unpack_message(CUTESI *desc, const Message *message, uint8_t **structure, uint32_t *size);
// The end every unpack shares, after the receive into entry gave received
// (0 success): on failure a structure made here (made) is freed and -1
// given with *size 0; on success a made structure that received nothing
// becomes one zero byte, and *structure and *size take the entry's data
// and size (0; -1 with *size 0 when that byte cannot be had).
int structUnpackEnd(StructEntry *entry, bool made, int received, uint8_t **structure, uint32_t *size);

// Writes the structure of size bytes in network mode into a new malloc'd
// buffer that begins with 8 bytes left for a MessageHeader; *outSize
// counts them. 1, or 0 with *outSize 0 when memory runs out.
int pack_data(CUTESI *desc, uint8_t *structure, uint32_t size, uint32_t sizeHint, uint8_t **out,
              uint32_t *outSize);

// Frees every string and counted array the structure's slots hold (the
// strings of counted string arrays too) and zeroes those slots; then the
// data itself (free()) when freeData. Only the size bytes are looked at.
void structFree(Tcl_Interp *interp, CUTESI *desc, uint8_t *data, uint32_t size, bool freeData);
// A deep copy of a structure of size bytes: the bytes, with new copies of
// its strings and counted arrays. A new malloc'd block (at least one byte),
// or null when memory runs out.
uint8_t *structCopy(CUTESI *desc, const uint8_t *data, uint32_t size);

// ---------------------------------------------------------------------------
// Seams to the resource store, which fills these procedures.

// Filled by world/class.cpp (worldStoreInstall, from client/compose.cpp).
struct StructDescriptorProcs {
    // The locked descriptor of a struct definition resource (0x00040000 + n
    // for message number n), or null.
    CUTESI *(*get)(uint32_t rawId);
    // Gives a descriptor from get back.
    void (*release)(CUTESI *desc);
};
void structSetDescriptorProcs(const StructDescriptorProcs *procs);
// The descriptor of a message number below 0xF000, or null.
CUTESI *structMessageDescriptor(uint16_t number);
void structReleaseDescriptor(CUTESI *desc);

// Procedures in the shapes the resource store's cook table takes: compile
// a definition of length bytes (gives the block size) and free it; unpack a
// stored record in cooking mode through the store's reader into a new
// growable structure (0 with data and size, 1 on failure); free such a
// structure of size bytes with its strings and arrays.
void *structStoreCompile(const char *text, uint32_t length, uint32_t *blockSize);
void structStoreCompileFree(void *desc);
int structStoreRecv(void *desc, StructReader reader, void *readerArg, void **data, uint32_t *size);
void structStoreFree(void *desc, void *data, uint32_t size);

// ---------------------------------------------------------------------------
// Messages

// The message in wire form for sending. A MSG_COMPLEX or MSG_FROMWIRE
// message comes back unchanged. A MSG_COOKED message is packed through the
// descriptor of its number into a new message (same noid, number and
// flags, less MSG_COOKED), the old one is freed with its strings and
// arrays, and the new header is put into wire order; null when the
// descriptor cannot be had or memory runs out (the message is freed then
// too: prep4wire always takes the message over). Any other message gets
// its header into wire order and MSG_COOKED cleared.
Message *prep4wire(Message *message);

// Fills the message records' descriptor hooks with the codec's: message
// descriptors through structSetDescriptorProcs, copies of cooked payloads
// with their own strings and arrays, and freeing of them.
void structInstallMessageHooks(void);
