// Message records, multi-part messages, receive blocks and message queues.
#include "world/message.h"

#include "support/bytes.h"
#include "support/file.h"
#include "support/registry.h"
#include "support/trace.h"
#include "support/wipe.h"
#include "world/msgqueue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Manages messages as small records over one byte buffer, an 8-byte header followed by the
// payload, from creation through copying and queueing to release. The flags of a record decide how
// its buffer is read and freed: header byte order, plain bytes or part table, owned or borrowed
// memory. Received bytes lie in blocks listed in this queue, which must exist before blockRegister
// can succeed; messages and parts refer to them by address, and blockRelease frees a block when
// its count reaches zero. Structured payloads are copied and freed through s_structHooks, so those
// hooks must be filled before such messages are handled. msgDispose releases what a message refers
// to and then calls msgFree for the record itself.
Queue *msgBlockQueue = nullptr;

static MsgStructHooks s_structHooks;

MsgStructHooks *msgStructHooks(void) { return &s_structHooks; }

// Matches the size of MessagePartTable. The code reaches the fields by offset: expected at 0,
// current at 4, count at 8.
#define PART_TABLE_HEAD 12u

// Either flag means the header is big-endian, so header access has to go through this test or the
// getters and setters.
static bool wireOrder(const Message *m) { return (m->flags & (MSG_WIREORDER | MSG_FROMWIRE)) != 0; }

// The payload bytes actually present: a message cut from received bytes
// may declare more than it holds.
static uint32_t presentLength(const Message *m) {
    // With a declared length of 100 but only 12 bytes received, this gives 12, which keeps reads
    // inside the buffer.
    uint32_t length = msgGetLength(m);
    return length < m->capacity ? length : m->capacity;
}

static void setLength(Message *m, uint32_t length) {
    if (wireOrder(m))
        storeU32BE(m->buffer + 4, length);
    else
        m->header->length = length;
}

// --- constructors ------------------------------------------------------------

static Message *newRecord(void) { return static_cast<Message *>(std::calloc(1, sizeof(Message))); }

// Neither frees the old buffer nor touches capacity and flags; the caller must keep those in step
// with the new buffer.
void msgSetBuffer(Message *message, uint8_t *buffer) {
    if (!message) return;
    message->buffer = buffer;
    message->header = reinterpret_cast<MessageHeader *>(buffer);
    message->data = buffer ? buffer + MSG_HEADER_SIZE : nullptr;
}

Message *msgNew(uint32_t capacity) {
    // The limit also bounds the size handed to calloc, so adding the header cannot overflow.
    if (capacity > MSG_MAX_PAYLOAD) return nullptr;
    Message *m = newRecord();
    if (!m) return nullptr;
    uint8_t *buffer = static_cast<uint8_t *>(std::calloc((size_t)capacity + MSG_HEADER_SIZE, 1));
    if (!buffer) {
        std::free(m);
        return nullptr;
    }
    msgSetBuffer(m, buffer);
    m->capacity = capacity;
    return m;
}

Message *msgFromBuffer(uint8_t *buffer, uint32_t total) {
    if (!buffer || total < MSG_HEADER_SIZE) return nullptr;
    Message *m = newRecord();
    if (!m) return nullptr;
    msgSetBuffer(m, buffer);
    m->capacity = total - MSG_HEADER_SIZE;
    // The record's flags are still 0 here, so the header is in host order and can be written
    // directly.
    m->header->length = m->capacity;
    return m;
}

