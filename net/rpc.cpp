// The resource-server RPC client, the reading of a fetch, and the
// diagnostic calls.
#include "net/rpc.h"

#include "net/socklayer.h"
#include "support/timer.h"
#include "support/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sends requests to the resource server and hands the answers to callbacks as the socket delivers
// them. A call opens a connection if none is held, writes the opcode and body, and arms one read
// of known length under a time-out; the callback then arms the next read or closes. The single
// fetch and the test fetch both read a header, check its name against what was asked, then take
// the data in pieces. The diagnostic calls keep clients and buffers in statics, because replies
// arrive after the starting function has returned.
static char s_diagHost[TCP_HOST_MAX + 1] = "";
static uint16_t s_diagPort = 0;
static uint32_t s_timeoutMs = 0;

// A null host is stored as an empty string, a host over 63 bytes is cut, and only the low 16 bits
// of the port are kept.
void rpcSetServer(const char *host, uint32_t port) {
    std::snprintf(s_diagHost, sizeof s_diagHost, "%s", host ? host : "");
    s_diagPort = (uint16_t)port;
}

void rpcSetReplyTimeout(uint32_t ms) { s_timeoutMs = ms; }

uint32_t rpcReplyTimeout(void) {
    if (s_timeoutMs) return s_timeoutMs;
    int32_t seconds = osGetProfileInt(TL_SETTINGS_SECTION, "RpcTimeout", 0, TL_SETTINGS_FILE);
    if (seconds <= 0) return RPC_REPLY_TIMEOUT_MS;
    // The cap keeps the product below 2^31: 2147483 s gives 2147483000 ms, against 2147483648. A
    // setting of 45 gives 45000 ms.
    if (seconds > RPC_REPLY_TIMEOUT_MAX_S) seconds = RPC_REPLY_TIMEOUT_MAX_S;
    return (uint32_t)seconds * 1000u;
}

// Shifting gives the same bytes on any host: opcode 48 goes out as 00 00 00 30 in hex.
static void putBig32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Each byte is widened before its shift; otherwise a first byte of 0x80 or more would be shifted
// into the sign bit of an int.
static uint32_t getBig32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// --- RpcClient ------------------------------------------------------------------------

static void rpcReadTrampoline(int status, void *context, TcpConnection *connection, uint8_t *buffer,
                              uint32_t bytes) {
    static_cast<RpcClient *>(context)->rpcOnRead(status, connection, buffer, bytes);
}

static void rpcTimerProc(void *clientData, uint32_t) { static_cast<RpcClient *>(clientData)->rpcTimedOut(); }

// Overwrites the pointers without releasing anything, so it is for a client that holds no
// connection or timer, as in the constructor.
void RpcClient::rpcInit(void) {
    connection = nullptr;
    lastError = 0;
    state = RPC_CLOSED;
    replyBuffer = nullptr;
    replyLength = 0;
    context = nullptr;
    callback = nullptr;
    timer = nullptr;
}

// The timer carries a pointer to this client, so it is freed here and cannot fire on a destroyed
// object.
void RpcClient::rpcDestroy(void) {
    if (state != RPC_CLOSED) rpcClose();
    timerFree(timer);
    timer = nullptr;
}

// Arms the reply read and its time-out. 0, or the connection's code.
int RpcClient::armRead(uint8_t *buffer, uint32_t length) {
    int rc = connection->tcpStartRead(buffer, length, this, rpcReadTrampoline);
    // On failure the state and timer stay as they were; the callers clean up through fail().
    if (rc != TCP_OK) return rc;
    state = RPC_PENDING;
    if (!timer) timer = timerAlloc();
    // Every armed read gets the full time-out again, so the limit applies to one header or data
    // piece, not to a whole fetch.
    timerSchedule(timer, rpcReplyTimeout(), rpcTimerProc, this);
    return 0;
}

// Runs no callback: rpcCall and rpcReadMore report by their return value, and rpcTimedOut calls
// the callback itself.
void RpcClient::fail(int code) {
    lastError = code;
    rpcClose();
}

