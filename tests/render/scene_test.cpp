// A region drawn from image resources: the golden frame, hit tests,
// chores, placement and the frame scheduler.
#include "scene_fixture.h"

#include "world/client.h"

#include <gtest/gtest.h>

using namespace imgtest;
using namespace rtest;
using wtest::ObjectSpec;

namespace {

// Timers fire once their due time has passed: a tick comes 1 ms after it is due.
const uint32_t kTick = FRAME_PERIOD_DEFAULT + 1;

const char *kRegionDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4; b u2 horizon;;";

class Scene : public SceneTest {
public:
    void SetUp() override {
        SceneTest::SetUp();
        storeClass(CLASS_REGION, 0, {}, kRegionDef);
    }
    // The region object (with its horizon) and the objects, then the horizon set up.
    void fill(uint16_t horizon, const std::vector<ObjectSpec> &objects) {
        std::vector<uint8_t> v;
        std::vector<uint8_t> region =
            wtest::objectBytes(ObjectSpec{CLASS_REGION, 0, 0, 0, 0, 0, 0, "region"});
        be16(region, horizon);
        be16(v, (uint32_t)region.size());
        v.insert(v.end(), region.begin(), region.end());
        std::vector<uint8_t> rest = wtest::contents(objects);
        v.insert(v.end(), rest.begin(), rest.end());
        RegionList *fresh = objListNew();
        objUnpackContents(fresh, (uint32_t)v.size(), v.data());
        regionAddObjects(fresh);
        objListFree(&fresh);
        lumetInitHorizon();
    }
};

// The three objects of the golden frame.
const std::vector<uint8_t> kScenery = solid(20, 10, 5, 2, 2, 4, 2);
const std::vector<uint8_t> kNear = solid(8, 8, 7, 3, 3, 2, 2);
const std::vector<uint8_t> kFar = solid(6, 6, 9);

void paint(std::vector<uint8_t> &frame, int fw, const std::vector<uint8_t> &cel, int w, int h, int x, int y) {
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            uint8_t v = cel[(size_t)r * w + c];
            int dy = y + h - 1 - r;
            if (v) frame[(size_t)dy * fw + x + c] = shown(v);
        }
}

} // namespace

class GoldenScene : public Scene {
public:
    void SetUp() override {
        Scene::SetUp();
        storeImage(11, simpleImage({rawCel(20, 10, kScenery)}));
        storeImage(12, simpleImage({compressedSolid(8, 8, kNear)}));
        storeImage(13, simpleImage({rleSolid(6, 6, kFar)}));
        fill(512, {{100, 1, 0, 2, 2, 0, OBJ_LAYER_MIDDLE, "scenery"},
                   {100, 2, 0, 10, 4, 0, 0, "near"},
                   {100, 3, 0, 14, 6, 0, 0, "far"}});
        restyle(1, 11);
        restyle(2, 12);
        restyle(3, 13);
    }
};

TEST_F(GoldenScene, FirstTickDrawsTheRegionByteForByte) {
    advance(kTick);
    std::vector<uint8_t> want((size_t)64 * 32, shown(VIEW_CLEAR_COLOR));
    paint(want, 64, kScenery, 20, 10, 2, 2);
    paint(want, 64, kFar, 6, 6, 14, 6);  // farther (higher y) first
    paint(want, 64, kNear, 8, 8, 10, 4); // nearer over it
    std::vector<uint8_t> got;
    for (int y = 0; y < 32; y++) got.insert(got.end(), displayRow(y), displayRow(y) + 64);
    EXPECT_EQ(got, want);
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.frames[0], want);
}

TEST_F(GoldenScene, AFrameWithNothingChangedShowsNothing) {
    advance(kTick);
    ASSERT_EQ(recorder.frames.size(), 1u);
    advance(3 * kTick);
    EXPECT_EQ(recorder.frames.size(), 1u);
}

