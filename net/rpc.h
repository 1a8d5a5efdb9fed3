// The resource server's connection and RPC client.
//
// TcpConnection: an outgoing TCP connection whose connect and sends block
// (a send waits for the socket to take its bytes a bounded time in all; its
// calls are the socket layer's replaceable ones) and whose reads complete
// asynchronously: a read of exactly N bytes is armed, and each socket
// notification (UM_SOCKET, forwarded by the main window to tcpSocketEvent)
// reads what has arrived, at most 4096 bytes, until the N bytes are in. A
// one-entry socket table routes notifications, so one connection is open at
// a time.
//
// RpcClient: opens its connection on demand, sends a 4-byte big-endian
// opcode and a body, and reads a reply of a known length into the caller's
// buffer. A reply that does not come within the reply time-out (30 s, or
// [TCP/IP Communications] RpcTimeout seconds) fails the call.
//
// Every socket failure is reported through tlReportError, which ends the
// session through the fatal path. Reports come last: the connection has been
// closed and the waiting party told (status 6) before, so the fatal path may
// close everything without finding a half-used connection on the stack.
#pragma once

#include "os/os.h"

#include <cstdint>

struct TimerEntry;
class TcpConnection;

// Read completion: status 0 (complete) or 6 (the connection failed and is
// closed; connection is then null), the context, the connection, the
// buffer's start and the bytes read.
typedef void (*TcpCompletion)(int status, void *context, TcpConnection *connection, uint8_t *buffer,
                              uint32_t bytes);

// Result codes of TcpConnection.
enum : int {
    TCP_OK = 0,
    TCP_TABLE_FULL = 3,
    TCP_OPEN_FAILED = 4,
    TCP_NOTIFY_FAILED = 5,
    TCP_FAILED = 6,
    TCP_CLOSED = 7,
    TCP_BUSY = 9,
    TCP_SEND_FAILED = 10,
};

#define TCP_HOST_MAX 63
// Most bytes one notification reads.
#define TCP_READ_PIECE 4096
// Longest a whole send may wait for the socket to take its bytes.
#define TCP_SEND_WAIT_MS 10000u

class TcpConnection {
public:
    TcpConnection();
    virtual ~TcpConnection();

    // Connects to host (dotted, else looked up) and port. TCP_OK,
    // TCP_OPEN_FAILED after the report, TCP_TABLE_FULL.
    int openTCP(const char *host, uint16_t port);
    // Sends the whole buffer within TCP_SEND_WAIT_MS. TCP_OK, or
    // TCP_SEND_FAILED after the report (code 10060 when the time ran out).
    int tcpSend(const void *buffer, uint32_t length);
    // Arms a read of exactly length bytes. TCP_OK, TCP_CLOSED, TCP_BUSY,
    // TCP_NOTIFY_FAILED.
    int tcpStartRead(uint8_t *buffer, uint32_t length, void *context, TcpCompletion completion);
    // Reads what has arrived (in state 2 only).
    void completeRead(void);
    // When open: closes the socket, frees its table entry and deletes the
    // connection.
    void tcpClose(void);
    // Fails the pending read as a failed call: closes (deleting the
    // connection), then tells the completion (status 6), then reports code.
    void failRead(int code, const char *label);

    OsSocket socket;
    int closed; // 1 until open, and again after closing
    int state;  // 0 closed, 1 open and idle, 2 a read is pending
    char host[TCP_HOST_MAX + 1];
    uint16_t port;
    uint8_t *readBuffer;
    uint32_t readLength;
    uint8_t *readCursor;
    uint32_t readMissing;
    void *context;
    TcpCompletion completion;
};

// A socket notification (socket, event word: event low, error high) for the
// connection of that socket: a read or close without error reads; an error
// fails the read; anything else shows "Didn't get FD_READ".
void tcpSocketEvent(OsSocket socket, uint32_t notification);
// The socket table's connection, or null (tests).
TcpConnection *tcpOpenConnection(void);

// Reply callback: status 0 (the reply is in) or 1 (failed).
class RpcClient;
typedef void (*RpcCallback)(void *context, RpcClient *client, int status, uint8_t *buffer, uint32_t length);

enum : int { RPC_CLOSED = 0, RPC_IDLE = 1, RPC_PENDING = 3 };
#define RPC_REPLY_TIMEOUT_MS 30000u
// Longest RpcTimeout taken, in seconds: the timer queue tells a due time from
// a past one only within 2^31 ms.
#define RPC_REPLY_TIMEOUT_MAX_S 2147483

class RpcClient {
public:
    RpcClient() { rpcInit(); }
    ~RpcClient() { rpcDestroy(); }