// Host and port count only when the client is closed; an idle client sends on the connection it
// already has. A return of 1 comes without this function running the callback.
int RpcClient::rpcCall(const char *host, uint16_t port, uint32_t opcode, const void *body,
                       uint32_t bodyLength, uint8_t *reply, uint32_t length, void *ctx, RpcCallback cb) {
    uint8_t op[4];
    putBig32(op, opcode);
    replyBuffer = reply;
    replyLength = length;
    context = ctx;
    callback = cb;
    if (state == RPC_CLOSED) {
        // The connection is ours only once open: a fatal path run by a
        // failed open finds nothing of it to close.
        TcpConnection *fresh = new TcpConnection();
        int rc = fresh->openTCP(host, port);
        if (rc != TCP_OK) {
            delete fresh;
            lastError = rc;
            return 1;
        }
        connection = fresh;
        state = RPC_IDLE;
    }
    if (!connection) return 1;
    int rc = connection->tcpSend(op, 4);
    // The pointer is tested again after each send, because a failed send reports through the fatal
    // path, which may close this client and clear it.
    if (rc == TCP_OK && bodyLength > 0 && connection) rc = connection->tcpSend(body, bodyLength);
    if (rc == TCP_OK && connection) rc = armRead(reply, length);
    if (rc != TCP_OK || !connection) {
        // rc can still be 0 here when only the connection has vanished, so TCP_FAILED stands in
        // and lastError never records a success.
        fail(rc ? rc : TCP_FAILED);
        return 1;
    }
    return 0;
}

int RpcClient::rpcReadMore(uint8_t *buffer, uint32_t length, void *ctx, RpcCallback cb) {
    // A refusal with 3 leaves the stored buffer, context and callback untouched.
    if (state != RPC_IDLE || !connection) return 3;
    replyBuffer = buffer;
    replyLength = length;
    context = ctx;
    callback = cb;
    int rc = armRead(buffer, length);
    if (rc != 0) {
        fail(rc);
        return 1;
    }
    return 0;
}

// The read still fills its buffer, which must therefore stay valid; rpcOnRead then drops the
// completion because the state is no longer pending.
void RpcClient::rpcCancel(void) {
    if (state == RPC_PENDING) state = RPC_IDLE;
    timerCancel(timer);
}

void RpcClient::rpcClose(void) {
    timerCancel(timer);
    // tcpClose deletes the connection, so the member is cleared first and a nested rpcClose finds
    // nothing to close twice.
    TcpConnection *c = connection;
    connection = nullptr;
    state = RPC_CLOSED;
    if (c) c->tcpClose();
}

void RpcClient::rpcOnRead(int status, TcpConnection *, uint8_t *buffer, uint32_t bytes) {
    timerCancel(timer);
    if (status == TCP_OK) {
        if (state != RPC_PENDING) return;
        // Set before the callback, which may call rpcReadMore at once, and that accepts only an
        // idle client.
        state = RPC_IDLE;
        if (callback) callback(context, this, 0, buffer, bytes);
        return;
    }
    // The connection has closed itself (and is gone): forget it.
    lastError = status;
    connection = nullptr;
    state = RPC_CLOSED;
    if (callback) callback(context, this, 1, buffer, bytes);
}

void RpcClient::rpcTimedOut(void) {
    if (state != RPC_PENDING) return;
    tracePrintf(TRACE_WIRE, "rpc: no reply within %lu ms\n", (unsigned long)rpcReplyTimeout());
    RpcCallback cb = callback;
    void *ctx = context;
    uint8_t *buffer = replyBuffer;
    // Closing comes before the callback, so the callback finds the client closed and gets a length
    // of 0.
    fail(TCP_FAILED);
    if (cb) cb(ctx, this, 1, buffer, 0);
}

// --- wire helpers -------------------------------------------------------------------------

void rpcDecodeReplyHeader(const uint8_t *bytes, RpcReplyHeader *header) {
    // The 76 bytes are the code at 0, the name at 4 to 67, the size at 68 and the version at 72.
    // The name may fill its field without a terminator.
    header->error_code = getBig32(bytes);
    std::memcpy(header->name, bytes + 4, RPC_NAME_SIZE);
    header->size = getBig32(bytes + 68);
    header->version = getBig32(bytes + 72);
}

