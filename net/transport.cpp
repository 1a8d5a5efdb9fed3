// The world-server transport: receive framing and the fragment queue.
#include "net/transport.h"

#include "net/socklayer.h"
#include "support/bytes.h"
#include "support/trace.h"
#include "world/msgqueue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static uint32_t s_status = 0;
static bool s_netStarted = false; // tlInit ran and tlShutdown has not
// The connection has been closed and its session end run: until the next
// connect, another disconnect (the fatal path after a failed read that
// closed already) does nothing.
static bool s_closed = false;
static Queue *s_fragments = nullptr;
static TransportFragment *s_inFlight = nullptr;
static uint32_t s_inFlightSent = 0; // bytes of the fragment in flight already out
static TlReceiveState s_rcv = {TL_RCV_IDLE, 0, {0}, nullptr, nullptr};
static TlConfig s_config;
static int s_escapeFour = 1;
static uint16_t s_linkMode = 3;
static void (*s_onDisconnect)(void) = nullptr;
static void *s_wake = nullptr; // the main loop's wake-up for the world socket

static uint32_t readBig32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// --- life cycle ---------------------------------------------------------------------

int tlInit(void) {
    if (!s_fragments) s_fragments = qCreate();
    int rc = tlWinsockStart();
    if (rc == 0)
        tlGetConfig(&s_config);
    else
        tlNoOp();
    s_status |= TL_STATUS_INIT;
    s_netStarted = true;
    s_closed = false;
    return rc;
}

int tlConnect(void) {
    if (s_status & TL_STATUS_CONNECTED) return 0;
    // A failed attempt ends in the fatal path, whose disconnect ends the
    // session as after any other connect.
    s_closed = false;
    int rc = tlConnectWithDialog();
    if (rc == 0) {
        s_status |= TL_STATUS_CONNECTED;
        s_wake = osSocketWakeOpen(tlSocketState()->socket);
        osSetMainLoopEvent(s_wake);
    }
    return rc;
}

int tlIsConnected(int *connected) {
    bool up = s_netStarted && tlSocketState()->connected && (s_status & TL_STATUS_CONNECTED);
    if (!up) s_status &= ~TL_STATUS_CONNECTED;
    if (connected) *connected = up ? 1 : 0;
    return 0;
}

static void dropPartialFrame(void) {
    std::free(s_rcv.frame);
    s_rcv.frame = nullptr;
    s_rcv.target = nullptr;
    s_rcv.state = TL_RCV_IDLE;
}

int tlDisconnect(void) {
    if (!s_netStarted || s_closed) return 0;
    s_closed = true;
    if (s_wake) {
        osSetMainLoopEvent(nullptr);
        osSocketWakeClose(tlSocketState()->socket, s_wake);
        s_wake = nullptr;
    }
    int rc = prvCloseSocket();
    s_status = 0;
    // A frame cut by the close can never complete.
    dropPartialFrame();
    if (s_onDisconnect) s_onDisconnect();
    return rc;
}

int tlShutdown(void) {
    if (!s_netStarted) return 0;
    if (tlWinsockStop() == 0) s_status = 0;
    s_netStarted = false;
    return 0;
}

void tlSetDisconnectHook(void (*proc)(void)) { s_onDisconnect = proc; }

uint32_t tlStatus(void) { return s_status; }

OsSocket tlSocketHandle(void) {
    return (s_status & TL_STATUS_CONNECTED) ? tlSocketState()->socket : OS_INVALID_SOCKET;
}

// --- pump and receive ------------------------------------------------------------------

static int sendStep(int writable);

int tlPump(void) {
    int connected = 0;
    tlIsConnected(&connected);
    if (!connected) return -2;
    int readable = 0, writable = 0;
    if (tlSocketIo()->poll(tlSocketState()->socket, &readable, &writable) != 0) {
        int code = tlSocketIo()->lastError();
        tlDisconnect();
        tlReportError(code, "tlPump", 1);
        return -1;
    }
    // Remembered for the pass's later writability checks (msgSendNext and
    // the loop's pending-output test): an idle connection costs one poll a
    // pass.
    prvNoteWritable(writable);
    if (readable) {
        int rc = tlReceive();
        if (rc != 0) return rc;
    }
    return sendStep(writable);
}

