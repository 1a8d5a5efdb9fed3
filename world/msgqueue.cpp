// The message queues and the idle pass.
#include "world/msgqueue.h"

#include "os/os.h"
#include "support/bytes.h"
#include "support/timer.h"
#include "support/trace.h"

#include <cstdlib>

Queue *msgIncoming = nullptr;
Queue *msgLocal = nullptr;
Queue *msgOutgoing = nullptr;
Message *msgPending = nullptr;

static bool s_pumping = false;
static bool s_shutdown = false;

// Largest wire size a transport fragment carries (a 16-bit length).
#define MSG_MAX_WIRE 0xFFFFu

// --- hook defaults: no transport, nothing waits, nothing blocks ------------

static int noTransport(void) { return -2; }
static int noValue(void) { return 0; }
static int dropFragment(const uint8_t *, uint16_t, Message *owner) {
    msgFree(owner);
    return 0;
}
static void nothing(void) {}
static Message *headerToWire(Message *message) {
    msgSetWireOrder(message, 1);
    return message;
}
static uint16_t noReply(void) { return 0; }
static void dropMessage(Message *message) { msgDispose(message); }
static int noFetcher(void) { return 6; }
static uint32_t noBlock(void) { return 0; }
static void clearNothing(uint32_t) {}
static int noObject(uint16_t, uint32_t *) { return 0; }
static uint16_t noActor(void) { return 0; }

static const MsgPumpHooks s_defaults = {
    noTransport, noValue, dropFragment, noValue,  noValue, nothing,     nothing,
    noValue,     noValue, headerToWire, nothing,  noReply, dropMessage, nothing,
    noFetcher,   noBlock, clearNothing, noObject, noActor,
};

static MsgPumpHooks s_hooks = s_defaults;

MsgPumpHooks *msgPumpHooks(void) { return &s_hooks; }

void msgResetPumpHooks(void) { s_hooks = s_defaults; }

// --- queues ----------------------------------------------------------------

int msgClientQueuesInit(void) {
    if (!msgIncoming) msgIncoming = msgQueueNew();
    if (!msgLocal) msgLocal = msgQueueNew();
    return 0;
}

int msgQueuesInit(void) {
    if (!msgOutgoing) msgOutgoing = msgQueueNew();
    if (!msgBlockQueue) msgBlockQueue = qCreate();
    msgPending = nullptr;
    s_shutdown = false;
    traceSetDumpProc(5, blockQueueProbe);
    return 0;
}

int msgSend(Message *message) {
    if (!msgOutgoing || !message) return 0;
    tracePrintf(TRACE_MSG_OUT, "MSG OUT: msg: %d (%#x), noid: %d (%#x)\n", (int)msgGetNumber(message),
                (unsigned)msgGetNumber(message), (int)msgGetNoid(message), (unsigned)msgGetNoid(message));
    Message *wire = s_hooks.prep4wire(message);
    if (!wire) return 0;
    if (msgGetWireSize(wire) > MSG_MAX_WIRE) {
        tracePrintf(TRACE_UNEXPECTED, "msgSend: message %u of %lu bytes is too large to send\n",
                    (unsigned)msgGetNumber(wire), (unsigned long)msgGetWireSize(wire));
        msgFree(wire);
        return 0;
    }
    if (!msgQueueAppend(msgOutgoing, wire)) {
        msgFree(wire);
        return 0;
    }
    s_hooks.keepAliveArm();
    return 1;
}

void msgSendNext(void) {
    if (s_hooks.tlPump() != 0) return;
    if (!s_hooks.tlCanSend()) return;
    Message *message = msgQueuePop(msgOutgoing);
    if (message) s_hooks.tlQueueFragment(message->buffer, (uint16_t)msgGetWireSize(message), message);
}

// --- receive blocks ----------------------------------------------------------

// Appends bytes to a multi-part message as block parts of at most 65535
// bytes each (a part's length is 16 bits). Each part holds a reference to
// its block from the moment it is added: a complete message that shares the
// block may be disposed while the multi-part message still waits for its
// remaining bytes, and that must not free the bytes under it. Disposing the
// completed message gives one reference back per part.
static bool addBlockParts(Message *message, const uint8_t *bytes, uint32_t count) {
    while (count > 0) {
        uint16_t take = count > 0xFFFFu ? (uint16_t)0xFFFFu : (uint16_t)count;
        if (!msgComplexAddPart(message, bytes, take, MSG_PART_BLOCK)) return false;
        blockAddReference(bytes);
        bytes += take;
        count -= take;
    }
    return true;
}

// Queues an incomplete multi-part message as the placeholder on the
// incoming list and keeps a copy of it to go on filling.
static void keepPending(Message *message) {
    msgAddFlags(message, MSG_INCOMPLETE);
    msgPending = msgCopy(message);
    if (!msgQueueAppend(msgIncoming, message)) msgFree(message);
}