uint32_t rpcEncodeFetch(const char *const *names, uint32_t count, uint8_t *out, uint32_t size) {
    // One name needs 68 bytes and ten need 644. When out is too small, nothing is written and 0 is
    // returned.
    uint32_t need = 4 + RPC_NAME_SIZE * count;
    if (size < need) return 0;
    std::memset(out, 0, need);
    putBig32(out, count);
    for (uint32_t i = 0; i < count; i++) {
        size_t n = std::strlen(names[i]);
        // The earlier memset supplies the zero padding; a name of 64 bytes or more fills its field
        // with no terminator.
        std::memcpy(out + 4 + RPC_NAME_SIZE * i, names[i], n < RPC_NAME_SIZE ? n : RPC_NAME_SIZE);
    }
    return need;
}

bool rpcReplyNames(const RpcReplyHeader *header, const char *name) {
    char padded[RPC_NAME_SIZE] = {0};
    size_t n = std::strlen(name);
    std::memcpy(padded, name, n < RPC_NAME_SIZE ? n : RPC_NAME_SIZE);
    // Bytes after a terminator do not count; an unterminated name is all 64.
    for (size_t i = 0; i < RPC_NAME_SIZE; i++) {
        if (header->name[i] != padded[i]) return false;
        if (padded[i] == 0) return true;
    }
    return true;
}

// --- one fetch ------------------------------------------------------------------------------

static void fetchHeaderProc(void *context, RpcClient *, int status, uint8_t *, uint32_t) {
    static_cast<RpcFetch *>(context)->onHeader(status);
}

static void fetchDataProc(void *context, RpcClient *, int status, uint8_t *, uint32_t bytes) {
    static_cast<RpcFetch *>(context)->onData(status, bytes);
}

RpcFetch::~RpcFetch() { std::free(data); }

int RpcFetch::start(const char *host, uint16_t port, const char *wanted, void *ctx, RpcFetchDone cb) {
    // Keeps up to 64 characters plus a terminator, matching the wire field; a null name becomes an
    // empty one.
    std::snprintf(name, sizeof name, "%s", wanted ? wanted : "");
    std::free(data);
    data = nullptr;
    got = 0;
    context = ctx;
    done = cb;
    uint8_t body[4 + RPC_NAME_SIZE];
    const char *names[1] = {name};
    rpcEncodeFetch(names, 1, body, sizeof body);
    return client.rpcCall(host, port, RPC_OP_FETCH, body, sizeof body, headerBytes, RPC_REPLY_HEADER_SIZE,
                          this, fetchHeaderProc);
}

void RpcFetch::finish(int status) {
    // Only a failure closes the connection. After success or a server error it stays open, and the
    // next start() reuses it until close() is called.
    if (status == RPC_FETCH_FAILED) client.rpcClose();
    if (done) done(context, this, status);
}

void RpcFetch::onHeader(int status) {
    if (status != 0) return finish(RPC_FETCH_FAILED);
    rpcDecodeReplyHeader(headerBytes, &header);
    tracePrintf(TRACE_WIRE, "Got a reply %ld\n", (long)header.error_code);
    // A reply for another name, or larger than any resource, fails the
    // request in flight: nothing after it can be trusted.
    if (!rpcReplyNames(&header, name) || header.size > RPC_MAX_DATA) return finish(RPC_FETCH_FAILED);
    // Tested after the name and size, so even an error reply must name this request.
    if (header.error_code != 0) return finish(RPC_FETCH_SERVER_ERROR);
    tracePrintf(TRACE_WIRE, "Going for %lu bytes\n", (unsigned long)header.size);
    // An empty resource still gets one byte, so data is not null on success and null can only mean
    // that the allocation failed.
    data = static_cast<uint8_t *>(std::malloc(header.size ? header.size : 1));
    if (!data) return finish(RPC_FETCH_FAILED);
    if (header.size == 0) return finish(RPC_FETCH_OK);
    // Zero new bytes simply starts the first piece.
    onData(0, 0);
}