long tlBytesReady(void) {
    long n = prvCountBytesWaiting();
    return n > TL_READ_MAX ? TL_READ_MAX : n;
}

int tlReceive(void) {
    long ready = tlBytesReady();
    if (ready < 0) {
        tlDisconnect();
        return (int)ready;
    }
    // Readable with nothing waiting: the peer has closed. One read makes
    // that (or a byte that came meanwhile) known.
    if (ready == 0) ready = 1;
    uint8_t *frame = nullptr;
    long size = tlDoRcv(ready, &frame);
    if (size > 0) {
        blockSplitMessages(frame, (uint32_t)size);
        return 0;
    }
    if (size == -5) {
        // The peer no longer speaks the frame format: nothing after this
        // length can be trusted.
        tlDisconnect();
        afFatalExit(TL_NETWORK_ERROR, 1);
        return -1;
    }
    if (size < 0) {
        tlDisconnect();
        return (int)size;
    }
    return 0;
}

long readServerBytes(TlReceiveState *state, long bytesReady) {
    long count = (long)state->amount;
    if (bytesReady < count) count = bytesReady;
    if (count > TL_READ_MAX) count = TL_READ_MAX;
    tracePrintf(TRACE_WIRE, "readServerBytes: reading %d bytes\n", (int)count);
    long got = prvGetWaitingBytes(state->target, count);
    if (got < 0) {
        std::free(state->frame);
        state->frame = nullptr;
        state->state = TL_RCV_IDLE;
        return -1;
    }
    state->target += got;
    state->amount -= (uint32_t)got;
    return got;
}

// Header complete: sizes and allocates the frame. 0 with a payload to read,
// 8 for a header-only frame (handed out), -5 for a length over the limit.
static long headerDone(uint8_t **frame) {
    uint32_t length = readBig32(s_rcv.header + 4);
    tracePrintf(TRACE_WIRE, "DORCV:head sez data size is %lu", (unsigned long)length);
    if (length > MSG_MAX_PAYLOAD) {
        tracePrintf(TRACE_UNEXPECTED, "DORCV: frame length %lu over the limit\n", (unsigned long)length);
        s_rcv.state = TL_RCV_IDLE;
        return -5;
    }
    s_rcv.frame = static_cast<uint8_t *>(std::calloc(1, MSG_HEADER_SIZE + (size_t)length));
    if (!s_rcv.frame) {
        s_rcv.state = TL_RCV_IDLE;
        return -1;
    }
    std::memcpy(s_rcv.frame, s_rcv.header, MSG_HEADER_SIZE);
    s_rcv.amount = length;
    if (length > 0) {
        tracePrintf(TRACE_WIRE, "DORCV:    switching to read data");
        s_rcv.target = s_rcv.frame + MSG_HEADER_SIZE;
        s_rcv.state = TL_RCV_PAYLOAD;
        return 0;
    }
    tracePrintf(TRACE_WIRE, "DORCV:    no data, switching to idle");
    s_rcv.state = TL_RCV_IDLE;
    *frame = s_rcv.frame;
    s_rcv.frame = nullptr;
    return MSG_HEADER_SIZE;
}

static long readHeader(long bytesReady, uint8_t **frame) {
    tracePrintf(TRACE_WIRE, "DORCV: reading header...");
    if (readServerBytes(&s_rcv, bytesReady) < 0) {
        tracePrintf(TRACE_WIRE, "DORCV:got error switching to idle...");
        return -1;
    }
    long rc = s_rcv.amount > 0 ? 0 : headerDone(frame);
    tracePrintf(TRACE_WIRE, "DORCV: returning from read header, returnVal %lu", (unsigned long)rc);
    return rc;
}