Message *msgFromWire(const uint8_t *bytes, uint32_t available) {
    if (!bytes || available < MSG_HEADER_SIZE) return nullptr;
    uint32_t length = loadU32BE(bytes + 4);
    if (length > MSG_MAX_PAYLOAD) return nullptr;
    // Given 20 available bytes and a declared length of 100, present is 12. The header keeps
    // saying 100 while capacity records the 12.
    uint32_t present = available - MSG_HEADER_SIZE < length ? available - MSG_HEADER_SIZE : length;
    Message *m = newRecord();
    if (!m) return nullptr;
    // MessageHeader holds a 32-bit field, so the header pointer needs a 4-byte boundary. Aligned
    // bytes are used in place: they must outlive the message, and the setters write straight into
    // them.
    if (((uintptr_t)bytes & 3) == 0) {
        msgSetBuffer(m, const_cast<uint8_t *>(bytes));
        m->flags = MSG_FROMWIRE | MSG_BORROWED;
    } else {
        uint8_t *copy = static_cast<uint8_t *>(std::malloc((size_t)present + MSG_HEADER_SIZE));
        if (!copy) {
            std::free(m);
            return nullptr;
        }
        std::memcpy(copy, bytes, (size_t)present + MSG_HEADER_SIZE);
        msgSetBuffer(m, copy);
        m->flags = MSG_FROMWIRE;
    }
    m->capacity = present;
    return m;
}

// Gives both the size of a table with this many parts and the offset of the record with that
// index. With 16-byte records, tableBytes(2) is 12 + 32 = 44, the end of two parts and the start
// of the third.
static uint32_t tableBytes(uint32_t parts) { return PART_TABLE_HEAD + parts * (uint32_t)sizeof(MessagePart); }

Message *msgNewComplex(uint32_t partCount, uint32_t expected) {
    if (partCount == 0) partCount = 1;
    if (partCount > MSG_MAX_PAYLOAD / sizeof(MessagePart)) return nullptr;
    Message *m = msgNew(tableBytes(partCount));
    if (!m) return nullptr;
    m->flags = MSG_COMPLEX;
    storeU32LE(m->data, 0);
    std::memcpy(m->data, &expected, 4);
    // The length covers only the head until parts are added; the room for partCount records is
    // spare capacity.
    m->header->length = PART_TABLE_HEAD;
    return m;
}

// --- header and flags ----------------------------------------------------------

int msgSetNoid(Message *message, uint16_t value) {
    if (!message || !message->buffer) return 0;
    if (wireOrder(message))
        storeU16BE(message->buffer, value);
    else
        message->header->noid = value;
    return 1;
}

int msgSetNumber(Message *message, uint16_t value) {
    if (!message || !message->buffer) return 0;
    if (wireOrder(message))
        storeU16BE(message->buffer + 2, value);
    else
        message->header->number = value;
    return 1;
}

uint16_t msgGetNoid(const Message *message) {
    if (!message || !message->buffer) return NOID_NONE;
    return wireOrder(message) ? loadU16BE(message->buffer) : message->header->noid;
}

uint16_t msgGetNumber(const Message *message) {
    if (!message || !message->buffer) return 0xFFFF;
    return wireOrder(message) ? loadU16BE(message->buffer + 2) : message->header->number;
}

uint32_t msgGetLength(const Message *message) {
    if (!message || !message->buffer) return 0;
    return wireOrder(message) ? loadU32BE(message->buffer + 4) : message->header->length;
}

// Uses the length the header declares, not the bytes present, so a cut message that declares 100
// gives 108.
uint32_t msgGetWireSize(const Message *message) {
    return message && message->buffer ? msgGetLength(message) + MSG_HEADER_SIZE : 0;
}

uint8_t *msgGetData(const Message *message) { return message ? message->data : nullptr; }
uint8_t *msgGetBuffer(const Message *message) { return message ? message->buffer : nullptr; }
uint16_t msgGetFlags(const Message *message) { return message ? message->flags : 0; }

// Changes the bits only. Setting MSG_WIREORDER this way leaves the header bytes as they are;
// msgSetWireOrder converts both together.
uint16_t msgSetFlags(Message *message, uint16_t flags) {
    if (!message) return 0;
    uint16_t old = message->flags;
    message->flags = flags;
    return old;
}

// Gives the resulting flags, as do msgClearFlags and msgToggleFlags, while msgSetFlags gives the
// previous ones.
uint16_t msgAddFlags(Message *message, uint16_t flags) {
    if (!message) return 0;
    return message->flags = (uint16_t)(message->flags | flags);
}

uint16_t msgClearFlags(Message *message, uint16_t flags) {
    if (!message) return 0;
    return message->flags = (uint16_t)(message->flags & ~flags);
}