void RpcFetch::onData(int status, uint32_t bytes) {
    if (status != 0) return finish(RPC_FETCH_FAILED);
    got += bytes;
    if (got >= header.size) {
        tracePrintf(TRACE_WIRE, "We're done with that resource, %lu to go\n", 0ul);
        return finish(RPC_FETCH_OK);
    }
    // A resource of 70000 bytes is read as 32767, 32767 and 4466.
    uint32_t piece = header.size - got < RPC_DATA_PIECE ? header.size - got : RPC_DATA_PIECE;
    tracePrintf(TRACE_WIRE, "starting chunk read for %ld bytes\n", (long)piece);
    if (client.rpcReadMore(data + got, piece, this, fetchDataProc) != 0) finish(RPC_FETCH_FAILED);
}

// --- diagnostics ---------------------------------------------------------------------------

static RpcClient s_pingClient, s_portClient;
static uint8_t s_pingReply[4], s_portReply[8];

static void pingReplyProc(void *, RpcClient *client, int status, uint8_t *buffer, uint32_t) {
    char text[128];
    std::snprintf(text, sizeof text, "Error Code: %d\r\nServer Error Code: %ld\r", status,
                  status == 0 ? (long)getBig32(buffer) : 0L);
    // Closed before the box appears, so the single socket table entry is not held while the user
    // reads it.
    client->rpcClose();
    tlShowBox(text, "Ping reply received");
}

static void portReplyProc(void *, RpcClient *client, int status, uint8_t *buffer, uint32_t) {
    char text[160];
    // The reply is two big-endian words, code then port; on failure the buffer is not read and
    // both show as 0.
    unsigned long code = status == 0 ? getBig32(buffer) : 0, port = status == 0 ? getBig32(buffer + 4) : 0;
    std::snprintf(text, sizeof text, "Error Code: %d\r\nServer error code: %lu\r\nServer login port: %lu\r\n",
                  status, code, port);
    client->rpcClose();
    tlShowBox(text, "Get Login Port reply received");
}

int rpcPing(void) {
    return s_pingClient.rpcCall(s_diagHost, s_diagPort, RPC_OP_PING, nullptr, 0, s_pingReply, 4, nullptr,
                                pingReplyProc);
}

int rpcGetLoginPort(void) {
    return s_portClient.rpcCall(s_diagHost, s_diagPort, RPC_OP_LOGIN_PORT, nullptr, 0, s_portReply, 8,
                                nullptr, portReplyProc);
}

// The test fetch: one request for several names, whose replies follow each
// other on the connection (header, data, next header, ...). Each reply must
// name one of the names asked for that has not had its reply yet.
#define RPC_TEST_NAMES 10
static RpcClient s_fetchClient;
// State of the running test: left plus count equals asked, while size and got describe the current
// resource only.
static struct {
    uint32_t left, count;
    uint32_t asked;
    char names[RPC_TEST_NAMES][16];
    bool answered[RPC_TEST_NAMES];
    uint8_t header[RPC_REPLY_HEADER_SIZE];
    uint8_t *data;
    uint32_t size, got;
} s_test;

// Marks the name the reply answers; false when it names none still waiting.
static bool testTakeReply(const RpcReplyHeader *header) {
    for (uint32_t i = 0; i < s_test.asked; i++) {
        // Skipping answered names makes a second reply for the same name fail.
        if (s_test.answered[i] || !rpcReplyNames(header, s_test.names[i])) continue;
        s_test.answered[i] = true;
        return true;
    }
    return false;
}

static void testHeaderProc(void *, RpcClient *, int status, uint8_t *, uint32_t);

static void testError(int status) {
    char text[160];
    // Formatted before the free below, so the box shows the address the data had.
    std::snprintf(text, sizeof text, "RPC Error code: %d\r\nWhich one: %d\r\nsize: %lu\r\naddr: 0x%lx\r\n",
                  status, (int)s_test.count, (unsigned long)s_test.size,
                  (unsigned long)(uintptr_t)s_test.data);
    std::free(s_test.data);
    s_test.data = nullptr;
    s_fetchClient.rpcClose();
    tlShowBox(text, "RPC ERROR");
}