static long readPayload(long bytesReady, uint8_t **frame) {
    if (bytesReady > TL_READ_MAX) bytesReady = TL_READ_MAX;
    long want = bytesReady < (long)s_rcv.amount ? bytesReady : (long)s_rcv.amount;
    tracePrintf(TRACE_WIRE, "DORCV: reading DATA %lu bytes (bytes ready is %lu)", (unsigned long)want,
                (unsigned long)bytesReady);
    long rc = 0;
    if (readServerBytes(&s_rcv, want) < 0) {
        tracePrintf(TRACE_WIRE, "DORCV:    got tl error on read");
        rc = -1;
    } else {
        tracePrintf(TRACE_WIRE, "DORCV:    data read done,  AmountToRead is now %lu",
                    (unsigned long)s_rcv.amount);
        if (s_rcv.amount == 0) {
            rc = (long)(s_rcv.target - s_rcv.frame);
            *frame = s_rcv.frame;
            s_rcv.frame = nullptr;
            s_rcv.state = TL_RCV_IDLE;
            tracePrintf(TRACE_WIRE, "DORCV: READ DATA FINISHED");
        }
    }
    tracePrintf(TRACE_WIRE, "DORCV: returning from read data, returnVal is %ld", rc);
    return rc;
}

long tlDoRcv(long bytesReady, uint8_t **frame) {
    tracePrintf(TRACE_WIRE, "DORCV: starting -- bytesReady is %lu", (unsigned long)bytesReady);
    *frame = nullptr;
    if (s_rcv.state == TL_RCV_IDLE) {
        s_rcv.frame = nullptr;
        s_rcv.target = s_rcv.header;
        s_rcv.amount = MSG_HEADER_SIZE;
        s_rcv.state = TL_RCV_HEADER;
    }
    if (s_rcv.state == TL_RCV_HEADER) return readHeader(bytesReady, frame);
    return readPayload(bytesReady, frame);
}

int tlReadRaw(uint8_t *target, long count, long *got) {
    long n = -1;
    if (s_netStarted) n = prvGetWaitingBytes(target, count);
    tracePrintf(TRACE_WIRE, "READ RAW: asked for %d got %d:\n", (int)count, (int)n);
    if (got) *got = n > 0 ? n : 0;
    return n > 0 ? 0 : -4;
}

// --- send --------------------------------------------------------------------------------

int tlQueueFragment(const uint8_t *bytes, uint16_t length, Message *owner) {
    TransportFragment *f =
        s_fragments ? static_cast<TransportFragment *>(std::calloc(1, sizeof(TransportFragment))) : nullptr;
    if (!f) {
        msgFree(owner);
        return -1;
    }
    f->bytes = bytes;
    f->length = length;
    f->owner = owner;
    qAppend(s_fragments, &f->links);
    return 0;
}

static void freeFragment(TransportFragment *f) {
    if (!f) return;
    msgFree(f->owner);
    std::free(f);
}

int tlCanSend(void) { return prvOkayToSend() == 0; }

// Hex dump of a fragment going out. The login request (noid 10, message 11)
// carries the account's one-time pass at payload bytes 256 to 271: those
// never reach the log.
static void dumpFragment(const uint8_t *bytes, long length) {
    const long passStart = MSG_HEADER_SIZE + 256, passEnd = passStart + 16;
    bool login =
        length >= MSG_HEADER_SIZE && bytes[0] == 0 && bytes[1] == 10 && bytes[2] == 0 && bytes[3] == 11;
    char line[96];
    for (long offset = 0; offset < length; offset += 16) {
        long count = length - offset < 16 ? length - offset : 16;
        size_t prefix = traceFormatHexLine(line, (uint32_t)offset, bytes + offset, (size_t)count);
        prefix = std::strchr(line, ':') - line + 2;
        for (long j = 0; login && j < count; j++) {
            long at = offset + j;
            if (at < passStart || at >= passEnd) continue;
            char *hex = line + prefix + 2 * j + j / 4;
            hex[0] = hex[1] = '*';
            line[prefix + 36 + j + j / 4] = '*';
        }
        tracePrintf(TRACE_WIRE, "%s\n", line);
    }
}

