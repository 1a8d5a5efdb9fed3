// Messages: every exchange with the world server, and every client-side
// event routed to a world object, is a Message: a control record over one
// buffer that holds the 8-byte MessageHeader followed by the payload.
// Also here: the part table of multi-part messages, the reference-counted
// MessageBlock that received bytes live in, and message queues.
#pragma once

#include "support/queue.h"

#include <cstddef>
#include <cstdint>

// Number of a world object.
typedef uint16_t noid;

enum : uint16_t {
    NOID_REGION = 0,   // the current region
    NOID_SESSION = 10, // the server session
    NOID_CLIENT = 11,  // the client itself
    NOID_NONE = 0xFFFF // no object; also what getters give for no message
};

// Message numbers from here up are client-local: no descriptor, never sent.
#define MSG_LOCAL_FIRST 0xF000u
// Largest payload accepted from the wire or built by appending (1 MiB).
#define MSG_MAX_PAYLOAD 0x100000u

// The header at the start of every message buffer. Big-endian while the
// message has MSG_WIREORDER or MSG_FROMWIRE, host order otherwise; use the
// getters and setters, which convert.
struct MessageHeader {
    uint16_t noid;
    uint16_t number;
    uint32_t length; // payload bytes behind the header
};
#define MSG_HEADER_SIZE 8

enum : uint16_t {
    MSG_INCOMPLETE = 0x0001, // multi-part message still missing bytes
    MSG_WIREORDER = 0x0002,  // header converted to wire order
    MSG_FROMWIRE = 0x0004,   // made from received bytes (wire order)
    MSG_COOKED = 0x0008,     // payload is a structure laid out by the descriptor
    MSG_SECRET = 0x0010,     // holds a secret (the one-time pass): wiped when freed
    MSG_BORROWED = 0x4000,   // buffer lies in a MessageBlock; not freed with the message
    MSG_COMPLEX = 0x8000     // payload is a part table
};

struct Message {
    uint8_t *buffer;       // header then payload
    uint8_t *data;         // buffer + 8
    MessageHeader *header; // at buffer
    uint32_t capacity;     // payload bytes the buffer holds
    uint16_t flags;
};

// Part flags.
enum : uint16_t {
    MSG_PART_OWNED = 0x1, // bytes are an owned copy, freed with the message
    MSG_PART_BLOCK = 0x2  // bytes lie in a MessageBlock
};

struct MessagePart {
    const uint8_t *bytes;
    uint16_t length;
    uint16_t flags;
};

// Head of the part table in the payload of a MSG_COMPLEX message (12
// bytes: expected, current, count, reserved); the MessagePart records
// follow it directly. In memory only, never on the wire.
struct MessagePartTable {
    uint32_t expected; // payload length of the complete message
    uint32_t current;  // sum of the part lengths
    uint16_t count;
    uint16_t reserved;
};

// One block of received bytes, listed in the Message Block Handle Queue.
// An address belongs to the block when it lies from data to data + size.
struct MessageBlock {
    QueueElement links;
    uint8_t *data; // owned (malloc); freed with the block
    uint32_t size;
    uint32_t refs;
};

// Registry kind of messages (script "MSG" handles).
#define MSG_KIND 0x4D534720u /* "MSG " */

// ---------------------------------------------------------------------------
// Descriptor seam: cooked messages are copied and freed through their
// message descriptor, which the struct codec provides. Null procedures (the
// default) mean "no descriptor found".
// Filled by world/structmsg.cpp (structInstallMessageHooks) and
// world/class.cpp (worldDictionaryInstall: threadNumber), both called from
// client/compose.cpp.
struct MsgStructHooks {
    // The descriptor of a message number (below 0xF000), or null.
    void *(*getDescriptor)(uint16_t number);
    // Gives a descriptor from getDescriptor back (may be null).
    void (*putDescriptor)(void *descriptor);
    // Copies source's structure field by field by name into destination,
    // whose zero-filled buffer has source's capacity; 1 on success.
    int (*copyStruct)(void *descriptor, const Message *source, Message *destination);
    // Frees the strings and variable arrays of the message's structure.
    void (*freeStruct)(void *descriptor, Message *message);
    // The script-thread number of an interpreter (for tclThreadVarName).
    int32_t (*threadNumber)(void *interp);
};
// The table in use; callers fill its fields.
MsgStructHooks *msgStructHooks(void);

// ---------------------------------------------------------------------------
// Constructors

// An owned, zero-filled buffer of capacity + 8 bytes, length 0, flags 0;
// null when memory runs out.
Message *msgNew(uint32_t capacity);
// Takes over an owned (malloc) buffer of total bytes holding header and
// payload; capacity and header length become total - 8 (host order). Null
// when total is below 8 or memory runs out (the buffer is then not taken).
Message *msgFromBuffer(uint8_t *buffer, uint32_t total);
// A MSG_FROMWIRE message over received bytes: borrowed (MSG_BORROWED) when
// they start on a 4-byte boundary and hold the whole frame, otherwise an
// owned copy of the smaller of available and length + 8 bytes. Null when
// fewer than 8 bytes are available, the payload length exceeds
// MSG_MAX_PAYLOAD, or memory runs out.
Message *msgFromWire(const uint8_t *bytes, uint32_t available);
// A MSG_COMPLEX message whose payload is the part table head {expected,
// 0, 0, 0} with room for partCount parts (it grows when more are added).
Message *msgNewComplex(uint32_t partCount, uint32_t expected);
// Points buffer, header and data at a new buffer.
void msgSetBuffer(Message *message, uint8_t *buffer);

// ---------------------------------------------------------------------------
// Header and flags (a null message gives 0, or 0xFFFF for noid and number)

