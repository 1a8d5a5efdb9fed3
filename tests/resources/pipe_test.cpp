// Load pipeline, streams and cooking through the type table, with cook
// procedures of this test standing in for the struct codec, the class
// table and the renderer.
#include "rm_fixture.h"

#include "resources/rm_pipe.h"

#include <cstdlib>
#include <cstring>

using namespace rmtest;

namespace {

std::vector<std::string> g_log;

// A stand-in compiled descriptor: the 14-byte head (size, handle, flags,
// field count) and the first two bytes of the definition text.
void *fakeCompile(const char *text, uint32_t length, uint32_t *blockSize) {
    g_log.push_back(std::string("compile ") + text);
    if (length == 0 || text[0] == '!') return nullptr; // "does not parse"
    uint8_t *b = static_cast<uint8_t *>(std::calloc(1, 16));
    uint32_t total = 16;
    std::memcpy(b, &total, 4);
    b[14] = (uint8_t)text[0];
    b[15] = (uint8_t)(length > 1 ? text[1] : 0);
    *blockSize = 16;
    return b;
}
void fakeCutesiFree(void *cutesi) {
    g_log.push_back("cutesiFree");
    std::free(cutesi);
}
// Reads the record in small pieces, as the codec does field by field;
// the last piece may be short.
int fakeRecvStruct(void *, RmByteReader reader, void *arg, void **data, uint32_t *size) {
    g_log.push_back("recv");
    std::vector<uint8_t> all;
    uint8_t piece[7];
    for (int rc = 0; rc == 0;) {
        std::memset(piece, 0, sizeof piece);
        rc = reader(arg, piece, sizeof piece);
        all.insert(all.end(), piece, piece + sizeof piece);
    }
    if (all.empty()) return 1;
    *data = std::malloc(all.size());
    std::memcpy(*data, all.data(), all.size());
    *size = (uint32_t)all.size();
    return 0;
}
void fakeStructFree(void *, void *data, uint32_t) {
    g_log.push_back("structFree");
    std::free(data);
}
// Takes the record below and hands out its first byte doubled.
int fakeClassCook(int stage, ResourcePipeline *pipe, void **data, uint32_t *size) {
    void *below = nullptr;
    uint32_t n = RM_WHOLE;
    int rc = rmPipeGet(stage - 1, pipe, &below, &n);
    g_log.push_back("class");
    if (rc != 0 && rc != 1) return rc;
    if (!below || n == 0) return RM_TOO_OLD;
    uint8_t *out = static_cast<uint8_t *>(std::malloc(2));
    out[0] = out[1] = static_cast<uint8_t *>(below)[0];
    std::free(below);
    *data = out;
    *size = 2;
    return 1;
}
void fakeClassFree(void *data, rmType *, uint32_t) {
    g_log.push_back("classFree");
    std::free(data);
}

RmCookProcs fakeProcs() {
    RmCookProcs p{};
    p.cutesiCompile = fakeCompile;
    p.cutesiFree = fakeCutesiFree;
    p.recvStruct = fakeRecvStruct;
    p.structFree = fakeStructFree;
    p.classCook = fakeClassCook;
    p.classFree = fakeClassFree;
    return p;
}

class CookTest : public StoreTest {
protected:
    const RmCookProcs *procs() override {
        static RmCookProcs p = fakeProcs();
        return &p;
    }
    void SetUp() override {
        StoreTest::SetUp();
        g_log.clear();
    }
    void storeText(ResourceId id, const std::string &text) {
        store(id, 3, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// What stages ran for a cooked handle of each type.
TEST_F(CookTest, StagesPerType) {
    storeText(0x000A0005, "b s text;;");
    storeText(0x000A0001, "c u2 n;;");
    store(0x00050001, 3, pattern(30, 1));
    store(0x00010001, 3, pattern(30, 2));

    rmHandle *h = rm_get_locked(ResourceKey{0x800A0005, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"compile b s text;;"}));
    EXPECT_EQ(h->loadedSize, 16u);

    g_log.clear();
    h = rm_get_locked(ResourceKey{0x80050001, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"recv"})); // descriptor already cooked
    ASSERT_GE(h->loadedSize, 30u);
    EXPECT_EQ(std::memcmp(h->data, pattern(30, 1).data(), 30), 0);

    g_log.clear();
    h = rm_get_locked(ResourceKey{0x80010001, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"compile c u2 n;;", "recv", "class"}));
    EXPECT_EQ(h->loadedSize, 2u);
    EXPECT_EQ(static_cast<uint8_t *>(h->data)[0], pattern(1, 2)[0]);

