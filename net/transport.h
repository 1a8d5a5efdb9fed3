// The world-server transport: the one long-lived connection to the world
// server, carrying frames (an 8-byte big-endian MessageHeader and its
// payload). The receive side is a small state machine fed by the idle pass,
// which reads only what the socket reports as waiting and hands every
// completed frame on as one block; the send side is a queue of fragments
// (one message in wire form each) sent when the socket is writable, a
// fragment across as many passes as it takes and, while the socket takes
// them whole, several fragments in one pass (small ones in one send).
//
// Wiring: tlInstall() fills the transport slots of the world's
// msgPumpHooks() table. While connected, the transport registers the world
// socket's wake-up (a WSA event on Windows) with osSetMainLoopEvent, so the
// shell's idle wait ends when the socket can be read, was closed, or can be
// written again; tlSocketHandle() gives the socket itself.
#pragma once

#include "os/os.h"
#include "support/queue.h"
#include "world/message.h"

#include <cstdint>

// Transport status word.
#define TL_STATUS_INIT 0x1u
#define TL_STATUS_CONNECTED 0x2u
// Most bytes one read takes.
#define TL_READ_MAX 32767
// Most bytes of small queued fragments gathered into one send.
#define TL_GATHER_MAX 4096

// One message in wire form waiting to be sent.
struct TransportFragment {
    QueueElement links;
    const uint8_t *bytes;
    uint16_t length;
    Message *owner; // freed once the fragment's last byte is out
};

// Receive state machine.
enum : int { TL_RCV_IDLE = 0, TL_RCV_HEADER = 1, TL_RCV_PAYLOAD = 2 };
struct TlReceiveState {
    int state;
    uint32_t amount;   // still to read for the current target
    uint8_t header[8]; // as read, wire order
    uint8_t *frame;    // header and payload under construction (malloc)
    uint8_t *target;   // where the next bytes go
};

// Creates the fragment queue, starts the socket library and reads the
// configuration; marks the transport initialised. 0 or -1.
int tlInit(void);
// Connects unless connected. 0 or the connection error.
int tlConnect(void);
// 0; *connected is 1 only when the transport was started, the socket is
// connected and the status says so.
int tlIsConnected(int *connected);
// Closes the socket, clears the status word, runs the disconnect hook. The
// close result, or 0 when the network was not started or the connection was
// closed already (since the last tlInit or connect attempt): the hook runs
// once per connection.
int tlDisconnect(void);
// Stops the socket library (saving the server settings) and marks the
// network stopped. 0.
int tlShutdown(void);
// -2 when not connected; else one receive step and, when it gave nothing,
// one send step; the first non-zero result.
int tlPump(void);
// One receive step: a completed frame goes to blockSplitMessages. 0, or the
// negative result of a failed read (the connection is then closed).
int tlReceive(void);
// The bytes waiting, capped at 32767; negative on a socket error.
long tlBytesReady(void);
// One step of the receive state machine with bytesReady bytes waiting:
// the size of a completed frame (handed out in *frame, malloc'd), 0 while
// incomplete, -1 on a read error, -5 for a length over MSG_MAX_PAYLOAD
// (nothing is allocated for it).
long tlDoRcv(long bytesReady, uint8_t **frame);
// Reads up to min(amount, bytesReady, 32767) into the current target and
// advances; the count, or -1 (frame freed, state idle).
long readServerBytes(TlReceiveState *state, long bytesReady);
// Reads what is there into target (at most count): 0 when something was
// read (*got), -4 when not initialised or nothing was read.
int tlReadRaw(uint8_t *target, long count, long *got);
// Appends a fragment; the message is the transport's from here on. 0, or -1
// when not initialised (the message is freed).
int tlQueueFragment(const uint8_t *bytes, uint16_t length, Message *owner);
// When the socket is writable: goes on with the fragment in flight, then
// sends the queued fragments while the socket takes each send whole, small
// ones waiting together gathered into one send of at most TL_GATHER_MAX
// bytes. The first send that would block or takes only part ends the step,
// the fragment it stopped in staying in flight with its offset; each
// fragment's message is freed once its last byte is out. 0 or the send
// result.
int tlSendNext(void);
// One send call of a new fragment, traced with a hex dump (the one-time
// pass of a login request masked). The bytes taken, or -3.
long tlSendRawFragment(const uint8_t *bytes, long length);
// Sends all of bytes, waiting for writability at most TL_SEND_WAIT_MS each
// time. 0, or -3.
int tlSend(const uint8_t *bytes, long length);
#define TL_SEND_WAIT_MS 10000u
// True when a zero-time-out check finds the socket writable.
int tlCanSend(void);
// True while connected and a fragment waits, one is in flight, or the
// socket is not writable.
int tlOutputPending(void);
// Writes every queued fragment whole, in order (shutdown). 0 or -3.
int tlFlush(void);

// The world socket, for the shell's wait (OS_INVALID_SOCKET when none).
OsSocket tlSocketHandle(void);
// The status word.
uint32_t tlStatus(void);
// Run when the connection closes (the session's clientOnDisconnect).
void tlSetDisconnectHook(void (*proc)(void));
// Fills the transport slots of msgPumpHooks().
void tlInstall(void);

// The serial-line configuration record that survives from an older link;
// nothing uses its values.
struct TlConfig {
    uint16_t zero[3];
    uint16_t two;
    uint16_t bufferSize;
    uint16_t delay;
    uint16_t specialCount;
    uint8_t escape;
    uint8_t special[4];
};
int tlGetConfig(TlConfig *config);
void tlSetEscapeMode(int four);
void tlSetLinkMode(uint16_t mode);
int tlNoOp(void);

// Tests: frees the queue and any partial frame, resets the state.
void tlReset(void);
