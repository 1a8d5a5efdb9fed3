// The glue's connections to its neighbours: the resource-server client
// (RpcClient) behind rsRpcOps, the image type handlers behind rsTypeOps,
// and the client's start and stop (ClientHooks).
#include "net/rpc.h"
#include "resources/image.h"
#include "resources/rsglue.h"
#include "world/client.h"

#include <cstdlib>

namespace {

// One client of the fetcher, with the callback it waits with.
struct RpcSlot {
    RpcClient client;
    void *context = nullptr;
    RsRpcCallback callback = nullptr;
};

void trampoline(void *context, RpcClient *, int status, uint8_t *buffer, uint32_t length) {
    RpcSlot *slot = static_cast<RpcSlot *>(context);
    if (slot->callback) slot->callback(slot->context, slot, status, buffer, length);
}

void *rpcCreate(void) { return new RpcSlot(); }
void rpcDestroy(void *client) { delete static_cast<RpcSlot *>(client); }

int rpcCall(void *client, const char *host, uint16_t port, uint32_t opcode, const uint8_t *body,
            uint32_t bodyLength, uint8_t *reply, uint32_t replyLength, void *context,
            RsRpcCallback callback) {
    RpcSlot *slot = static_cast<RpcSlot *>(client);
    slot->context = context;
    slot->callback = callback;
    return slot->client.rpcCall(host, port, opcode, body, bodyLength, reply, replyLength, slot, trampoline);
}

int rpcReadMore(void *client, uint8_t *buffer, uint32_t length, void *context, RsRpcCallback callback) {
    RpcSlot *slot = static_cast<RpcSlot *>(client);
    slot->context = context;
    slot->callback = callback;
    return slot->client.rpcReadMore(buffer, length, slot, trampoline);
}

void rpcCancel(void *client) { static_cast<RpcSlot *>(client)->client.rpcCancel(); }
void rpcClose(void *client) { static_cast<RpcSlot *>(client)->client.rpcClose(); }

int typeOf(int handlerType, const uint8_t *bytes, uint32_t size) {
    return rGetTypeHandler(handlerType)->TypeOf(bytes, size)->type;
}

int swapBytes(int type, uint8_t *bytes, uint32_t size) {
    return rGetTypeHandler(type)->Swap(bytes, size) ? 0 : 1;
}

// The handlers' images keep a copy of their own; plain data is its bytes.
void *decode(int type, uint8_t *bytes, uint32_t size) {
    RTypeHandler *handler = rGetTypeHandler(type);
    void *decoded = handler->Decode(bytes, size);
    if (decoded != bytes) std::free(bytes);
    return decoded;
}

void freeDecoded(int type, void *decoded) { rGetTypeHandler(type)->FreeDecoded(decoded); }

} // namespace

void rsWireNeighbours(void) {
    *rsRpcOps() = RsRpcOps{rpcCreate, rpcDestroy, rpcCall, rpcReadMore, rpcCancel, rpcClose};
    *rsTypeOps() = RsTypeOps{typeOf, swapBytes, decode, freeDecoded};
    clientHooks()->rsInit = rsInit;
    clientHooks()->rsShutdown = rsShutdown;
}