    // Freeing goes through each type's own procedure.
    g_log.clear();
    rm_purge(rm_find_handle(0x80010001), 1);
    rm_purge(rm_find_handle(0x80050001), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"classFree", "structFree"}));
    g_log.clear();
    rm_purge(rm_find_handle(0x800A0005), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"cutesiFree"}));
}

TEST_F(CookTest, ImageCookRunsWhenTheRendererHasFilledItIn) {
    store(0x00020001, 3, pattern(50, 1));
    store(0x00020002, 3, pattern(50, 2));
    // Without an image cook the record is passed on as it is.
    rmHandle *h = rm_get_locked(ResourceKey{0x80020001, 2});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->loadedSize, 50u);
    EXPECT_EQ(std::memcmp(h->data, pattern(50, 1).data(), 50), 0);

    rm_cook_procs()->lumetCookImage = fakeClassCook;
    rm_cook_procs()->lumetFreeImage = fakeClassFree;
    h = rm_get_locked(ResourceKey{0x80020002, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"class"}));
    EXPECT_EQ(h->loadedSize, 2u);
    rm_purge(h, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"class", "classFree"}));
}

TEST_F(CookTest, PurgeAllFreesCookedDataBeforeTheDescriptorsItNeeds) {
    storeText(0x000A0005, "b s text;;");
    store(0x00050001, 3, pattern(30, 1));
    store(0x00050002, 3, pattern(30, 2));
    ASSERT_NE(rm_get_locked(ResourceKey{0x80050001, 2}), nullptr);
    ASSERT_NE(rm_get_locked(ResourceKey{0x80050002, 2}), nullptr);
    rmHandle *raw = rm_get_locked(ResourceKey{0x00050001, 2});
    ASSERT_NE(raw, nullptr);
    g_log.clear();
    rm_purge_all(1);
    // Both structures freed through the descriptor still loaded, which goes
    // afterwards; nothing is compiled again.
    EXPECT_EQ(g_log, (std::vector<std::string>{"structFree", "structFree", "cutesiFree"}));
    EXPECT_EQ(rm_find_handle(0x00050001), nullptr);
    EXPECT_EQ(rm_find_handle(0x800A0005), nullptr);
}

TEST_F(CookTest, FailedCookLeavesTheHandleUnlocked) {
    store(0x00050002, 3, pattern(30, 1)); // no descriptor of type 5 stored
    rmHandle *h = nullptr;
    ASSERT_EQ(rm_get_handle(ResourceKey{0x80050002, 2}, &h), RM_OK);
    EXPECT_EQ(rm_lock(h), RM_COOK_FAILED);
    EXPECT_EQ(h->dataLocks, 0);
    EXPECT_EQ(h->data, nullptr);

    storeText(0x000A0004, "!bad"); // a definition that does not parse
    ASSERT_EQ(rm_get_handle(ResourceKey{0x800A0004, 2}, &h), RM_OK);
    EXPECT_EQ(rm_lock(h), RM_COOK_FAILED);
    EXPECT_EQ(rm_get_cutesi(0x000A0004), nullptr);
}

TEST_F(CookTest, LargeRecordsCookWhole) {
    storeText(0x000A0005, "b s text;;");
    std::vector<uint8_t> big = pattern(200003, 5);
    store(0x00050003, 3, big);
    rmHandle *h = rm_get_locked(ResourceKey{0x80050003, 2});
    ASSERT_NE(h, nullptr);
    ASSERT_GE(h->loadedSize, (uint32_t)big.size());
    EXPECT_EQ(std::memcmp(h->data, big.data(), big.size()), 0);
}

TEST_F(CookTest, DescriptorHoldsOneReferenceHoweverOftenUsed) {
    storeText(0x00040046, "b u2 success;;");
    for (int i = 0; i < 70000; i++) {
        void *c = rm_get_cutesi(0x00040046);
        ASSERT_NE(c, nullptr);
        rm_release_cutesi(c);
    }
    rmHandle *h = rm_find_handle(0x80040046);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->handleRefs, 1);
    EXPECT_EQ(h->dataLocks, 0);
    // Unlocked descriptors may be purged and come back on the next use.
    rm_purge_all(0);
    EXPECT_EQ(h->data, nullptr);
    void *c = rm_get_cutesi(0x00040046);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(h->dataLocks, 1);
    rm_release_cutesi(c);
}

