// The store glue: the table of image stores by world, the request queue,
// request completion and the region refresh when an image arrives.
#include "resources/rsglue.h"

#include "os/os.h"
#include "world/graphics.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

StrHash *g_stores = nullptr;
StrBucket *g_requests = nullptr;
RFetcher *g_fetcher = nullptr;
std::string g_world;
bool g_haveSession = false;
RsShellHooks g_shell = {};
// Images the store holds whose lookup met it busy: the objects showing
// them take them up at the next poll.
std::vector<std::string> g_lookAgain;

char *copyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (!copy) {
        outOfMemory();
        return nullptr;
    }
    std::memcpy(copy, text, n);
    return copy;
}

void destroyStore(StrHash *, void *value, const char *key) {
    delete static_cast<RStore *>(value);
    std::free(const_cast<char *>(key));
}

void freeKey(const char *key) { std::free(const_cast<char *>(key)); }

RStore *findStore(const char *world) {
    if (!g_stores || !world) return nullptr;
    if (RStore *store = static_cast<RStore *>(g_stores->Find(world))) return store;
    char *key = copyText(world);
    if (!key) return nullptr;
    RStore *store = new RStore(world);
    if (!g_stores->Insert(store, key)) {
        delete store;
        std::free(key);
        return nullptr;
    }
    return store;
}

int isRequest(void *request, void *value, const char *) { return value == request; }

// Takes the request's node off the queue (its key copy is freed).
void unqueue(RRequest *request) {
    if (g_requests) g_requests->RemoveIf(isRequest, request);
}

struct SameRequest {
    const char *name;
    RStore *store;
};

int sameRequest(void *argument, void *value, const char *) {
    SameRequest *want = static_cast<SameRequest *>(argument);
    RRequest *r = static_cast<RRequest *>(value);
    return r->store == want->store && std::strcmp(r->name ? r->name : "", want->name) == 0;
}

// Objects of the region showing the image, by noid: the refresh runs
// scripts, which may change the region under a walk.
int collectShowing(uint8_t *object, void *arg1, void *arg2) {
    const char *name = static_cast<const char *>(arg1);
    const char *shown = reinterpret_cast<const char *>(object + OBJ_IMAGE_NAME);
    if (std::strncmp(shown, name, OBJ_IMAGE_NAME_SIZE) == 0)
        static_cast<std::vector<uint16_t> *>(arg2)->push_back(objNoid(object));
    return 0;
}

// Makes every object of the region that shows the image take it up.
void refreshRegion(RStore *store, const std::string &name, int replaced) {
    if (store != findStore(rsCurrentSession()) || name.empty()) return;
    RStoreRecord *held = nullptr;
    if (replaced && store->GetEntry(&held, name.c_str(), 0) > RS_OLDER) held = nullptr;
    std::vector<uint16_t> showing;
    regionForEach(collectShowing, const_cast<char *>(name.c_str()), &showing, 0);
    for (uint16_t noid : showing) {
        uint8_t *object = regionFindObject(noid);
        if (!object) continue;
        objAttachGraphics(object);
        objRunInitObject(object);
        object = regionFindObject(noid);
        if (!object) continue;
        if (g_shell.invalidateObject) g_shell.invalidateObject(object);
        bool middle = (objGetU32(object, OBJ_LAYER) & (OBJ_LAYER_TOP | OBJ_LAYER_MIDDLE)) == OBJ_LAYER_MIDDLE;
        if (middle && g_shell.invalidateView) g_shell.invalidateView(object);
    }
    if (held) store->ReleaseEntry(held);
}

// Stores the arrived image; 0, or the code the completion gives.
int completeRequest(RRequest *request, int status) {
    RBuffer *buffer = request->buffer;
    RStore *store = request->store;
    if (status == RSF_OK && buffer && buffer->Complete() && buffer->CheckCrc() && store) {
        if (store->Busy()) {
            request->state = RREQ_STORE_PENDING;
            return RS_FILE_ERROR;
        }
        std::string name = request->name;
        int isNew = request->isNew && !store->Find(request->name);
        int r = isNew ? store->AddEntry(buffer, request->name, request->handlerType, request->version)
                      : store->UpdateEntry(buffer, request->name, request->version);
        if (isNew && r == RS_OK) request->name = nullptr; // the record owns it now
        delete buffer;
        request->buffer = nullptr;
        if (r != RS_OK) {
            request->state = RREQ_WAITING;
            return RS_DAMAGED;
        }
        request->state = RREQ_DONE;
        refreshRegion(store, name, !isNew);
        return RS_OK;
    }
    delete buffer;
    request->buffer = nullptr;
    if (status == RSF_SERVER_ERROR) return RSF_SERVER_ERROR;
    request->state = RREQ_WAITING;
    return RS_DAMAGED;
}

// The external-image entries of graphicsProcs().
int externalLookup(const char *name, uint32_t version, void **entry) {
    RStoreRecord *record = nullptr;
    int answer = rsGetEntry(&record, name, rsCurrentSession(), version);
    *entry = (answer == RS_OK || answer == RS_OLDER) ? record : nullptr;
    return answer;
}

