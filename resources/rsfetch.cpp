// The image fetcher: one name at a time over the resource-server client,
// opcode 48, a 76-byte reply header and the data in pieces. Replies arrive
// inside message pumps, so the fetcher's state is always set before it
// hands a request on.
#include "resources/rsglue.h"

#include "os/os.h"
#include "support/bytes.h"

#include <cstring>

namespace {

RsRpcOps g_rpc = {};
uint32_t g_replyTimeout = 60000;
uint32_t g_retryPause = 2000;

void replyProc(void *context, void *, int status, uint8_t *buffer, uint32_t length) {
    static_cast<RImageFetcher *>(context)->OnReply(status, buffer, length);
}

int isSendable(void *, void *value, const char *) {
    int state = static_cast<RRequest *>(value)->state;
    return state == RREQ_WAITING || state == RREQ_WAITING_AGAIN;
}

int isStorePending(void *, void *value, const char *) {
    return static_cast<RRequest *>(value)->state == RREQ_STORE_PENDING;
}

bool due(uint32_t now, uint32_t when) { return (int32_t)(now - when) >= 0; }

} // namespace

RsRpcOps *rsRpcOps(void) { return &g_rpc; }

void rsSetFetchTimeouts(uint32_t replyTimeout, uint32_t retryPause) {
    g_replyTimeout = replyTimeout;
    g_retryPause = retryPause;
}

RImageFetcher::RImageFetcher(const char *host_, uint16_t rpcPort_)
    : host{}, rpcPort(rpcPort_), state(0), namesInFlight(0), current(nullptr), rpc(nullptr), header{},
      lastProgress(0), retryAfter(osTickCount()), shownQueued(-2), shownSize(-2) {
    std::strncpy(host, host_, sizeof host - 1);
    if (g_rpc.create) rpc = g_rpc.create();
}

RImageFetcher::~RImageFetcher() {
    Stop();
    if (rpc && g_rpc.destroy) g_rpc.destroy(rpc);
}

void RImageFetcher::Stop() {
    if (state != 0 && rpc) {
        if (g_rpc.cancel) g_rpc.cancel(rpc);
        if (g_rpc.close) g_rpc.close(rpc);
    }
    if (current) {
        delete current->buffer;
        current->buffer = nullptr;
        current->state = RREQ_WAITING;
    }
    current = nullptr;
    namesInFlight = 0;
    state = 0;
}

// Ends the fetch in flight: the connection is closed at the next poll and,
// after a failure, nothing new is sent for a while.
void RImageFetcher::finish(int failed) {
    namesInFlight = 0;
    current = nullptr;
    state = 4;
    if (failed) retryAfter = osTickCount() + g_retryPause;
}

// Completes the request in flight with a failure: 6 drops it, anything
// else asks for it again.
void RImageFetcher::failCurrent(int status) {
    RRequest *request = current;
    finish(1);
    if (request) rsFetchDone(request, status);
}

void RImageFetcher::Poll(StrBucket *queue) {
    if (!queue || !rpc || !g_rpc.call) return;
    uint32_t now = osTickCount();
    if (state == 4) {
        if (g_rpc.close) g_rpc.close(rpc);
        state = 0;
    }
    if ((state == 2 || state == 3) && now - lastProgress >= g_replyTimeout) {
        // No answer: give the fetch up and ask again later.
        if (g_rpc.cancel) g_rpc.cancel(rpc);
        if (g_rpc.close) g_rpc.close(rpc);
        failCurrent(1);
        state = 0;
    }
    // An image whose store was busy when it arrived is stored now.
    if (RRequest *pending = static_cast<RRequest *>(queue->FindIf(isStorePending, nullptr)))
        rsFetchDone(pending, RSF_OK);
    int32_t queued = queue->Count();
    if (queued != shownQueued) {
        shownQueued = queued;
        if (RsShellHooks *shell = rsShellHooks(); shell->statusLine) shell->statusLine(queued, -1);
    }
    if (state != 0 || !due(now, retryAfter)) return;
    RRequest *request = static_cast<RRequest *>(queue->FindIf(isSendable, nullptr));
    if (!request || !request->name) return;
    uint8_t body[4 + RS_NAME_FIELD] = {};
    storeU32BE(body, 1);
    std::strncpy(reinterpret_cast<char *>(body + 4), request->name, RS_NAME_FIELD - 1);
    namesInFlight = 1;
    current = request;
    lastProgress = now;
    state = 2;
    if (g_rpc.call(rpc, host, rpcPort, RS_RPC_FETCH, body, sizeof body, header, sizeof header, this,
                   replyProc) != 0)
        failCurrent(1);
}

void RImageFetcher::readNextPiece() {
    RBuffer *buffer = current->buffer;
    uint32_t n = buffer->size - buffer->fill;
    if (n > RS_RPC_PIECE) n = RS_RPC_PIECE;
    if (!g_rpc.readMore || g_rpc.readMore(rpc, buffer->data + buffer->fill, n, this, replyProc) != 0)
        failCurrent(1);
}

void RImageFetcher::OnReply(int status, uint8_t *, uint32_t length) {
    RsShellHooks *shell = rsShellHooks();
    if (status != 0) {
        // The connection failed and is closed; the request is asked for again.
        if (state == 2 || state == 3) failCurrent(1);
        return;
    }
    lastProgress = osTickCount();
    if (state == 2 && current) {
        uint32_t error = loadU32BE(header);
        uint32_t size = loadU32BE(header + 68);
        const char *named = reinterpret_cast<const char *>(header + 4);
        size_t nameLength = strnlen(named, RS_NAME_FIELD);
        bool sameName = current->name && std::strlen(current->name) == nameLength &&
                        std::memcmp(current->name, named, nameLength) == 0;
        if (shell->statusLine) shell->statusLine(-1, (int32_t)(size & 0x7FFFFFFF));
        // A reply for another name, or of a size no image has, cannot be
        // read on: the request is dropped like one the server does not have.
        if (error != 0 || !sameName || size == 0 || size > RS_MAX_IMAGE_SIZE) {
            failCurrent(RSF_SERVER_ERROR);
            retryAfter = osTickCount();
            return;
        }
        current->buffer = new RBuffer(size, 0);
        if (!current->buffer->data) {
            failCurrent(1);
            return;
        }
        current->state = RREQ_RECEIVING;
        state = 3;
        readNextPiece();
        return;
    }
    if (state == 3 && current && current->buffer) {
        RBuffer *buffer = current->buffer;
        if (!buffer->Advance(length)) {
            if (shell->statusLine) shell->statusLine(-1, (int32_t)buffer->size);
            readNextPiece();
            return;
        }
        RRequest *request = current;
        finish(0);
        if (shell->statusLine) shell->statusLine(0, 0);
        shownQueued = -2;
        rsFetchDone(request, RSF_OK);
    }
}