uint16_t msgToggleFlags(Message *message, uint16_t flags) {
    if (!message) return 0;
    return message->flags = (uint16_t)(message->flags ^ flags);
}

// Swaps the three header fields in place and leaves the payload alone. Bytes and flag must change
// together, or the getters would read the header in the wrong order.
int msgSetWireOrder(Message *message, int wire) {
    if (!message || !message->buffer) return 0;
    bool isWire = (message->flags & MSG_WIREORDER) != 0;
    if (isWire == (wire != 0)) return 0;
    swapShort(message->buffer);
    swapShort(message->buffer + 2);
    swapLong(message->buffer + 4);
    message->flags ^= MSG_WIREORDER;
    return 1;
}

// --- payload ---------------------------------------------------------------------

// Makes room for at least need payload bytes, growing the capacity to
// length + 2 x capacity + extra; new bytes are zero.
static bool reserve(Message *m, uint64_t need, uint32_t extra) {
    // The sum of length and count arrives as 64 bits, so it cannot wrap round and pass this test.
    if (need <= m->capacity) return true;
    if (m->flags & MSG_BORROWED) return false; // the buffer is not ours to grow
    // Growing well past the need spares repeated appends a reallocation each time. With length 10,
    // capacity 10 and 5 bytes to add, the need is 15 and the new capacity 10 + 20 + 5 = 35.
    uint64_t grown = (uint64_t)msgGetLength(m) + 2ull * m->capacity + extra;
    if (grown < need) grown = need;
    if (grown > MSG_MAX_PAYLOAD) {
        if (need > MSG_MAX_PAYLOAD) return false;
        // Near the limit the generous size is cut back to the maximum, as long as the actual need
        // still fits.
        grown = MSG_MAX_PAYLOAD;
    }
    uint32_t used = msgGetLength(m);
    if (used > m->capacity) used = m->capacity;
    uint8_t *buffer;
    // realloc may move the data and free the old block with its contents intact, so here the old
    // block is wiped by hand before it is freed.
    if (m->flags & MSG_SECRET) {
        // A secret leaves no copy behind in the block it outgrew.
        buffer = static_cast<uint8_t *>(std::malloc((size_t)grown + MSG_HEADER_SIZE));
        if (!buffer) return false;
        std::memcpy(buffer, m->buffer, (size_t)m->capacity + MSG_HEADER_SIZE);
        secureWipe(m->buffer, (size_t)m->capacity + MSG_HEADER_SIZE);
        std::free(m->buffer);
    } else {
        buffer = static_cast<uint8_t *>(std::realloc(m->buffer, (size_t)grown + MSG_HEADER_SIZE));
        if (!buffer) return false;
    }
    // Zeroing starts behind the bytes really held, so when a message declares more than it holds,
    // the gap reads as zeros too.
    std::memset(buffer + MSG_HEADER_SIZE + used, 0, (size_t)(grown - used));
    // The block may have moved. Pointers into the old buffer, including header and data, are
    // invalid from here on, and callers must fetch them again.
    msgSetBuffer(m, buffer);
    m->capacity = (uint32_t)grown;
    return true;
}

// The bytes must not lie in this message's own buffer, because growing it can free them before
// they are copied.
int msgAppend(Message *message, const void *bytes, uint32_t count) {
    if (!message || !message->buffer || !bytes || count == 0) return 0;
    uint32_t length = msgGetLength(message);
    if (!reserve(message, (uint64_t)length + count, count)) return 0;
    std::memcpy(message->data + length, bytes, count);
    setLength(message, length + count);
    return 1;
}

// Copied bytewise because the payload of a message need not be aligned for a 32-bit access.
static uint32_t tableGet32(const Message *m, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, m->data + at, 4);
    return v;
}

static void tableSet32(Message *m, uint32_t at, uint32_t v) { std::memcpy(m->data + at, &v, 4); }

static uint16_t tableCount(const Message *m) {
    uint16_t v;
    std::memcpy(&v, m->data + 8, 2);
    return v;
}

static bool isComplex(const Message *m) { return m && m->buffer && (m->flags & MSG_COMPLEX); }