TEST_F(GoldenScene, AnObjectPutBackIntoTheListIsRedrawn) {
    advance(kTick);
    ASSERT_EQ(recorder.frames.size(), 1u);
    regionResortObject(regionCurrent, regionFindObject(3));
    EXPECT_TRUE(objRenderInfo(regionFindObject(3))->flags & RINFO_REDRAW);
    advance(kTick);
    EXPECT_EQ(recorder.frames.size(), 2u);
}

TEST_F(GoldenScene, HitTestsFollowOpaquePixels) {
    advance(kTick);
    struct Case {
        int x, y;
        int noid; // -1: nothing
    } cases[] = {
        {11, 5, 2},  // the near object's pixel
        {15, 10, 2}, // both bottom objects: the nearer wins
        {18, 7, 3},  // the far object alone
        {14, 7, 3},  // the near object's hole over the far one (run-length: its whole rectangle)
        {13, 7, 1},  // the near object's hole over scenery: the middle layer
        {5, 9, -1},  // the scenery's own hole: nothing
        {40, 20, -1},
    };
    for (const Case &c : cases) {
        uint8_t *hit = lumetObjectAt(c.x, c.y);
        EXPECT_EQ(hit ? (int)objNoid(hit) : -1, c.noid) << c.x << "," << c.y;
    }
}

TEST_F(GoldenScene, AMovedObjectRedrawsOnlyWhatChanged) {
    advance(kTick);
    uint8_t *near = regionFindObject(2);
    objSetU16(near, OBJ_X, 30);
    advance(kTick);
    ASSERT_EQ(recorder.frames.size(), 2u);
    std::vector<uint8_t> want((size_t)64 * 32, shown(VIEW_CLEAR_COLOR));
    paint(want, 64, kScenery, 20, 10, 2, 2);
    paint(want, 64, kFar, 6, 6, 14, 6);
    paint(want, 64, kNear, 8, 8, 30, 4);
    EXPECT_EQ(recorder.frames[1], want);
}

