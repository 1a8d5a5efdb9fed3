// Message packing: unpacking a message's content and putting a cooked
// message into wire form.
#include "world/message.h"
#include "world/structcodec.h"

#include <cstdlib>
#include <cstring>

namespace {

// Read position over one message's content; pos starts at 0 and never passes length.
struct MessageCursor {
    const Message *message;
    uint32_t length;
    uint32_t pos;
};

// Reads across the parts of a multi-part message.
int messageReader(void *arg, void *destination, uint32_t count) {
    MessageCursor *cur = static_cast<MessageCursor *>(arg);
    // Subtracting from length cannot wrap because pos stays within it, whereas pos + count could
    // overflow. With length 10 and pos 8, a request for 4 finds 2 left and returns 1, leaving pos
    // unchanged.
    if (cur->length - cur->pos < count) return 1;
    if (count && !msgRead(cur->message, cur->pos, count, destination)) return 1;
    cur->pos += count;
    return 0;
}

void *hookGetDescriptor(uint16_t number) { return structMessageDescriptor(number); }

void hookPutDescriptor(void *descriptor) { structReleaseDescriptor(static_cast<CUTESI *>(descriptor)); }

// Returns 1 on success and 0 if the source doesn't fit or the copy fails. The struct is copied
// into a temporary block, then moved bytewise into destination; only that outer block is freed,
// because any pointers in it now live on in destination.
int hookCopyStruct(void *descriptor, const Message *source, Message *destination) {
    uint32_t length = msgGetLength(source);
    if (length > destination->capacity) return 0;
    uint8_t *copy = structCopy(static_cast<CUTESI *>(descriptor), source->data, length);
    if (!copy) return 0;
    std::memcpy(destination->data, copy, length);
    std::free(copy);
    return 1;
}

void hookFreeStruct(void *descriptor, Message *message) {
    structFree(nullptr, static_cast<CUTESI *>(descriptor), message->data, msgGetLength(message), false);
}

} // namespace

int unpack_message(CUTESI *desc, const Message *message, uint8_t **structure, uint32_t *size) {
    if (!message || !desc || !structure || !size) {
        if (size) *size = 0;
        return -1;
    }
    uint32_t length = msgContentLength(message);
    if (!(msgGetFlags(message) & MSG_COMPLEX))
        return unpack_data(desc, message->data, length, structure, size);

    // A null *structure asks the decoder to allocate the result; otherwise the caller's buffer is
    // used at its fixed size of *size bytes.
    bool made = *structure == nullptr;
    StructEntry entry{desc, *structure, made ? STRUCT_OWNED : STRUCT_FIXED, made ? 0 : *size, 0};
    MessageCursor cur{message, length, 0};
    int received = recvStruct(nullptr, &entry, &cur, messageReader, STREAM_NETWORK);
    return structUnpackEnd(&entry, made, received, structure, size);
}

// Callers must continue with the returned pointer: a cooked message is freed on success and on
// failure alike, while other messages come back as the same object.
Message *prep4wire(Message *message) {
    if (!message) return nullptr;
    uint16_t flags = msgGetFlags(message);
    if (flags & (MSG_COMPLEX | MSG_FROMWIRE)) return message;
    if (!(flags & MSG_COOKED)) {
        msgSetWireOrder(message, 1);
        msgClearFlags(message, MSG_COOKED);
        return message;
    }
    // The header of a cooked message is in host order: it was built here.
    msgSetWireOrder(message, 0);
    // Read after the switch to host order, since the number selects the descriptor.
    uint16_t number = msgGetNumber(message);
    CUTESI *desc = structMessageDescriptor(number);
    if (!desc) {
        msgFree(message);
        return nullptr;
    }
    uint8_t *buffer = nullptr;
    uint32_t total = 0;
    Message *packed = nullptr;
    if (pack_data(desc, message->data, msgGetLength(message), msgGetWireSize(message), &buffer, &total)) {
        packed = msgFromBuffer(buffer, total);
        // On success the new message keeps the buffer, so it is freed here only when wrapping
        // fails.
        if (!packed) std::free(buffer);
    }
    if (!packed) {
        structReleaseDescriptor(desc);
        msgFree(message);
        return nullptr;
    }
    msgSetNoid(packed, msgGetNoid(message));
    msgSetNumber(packed, number);
    msgSetFlags(packed, (uint16_t)(flags & ~(MSG_COOKED | MSG_WIREORDER)));
    structReleaseDescriptor(desc);
    msgFree(message);
    // Done last, once the header fields have been filled in.
    msgSetWireOrder(packed, 1);
    return packed;
}

// Fills the shared hook table in place, replacing these four entries.
void structInstallMessageHooks(void) {
    MsgStructHooks *hooks = msgStructHooks();
    hooks->getDescriptor = hookGetDescriptor;
    hooks->putDescriptor = hookPutDescriptor;
    hooks->copyStruct = hookCopyStruct;
    hooks->freeStruct = hookFreeStruct;
}