void blockSplitMessages(uint8_t *bytes, uint32_t size) {
    if (!bytes) return;
    MessageBlock *block = blockRegister(bytes, size);
    if (!block) return;
    uint32_t pos = 0;
    bool lastComplete = true;
    while (pos < size) {
        uint32_t remaining = size - pos;
        if (msgPending) {
            Message *pending = msgPending;
            msgPending = nullptr;
            uint32_t missing = msgComplexExpected(pending) - msgContentLength(pending);
            uint32_t take = missing < remaining ? missing : remaining;
            addBlockParts(pending, bytes + pos, take);
            msgComplexSum(pending);
            pos += take;
            if (msgContentLength(pending) >= msgComplexExpected(pending)) {
                msgClearFlags(pending, MSG_INCOMPLETE);
                if (!msgQueueAppend(msgIncoming, pending)) msgDispose(pending);
                lastComplete = true;
            } else {
                keepPending(pending);
                lastComplete = false;
            }
            continue;
        }
        Message *message = msgFromWire(bytes + pos, remaining);
        if (!message) {
            // A header cut at the block's end or a length beyond any sane
            // frame: nothing more of this block can be read.
            tracePrintf(TRACE_UNEXPECTED, "blockSplitMessages: %lu bytes dropped\n",
                        (unsigned long)remaining);
            break;
        }
        uint32_t length = msgGetLength(message);
        uint32_t wireSize = length + MSG_HEADER_SIZE;
        if (wireSize > remaining) {
            Message *complex = msgNewComplex(length / size + 1, length);
            if (complex) {
                msgSetNoid(complex, msgGetNoid(message));
                msgSetNumber(complex, msgGetNumber(message));
                addBlockParts(complex, bytes + pos + MSG_HEADER_SIZE, remaining - MSG_HEADER_SIZE);
                msgComplexSum(complex);
                keepPending(complex);
                lastComplete = false;
            }
            msgFree(message);
            break;
        }
        if (message->flags & MSG_BORROWED) block->refs++;
        if (!msgQueueAppend(msgIncoming, message)) msgDispose(message);
        pos += wireSize;
        lastComplete = true;
    }
    if (block->refs == 0 && lastComplete) blockFree(block);
}

// --- the idle pass -------------------------------------------------------------

int msgTargetReady(const Message *message) {
    uint32_t state = 0;
    if (!s_hooks.objectState(msgGetNoid(message), &state)) return 1;
    return (state & OBJ_BUSY_BIT) == 0;
}

// Messages dispatched so far (the shell's idle loop compares it across a
// pass: a pass that took one message in and handed one on changed no queue
// length, yet did work).
static uint32_t s_dispatched = 0;

uint32_t msgDispatchCount(void) { return s_dispatched; }

static void dispatch(Message *message) {
    s_dispatched++;
    s_hooks.msgDispatch(message);
    PumpPendingMessages();
}

static int isAwaitedReply(Message *message, void *context) {
    uint16_t awaited = *static_cast<uint16_t *>(context);
    uint16_t number = msgGetNumber(message);
    return !(message->flags & MSG_INCOMPLETE) && (number == MSG_REPLY_FAILED || number == awaited);
}

static int isTargetReady(Message *message, void *) { return msgTargetReady(message); }

static bool localQueueAllowed(void) {
    uint32_t block = s_hooks.afGetBlock();
    if ((block & (AF_BLOCK_WAIT | AF_BLOCK_ALL)) && !(block & AF_BLOCK_ALLOW_LOCAL)) return false;
    if (s_hooks.thrAwaitedReply() != 0) return false;
    uint32_t state = 0;
    if (s_hooks.objectState(s_hooks.playerActor(), &state) && (state & USER_WAIT_BIT)) return false;
    return true;
}

void msgProcessIncoming(void) {
    // 1. The awaited reply (or the server's "no reply" notice), whatever its
    // target and the block state.
    uint16_t awaited = s_hooks.thrAwaitedReply();
    if (awaited != 0) {
        Message *reply = msgQueueTake(msgIncoming, isAwaitedReply, &awaited);
        if (reply) dispatch(reply);
    }
    // 2. One message of the local queue, when the block state allows.
    if (msgLocal && localQueueAllowed()) {
        Message *local = msgQueuePop(msgLocal);
        if (local)
            dispatch(local);
        else
            s_hooks.afClearBlock(AF_BLOCK_LOCAL);
    }
    // 3. The first received message whose target is not busy.
    if (s_hooks.afGetBlock() & AF_BLOCK_ALL) return;
    Message *message = msgQueueTake(msgIncoming, isTargetReady, nullptr);
    if (message) dispatch(message);
}

void msgPump(void) {
    if (s_pumping) return;
    s_pumping = true;
    msgSendNext();
    msgProcessIncoming();
    timerRunDue();
    s_hooks.scriptService();
    s_hooks.rsPoll();
    s_pumping = false;
}

// --- shutdown and queries --------------------------------------------------------

void msgQueuesShutdown(void) {
    // Once: the login step's failure path and the program's exit both ask.
    if (s_shutdown) return;
    s_shutdown = true;
    if (s_hooks.tlIsConnected()) {
        while (Message *message = msgQueuePop(msgOutgoing))
            s_hooks.tlQueueFragment(message->buffer, (uint16_t)msgGetWireSize(message), message);
        s_hooks.tlFlush();
        if (msgBlockQueue) {
            while (QueueElement *e = qDequeue(msgBlockQueue)) blockFree(reinterpret_cast<MessageBlock *>(e));
            qDestroy(msgBlockQueue);
            msgBlockQueue = nullptr;
        }
        s_hooks.tlDisconnect();
    }
    s_hooks.tlShutdown();
}

int msgOutputPending(void) { return msgQueueCount(msgOutgoing) > 0 || s_hooks.tlOutputPending(); }

int msgLinkReady(void) { return 1; }

int msgProbeTransportConfig(void) { return s_hooks.tlProbeConfig(); }

static void disposeAll(Queue *&queue) {
    if (!queue) return;
    while (Message *message = msgQueuePop(queue)) msgDispose(message);
    msgQueueDestroy(queue);
    queue = nullptr;
}

void msgQueuesFree(void) {
    disposeAll(msgIncoming);
    disposeAll(msgLocal);
    disposeAll(msgOutgoing);
    if (msgPending) {
        msgFree(msgPending);
        msgPending = nullptr;
    }
    if (msgBlockQueue) {
        while (QueueElement *e = qDequeue(msgBlockQueue)) blockFree(reinterpret_cast<MessageBlock *>(e));
        qDestroy(msgBlockQueue);
        msgBlockQueue = nullptr;
    }
}
