// The resource server's TCP connection: blocking connect and send,
// notification-driven reads.
#include "net/rpc.h"

#include "net/socklayer.h"
#include "support/trace.h"

#include <cstdio>
#include <cstring>

// The one-entry socket table that routes notifications to a connection.
static struct {
    // The table holds at most one connection. It is filled only once the connect has succeeded and
    // emptied by tcpClose, so inUse means that connection points to a live object.
    bool inUse;
    OsSocket socket;
    TcpConnection *connection;
} s_table = {false, OS_INVALID_SOCKET, nullptr};

TcpConnection::TcpConnection()
    : socket(OS_INVALID_SOCKET), closed(1), state(0), host{0}, port(0), readBuffer(nullptr), readLength(0),
      readCursor(nullptr), readMissing(0), context(nullptr), completion(nullptr) {}

TcpConnection::~TcpConnection() {}

TcpConnection *tcpOpenConnection(void) { return s_table.inUse ? s_table.connection : nullptr; }

// Leaves the object closed on any failure, with no table entry and no socket held. State 1 means
// open with no read running, 2 a read in progress.
int TcpConnection::openTCP(const char *hostName, uint16_t portNumber) {
    std::snprintf(host, sizeof host, "%s", hostName ? hostName : "");
    port = portNumber;
    // Checked before a socket is made: a second open fails without a report and leaves the first
    // connection alone.
    if (s_table.inUse) return TCP_TABLE_FULL;
    OsSocket s = osSocketOpen();
    if (s == OS_INVALID_SOCKET) {
        tlReportError(osNetLastError(), "openTCP1", 1);
        return TCP_OPEN_FAILED;
    }
    uint32_t address = 0;
    if (!osParseDotted(host, &address) && osLookupHost(host, &address) != 0) {
        // The code is fetched before the close, which could overwrite it. A failed lookup that set
        // no code is reported as host not found.
        int code = osNetLastError();
        osSocketClose(s);
        tlReportError(code ? code : OS_EHOSTNOTFOUND, "openTCP2", 1);
        return TCP_OPEN_FAILED;
    }
    if (osSocketConnect(s, address, port) != 0) {
        int code = osNetLastError();
        osSocketClose(s);
        tlReportError(code, "openTCP3", 1);
        return TCP_OPEN_FAILED;
    }
    socket = s;
    s_table = {true, s, this};
    closed = 0;
    state = 1;
    return TCP_OK;
}

// Returns TCP_OK only when all bytes are out. A short send moves done forward, and a send that
// would block goes back to waiting with whatever time is left.
int TcpConnection::tcpSend(const void *buffer, uint32_t length) {
    const TlSocketIo *io = tlSocketIo();
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    uint32_t done = 0;
    // One deadline for the whole send: a socket that keeps reporting room but
    // refuses the bytes must not hold the client for ever.
    const uint32_t start = osTickCount();
    while (done < length) {
        // Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now
        // 0x10 give 32.
        uint32_t spent = osTickCount() - start;
        int code = 0;
        if (spent >= TCP_SEND_WAIT_MS) {
            code = OS_ETIMEDOUT;
        } else {
            int ready = io->wait(socket, 1, TCP_SEND_WAIT_MS - spent);
            if (ready == 0) code = OS_ETIMEDOUT;
            if (ready < 0) code = io->lastError();
        }
        if (code == 0) {
            long n = io->send(socket, bytes + done, length - done);
            if (n >= 0) {
                done += (uint32_t)n;
                continue;
            }
            code = io->lastError();
            if (code == OS_EWOULDBLOCK) continue;
        }
        // Nothing of this connection is used after the report: its fatal
        // path may close and delete it.
        tlReportError(code, "tcpSend", 1);
        return TCP_SEND_FAILED;
    }
    return TCP_OK;
}

// Only records the request; completeRead fills the buffer later, so it must stay valid until the
// completion runs. One read at a time.
int TcpConnection::tcpStartRead(uint8_t *buffer, uint32_t length, void *ctx, TcpCompletion done) {
    if (closed) return TCP_CLOSED;
    if (state != 1) return TCP_BUSY;
    readBuffer = buffer;
    readLength = length;
    readCursor = buffer;
    readMissing = length;
    context = ctx;
    completion = done;
    if (osSocketNotifyRead(socket) != 0) return TCP_NOTIFY_FAILED;
    state = 2;
    return TCP_OK;
}

void TcpConnection::failRead(int code, const char *label) {
    // Take what the completion needs: closing deletes this connection.
    TcpCompletion done = completion;
    void *ctx = context;
    uint8_t *buffer = readBuffer;
    // The completion learns how much arrived: 1000 asked for with 400 missing gives 600.
    uint32_t got = readLength - readMissing;
    // Closed first, so the completion gets a null connection and tcpOpenConnection no longer finds
    // this one during the report.
    tcpClose();
    if (done) done(TCP_FAILED, ctx, nullptr, buffer, got);
    tlReportError(code, label, 1);
}

// Handles one piece per notification and asks for another until readMissing is 0. With 300 missing
// and 120 waiting, it takes at most 120, leaving 180.
void TcpConnection::completeRead(void) {
    if (state != 2) return;
    long waiting = osSocketBytesWaiting(socket);
    if (waiting < 0) return failRead(osNetLastError(), "completeRead1");
    uint32_t take = readMissing < TCP_READ_PIECE ? readMissing : TCP_READ_PIECE;
    // Notified with nothing waiting: the peer has closed, which the read
    // below makes known.
    if (waiting > 0 && (uint32_t)waiting < take) take = (uint32_t)waiting;
    long n = osSocketRecv(socket, readCursor, take);
    if (n == 0) return failRead(10054, "completeRead2");
    if (n < 0 && osNetLastError() != OS_EWOULDBLOCK) return failRead(osNetLastError(), "completeRead2");
    if (n > 0) {
        tracePrintf(TRACE_WIRE, "completeRead: %ld bytes, %lu to go\n", n, (unsigned long)(readMissing - n));
        readCursor += n;
        readMissing -= (uint32_t)n;
    }
    if (readMissing > 0) {
        if (osSocketNotifyRead(socket) != 0) return failRead(osNetLastError(), "completeRead3");
        return;
    }
    // Set before the call so the completion can start the next read. Nothing here is touched
    // afterwards, as the completion may close and delete the connection.
    state = 1;
    if (completion) completion(TCP_OK, context, this, readBuffer, readLength);
}

// Deletes the object, so it must come from new and callers must not use it afterwards. One that
// never opened returns early and is not deleted.
void TcpConnection::tcpClose(void) {
    if (closed) return;
    osSocketNotifyOff(socket);
    osSocketClose(socket);
    if (s_table.inUse && s_table.connection == this) s_table = {false, OS_INVALID_SOCKET, nullptr};
    socket = OS_INVALID_SOCKET;
    closed = 1;
    state = 0;
    delete this;
}

void tcpSocketEvent(OsSocket socket, uint32_t notification) {
    if (!s_table.inUse || s_table.socket != socket) return;
    TcpConnection *connection = s_table.connection;
    // The low half is the event, the high half the error: 0x27460001 is event 1 with error 10054.
    uint32_t event = notification & 0xFFFFu, error = notification >> 16;
    if (event & (OS_NOTIFY_READ | OS_NOTIFY_CLOSE)) {
        if (connection->state != 2) return;
        if (error) return connection->failRead((int)error, "completeRead1");
        return connection->completeRead();
    }
    tlShowBox("Didn't get FD_READ", "Read complete errro");
}
