// The image fetcher and store glue over a fake resource-server client: a
// region whose objects name external images, requests served newest first,
// every failure of the server ending in the right state with the next
// fetch working, and completions that meet a busy store.
#include "engine_fixture.h"

#include "os/os.h"
#include "resources/rsglue.h"
#include "tests/resources/rs_queue.h"
#include "support/bytes.h"
#include "world/graphics.h"
#include "world/object.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace wtest;

namespace {

using Bytes = std::vector<uint8_t>;

// The resource-server client: records each call and holds the armed read
// until the test answers it.
struct FakeRpc {
    std::vector<std::string> asked; // names of the fetches sent
    int closes = 0;
    int failCall = 0;
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    void *context = nullptr;
    RsRpcCallback callback = nullptr;
    std::vector<uint32_t> pieces; // lengths of the data reads

    bool armed() const { return callback != nullptr; }
    // Completes the armed read with bytes (at most its length).
    void complete(const Bytes &bytes) {
        ASSERT_TRUE(armed());
        ASSERT_LE(bytes.size(), length);
        std::memcpy(buffer, bytes.data(), bytes.size());
        RsRpcCallback cb = callback;
        callback = nullptr;
        cb(context, this, 0, buffer, (uint32_t)bytes.size());
    }
    void fail() {
        RsRpcCallback cb = callback;
        callback = nullptr;
        cb(context, this, 1, nullptr, 0);
    }
    void header(uint32_t error, const std::string &name, uint32_t size) {
        Bytes h(RS_REPLY_HEADER, 0);
        storeU32BE(&h[0], error);
        std::memcpy(&h[4], name.data(), name.size() < 64 ? name.size() : 64);
        storeU32BE(&h[68], size);
        storeU32BE(&h[72], 1);
        complete(h);
    }
    // Answers every data read until the bytes are out.
    void data(const Bytes &bytes) {
        size_t at = 0;
        while (at < bytes.size() && armed()) {
            size_t n = std::min<size_t>(length, bytes.size() - at);
            complete(Bytes(bytes.begin() + (long)at, bytes.begin() + (long)(at + n)));
            at += n;
        }
    }
};

FakeRpc *g_rpc;
uint32_t g_now;
std::vector<std::pair<int32_t, int32_t>> g_status;
std::vector<uint16_t> g_invalidated, g_viewInvalidated;
std::function<void()> g_duringDecode;

const RsRpcOps kFakeOps = {
    []() -> void * { return g_rpc; },
    [](void *) {},
    [](void *client, const char *, uint16_t, uint32_t opcode, const uint8_t *body, uint32_t bodyLength,
       uint8_t *reply, uint32_t replyLength, void *context, RsRpcCallback cb) -> int {
        FakeRpc *rpc = static_cast<FakeRpc *>(client);
        EXPECT_EQ(opcode, RS_RPC_FETCH);
        EXPECT_EQ(bodyLength, 68u);
        EXPECT_EQ(loadU32BE(body), 1u);
        EXPECT_EQ(body[4 + 63], 0);
        if (rpc->failCall) return rpc->failCall--, 1;
        rpc->asked.push_back(reinterpret_cast<const char *>(body + 4));
        rpc->buffer = reply, rpc->length = replyLength, rpc->context = context, rpc->callback = cb;
        return 0;
    },
    [](void *client, uint8_t *buffer, uint32_t length, void *context, RsRpcCallback cb) -> int {
        FakeRpc *rpc = static_cast<FakeRpc *>(client);
        rpc->pieces.push_back(length);
        rpc->buffer = buffer, rpc->length = length, rpc->context = context, rpc->callback = cb;
        return 0;
    },
    [](void *client) { static_cast<FakeRpc *>(client)->callback = nullptr; },
    [](void *client) {
        static_cast<FakeRpc *>(client)->closes++;
        static_cast<FakeRpc *>(client)->callback = nullptr;
    },
};

int typeOf(int, const uint8_t *bytes, uint32_t size) {
    return size >= 3 && std::memcmp(bytes, "IMG", 3) == 0 ? RTYPE_BIG_ENDIAN_IMAGE : RTYPE_DEFAULT;
}

void *decode(int, uint8_t *bytes, uint32_t) {
    if (g_duringDecode) {
        auto f = g_duringDecode;
        g_duringDecode = nullptr;
        f();
    }
    return bytes;
}

Bytes image(const std::string &tag, size_t size = 100) {
    Bytes b(size, 0x11);
    std::memcpy(b.data(), "IMG", 3);
    std::memcpy(b.data() + 3, tag.data(), std::min(tag.size(), size - 3));
    return b;
}

} // namespace

class RsGlueTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        storeClass(100, 4, {}, kObjectDef);
        rsSetStoreDirectory((dir / "wsres").string().c_str());
        *rsTypeOps() = RsTypeOps{typeOf, nullptr, decode, nullptr};
        *graphicsProcs() = GraphicsProcs{};
        graphicsProcs()->imageData = [](const RenderInfo *info) -> const void * {
            return rsEntryData(static_cast<RStoreRecord *>(info->external));
        };
        rsInstallGraphics();
        graphicsInstall();
        rpc = FakeRpc{};
        g_rpc = &rpc;
        *rsRpcOps() = kFakeOps;
        g_now = 5000;
        osSetClock([] { return g_now; });
        rsSetFetchTimeouts(10000, 1000);
        g_status.clear();
        g_invalidated.clear();
        g_viewInvalidated.clear();
        *rsShellHooks() = RsShellHooks{
            [](int32_t a, int32_t b) { g_status.emplace_back(a, b); },
            [](uint8_t *o) { g_invalidated.push_back(objNoid(o)); },
            [](uint8_t *o) { g_viewInvalidated.push_back(objNoid(o)); },
        };
        rsInit();
        rsOpenFetcher("Demo World", "127.0.0.1", 1234);
    }
    void TearDown() override {
        rsShutdown();
        *rsRpcOps() = RsRpcOps{};
        *rsShellHooks() = RsShellHooks{};
        *rsTypeOps() = RsTypeOps{};
        *graphicsProcs() = GraphicsProcs{};
        regionHooks()->attachGraphics = nullptr;
        regionHooks()->freeGraphics = nullptr;
        osSetClock(nullptr);
        osSetPumpHook(nullptr);
        g_duringDecode = nullptr;
        rsSetStoreDirectory(nullptr);
        EngineTest::TearDown();
    }
    // Objects 1.. showing the images (object i shows names[i-1]); object 1
    // is of the middle layer.
    void showImages(const std::vector<std::string> &names, uint32_t version = 1) {
        std::vector<ObjectSpec> specs;
        for (size_t i = 0; i < names.size(); i++)
            specs.push_back({100, (uint16_t)(i + 1), 0, 0, 0, 0, i == 0 ? OBJ_LAYER_MIDDLE : 0u, "o"});
        fillRegion(specs);
        for (size_t i = 0; i < names.size(); i++) {
            uint8_t *o = regionFindObject((uint16_t)(i + 1));
            std::strncpy(reinterpret_cast<char *>(o + OBJ_IMAGE_NAME), names[i].c_str(),
                         OBJ_IMAGE_NAME_SIZE - 1);
            objSetU32(o, OBJ_IMAGE_VERSION, version);
            objAttachGraphics(o);
        }
    }
    const void *drawn(uint16_t noid) {
        RenderInfo *info = objRenderInfo(regionFindObject(noid));
        return info && graphicsProcs()->imageData ? graphicsProcs()->imageData(info) : nullptr;
    }
    std::vector<std::string> queued() { return rsQueuedNames(); }
    // One whole fetch of the name the fetcher sends next.
    void serve(const Bytes &bytes) {
        rsPoll();
        ASSERT_TRUE(rpc.armed());
        rpc.header(0, rpc.asked.back(), (uint32_t)bytes.size());
        rpc.data(bytes);
    }
    FakeRpc rpc;
};

