// The message queues and the idle pass. msgPump runs whenever no window
// message waits (and from the main window's 100 ms timer): one transport
// step, at most one message moved to the transport, at most three
// dispatches, due timers, the script threads and one image-fetch step.
//
// The pass calls into the transport, the dispatcher, the script host, the
// image fetcher, the user-interface block state and the region through the
// MsgPumpHooks table; its defaults do nothing, so the pass runs (and is
// tested) before those parts are there.
#pragma once

#include "world/message.h"

#include <cstdint>

// Block bits the pass consults.
#define AF_BLOCK_LOCAL 0x02u // cleared when the local queue runs empty
#define AF_BLOCK_WAIT 0x08u
#define AF_BLOCK_ALLOW_LOCAL 0x20u
#define AF_BLOCK_ALL 0x80u
// Object state bits the pass consults.
#define USER_WAIT_BIT 0x80000000u
#define OBJ_BUSY_BIT 0x40000000u
// The server's "no reply" notice, taken in place of an awaited reply.
#define MSG_REPLY_FAILED 70

// Filled by world/dispatch.cpp (dispatchInstall: dispatch, wire form,
// replies, block state, objects) and net/transport.cpp (tlInstall: the
// transport), both called from client/compose.cpp; keepAliveArm and rsPoll
// by the session and the image fetcher when they are wired there.
struct MsgPumpHooks {
    // Transport (world-server connection).
    int (*tlPump)(void);    // one receive/send step; 0 ok, else failure
    int (*tlCanSend)(void); // socket writable now
    int (*tlQueueFragment)(const uint8_t *bytes, uint16_t length, Message *owner);
    int (*tlIsConnected)(void);
    int (*tlFlush)(void); // writes every queued fragment whole, in order
    void (*tlDisconnect)(void);
    void (*tlShutdown)(void);
    int (*tlOutputPending)(void);
    int (*tlProbeConfig)(void); // reads the transport configuration
    // Struct codec: takes the message over and gives it in wire form (may
    // be the same record), or null on failure.
    Message *(*prep4wire)(Message *message);
    // Session keep-alive, re-armed by every outgoing message.
    void (*keepAliveArm)(void);
    // Script threads: the awaited reply number, 0 when none waits.
    uint16_t (*thrAwaitedReply)(void);
    // Dispatch; takes the message over (default: disposes it).
    void (*msgDispatch)(Message *message);
    void (*scriptService)(void);
    int (*rsPoll)(void);
    // User-interface block state.
    uint32_t (*afGetBlock)(void);
    void (*afClearBlock)(uint32_t bits);
    // Region: 1 and the object's state bits when the object is present.
    int (*objectState)(uint16_t object, uint32_t *state);
    // The own avatar's noid (PlayerActor).
    uint16_t (*playerActor)(void);
};
// The table in use; later parts fill in its fields.
MsgPumpHooks *msgPumpHooks(void);
// Restores every hook to its default (tests).
void msgResetPumpHooks(void);

// The queues. Incoming: received messages in arrival order. Local:
// client-built messages for world objects waiting for the block state.
// Outgoing: wire-form messages waiting for the transport.
extern Queue *msgIncoming;
extern Queue *msgLocal;
extern Queue *msgOutgoing;
// The Message Block Handle Queue.
extern Queue *msgBlockQueue;
// The multi-part message being filled from received blocks, or null.
extern Message *msgPending;

// Creates the incoming list and the local queue (client start-up). 0.
int msgClientQueuesInit(void);
// Creates the outgoing queue (if missing) and the block queue, clears the
// pending message. 0.
int msgQueuesInit(void);
// Takes the message over: traces it (0x80), converts it with prep4wire,
// queues it for the transport and re-arms the keep-alive. 1; 0 before
// msgQueuesInit (the message stays with the caller); 0 when the wire form
// cannot be made or exceeds 65535 bytes (the message is freed, since the
// transport's fragments carry a 16-bit length).
int msgSend(Message *message);
// One step of the outgoing path: a transport step, then at most one
// outgoing message moved to the transport when the socket is writable.
void msgSendNext(void);
// Registers a received block (bytes from malloc, taken over) and cuts it
// into messages on the incoming list.
void blockSplitMessages(uint8_t *bytes, uint32_t size);
// The idle pass; a nested call returns at once.
void msgPump(void);
// The dispatch step of the idle pass: at most three dispatches.
void msgProcessIncoming(void);
// The number of messages the idle pass has dispatched so far.
uint32_t msgDispatchCount(void);
// True when the message's target is absent from the region or not busy.
int msgTargetReady(const Message *message);
// At shutdown: writes the outgoing queue when connected, frees the blocks,
// disconnects, and shuts the transport down. Runs once until the next
// msgQueuesInit.
void msgQueuesShutdown(void);
// True while the outgoing queue or the transport holds output.
int msgOutputPending(void);
// Always true.
int msgLinkReady(void);
// Reads the transport configuration; gives what the read gave.
int msgProbeTransportConfig(void);
// Disposes every queued message, frees every block and the queues (tests,
// end of process).
void msgQueuesFree(void);