void externalFetch(const char *name, uint32_t version) {
    const char *world = rsCurrentSession();
    RStore *store = findStore(world);
    if (!store) return;
    RStoreRecord *record = store->Find(name);
    // An entry the server answered with no image is not asked for again
    // until a newer version is wanted.
    bool noData = record && (record->dataOffset == 0 || record->dataOffset >= RIDX_NO_DATA);
    if (noData && record->version >= version) return;
    // The lookup met the store inside one of its operations (from a nested
    // pump): an entry with stored bytes is looked up again, not fetched.
    if (record && !noData && store->Busy()) {
        if (std::find(g_lookAgain.begin(), g_lookAgain.end(), name) == g_lookAgain.end())
            g_lookAgain.push_back(name);
        return;
    }
    rsRequestFetch(name, world, version, RTYPE_CONVERTER, record ? RS_DAMAGED : RS_NO_ENTRY);
}

// The objects showing an image whose lookup met the busy store take it up.
void lookAgain() {
    if (g_lookAgain.empty()) return; // the idle pass's usual case: nothing more
    RStore *store = findStore(rsCurrentSession());
    if (!store || store->Busy()) return;
    std::vector<std::string> names;
    names.swap(g_lookAgain);
    for (const std::string &name : names) refreshRegion(store, name, 0);
}

void externalRelease(void *entry) { rsReleaseEntry(static_cast<RStoreRecord *>(entry)); }

} // namespace

RRequest::~RRequest() {
    delete buffer;
    std::free(name);
}

RsShellHooks *rsShellHooks(void) { return &g_shell; }
StrBucket *rsRequestQueue(void) { return g_requests; }

// The store table, the stores' tables and the request queue are the node
// pool's only users: the pool starts empty with them and is freed after them.
void rsInit(void) {
    if (!g_stores && !g_requests) NodePoolFree();
    if (!g_stores) g_stores = new StrHash(destroyStore, 16);
    if (!g_requests) g_requests = new StrBucket(nullptr, freeKey);
}

void rsShutdown(void) {
    delete g_fetcher;
    g_fetcher = nullptr;
    if (g_requests) {
        std::vector<RRequest *> pending;
        g_requests->Walk(
            [](void *list, void *value, const char *) {
                static_cast<std::vector<RRequest *> *>(list)->push_back(static_cast<RRequest *>(value));
            },
            &pending);
        delete g_requests;
        g_requests = nullptr;
        for (RRequest *r : pending) delete r;
    }
    delete g_stores;
    g_stores = nullptr;
    NodePoolFree();
    g_haveSession = false;
    g_world.clear();
    g_lookAgain.clear();
}

int rsGetEntry(RStoreRecord **record, const char *name, const char *world, uint32_t wanted) {
    if (record) *record = nullptr;
    RStore *store = findStore(world);
    if (!store) return RS_FILE_ERROR;
    return store->GetEntry(record, name, wanted);
}

int rsRequestFetch(const char *name, const char *world, uint32_t version, int type, int reason) {
    RStore *store = findStore(world);
    if (!store || !name || !name[0] || !g_requests) return 0;
    SameRequest same{name, store};
    if (RRequest *queued = static_cast<RRequest *>(g_requests->FindIf(sameRequest, &same))) {
        // Served newest first: the request moves to the head.
        char *key = copyText(name);
        if (!key) return 0;
        unqueue(queued);
        if (!g_requests->Add(queued, key)) std::free(key);
        return 0;
    }
    RRequest *request = new RRequest();
    request->state = RREQ_WAITING;
    request->isNew = reason == RS_NO_ENTRY;
    request->fetcher = g_fetcher;
    request->store = store;
    request->handlerType = type;
    request->buffer = nullptr;
    request->name = copyText(name);
    request->version = version;
    char *key = copyText(name);
    if (!request->name || !key || !g_requests->Add(request, key)) {
        std::free(key);
        delete request;
    }
    return 0;
}

int rsPoll(void) {
    lookAgain();
    if (!g_fetcher) return RSF_SERVER_ERROR;
    g_fetcher->Poll(g_requests);
    return 0;
}

int rsFetchDone(RRequest *request, int status) {
    if (!request) return 0;
    if (status == RSF_WAIT_AGAIN) {
        request->state = RREQ_WAITING_AGAIN;
        return 0;
    }
    int r = completeRequest(request, status);
    if (r == RS_OK || r == RSF_SERVER_ERROR) {
        unqueue(request);
        delete request;
    }
    return r;
}

void *rsEntryData(RStoreRecord *record) {
    return record && record->type == RTYPE_BIG_ENDIAN_IMAGE ? record->decoded : nullptr;
}

void rsReleaseEntry(RStoreRecord *record) {
    RStore *store =
        g_stores && g_haveSession ? static_cast<RStore *>(g_stores->Find(g_world.c_str())) : nullptr;
    if (store && record) store->ReleaseEntry(record);
}

const char *rsCurrentSession(void) { return g_haveSession ? g_world.c_str() : nullptr; }

void rsOpenFetcher(const char *world, const char *host, uint16_t rpcPort) {
    delete g_fetcher;
    g_fetcher = nullptr;
    g_world = world ? world : "";
    g_haveSession = world != nullptr;
    g_lookAgain.clear();
    g_fetcher = new RImageFetcher(host ? host : "", rpcPort);
}

void rsStopFetcher(void) {
    if (g_fetcher) g_fetcher->Stop();
}

void rsInstallGraphics(void) {
    GraphicsProcs *procs = graphicsProcs();
    procs->externalLookup = externalLookup;
    procs->externalFetch = externalFetch;
    procs->externalRelease = externalRelease;
}

void rsInstall(void) {
    rsWireNeighbours();
    rsInstallGraphics();
    msgPumpHooks()->rsPoll = rsPoll;
}
