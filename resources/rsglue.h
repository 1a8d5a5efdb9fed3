// The external image fetcher and the glue the rest of the client calls:
// the table of image stores by world name, the queue of fetch requests
// (newest first), and the fetcher that asks the resource server for one
// name at a time (opcode 48) and stores what arrives. When an image
// arrives, every object of the region that shows it takes it up and is
// redrawn.
//
// rsInstallGraphics fills the external-image entries of graphicsProcs()
// (world/graphics.h); the renderer draws an external entry through
// rsEntryData. The shell's status line and the renderer's invalidation are
// reached through rsShellHooks(); the resource-server client through
// rsRpcOps() (filled from RpcClient by resources/rswire.cpp).
#pragma once

#include "resources/rstore.h"

#include <cstdint>

class RFetcher;

// Request states.
enum {
    RREQ_WAITING = 1,
    RREQ_WAITING_AGAIN = 2, // set by a completion with status 7
    RREQ_DONE = 3,
    RREQ_RECEIVING = 4,
    RREQ_STORE_PENDING = 5 // all bytes arrived; the store was busy, stored at the next poll
};

// Completion statuses.
enum {
    RSF_OK = 0,
    RSF_SERVER_ERROR = 6, // the server has no such image: the request is dropped
    RSF_WAIT_AGAIN = 7
};

// A pending fetch of one image.
class RRequest {
public:
    virtual ~RRequest();
    int state;
    int isNew; // 1: the store has no entry of that name, the result is added
    RFetcher *fetcher;
    RStore *store;
    int handlerType;
    RBuffer *buffer;  // the bytes arriving, or null
    char *name;       // a copy
    uint32_t version; // wanted
};

class RFetcher {
public:
    virtual ~RFetcher() = default;
    // One idle step over the request queue.
    virtual void Poll(StrBucket *queue) = 0;
    virtual void Stop() = 0;
};

// The resource-server client as the fetcher uses it. status is 0 for a
// completed read, non-zero when the connection failed (the client is then
// closed).
typedef void (*RsRpcCallback)(void *context, void *client, int status, uint8_t *buffer, uint32_t length);
struct RsRpcOps {
    void *(*create)(void);
    void (*destroy)(void *client);
    // Opens the connection when closed, sends the opcode and the body, and
    // arms the read of replyLength bytes. 0, or 1 on failure.
    int (*call)(void *client, const char *host, uint16_t port, uint32_t opcode, const uint8_t *body,
                uint32_t bodyLength, uint8_t *reply, uint32_t replyLength, void *context,
                RsRpcCallback callback);
    // Arms the next read on an idle client. 0, 3 when not idle, 1 on failure.
    int (*readMore)(void *client, uint8_t *buffer, uint32_t length, void *context, RsRpcCallback callback);
    void (*cancel)(void *client);
    void (*close)(void *client);
};
// Filled by rsWireNeighbours (resources/rswire.cpp) from RpcClient.
RsRpcOps *rsRpcOps(void);

// What the glue calls in the shell and the renderer. Null entries do nothing.
// Filled by ui/session_shell_win.cpp (sessionShellInstall, through
// client/compose_win.cpp).
struct RsShellHooks {
    // The status bar's two numbers (queued requests, size being received);
    // -1 keeps a number as it is.
    void (*statusLine)(int32_t queued, int32_t size);
    // Adds the object's area to the dirty rectangle.
    void (*invalidateObject)(uint8_t *object);
    // Marks the view of a middle-layer object for a full redraw.
    void (*invalidateView)(uint8_t *object);
};
// Filled by the shell's session wiring (ui/session_shell_win.cpp): the
// status bar, and the renderer's lumetInvalidateObject and
// lumetInvalidateView.
RsShellHooks *rsShellHooks(void);

// Limits on what the resource server may send.
#define RS_MAX_IMAGE_SIZE (16u * 1024u * 1024u)
#define RS_RPC_PIECE 32767u
#define RS_RPC_FETCH 48u
#define RS_REPLY_HEADER 76u
#define RS_NAME_FIELD 64u

class RImageFetcher : public RFetcher {
public:
    RImageFetcher(const char *host, uint16_t rpcPort);
    ~RImageFetcher() override;
    void Poll(StrBucket *queue) override;
    void Stop() override;
    // The reply procedure.
    void OnReply(int status, uint8_t *buffer, uint32_t length);

    char host[64];
    uint16_t rpcPort;
    int state; // 0 idle, 1 sending, 2 awaiting a header, 3 receiving data, 4 finished
    int namesInFlight;
    RRequest *current;
    void *rpc;
    uint8_t header[RS_REPLY_HEADER];
    uint32_t lastProgress; // tick of the last send or arrival
    uint32_t retryAfter;   // tick before which no new request is sent after a failure
    int32_t shownQueued, shownSize;

private:
    void readNextPiece();
    void finish(int failed);
    void failCurrent(int status);
};

// Milliseconds without an answer after which a fetch is given up and asked
// for again; and the pause after a failed fetch.
void rsSetFetchTimeouts(uint32_t replyTimeout, uint32_t retryPause);

// Makes the store table and the request queue on an empty node pool.
void rsInit(void);
// Closes every store, drops every request and frees the node pool.
void rsShutdown(void);
// Finds the world's store (opening it on first use) and looks the image up:
// 0, 2, 3, 4 or 5 as RStore::GetEntry; 5 also without a store.
int rsGetEntry(RStoreRecord **record, const char *name, const char *world, uint32_t wanted);
// Queues a fetch (or moves the queued one for the name to the head). A
// reason of 2 (missing) makes the request add a new entry. 0.
int rsRequestFetch(const char *name, const char *world, uint32_t version, int type, int reason);
// One step of the fetcher; 6 when there is none, else 0. First the objects
// whose image the store holds but whose lookup met it busy take it up.
int rsPoll(void);
// Completion of a request: stores the image, refreshes the region and
// removes the request; 0, the store's error, 4 (asked for again) or 6.
int rsFetchDone(RRequest *request, int status);
// The decoded image of a record that the renderer may draw, or null.
void *rsEntryData(RStoreRecord *record);
void rsReleaseEntry(RStoreRecord *record);
// The current session's world name, or null.
const char *rsCurrentSession(void);
// At session start: the session's world and its resource server; deletes
// an old fetcher and makes one.
void rsOpenFetcher(const char *world, const char *host, uint16_t rpcPort);
// At session end: stops the fetcher.
void rsStopFetcher(void);
// The request queue (tests and the status line).
StrBucket *rsRequestQueue(void);
// Fills the external-image entries of graphicsProcs().
void rsInstallGraphics(void);
// Fills rsRpcOps from RpcClient, rsTypeOps from the image type handlers and
// ClientHooks.rsInit/rsShutdown (resources/rswire.cpp).
void rsWireNeighbours(void);
// The composition root's entry: rsWireNeighbours, rsInstallGraphics, and
// rsPoll as the idle pass's fetcher step (MsgPumpHooks).
void rsInstall(void);