static void traceFragment(const uint8_t *bytes, long length) {
    tracePrintf(TRACE_WIRE, "Lumet Raw fragment out (%d bytes):\n", (int)length);
    if (traceOn(TRACE_WIRE)) dumpFragment(bytes, length);
}

long tlSendRawFragment(const uint8_t *bytes, long length) {
    traceFragment(bytes, length);
    long n = prvSendBytes(bytes, length);
    return n < 0 ? -3 : n;
}

int tlSendNext(void) { return sendStep(tlCanSend()); }

// The rest of the fragment in flight: 1 when it is all out (and freed), 0
// when the send came back short, -3 on an error.
static int sendRest(void) {
    long left = (long)(s_inFlight->length - s_inFlightSent);
    long n = prvSendBytes(s_inFlight->bytes + s_inFlightSent, left);
    if (n < 0) return -3;
    s_inFlightSent += (uint32_t)n;
    if (n < left) return 0;
    freeFragment(s_inFlight);
    s_inFlight = nullptr;
    return 1;
}

// The fragment at the head, in flight from here on, in one send (traced):
// as sendRest.
static int sendHead(void) {
    s_inFlight = reinterpret_cast<TransportFragment *>(qDequeue(s_fragments));
    s_inFlightSent = 0;
    if (s_inFlight->length > 0) {
        long n = tlSendRawFragment(s_inFlight->bytes, s_inFlight->length);
        if (n < 0) return -3;
        s_inFlightSent = (uint32_t)n;
        if (n < (long)s_inFlight->length) return 0;
    }
    freeFragment(s_inFlight);
    s_inFlight = nullptr;
    return 1;
}

// Small fragments waiting together go out in one send of their bytes copied
// one after another: a send call costs far more than the copy.
static uint8_t s_gather[TL_GATHER_MAX];

// How many fragments from the head fit the gather buffer whole; *bytes
// their total.
static int gatherCount(long *bytes) {
    long used = 0;
    int count = 0;
    for (QueueElement *e = s_fragments->head; e; e = e->next, count++) {
        long length = reinterpret_cast<TransportFragment *>(e)->length;
        if (used + length > TL_GATHER_MAX) break;
        used += length;
    }
    *bytes = used;
    return count;
}

// The first count fragments (bytes in all) in one send. Each fragment the
// send reached is traced as it leaves the queue; those it took whole are
// freed, one it took in part goes in flight with its offset, the rest stay
// queued. As sendRest.
static int sendGathered(int count, long bytes) {
    long used = 0;
    QueueElement *e = s_fragments->head;
    for (int i = 0; i < count; i++, e = e->next) {
        TransportFragment *f = reinterpret_cast<TransportFragment *>(e);
        std::memcpy(s_gather + used, f->bytes, f->length);
        used += f->length;
    }
    long n = prvSendBytes(s_gather, bytes);
    if (n < 0) return -3;
    long taken = n;
    for (int i = 0; i < count; i++) {
        TransportFragment *f = reinterpret_cast<TransportFragment *>(s_fragments->head);
        // Not reached: this one and those behind it wait.
        if (taken == 0 && f->length > 0) return 0;
        qDequeue(s_fragments);
        if (f->length > 0) traceFragment(f->bytes, f->length);
        if (taken < (long)f->length) {
            s_inFlight = f;
            s_inFlightSent = (uint32_t)taken;
            return 0;
        }
        taken -= f->length;
        freeFragment(f);
    }
    return 1;
}