    void rpcInit(void);
    void rpcDestroy(void);
    // Opens when closed, sends the opcode and body, arms the reply read.
    // 0, or 1 (the connection closed; lastError holds the code).
    int rpcCall(const char *host, uint16_t port, uint32_t opcode, const void *body, uint32_t bodyLength,
                uint8_t *reply, uint32_t replyLength, void *context, RpcCallback callback);
    // Arms the next read on an idle client. 0, 3 when not idle, 1 failed.
    int rpcReadMore(uint8_t *buffer, uint32_t length, void *context, RpcCallback callback);
    // A pending reply becomes idle (the armed read stays).
    void rpcCancel(void);
    // Closes and forgets the connection; state 0.
    void rpcClose(void);

    // Read completion, through the trampoline.
    void rpcOnRead(int status, TcpConnection *connection, uint8_t *buffer, uint32_t bytes);
    // The reply time-out ran out.
    void rpcTimedOut(void);

    TcpConnection *connection;
    int32_t lastError;
    int state;
    uint8_t *replyBuffer;
    uint32_t replyLength;
    void *context;
    RpcCallback callback;
    TimerEntry *timer;

private:
    int armRead(uint8_t *buffer, uint32_t length);
    void fail(int code);
};

// The server for the diagnostic calls (set at session start).
void rpcSetServer(const char *host, uint32_t port);
// The reply time-out in milliseconds (0: the setting or 30 s).
void rpcSetReplyTimeout(uint32_t ms);
// The time-out set, else [TCP/IP Communications] RpcTimeout of tess32.ini in
// seconds (at most RPC_REPLY_TIMEOUT_MAX_S) when above 0, else 30 s; read at
// each reply read armed.
uint32_t rpcReplyTimeout(void);

// Resource-server wire format.
enum : uint32_t { RPC_OP_PING = 0, RPC_OP_LOGIN_PORT = 32, RPC_OP_FETCH = 48 };
#define RPC_NAME_SIZE 64
#define RPC_REPLY_HEADER_SIZE 76
// Largest reply data accepted for one name.
#define RPC_MAX_DATA (16u * 1024u * 1024u)
// Most bytes one data read asks for.
#define RPC_DATA_PIECE 32767u

struct RpcReplyHeader {
    uint32_t error_code;
    char name[RPC_NAME_SIZE];
    uint32_t size;
    uint32_t version;
};
// Reads a header from its 76 wire bytes.
void rpcDecodeReplyHeader(const uint8_t *bytes, RpcReplyHeader *header);
// The 4 + 64 * count byte body of a fetch of names.
uint32_t rpcEncodeFetch(const char *const *names, uint32_t count, uint8_t *out, uint32_t size);
// True when the reply names the request (compared within 64 bytes).
bool rpcReplyNames(const RpcReplyHeader *header, const char *name);

// Diagnostics that nothing in the client calls: each runs one call to the
// server of rpcSetServer and shows the answer in a box when it is in.
int rpcPing(void);
int rpcGetLoginPort(void);
// Fetches the ten names "test0.res" to "test9.res" (many non-zero) or the
// one name "Head.Sock.img" in one request, reading every reply (traced
// under 0x1000); ends with the count and the last size in a box.
int rpcTestFetch(int many);

// One fetch of one name as the image fetcher reads it: opcode 48 with the
// name, the 76-byte header, then the data in pieces of at most 32767 bytes.
// done gets status 0 (data complete), RPC_FETCH_SERVER_ERROR (the header's
// error_code is set; no data follows) or 6 (the connection failed, the
// reply was over RPC_MAX_DATA, named another resource, or did not come).
enum : int { RPC_FETCH_OK = 0, RPC_FETCH_SERVER_ERROR = 2, RPC_FETCH_FAILED = 6 };
class RpcFetch;
typedef void (*RpcFetchDone)(void *context, RpcFetch *fetch, int status);

class RpcFetch {
public:
    RpcFetch() = default;
    ~RpcFetch();
    // Starts the fetch. 0, or 1 when the call could not be made.
    int start(const char *host, uint16_t port, const char *name, void *context, RpcFetchDone done);
    // Closes the client's connection (the fetch is over).
    void close(void) { client.rpcClose(); }

    RpcClient client;
    char name[RPC_NAME_SIZE + 1] = {0};
    uint8_t headerBytes[RPC_REPLY_HEADER_SIZE] = {0};
    RpcReplyHeader header = {};
    uint8_t *data = nullptr; // malloc'd, header.size bytes when complete
    uint32_t got = 0;
    void *context = nullptr;
    RpcFetchDone done = nullptr;

    void onHeader(int status);
    void onData(int status, uint32_t bytes);
    void finish(int status);
};