uint32_t msgContentLength(const Message *message) {
    if (!message || !message->buffer) return 0;
    if (message->flags & MSG_COMPLEX) return tableGet32(message, 4);
    return presentLength(message);
}

// The part is a copy of the record, so changing it has no effect on the table until it is written
// back, as msgCopy does.
int msgComplexGetPart(const Message *message, uint32_t index, MessagePart *part) {
    if (!isComplex(message) || !part || index >= tableCount(message)) return 0;
    std::memcpy(part, message->data + tableBytes(index), sizeof *part);
    return 1;
}

int msgRead(const Message *message, uint32_t offset, uint32_t count, void *destination) {
    if (!message || !message->buffer || !destination) return 0;
    uint32_t total = msgContentLength(message);
    // Comparing count with the remainder avoids the sum offset + count, which could wrap round. An
    // offset equal to the total fails even when count is 0.
    if (offset >= total || count > total - offset) return 0;
    uint8_t *out = static_cast<uint8_t *>(destination);
    if (!(message->flags & MSG_COMPLEX)) {
        std::memcpy(out, message->data + offset, count);
        return 1;
    }
    uint32_t parts = tableCount(message);
    // With parts of 5 and 4 bytes, reading 4 bytes at offset 3 takes 2 from the end of the first
    // part and 2 from the start of the second.
    uint32_t skip = offset;
    for (uint32_t i = 0; i < parts && count > 0; ++i) {
        MessagePart part;
        msgComplexGetPart(message, i, &part);
        if (skip >= part.length) {
            skip -= part.length;
            continue;
        }
        uint32_t take = part.length - skip;
        if (take > count) take = count;
        if (part.bytes)
            std::memcpy(out, part.bytes + skip, take);
        else
            std::memset(out, 0, take);
        out += take;
        count -= take;
        // Only the first part used is entered midway; later ones are read from their start.
        skip = 0;
    }
    // Bytes may be left over when the stored total exceeds what the parts hold; the result is then
    // 0, although the destination is partly filled.
    return count == 0;
}

int msgReadShort(const Message *message, uint32_t offset, uint16_t *destination) {
    uint8_t b[2];
    if (!destination || !msgRead(message, offset, 2, b)) return 0;
    *destination = loadU16BE(b);
    return 1;
}

int msgReadLong(const Message *message, uint32_t offset, uint32_t *destination) {
    uint8_t b[4];
    if (!destination || !msgRead(message, offset, 4, b)) return 0;
    *destination = loadU32BE(b);
    return 1;
}

uint32_t msgComplexExpected(const Message *message) {
    return isComplex(message) ? tableGet32(message, 0) : 0;
}

// Also stores the sum in the table, where msgContentLength and msgRead take their limit from it.
uint32_t msgComplexSum(Message *message) {
    if (!isComplex(message)) return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0, n = tableCount(message); i < n; ++i) {
        MessagePart part;
        msgComplexGetPart(message, i, &part);
        sum += part.length;
    }
    tableSet32(message, 4, sum);
    return sum;
}

uint32_t msgComplexPartCount(const Message *message) { return isComplex(message) ? tableCount(message) : 0; }

int msgComplexAddPart(Message *message, const uint8_t *bytes, uint16_t length, uint16_t partFlags) {
    if (!isComplex(message)) return 0;
    uint16_t count = tableCount(message);
    // The count is a 16-bit field, and one more part would wrap it to 0.
    if (count == 0xFFFF) return 0;
    uint32_t end = tableBytes(count + 1u);
    // Must come before the record is written, since it can replace the buffer. On failure the
    // table is unchanged and the caller still owns the bytes.
    if (!reserve(message, end, (uint32_t)sizeof(MessagePart))) return 0;
    MessagePart part = {bytes, length, partFlags};
    std::memcpy(message->data + tableBytes(count), &part, sizeof part);
    count++;
    std::memcpy(message->data + 8, &count, 2);
    // The header length has to cover the new record, because reserve and msgCopy treat only that
    // much of the payload as used.
    setLength(message, end);
    tableSet32(message, 4, tableGet32(message, 4) + length);
    return 1;
}