// What goes to the screen: the view's first frame whole, then only the
// changed part clamped to the view (nothing when it lies outside), whole
// again when the view changes between 1:1 and doubled and for a fade step.
TEST_F(GoldenScene, OnlyTheChangedPartGoesToTheScreen) {
    advance(kTick);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_TRUE(recorder.shown[0].whole);
    enum { NOTHING, PART, WHOLE };
    struct Step {
        const char *what;
        int16_t x;   // the near object (8 x 8, at y 4) moves there
        int doubled; // the size the view window has
        int expected;
        Rect part; // top, left, bottom, right
    };
    const Step steps[] = {
        {"moved", 30, 0, PART, Rect{12, 10, 4, 38}},
        {"partly out of the view", 60, 0, PART, Rect{12, 30, 4, 64}},
        {"out of the view", 80, 0, PART, Rect{12, 60, 4, 64}},
        {"moved outside", 90, 0, NOTHING, {}},
        {"back in, view doubled", 20, 1, WHOLE, {}},
        {"still doubled", 24, 1, PART, Rect{12, 20, 4, 32}},
        {"back to 1:1", 28, 0, WHOLE, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        size_t before = recorder.shown.size();
        recorder.measuredDouble = step.doubled;
        objSetU16(regionFindObject(2), OBJ_X, (uint16_t)step.x);
        advance(kTick);
        if (step.expected == NOTHING) {
            EXPECT_EQ(recorder.shown.size(), before);
            continue;
        }
        ASSERT_EQ(recorder.shown.size(), before + 1);
        const Recorder::Shown &got = recorder.shown.back();
        EXPECT_EQ(got.whole, step.expected == WHOLE);
        if (step.expected == PART) {
            EXPECT_EQ(got.part.top, step.part.top);
            EXPECT_EQ(got.part.left, step.part.left);
            EXPECT_EQ(got.part.bottom, step.part.bottom);
            EXPECT_EQ(got.part.right, step.part.right);
        }
    }
    // A fade step darkens the whole picture.
    size_t before = recorder.shown.size();
    lumetSuspend(1, 1);
    ASSERT_EQ(recorder.shown.size(), before + 1);
    EXPECT_TRUE(recorder.shown.back().whole);
}

TEST_F(Scene, PlacementUsesTheHorizonForTheBottomLayer) {
    fill(256, {{100, 1, 0, 5, 100, 20, 0, "bottom"},
               {100, 2, 0, 5, 100, 20, OBJ_LAYER_MIDDLE, "middle"},
               {100, 3, 0, 0, 32767, 32767, 0, "high"},
               {100, 4, 0, 0, -32768, -32768, 0, "low"}});
    lumetMoveObjects(0);
    EXPECT_EQ(objRenderInfo(regionFindObject(1))->y, 70);
    EXPECT_EQ(objRenderInfo(regionFindObject(2))->y, 100);
    EXPECT_EQ(objRenderInfo(regionFindObject(3))->y, 32767);
    EXPECT_EQ(objRenderInfo(regionFindObject(4))->y, -32767);
}

// Containers made into a cycle: a walk up them ends at the last object
// before the first one it meets again, whether or not the cycle passes
// through the object it started from.
TEST_F(Scene, ContainerWalksStopAtTheFirstRepeat) {
    struct Case {
        const char *what;
        std::vector<uint16_t> containers; // of objects 1, 2, ...; the walk starts at 1
        uint16_t last;                    // where it ends
    };
    const Case cases[] = {
        {"holds itself", {1}, 1},
        {"back to the start", {2, 3, 1}, 3},
        {"a cycle of two above", {2, 3, 2}, 3},
        {"a cycle of three above", {2, 3, 4, 2}, 4},
        {"a cycle of four above", {2, 3, 4, 5, 2}, 5},
        {"a chain into the region", {2, 3, 0}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ObjectSpec> objects;
        for (size_t i = 0; i < c.containers.size(); i++)
            objects.push_back({100, (uint16_t)(i + 1), 0, 0, 0, 0, 0, "o"});
        fill(512, objects);
        for (size_t i = 0; i < c.containers.size(); i++) {
            uint8_t *o = regionFindObject((uint16_t)(i + 1));
            objSetU16(o, OBJ_CONTAINER, c.containers[i]);
            objSetU16(o, OBJ_VARIANT, (uint16_t)(10 + i));
        }
        uint8_t *start = regionFindObject(1);
        uint8_t *end = lumetContainerOfClass(start, CLASS_REGION);
        EXPECT_EQ(end ? objNoid(end) : 0, c.last);
        // No avatar on the walk: the object keeps its own variant; the
        // object ending the walk made an avatar gives its variant.
        EXPECT_EQ(raVariantOf(start), 10);
        uint8_t *last = regionFindObject(c.last);
        objSetU16(last, OBJ_CLASS, CLASS_AVATAR);
        EXPECT_EQ(raVariantOf(start), 10 + c.last - 1);
        objSetU16(last, OBJ_CLASS, 100);
    }
}

// --- chores ------------------------------------------------------------------------

namespace {
Image choreImage() {
    Image img = simpleImage({rawCel(4, 4, solid(4, 4, 3))});
    img.frames.assign(10, std::vector<uint16_t>{0});
    img.chores.push_back(
        imgtest::Chore{"idle", "", "s", {{CHORE_PLAY, 0, 0, 0, 0}, {CHORE_PLAY, 1, 0, 0, 0}}});
    img.chores.push_back(
        imgtest::Chore{"walk", "", "s", {{CHORE_PLAY, 2, 3, 0, 0}, {CHORE_PLAY, 3, 3, 0, 0}}});
    img.states = {State{"s", {{"s", "idle", 0}, {"s", "walk", 1}}}, State{"st2", {{"s", "walk", 1}}}};
    return img;
}

::Chore *makeChore(const std::vector<std::pair<uint16_t, uint16_t>> &steps, const char *endState = "") {
    ::Chore *c = raNewChore((uint32_t)steps.size());
    std::memcpy(c->endState, endState, std::min<size_t>(std::strlen(endState), 8));
    for (size_t i = 0; i < steps.size(); i++)
        choreSteps(c)[i] = ChoreStep{steps[i].first, steps[i].second, {}};
    return c;
}

int g_waiterCalls;
} // namespace

class Chores : public Scene {
public:
    void SetUp() override {
        Scene::SetUp();
        storeImage(20, choreImage());
        fill(512, {{100, 1, 0, 10, 10, 0, 0, "walker"}});
        o = restyle(1, 20);
        ASSERT_NE(objImage(o), nullptr);
    }
    // Frames shown by n ticks of raNextFrame.
    std::vector<int> run(::Chore *c, int n) {
        raClearChores(o);
        objSetU16(o, OBJ_WORD136, 0);
        raQueueThisChore(o, c, 0);
        raFreeChore(c);
        std::vector<int> frames;
        for (int i = 0; i < n; i++) {
            uint16_t f = raNextFrame(o);
            objSetU16(o, OBJ_WORD50, f);
            frames.push_back(f);
        }
        return frames;
    }
    uint8_t *o = nullptr;
};

TEST_F(Chores, StepOperations) {
    using V = std::vector<int>;
    EXPECT_EQ(run(makeChore({{CHORE_PLAY, 4}, {CHORE_PLAY, 5}, {CHORE_LOOP, 0}}), 4), (V{4, 5, 5, 5}));
    EXPECT_EQ(run(makeChore({{CHORE_PLAY, 1}, {CHORE_PLAY, 2}, {CHORE_RESTART, 0}}), 5), (V{1, 2, 1, 2, 1}));
    objSetU16(o, OBJ_WORD50, 6);
    EXPECT_EQ(run(makeChore({{CHORE_NOOP, 0}, {9, 0}, {CHORE_PLAY, 8}, {CHORE_RESTART, 0}}), 4),
              (V{6, 6, 8, 8}));
}

TEST_F(Chores, ChoresOfOnlyJumpsKeepTheirFrame) {
    objSetU16(o, OBJ_WORD50, 3);
    EXPECT_EQ(run(makeChore({{CHORE_RESTART, 0}}), 3), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(run(makeChore({{CHORE_PLAY, 5}, {CHORE_LOOP, 0}, {CHORE_LOOP, 1}}), 3),
              (std::vector<int>{5, 5, 5}));
}

TEST_F(Chores, AOneStepChoreEndsInItsEndState) {
    objAddWaiter(
        o, 0x2, [](uint32_t, uintptr_t) { g_waiterCalls++; }, 0);
    g_waiterCalls = 0;
    std::vector<int> frames = run(makeChore({{CHORE_PLAY, 7}}, "st2"), 1);
    EXPECT_EQ(frames[0], 7);
    EXPECT_EQ(objRenderInfo(o)->stateIndex, 1);
    EXPECT_EQ(objGetU32(o, OBJ_STATE) & 0x2, 0x2u);
    EXPECT_EQ(objRenderInfo(o)->chores.count, 0u);
    EXPECT_EQ(g_waiterCalls, 0); // told once the pass is over
    raFlushChoreEnds();
    EXPECT_EQ(g_waiterCalls, 1);
    // The next ensure queues the new state's default chore ("walk").
    raEnsureChores(o);
    EXPECT_EQ(raNextFrame(o), 2);
}

TEST_F(Chores, NamedChoresAndStates) {
    objRenderInfo(o)->stateIndex = 0; // state "s" (the style-5 fallback on arrival left 1)
    EXPECT_EQ(raStateIndex(o, "st2\0\0\0\0\0"), 1);
    EXPECT_EQ(raStateIndex(o, "nope\0\0\0\0"), 0xFFFF);
    char walk[32] = "walk";
    EXPECT_EQ(raChoreIndex(o, nullptr, walk), 1);
    char idle[32] = "idle";
    EXPECT_EQ(raChoreIndex(o, "st2\0\0\0\0\0", idle), 0xFFFF);
    // A state the image lacks searches the current one.
    EXPECT_EQ(raChoreIndex(o, "zz\0\0\0\0\0\0", idle), 0);
    EXPECT_EQ(raGetChore(o, 2), nullptr);
}

TEST_F(Chores, ChoreOffsetsMoveBottomLayerObjects) {
    // The walk chore's steps move x by 3; the offsets applied are those of
    // the step the next tick runs.
    objRenderInfo(o)->stateIndex = 1; // "st2": default chore walk
    raClearChores(o);
    advance(kTick);
    EXPECT_EQ(objGetU16(o, OBJ_WORD50), 2);
    EXPECT_EQ(objGetS16(o, OBJ_X), 13);
    advance(kTick);
    EXPECT_EQ(objGetU16(o, OBJ_WORD50), 3);
    EXPECT_GT(recorder.frames.size(), 0u);
}

TEST_F(Chores, UserWaitBitSetByScriptsClearedByDefaults) {
    PlayerActor = 1;
    ::Chore *c = makeChore({{CHORE_PLAY, 1}});
    raQueueThisChore(o, c, 0);
    raFreeChore(c);
    EXPECT_TRUE(objGetU32(o, OBJ_STATE) & USER_WAIT_BIT);
    for (int i = 0; i < 3; i++) {
        raQueueDefaultChore(o);
        EXPECT_TRUE(objGetU32(o, OBJ_STATE) & USER_WAIT_BIT) << i;
    }
    raQueueDefaultChore(o);
    EXPECT_FALSE(objGetU32(o, OBJ_STATE) & USER_WAIT_BIT);
    PlayerActor = 0;
}

TEST(ChoreBlocks, CopiesAndConcatenations) {
    ::Chore *a = raNewChore(2), *b = raNewChore(3);
    choreSteps(a)[1].arg = 11;
    choreSteps(b)[0].arg = 22;
    ::Chore *parts[] = {a, nullptr, b};
    ::Chore *cat = raConcatChores(parts, 3, 2);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->steps, 7);
    EXPECT_EQ(choreSteps(cat)[1].arg, 11);
    EXPECT_EQ(choreSteps(cat)[2].arg, 22);
    ::Chore *copy = raCopyChore(a, 5);
    EXPECT_EQ(copy->steps, 2);
    EXPECT_EQ(raNewChore(70000), nullptr);
    ::Chore *big = raNewChore(65535);
    ::Chore *two[] = {big, a};
    EXPECT_EQ(raConcatChores(two, 2, 0), nullptr); // 65537 steps cannot be represented
    for (::Chore *c : {a, b, cat, copy, big}) raFreeChore(c);
}

// --- the frame scheduler ------------------------------------------------------------

TEST_F(Scene, TicksComeOncePerPeriod) {
    fill(512, {});
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 5; i++) {
        uint32_t before = lastTick;
        while (lastTick == before) advance(1);
        ticks.push_back(lastTick);
    }
    for (size_t i = 1; i < ticks.size(); i++) EXPECT_EQ(ticks[i] - ticks[i - 1], kTick);
}

TEST_F(Scene, ALateTickSchedulesTheNextAPeriodLater) {
    fill(512, {});
    advance(kTick);
    uint32_t first = lastTick;
    wtest::fakeNow += 3 * FRAME_PERIOD_DEFAULT; // the idle pass came late
    timerRunDue();
    EXPECT_EQ(lastTick, first + 3 * FRAME_PERIOD_DEFAULT);
    EXPECT_EQ(lumetFrameTimer()->due, lastTick + FRAME_PERIOD_DEFAULT);
    // An immediate trigger counts from now.
    wtest::fakeNow += 5;
    lumetFrameTrigger(1);
    EXPECT_EQ(lumetFrameTimer()->due, wtest::fakeNow + FRAME_PERIOD_DEFAULT);
}

TEST_F(Chores, FrameSkipDrawsEveryFourthLateFrame) {
    lumetSetFrameSkip(1);
    objRenderInfo(o)->stateIndex = 1; // walking: something changes every tick
    raClearChores(o);
    advance(kTick); // on time: drawn
    std::vector<int> drawn;
    for (int i = 0; i < 5; i++) {
        size_t before = recorder.frames.size();
        wtest::fakeNow += 2 * FRAME_PERIOD_DEFAULT;
        timerRunDue();
        drawn.push_back(recorder.frames.size() > before);
    }
    EXPECT_EQ(drawn, (std::vector<int>{0, 0, 0, 1, 0}));
    lumetSetFrameSkip(0);
}

TEST_F(GoldenScene, FadeDarkensTwiceThenStops) {
    advance(kTick);
    uint8_t clear = shown(VIEW_CLEAR_COLOR);
    // Pixel (x, y) takes table A when x + (height - 1 - y) is odd.
    lumetSuspend(1, 1);
    EXPECT_EQ(displayRow(31)[1], afShadeA[clear]);
    EXPECT_EQ(displayRow(31)[0], afShadeB[clear]);
    EXPECT_TRUE(timerIsScheduled(lumetFrameTimer()));
    advance(FADE_STEP_DELAY + 1);
    EXPECT_EQ(displayRow(31)[1], afShadeA[afShadeA[clear]]);
    EXPECT_FALSE(timerIsScheduled(lumetFrameTimer()));
    EXPECT_EQ(fadeCounter, 3);
    // Resuming with fades on clears the view and ticks again.
    lumetSuspend(0, 0);
    EXPECT_TRUE(timerIsScheduled(lumetFrameTimer()));
    advance(kTick);
    EXPECT_EQ(displayRow(31)[1], clear);
}

TEST_F(GoldenScene, SuspendWithoutFadesOnlyStops) {
    EnableFadeOuts = 0;
    advance(kTick);
    uint8_t before = displayRow(31)[1];
    lumetSuspend(1, 1);
    EXPECT_FALSE(timerIsScheduled(lumetFrameTimer()));
    EXPECT_EQ(displayRow(31)[1], before);
}

// The world start as the composed client runs it: frameInit with the period
// the start read, then the view; the frame cycle keeps that period and the
// fade switch what the program start read.
TEST_F(Scene, TheWorldStartSetsTheFrameCycleUpOnce) {
    lumetShutdown();
    recorder.frames.clear();
    EnableFadeOuts = 0;
    clientHooks()->frameInit(120);
    clientHooks()->viewCreate();
    EXPECT_EQ(framePeriod, 120u);
    EXPECT_EQ(EnableFadeOuts, 0);
    ASSERT_NE(viewOf(0), nullptr);
    advance(120);
    EXPECT_TRUE(recorder.frames.empty());
    advance(1);
    EXPECT_EQ(recorder.frames.size(), 1u);
}

TEST_F(Scene, ViewSlotsFillUpAndAreFoundByTheirId) {
    EXPECT_EQ(viewFind(0), 0);
    EXPECT_EQ(viewFind(7), -1);
    EXPECT_EQ(viewCreate(8, 8, 7), 3u);
    EXPECT_EQ(viewCreate(8, 8, 9), 7u);
    EXPECT_EQ(viewFind(9), 2);
    EXPECT_EQ(viewCreate(8, 8, 11), 15u); // all three in use: nothing made
    EXPECT_EQ(viewFind(11), -1);
    viewDestroy(1);
    EXPECT_EQ(viewFind(7), -1);
    EXPECT_EQ(viewUsedMask & 7u, 5u);
}

TEST_F(Scene, ADamagedImageFallsBackToStyle5) {
    storeImage(5, simpleImage({rawCel(4, 4, solid(4, 4, 8))}));
    std::vector<uint8_t> damaged = build(simpleImage({rawCel(4, 4, solid(4, 4, 3))}));
    damaged[offsetOf(damaged, 4) + 3] = 40; // forty cels announced, one stored
    store(0x00020000u | 21, damaged);
    fill(512, {{100, 1, 0, 10, 10, 0, 0, "thing"}});
    uint8_t *o = restyle(1, 21);
    EXPECT_EQ(objGetU16(o, OBJ_STYLE), 5);
    ImageInfo *image = objImage(o);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->cels[0][8], 8); // the fallback's own picture
}