int msgSetNoid(Message *message, uint16_t value);
int msgSetNumber(Message *message, uint16_t value);
uint16_t msgGetNoid(const Message *message);
uint16_t msgGetNumber(const Message *message);
uint32_t msgGetLength(const Message *message);
// Length + 8.
uint32_t msgGetWireSize(const Message *message);
uint8_t *msgGetData(const Message *message);
uint8_t *msgGetBuffer(const Message *message);
uint16_t msgGetFlags(const Message *message);
// Replaces the flags; gives the old ones.
uint16_t msgSetFlags(Message *message, uint16_t flags);
uint16_t msgAddFlags(Message *message, uint16_t flags);
uint16_t msgClearFlags(Message *message, uint16_t flags);
uint16_t msgToggleFlags(Message *message, uint16_t flags);
// Converts the header to wire order (wire 1) or host order (wire 0) and
// toggles MSG_WIREORDER; 0 when it was in that order already.
int msgSetWireOrder(Message *message, int wire);

// ---------------------------------------------------------------------------
// Payload

// Appends count bytes behind the payload (header in host order), growing
// the capacity to length + 2 x capacity + count when needed, the new bytes
// zero-filled. 1, or 0 for no message, no bytes, count 0, no memory or a
// result beyond MSG_MAX_PAYLOAD.
int msgAppend(Message *message, const void *bytes, uint32_t count);
// Current total of a MSG_COMPLEX message, else the payload length.
uint32_t msgContentLength(const Message *message);
// Copies count bytes at offset; 1 when offset < content length and offset
// + count <= content length, else 0. Runs across the parts of a
// multi-part message (a part without bytes reads as zeros).
int msgRead(const Message *message, uint32_t offset, uint32_t count, void *destination);
// msgRead of a big-endian 16-bit or 32-bit value, in host order.
int msgReadShort(const Message *message, uint32_t offset, uint16_t *destination);
int msgReadLong(const Message *message, uint32_t offset, uint32_t *destination);

// Multi-part messages (all give 0 for a message that is not MSG_COMPLEX).
uint32_t msgComplexExpected(const Message *message);
// Recomputes the current total from the parts and gives it.
uint32_t msgComplexSum(Message *message);
uint32_t msgComplexPartCount(const Message *message);
// Copies the part at an index out; 1, or 0 outside the parts. (The part
// records need not be aligned in the buffer, so they are copied.)
int msgComplexGetPart(const Message *message, uint32_t index, MessagePart *part);
// Appends a part; 1.
int msgComplexAddPart(Message *message, const uint8_t *bytes, uint16_t length, uint16_t partFlags);
// Appends an owned copy of the bytes as a part; 1.
int msgComplexAddCopy(Message *message, const uint8_t *bytes, uint16_t length);

// ---------------------------------------------------------------------------
// Copy and release

// A new message of the same capacity with its own buffer: a cooked
// structure is copied by name through its descriptor, anything else by its
// payload bytes; noid, number and flags are copied, MSG_FROMWIRE cleared.
Message *msgCopy(const Message *message);
// Frees the message: a cooked structure's strings and arrays through its
// descriptor, the buffer unless MSG_BORROWED, then the record. The message
// leaves the registry.
void msgFree(Message *message);
// The release for every message taken off a queue: a complete multi-part
// message frees its owned parts and drops its block references; a complete
// borrowed message drops the reference on its block; then msgFree.
void msgDispose(Message *message);

// ---------------------------------------------------------------------------
// Blocks (the Message Block Handle Queue is made by msgQueuesInit)

// Lists a block over data (malloc, taken over) with reference count 0.
// Null when there is no block queue or memory runs out (data is then
// freed).
MessageBlock *blockRegister(uint8_t *data, uint32_t size);
// The listed block that holds the address, or null.
MessageBlock *blockFind(const void *address);
// Adds one reference to the block holding the address.
void blockAddReference(const void *address);
// Drops one reference of the block holding the address; at zero the block
// and its data are freed.
void blockRelease(const void *address);
// Frees a block and its data whatever its references (shutdown, or a
// block that no message took).
void blockFree(MessageBlock *block);
// Writes the probe of the block queue to the trace (category 0x7fffffff).
void blockQueueProbe(void);

// ---------------------------------------------------------------------------
// Message queues: a Queue of nodes each holding one Message pointer. The
// queue owns its nodes; the messages belong to whoever holds the queue.

Queue *msgQueueNew(void);
// Frees the queue and its nodes, not the messages.
void msgQueueDestroy(Queue *queue);
// 1, or 0 for a missing queue or message, or no memory.
int msgQueueAppend(Queue *queue, Message *message);
// The first message, removed; null when empty.
Message *msgQueuePop(Queue *queue);
// The first message without removing it; null when empty.
Message *msgQueuePeek(Queue *queue);
// The first message for which predicate(message, context) is non-zero,
// removed; null when none qualifies.
typedef int (*MsgPredicate)(Message *message, void *context);
Message *msgQueueTake(Queue *queue, MsgPredicate predicate, void *context);
// Number of messages.
uint32_t msgQueueCount(const Queue *queue);

// ---------------------------------------------------------------------------
// Diagnostics and helpers

// Traces the record and its header under category 0x40000000.
void msgTraceDump(const Message *message, const char *label);
// Writes count bytes at position 0 of "mag:" + name, creating the file;
// 1 when the file was written and closed.
int fileWriteBytes(const char *name, const void *bytes, uint32_t count);
// Writes count bytes at position of "mag:" + name (made when missing).
int fileWriteBytesAt(const char *name, int32_t position, const void *bytes, uint32_t count);
// A new text "%s%ld" of the name and the interpreter's script-thread
// number (free() it); null for a missing interpreter or an empty name.
char *tclThreadVarName(void *interp, const char *name);