int msgComplexAddCopy(Message *message, const uint8_t *bytes, uint16_t length) {
    if (!isComplex(message) || (!bytes && length)) return 0;
    // malloc(0) may return null, which would look like a lack of memory, so an empty part still
    // asks for one byte.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    if (!copy) return 0;
    if (length) std::memcpy(copy, bytes, length);
    // The table takes ownership only when the part was added; otherwise the copy is freed here.
    if (!msgComplexAddPart(message, copy, length, MSG_PART_OWNED)) {
        std::free(copy);
        return 0;
    }
    return 1;
}

// --- copy and release ------------------------------------------------------------

static void *descriptorFor(const Message *m) {
    // Plain payloads and client-local numbers from 0xF000 up have no descriptor. Callers hand a
    // non-null result back through putDescriptor.
    if (!(m->flags & MSG_COOKED) || msgGetNumber(m) >= MSG_LOCAL_FIRST) return nullptr;
    return s_structHooks.getDescriptor ? s_structHooks.getDescriptor(msgGetNumber(m)) : nullptr;
}

static void putDescriptor(void *descriptor) {
    if (descriptor && s_structHooks.putDescriptor) s_structHooks.putDescriptor(descriptor);
}

Message *msgCopy(const Message *message) {
    if (!message || !message->buffer) return nullptr;
    Message *copy = msgNew(message->capacity);
    if (!copy) return nullptr;
    // The getters convert, so the new header is in host order whatever the source uses. The copy's
    // flags stay 0 until the payload is in, which msgAppend relies on.
    copy->header->noid = msgGetNoid(message);
    copy->header->number = msgGetNumber(message);
    void *descriptor = descriptorFor(message);
    bool copied = false;
    if (descriptor && s_structHooks.copyStruct) {
        copied = s_structHooks.copyStruct(descriptor, message, copy) != 0;
        // The structure is taken to fill the whole buffer, so the length becomes the capacity that
        // both messages share.
        if (copied) copy->header->length = copy->capacity;
    }
    putDescriptor(descriptor);
    // Also reached for a structured payload when no descriptor or copy procedure is available; the
    // payload is then copied as plain bytes.
    if (!copied) {
        uint32_t length = presentLength(message);
        if (length && !msgAppend(copy, message->data, length)) {
            msgFree(copy);
            return nullptr;
        }
    }
    // The copy owns its buffer and is in host order; a wire-order header
    // is converted back below.
    uint16_t flags = (uint16_t)(message->flags & ~(MSG_FROMWIRE | MSG_BORROWED));
    // MSG_WIREORDER must be off at this point, or the later msgSetWireOrder would find nothing to
    // do and leave the header unswapped.
    copy->flags = (uint16_t)(flags & ~MSG_WIREORDER);
    if (flags & MSG_COMPLEX) {
        // Owned parts get their own copies, so that each message frees its
        // own; parts in blocks are shared and counted by reference.
        for (uint32_t i = 0, n = tableCount(copy); i < n; ++i) {
            MessagePart part;
            msgComplexGetPart(copy, i, &part);
            if (!(part.flags & MSG_PART_OWNED)) continue;
            uint8_t *bytes = static_cast<uint8_t *>(std::malloc(part.length ? part.length : 1));
            if (bytes && part.bytes) std::memcpy(bytes, part.bytes, part.length);
            part.bytes = bytes;
            // When memory runs out the part stays in the table with its length but null bytes,
            // which msgRead delivers as zeros.
            if (!bytes) part.flags &= (uint16_t)~MSG_PART_OWNED;
            std::memcpy(copy->data + tableBytes(i), &part, sizeof part);
        }
    }
    if (flags & MSG_WIREORDER) msgSetWireOrder(copy, 1);
    return copy;
}