// The rest of the fragment in flight first, then the queued fragments, while
// the socket takes each send whole: several small ones waiting together in
// one send, others one a send. The first send that would block or takes only
// part ends the step; a fragment it reached stays in flight with its offset
// for a later writable pass. A fragment's message is freed once its last
// byte is out.
static int sendStep(int writable) {
    if (!writable) return 0;
    int rc = s_inFlight ? sendRest() : 1;
    while (rc == 1 && s_fragments && s_fragments->count > 0) {
        long bytes = 0;
        int count = gatherCount(&bytes);
        rc = count >= 2 ? sendGathered(count, bytes) : sendHead();
    }
    return rc < 0 ? rc : 0;
}

int tlSend(const uint8_t *bytes, long length) {
    long done = 0;
    while (done < length) {
        int ready = tlSocketIo()->wait(tlSocketState()->socket, 1, TL_SEND_WAIT_MS);
        if (ready <= 0) {
            tlReportError(ready == 0 ? OS_ETIMEDOUT : tlSocketIo()->lastError(), "tlSend", 1);
            return -3;
        }
        long n = prvSendBytes(bytes + done, length - done);
        if (n < 0) return -3;
        done += n;
    }
    return 0;
}

int tlFlush(void) {
    int connected = 0;
    tlIsConnected(&connected);
    if (!connected) return -3;
    if (s_inFlight) {
        TransportFragment *f = s_inFlight;
        uint32_t sent = s_inFlightSent;
        s_inFlight = nullptr;
        int rc = tlSend(f->bytes + sent, (long)(f->length - sent));
        freeFragment(f);
        if (rc != 0) return rc;
    }
    while (TransportFragment *f =
               s_fragments ? reinterpret_cast<TransportFragment *>(qDequeue(s_fragments)) : nullptr) {
        int rc = tlSend(f->bytes, f->length);
        freeFragment(f);
        if (rc != 0) return rc;
    }
    return 0;
}

int tlOutputPending(void) {
    int connected = 0;
    tlIsConnected(&connected);
    if (!connected) return 0;
    if ((s_fragments && s_fragments->count > 0) || s_inFlight) return 1;
    return !tlCanSend();
}

// --- configuration record and stubs -----------------------------------------------------------

int tlGetConfig(TlConfig *config) {
    if (!config) return -1;
    std::memset(config, 0, sizeof *config);
    config->two = 2;
    config->bufferSize = 2048;
    config->delay = 500;
    config->specialCount = s_escapeFour ? 4 : 2;
    config->escape = 28;
    config->special[0] = 17;
    config->special[1] = 19;
    if (s_escapeFour) {
        config->special[2] = 27;
        config->special[3] = 13;
    }
    return 0;
}

void tlSetEscapeMode(int four) { s_escapeFour = four ? 1 : 0; }

void tlSetLinkMode(uint16_t mode) { s_linkMode = mode; }

int tlNoOp(void) { return 0; }

// --- wiring ------------------------------------------------------------------------------

static int hookIsConnected(void) {
    int connected = 0;
    tlIsConnected(&connected);
    return connected;
}
static void hookDisconnect(void) { tlDisconnect(); }
static void hookShutdown(void) { tlShutdown(); }
static int hookProbeConfig(void) {
    TlConfig config;
    return tlGetConfig(&config);
}

void tlInstall(void) {
    MsgPumpHooks *h = msgPumpHooks();
    h->tlPump = tlPump;
    h->tlCanSend = tlCanSend;
    h->tlQueueFragment = tlQueueFragment;
    h->tlIsConnected = hookIsConnected;
    h->tlFlush = tlFlush;
    h->tlDisconnect = hookDisconnect;
    h->tlShutdown = hookShutdown;
    h->tlOutputPending = tlOutputPending;
    h->tlProbeConfig = hookProbeConfig;
}

void tlReset(void) {
    dropPartialFrame();
    freeFragment(s_inFlight);
    s_inFlight = nullptr;
    s_inFlightSent = 0;
    if (s_fragments) {
        while (QueueElement *e = qDequeue(s_fragments))
            freeFragment(reinterpret_cast<TransportFragment *>(e));
    }
    s_status = 0;
    s_netStarted = false;
    s_closed = false;
}