TEST_F(CookTest, KeptDescriptorsStayLockedAndUnownedOnesAreFreed) {
    storeText(0x00040047, "b u2 success;;");
    void *c = rm_get_cutesi(0x00040047);
    ASSERT_NE(c, nullptr);
    rm_keep_cutesi(c);
    rm_release_cutesi(c);
    rmHandle *h = rm_find_handle(0x80040047);
    EXPECT_EQ(h->dataLocks, 1);
    rm_unkeep_cutesi(c);
    rm_release_cutesi(c);
    EXPECT_EQ(h->dataLocks, 0);

    uint32_t size;
    void *loose = fakeCompile("b i2 x;;", 8, &size); // compiled outside the store
    g_log.clear();
    rm_release_cutesi(loose);
    EXPECT_EQ(g_log, (std::vector<std::string>{"cutesiFree"}));
}

// ---------------------------------------------------------------------------
// Streams and the pipeline itself

TEST(ResourceStream, BufferedReadsComeInPieces) {
    rmStream *s = rm_stream_new();
    EXPECT_EQ(rm_stream_ready(s), 0);
    void *none = nullptr;
    uint32_t size = 10;
    EXPECT_EQ(rm_stream_read(s, &none, &size), 1);
    EXPECT_EQ(size, 0u);

    uint8_t *b = static_cast<uint8_t *>(std::malloc(25));
    for (int i = 0; i < 25; i++) b[i] = (uint8_t)i;
    rm_stream_set(s, b, 25);
    EXPECT_EQ(rm_stream_ready(s), 1);
    uint8_t out[10];
    int expectRc[] = {0, 0, 1};
    uint32_t expectSize[] = {10, 10, 5};
    for (int k = 0; k < 3; k++) {
        void *p = out;
        size = 10;
        EXPECT_EQ(rm_stream_read(s, &p, &size), expectRc[k]);
        EXPECT_EQ(size, expectSize[k]);
        EXPECT_EQ(out[0], (uint8_t)(10 * k));
    }
    EXPECT_EQ(rm_stream_ready(s), 0); // the buffer went with the last read
    rm_stream_free(s);
}

TEST(ResourceStream, FirstUnbufferedReadGivesTheBufferAway) {
    rmStream *s = rm_stream_new();
    uint8_t *b = static_cast<uint8_t *>(std::malloc(8));
    std::memset(b, 7, 8);
    rm_stream_set(s, b, 8);
    void *p = nullptr;
    uint32_t size = RM_WHOLE;
    EXPECT_EQ(rm_stream_read(s, &p, &size), 1);
    EXPECT_EQ(p, b);
    EXPECT_EQ(size, 8u);
    rm_stream_free(s); // must not free b
    EXPECT_EQ(static_cast<uint8_t *>(p)[7], 7);
    std::free(p);
}

struct StageCalls {
    std::vector<int> gets;
    std::vector<int> sizes;
};
StageCalls g_calls;

int recordingGet(int stage, ResourcePipeline *, void **, uint32_t *size) {
    g_calls.gets.push_back(stage);
    *size = 0;
    return 1;
}
int recordingSize(int stage, ResourcePipeline *, uint32_t *size, int *flag) {
    g_calls.sizes.push_back(stage);
    *size = 42;
    *flag = 1;
    return 0;
}