// Does not free parts or drop block references; msgDispose does that first.
void msgFree(Message *message) {
    if (!message) return;
    regRemoveObject(message, MSG_KIND);
    void *descriptor = descriptorFor(message);
    // The structure's strings and arrays are reached through pointers in the payload, so they must
    // go before the buffer is wiped or freed.
    if (descriptor && s_structHooks.freeStruct) s_structHooks.freeStruct(descriptor, message);
    putDescriptor(descriptor);
    // Wipes the full capacity rather than the declared length, so bytes behind the current payload
    // are cleared as well.
    if (message->flags & MSG_SECRET) secureWipe(message->buffer, (size_t)message->capacity + MSG_HEADER_SIZE);
    if (!(message->flags & MSG_BORROWED)) std::free(message->buffer);
    std::free(message);
}

void msgDispose(Message *message) {
    if (!message) return;
    if (!(message->flags & MSG_INCOMPLETE)) {
        if (isComplex(message)) {
            // The part records lie in the message's own buffer, so this loop has to finish before
            // msgFree releases it.
            for (uint32_t i = 0, n = tableCount(message); i < n; ++i) {
                MessagePart part;
                msgComplexGetPart(message, i, &part);
                if (part.flags & MSG_PART_OWNED)
                    std::free(const_cast<uint8_t *>(part.bytes));
                else if (part.flags & MSG_PART_BLOCK)
                    blockRelease(part.bytes);
            }
        } else if (message->flags & MSG_BORROWED) {
            blockRelease(message->buffer);
        }
    }
    msgFree(message);
}

// --- blocks ------------------------------------------------------------------------

MessageBlock *blockRegister(uint8_t *data, uint32_t size) {
    // calloc leaves the reference count at 0. Each user adds its own with blockAddReference, and
    // the matching blockRelease calls bring it back down.
    MessageBlock *block =
        msgBlockQueue ? static_cast<MessageBlock *>(std::calloc(1, sizeof(MessageBlock))) : nullptr;
    if (!block) {
        std::free(data);
        return nullptr;
    }
    block->data = data;
    block->size = size;
    qAppend(msgBlockQueue, &block->links);
    return block;
}

MessageBlock *blockFind(const void *address) {
    if (!msgBlockQueue || !address) return nullptr;
    const uint8_t *a = static_cast<const uint8_t *>(address);
    for (QueueElement *e = msgBlockQueue->head; e; e = e->next) {
        MessageBlock *block = reinterpret_cast<MessageBlock *>(e);
        // The end address counts as inside: a block at 0x1000 of size 0x100 matches 0x1000 up to
        // and including 0x1100. The first match in queue order wins.
        if (a >= block->data && a <= block->data + block->size) return block;
    }
    return nullptr;
}

void blockAddReference(const void *address) {
    MessageBlock *block = blockFind(address);
    if (block) block->refs++;
}

void blockFree(MessageBlock *block) {
    if (!block) return;
    // Unlinked before it is freed, so that blockFind and blockQueueProbe do not walk into released
    // memory.
    if (block->links.owner) qRemove(block->links.owner, &block->links);
    std::free(block->data);
    std::free(block);
}

void blockRelease(const void *address) {
    MessageBlock *block = blockFind(address);
    if (!block) return;
    // The test keeps an unsigned count of 0 from wrapping round; a block without references is
    // simply freed by the next line.
    if (block->refs > 0) block->refs--;
    if (block->refs == 0) blockFree(block);
}

void blockQueueProbe(void) {
    tracePrintf(TRACE_DUMP, "Probe of Message Block Handle Queue\n");
    if (!msgBlockQueue) return;
    for (QueueElement *e = msgBlockQueue->head; e; e = e->next) {
        MessageBlock *block = reinterpret_cast<MessageBlock *>(e);
        tracePrintf(TRACE_DUMP, "  data: 0x%08lx size: 0x%08lx refs: %d\n",
                    (unsigned long)(uintptr_t)block->data, (unsigned long)block->size, (int)block->refs);
    }
}

// --- message queues ----------------------------------------------------------------

Queue *msgQueueNew(void) { return qCreate(); }

void msgQueueDestroy(Queue *queue) {
    if (!queue) return;
    while (QueueElement *e = qDequeue(queue)) std::free(e);
    qDestroy(queue);
}