TEST_F(RsGlueTest, FetchedImageIsDrawnAndServedFromTheStoreNextTime) {
    showImages({"Head.Sock.img", "Head.Sock.img"});
    EXPECT_EQ(drawn(1), nullptr);
    // Two objects wanting one image: one request.
    EXPECT_EQ(queued(), std::vector<std::string>{"Head.Sock.img"});
    Bytes img = image("sock", 40000);
    serve(img);
    EXPECT_EQ(rpc.asked, std::vector<std::string>{"Head.Sock.img"});
    EXPECT_EQ(rpc.pieces, (std::vector<uint32_t>{32767, 40000 - 32767}));
    EXPECT_TRUE(queued().empty());
    for (uint16_t noid : {1, 2}) {
        ASSERT_NE(drawn(noid), nullptr) << noid;
        EXPECT_EQ(std::memcmp(drawn(noid), img.data(), img.size()), 0);
    }
    std::sort(g_invalidated.begin(), g_invalidated.end());
    EXPECT_EQ(g_invalidated, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(g_viewInvalidated, std::vector<uint16_t>{1});
    EXPECT_EQ(g_status.back(), std::make_pair(0, 0));
    // The connection closes at the next poll.
    EXPECT_EQ(rpc.closes, 0);
    rsPoll();
    EXPECT_EQ(rpc.closes, 1);

    // Next start: the image comes from the files without a fetch.
    rsShutdown();
    rsInit();
    rsOpenFetcher("Demo World", "127.0.0.1", 1234);
    showImages({"Head.Sock.img"});
    ASSERT_NE(drawn(1), nullptr);
    EXPECT_TRUE(queued().empty());
    rsPoll();
    EXPECT_EQ(rpc.asked.size(), 1u);
}

TEST_F(RsGlueTest, RequestsAreServedNewestFirst) {
    for (const char *n : {"A", "B", "C"}) rsRequestFetch(n, "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
    // Asking again for A moves it to the head.
    rsRequestFetch("B", "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
    EXPECT_EQ(queued(), (std::vector<std::string>{"B", "C", "A"}));
    for (int i = 0; i < 3; i++) {
        serve(image(rpc.asked.empty() ? "" : rpc.asked.back()));
        rsPoll();
    }
    EXPECT_EQ(rpc.asked, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_TRUE(queued().empty());
    // While one fetch is under way nothing else is sent.
    rsRequestFetch("D", "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
    rsRequestFetch("E", "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
    rsPoll();
    rsPoll();
    EXPECT_EQ(rpc.asked.back(), "E");
    EXPECT_EQ(rpc.asked.size(), 4u);
}

// Each failure of the server ends in the right state: dropped (the object
// keeps drawing without the image) or asked for again after a pause; the
// fetch after it works.
TEST_F(RsGlueTest, ServerFailuresEndInTheRightState) {
    struct Case {
        const char *what;
        std::function<void(FakeRpc &, const std::string &)> answer;
        bool dropped;
    };
    const Case cases[] = {
        {"error code 3", [](FakeRpc &r, const std::string &x) { r.header(3, x, 0); }, true},
        {"wrong name", [](FakeRpc &r, const std::string &) { r.header(0, "Y", 100); }, true},
        {"name without a terminator",
         [](FakeRpc &r, const std::string &x) { r.header(0, x + std::string(64, 'x'), 100); }, true},
        {"oversize", [](FakeRpc &r, const std::string &x) { r.header(0, x, 0xFFFFFFF0u); }, true},
        {"empty", [](FakeRpc &r, const std::string &x) { r.header(0, x, 0); }, true},
        {"closed in the header", [](FakeRpc &r, const std::string &) { r.fail(); }, false},
        {"closed in the data",
         [](FakeRpc &r, const std::string &x) {
             r.header(0, x, 50000);
             r.complete(Bytes(1000, 1));
             r.fail();
         },
         false},
        {"no answer", [](FakeRpc &, const std::string &) { g_now += 10000; }, false},
        {"call refused", nullptr, false},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string x = "X" + std::to_string(serial), z = "Z" + std::to_string(serial++);
        rsShutdown();
        rsInit();
        rsOpenFetcher("Demo World", "127.0.0.1", 1234);
        rpc.asked.clear();
        showImages({x});
        if (!c.answer) rpc.failCall = 1;
        rsPoll();
        if (c.answer) c.answer(rpc, x);
        rsPoll(); // closes the connection, or notices the silence
        EXPECT_EQ(drawn(1), nullptr);
        if (c.dropped) {
            EXPECT_TRUE(queued().empty());
            // The next fetch works at once.
            showImages({z});
            serve(image("z"));
            EXPECT_NE(drawn(1), nullptr);
        } else {
            ASSERT_EQ(queued(), std::vector<std::string>{x});
            size_t asked = rpc.asked.size();
            rsPoll();
            EXPECT_EQ(rpc.asked.size(), asked); // not before the pause
            g_now += 1000;
            serve(image("x"));
            EXPECT_NE(drawn(1), nullptr);
            EXPECT_TRUE(queued().empty());
        }
        rsPoll();
        EXPECT_FALSE(rpc.armed());
    }
}

// An image of no known type is recorded without data: the object is not
// drawn and the image is not asked for again in a loop.
TEST_F(RsGlueTest, AnswerThatIsNoImageIsNotFetchedAgain) {
    showImages({"blob"});
    rsPoll();
    rpc.header(0, "blob", 10);
    rpc.data(Bytes(10, 7));
    EXPECT_EQ(drawn(1), nullptr);
    EXPECT_TRUE(queued().empty());
    for (int i = 0; i < 3; i++) rsPoll();
    EXPECT_EQ(rpc.asked.size(), 1u);
    // A newer version is asked for once.
    showImages({"blob"}, 2);
    EXPECT_EQ(queued(), std::vector<std::string>{"blob"});
}

TEST_F(RsGlueTest, NewerVersionReplacesTheEntryAndRedraws) {
    showImages({"pic"});
    serve(image("old"));
    ASSERT_NE(drawn(1), nullptr);
    EXPECT_EQ(std::memcmp(drawn(1), image("old").data(), 6), 0);
    rsPoll();
    // Version 2 wanted: the old one is drawn meanwhile.
    showImages({"pic"}, 2);
    ASSERT_NE(drawn(1), nullptr);
    EXPECT_EQ(queued(), std::vector<std::string>{"pic"});
    g_invalidated.clear();
    serve(image("new"));
    EXPECT_EQ(std::memcmp(drawn(1), image("new").data(), 6), 0);
    EXPECT_EQ(g_invalidated, std::vector<uint16_t>{1});
    RStoreRecord *r = nullptr;
    EXPECT_EQ(rsGetEntry(&r, "pic", "Demo World", 2), RS_OK);
    rsReleaseEntry(r);
}

// The last piece arrives in a nested pump while the store is decoding an
// image: the completion meets the busy store, and the image is stored at
// the next poll.
TEST_F(RsGlueTest, CompletionInANestedPumpMeetsABusyStore) {
    showImages({"first"});
    serve(image("first"));
    rsPoll();
    showImages({"second"});
    rsPoll();
    rpc.header(0, "second", 100);
    static FakeRpc *fake;
    fake = &rpc;
    osSetPumpHook([] {
        fake->data(image("second"));
        return 0;
    });
    g_duringDecode = [] { PumpPendingMessages(); };
    RStoreRecord *r = nullptr;
    // A lookup that decodes "first" (released above) pumps messages.
    ASSERT_EQ(rsGetEntry(&r, "first", "Demo World", 1), RS_OK);
    rsReleaseEntry(r);
    EXPECT_FALSE(rpc.armed());
    EXPECT_EQ(drawn(1), nullptr);
    ASSERT_EQ(queued(), std::vector<std::string>{"second"});
    rsPoll();
    EXPECT_TRUE(queued().empty());
    EXPECT_NE(drawn(1), nullptr);
    EXPECT_EQ(rpc.asked.size(), 2u);
}

// An object takes its graphics up again in a nested pump while the store
// decodes another image: the lookup meets the busy store. The image is
// held, so it is not fetched again; the object takes it up at the next poll.
TEST_F(RsGlueTest, LookupThatMeetsABusyStoreLooksAgainInsteadOfFetching) {
    showImages({"first", "second"});
    serve(image("second"));
    rsPoll();
    serve(image("first"));
    rsPoll();
    ASSERT_TRUE(queued().empty());
    // Object 2 shows "second"; "first" is no longer decoded.
    showImages({"", "second"});
    ASSERT_NE(drawn(2), nullptr);
    g_duringDecode = [] { objAttachGraphics(regionFindObject(2)); };
    RStoreRecord *r = nullptr;
    ASSERT_EQ(rsGetEntry(&r, "first", "Demo World", 1), RS_OK);
    rsReleaseEntry(r);
    EXPECT_EQ(drawn(2), nullptr);
    EXPECT_TRUE(queued().empty());
    g_invalidated.clear();
    rsPoll();
    EXPECT_NE(drawn(2), nullptr);
    EXPECT_EQ(g_invalidated, std::vector<uint16_t>{2});
    EXPECT_TRUE(queued().empty());
    rsPoll();
    EXPECT_EQ(rpc.asked.size(), 2u);
}

// The glue's tables are the node pool's only users, and its shutdown frees
// the pool: forgetting the pool afterwards loses no block (the leak check
// of the sanitizer build would report one).
TEST_F(RsGlueTest, ShutdownFreesTheNodePool) {
    showImages({"a", "b"});
    serve(image("b"));
    rsPoll();
    rsRequestFetch("c", "Demo World", 1, RTYPE_CONVERTER, RS_NO_ENTRY);
    rsShutdown();
    NodePoolReset();
    rsInit();
    rsOpenFetcher("Demo World", "127.0.0.1", 1234);
    showImages({"b"});
    EXPECT_NE(drawn(1), nullptr);
}