TEST(ResourcePipeline, ClampsIndexesAndRefusesAFifthStage) {
    g_calls = StageCalls{};
    ResourcePipeline *p = rmPipeCreate(recordingGet, nullptr, recordingSize, nullptr);
    ASSERT_EQ(rmPipePush(p, recordingGet, rm_stage_free, nullptr, nullptr), 0);
    void *d = nullptr;
    uint32_t size;
    rmPipeGet(4, p, &d, &size);
    rmPipeGet(-3, p, &d, &size);
    EXPECT_EQ(g_calls.gets, (std::vector<int>{1, 0}));
    int flag = 7;
    EXPECT_EQ(rmPipeSize(1, p, &size, &flag), 0); // stage 1 has no size: the base answers
    EXPECT_EQ(g_calls.sizes, (std::vector<int>{0}));
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(flag, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(rmPipePush(p, recordingGet, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rmPipePush(p, recordingGet, nullptr, nullptr, nullptr), RM_TOO_NEW);
    EXPECT_EQ(p->top, 4);
    // A stage's stream is freed by its cleanup or, lacking one, at the end.
    rmPipeStream(p, 1);
    rmPipeStream(p, 3);
    rmPipeDestroy(p);
}

TEST(ResourcePipeline, StageSizeTellsWhatItsStreamHolds) {
    g_calls = StageCalls{};
    ResourcePipeline *p = rmPipeCreate(recordingGet, nullptr, recordingSize, nullptr);
    rmPipePush(p, recordingGet, rm_stage_free, rm_stage_size, nullptr);
    uint32_t size = 0;
    int flag = 9;
    rm_stage_size(1, p, &size, &flag);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(flag, 0);
    rm_stream_set(rmPipeStream(p, 1), std::malloc(12), 12);
    rm_stage_size(1, p, &size, &flag);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(flag, 1);
    rmPipeDestroy(p);
}

} // namespace

namespace {

std::vector<std::string> g_hookTexts;
void collectHook(const char *text) { g_hookTexts.push_back(text); }

int failingRecvStruct(void *, RmByteReader, void *, void **, uint32_t *) { return 1; }

class ErrorHookTest : public CookTest {
protected:
    void SetUp() override {
        CookTest::SetUp();
        g_hookTexts.clear();
        rm_set_error_hook(collectHook);
    }
    void TearDown() override {
        rm_set_error_hook(nullptr);
        CookTest::TearDown();
    }
};

// Each cooking failure hands its own text to the hook, followed by the
// text of the failed locked get.
TEST_F(ErrorHookTest, CookingFailuresAreReportedThroughTheHook) {
    struct Case {
        const char *name;
        bool storeDescriptor;
        bool failRecv;
        std::vector<std::string> texts;
    } cases[] = {
        {"no descriptor",
         false,
         false,
         {"Invalid CUTESI for resource type 00000005\n", "Error Cooking Resource\n"}},
        {"unpacking fails",
         true,
         true,
         {"Error in recvStruct, resource type 00000005\n", "Error Cooking Resource\n"}},
    };
    ResourceId id = 0x80050010;
    for (const Case &c : cases) {
        store(RM_RAW_ID(id), 3, pattern(30, 1));
        if (c.storeDescriptor) storeText(0x000A0005, "b s text;;");
        rm_cook_procs()->recvStruct = c.failRecv ? failingRecvStruct : fakeRecvStruct;
        g_hookTexts.clear();
        EXPECT_EQ(rm_get_locked(ResourceKey{id, 2}), nullptr) << c.name;
        EXPECT_EQ(g_hookTexts, c.texts) << c.name;
        id++;
    }
    rm_cook_procs()->recvStruct = fakeRecvStruct;

    // A cook that works reports nothing.
    g_hookTexts.clear();
    store(0x00050020, 3, pattern(30, 2));
    rmHandle *h = rm_get_locked(ResourceKey{0x80050020, 2});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rm_unlock_release(h), RM_OK);
    EXPECT_TRUE(g_hookTexts.empty());
}

TEST_F(ErrorHookTest, FailedLockedGetsAndReleasesGiveTheirCodeText) {
    EXPECT_EQ(rm_get_locked(ResourceKey{0x00060077, 2}), nullptr);
    store(0x00060078, 3, pattern(10, 3));
    EXPECT_EQ(rm_get_locked(ResourceKey{0x00060078, 9}), nullptr);
    EXPECT_EQ(g_hookTexts, (std::vector<std::string>{"Resource missing", "Resource too old"}));

    // Without a hook the texts are dropped.
    rm_set_error_hook(nullptr);
    g_hookTexts.clear();
    EXPECT_EQ(rm_get_locked(ResourceKey{0x00060077, 2}), nullptr);
    EXPECT_TRUE(g_hookTexts.empty());
}

// Cooked data whose descriptor can no longer be had is freed whole, with
// the trace saying so, whether the type frees through its own procedure
// (type 5) or through the generic path (a type registered without one).
TEST_F(CookTest, CookedDataWithoutItsDescriptorIsStillFreed) {
    rmType plain{};
    plain.type = 7;
    plain.flags = RM_TYPE_CUTESI;
    plain.size = rm_stage_size;
    plain.cleanup = rm_stage_free;
    ASSERT_EQ(rm_register_type(&plain), 1);
    for (uint32_t type : {5u, 7u}) {
        ResourceId id = 0x80000001u | (type << 16);
        storeText(0x000A0000u | type, "b s text;;");
        store(RM_RAW_ID(id), 3, pattern(30, 1));
        rmHandle *h = rm_get_locked(ResourceKey{id, 2});
        ASSERT_NE(h, nullptr) << type;
        rm_unlock_release(h);
        // The descriptor goes from memory and from the store.
        rm_purge(rm_find_handle(0x800A0000u | type), 1);
        removeFile("cd0a0000.dat");
        g_log.clear();
        std::string text = traced(*this, TRACE_UNEXPECTED, [&] { rm_purge(h, 1); });
        char line[64];
        std::snprintf(line, sizeof line, "Invalid CUTESI for resource id %#8.8lx\n", (unsigned long)type);
        EXPECT_NE(text.find(line), std::string::npos) << type << ": " << text;
        EXPECT_EQ(g_log, std::vector<std::string>{}) << type; // no field-wise free was possible
        EXPECT_EQ(rm_find_handle(id), nullptr);
    }
}

} // namespace