// One resource is in: the next header, or the end.
static void testNext(void) {
    s_test.count++;
    s_test.left--;
    tracePrintf(TRACE_WIRE, "We're done with that resource, %lu to go\n", (unsigned long)s_test.left);
    if (s_test.left > 0) {
        if (s_fetchClient.rpcReadMore(s_test.header, RPC_REPLY_HEADER_SIZE, nullptr, testHeaderProc) != 0)
            testError(1);
        return;
    }
    tracePrintf(TRACE_WIRE, "All done getting resources\n");
    char text[96];
    std::snprintf(text, sizeof text, "How many: %d\r\nlast resource size: %lu\r\n", (int)s_test.count,
                  (unsigned long)s_test.size);
    std::free(s_test.data);
    s_test.data = nullptr;
    s_fetchClient.rpcClose();
    tlShowBox(text, "Freeing resource data");
}

static void testDataProc(void *, RpcClient *, int status, uint8_t *, uint32_t bytes);

static void testReadChunk(void) {
    uint32_t piece = s_test.size - s_test.got < RPC_DATA_PIECE ? s_test.size - s_test.got : RPC_DATA_PIECE;
    tracePrintf(TRACE_WIRE, "starting chunk read for %ld bytes\n", (long)piece);
    if (s_fetchClient.rpcReadMore(s_test.data + s_test.got, piece, nullptr, testDataProc) != 0) testError(1);
}

static void testDataProc(void *, RpcClient *, int status, uint8_t *, uint32_t bytes) {
    if (status != 0) return testError(status);
    s_test.got += bytes;
    if (s_test.got < s_test.size) return testReadChunk();
    testNext();
}

static void testHeaderProc(void *, RpcClient *, int status, uint8_t *, uint32_t) {
    if (status != 0) return testError(status);
    RpcReplyHeader header;
    rpcDecodeReplyHeader(s_test.header, &header);
    tracePrintf(TRACE_WIRE, "Got a reply %ld\n", (long)header.error_code);
    std::free(s_test.data);
    s_test.data = nullptr;
    // An error reply counts as an empty resource, so the test moves on to the next header instead
    // of stopping.
    s_test.size = header.error_code == 0 ? header.size : 0;
    s_test.got = 0;
    // A reply for a name not asked for (or answered already), or larger than
    // any resource: nothing after it on the connection can be trusted.
    if (!testTakeReply(&header) || s_test.size > RPC_MAX_DATA) return testError(6);
    if (s_test.size == 0) return testNext();
    tracePrintf(TRACE_WIRE, "Going for %lu bytes\n", (unsigned long)s_test.size);
    s_test.data = static_cast<uint8_t *>(std::malloc(s_test.size));
    if (!s_test.data) return testError(6);
    testReadChunk();
}

int rpcTestFetch(int many) {
    const char *list[RPC_TEST_NAMES];
    uint32_t count = many ? RPC_TEST_NAMES : 1;
    for (uint32_t i = 0; i < count; i++) {
        if (many)
            std::snprintf(s_test.names[i], sizeof s_test.names[i], "test%d.res", (int)i);
        else
            std::snprintf(s_test.names[i], sizeof s_test.names[i], "%s", "Head.Sock.img");
        s_test.answered[i] = false;
        list[i] = s_test.names[i];
    }
    // Sized for ten names; length covers only what was encoded, so a single name sends 68 bytes.
    uint8_t body[4 + RPC_TEST_NAMES * RPC_NAME_SIZE];
    uint32_t length = rpcEncodeFetch(list, count, body, sizeof body);
    std::free(s_test.data);
    s_test.data = nullptr;
    s_test.asked = count;
    s_test.left = count;
    s_test.count = 0;
    s_test.size = s_test.got = 0;
    return s_fetchClient.rpcCall(s_diagHost, s_diagPort, RPC_OP_FETCH, body, length, s_test.header,
                                 RPC_REPLY_HEADER_SIZE, nullptr, testHeaderProc);
}