// The queue stores only the pointer, in a node of its own, so the message must stay alive while it
// is queued.
int msgQueueAppend(Queue *queue, Message *message) {
    if (!queue || !message) return 0;
    QueueNode *node = static_cast<QueueNode *>(std::calloc(1, sizeof(QueueNode)));
    if (!node) return 0;
    node->data = (uintptr_t)message;
    return qAppend(queue, &node->links);
}

static Message *unlinkNode(Queue *queue, QueueElement *e) {
    // The cast works because links sits at the start of the node. The message pointer is read
    // before the node is freed.
    QueueNode *node = reinterpret_cast<QueueNode *>(e);
    Message *message = reinterpret_cast<Message *>(node->data);
    qRemove(queue, e);
    std::free(node);
    return message;
}

Message *msgQueuePop(Queue *queue) {
    if (!queue || !queue->head) return nullptr;
    return unlinkNode(queue, queue->head);
}

Message *msgQueuePeek(Queue *queue) {
    if (!queue || !queue->head) return nullptr;
    return reinterpret_cast<Message *>(reinterpret_cast<QueueNode *>(queue->head)->data);
}

Message *msgQueueTake(Queue *queue, MsgPredicate predicate, void *context) {
    if (!queue || !predicate) return nullptr;
    for (QueueElement *e = queue->head; e; e = e->next) {
        Message *message = reinterpret_cast<Message *>(reinterpret_cast<QueueNode *>(e)->data);
        // Returning at once matters, since the loop's step would otherwise read the freed node.
        // The predicate must not alter the queue itself.
        if (predicate(message, context)) return unlinkNode(queue, e);
    }
    return nullptr;
}

uint32_t msgQueueCount(const Queue *queue) { return queue ? queue->count : 0; }

// --- diagnostics and helpers -----------------------------------------------------

void msgTraceDump(const Message *message, const char *label) {
    if (!traceOn(TRACE_REGION) || !message) return;
    tracePrintf(TRACE_REGION, "%12s %8.8lX { %8.8lX %8.8lX %8.8lX %lu %4.4X }", label ? label : "",
                (unsigned long)(uintptr_t)message, (unsigned long)(uintptr_t)message->buffer,
                (unsigned long)(uintptr_t)message->data, (unsigned long)(uintptr_t)message->header,
                (unsigned long)message->capacity, (unsigned)message->flags);
    // Shows the fields as they lie in the buffer, without the getters' conversion, so a big-endian
    // noid of 1 prints as 256 on a little-endian machine.
    if (message->header)
        tracePrintf(TRACE_REGION, "             %8.8lX { %5u %5u %lu }",
                    (unsigned long)(uintptr_t)message->header, (unsigned)message->header->noid,
                    (unsigned)message->header->number, (unsigned long)message->header->length);
}

static int writeAt(const char *name, int mode, int32_t position, const void *bytes, uint32_t count) {
    if (!name) return 0;
    std::string logical = std::string("mag:") + name;
    IoFile *file = nullptr;
    if (ioOpen(logical.c_str(), mode, &file) != IO_OK) return 0;
    int written = ioWrite(file, position, count, bytes) == IO_OK;
    // ioClose stands first so that the file is closed even after a failed write; success needs
    // both to work.
    return ioClose(&file) == IO_OK && written;
}

int fileWriteBytes(const char *name, const void *bytes, uint32_t count) {
    return writeAt(name, IO_MODE_WRITE, 0, bytes, count);
}

int fileWriteBytesAt(const char *name, int32_t position, const void *bytes, uint32_t count) {
    return writeAt(name, IO_MODE_UPDATE, position, bytes, count);
}

char *tclThreadVarName(void *interp, const char *name) {
    if (!interp || !name || !*name) return nullptr;
    long number = s_structHooks.threadNumber ? (long)s_structHooks.threadNumber(interp) : 0;
    // 24 extra bytes hold the longest 64-bit decimal, 20 characters with its sign, and the
    // terminator.
    size_t size = std::strlen(name) + 24;
    char *text = static_cast<char *>(std::malloc(size));
    if (text) std::snprintf(text, size, "%s%ld", name, number);
    return text;
}
