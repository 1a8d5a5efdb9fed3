// Region notices 100 and 101: the change of region, its contents, the
// player variables, the ready notice, and the new region on screen.
#include "scene_fixture.h"

#include "commands/commands.h"
#include "render/install.h"
#include "support/text.h"
#include "support/zerorun.h"
#include "world/region.h"

#include <gtest/gtest.h>

using namespace imgtest;
using namespace rtest;
using wtest::ObjectSpec;

namespace {

struct Seen {
    std::vector<std::string> help;
    int ready = 0;
    std::vector<int> userStates;
    int arrivalSounds = 0;
    int clockStarts = 0;
};
Seen g_seen;

Message *notice(uint16_t number, const std::vector<uint8_t> &payload) {
    Message *m = msgNew((uint32_t)payload.size());
    msgSetNoid(m, 0);
    msgSetNumber(m, number);
    if (!payload.empty()) msgAppend(m, payload.data(), (uint32_t)payload.size());
    return m;
}

// The payload of 101: help texts, player fields and the packed contents.
std::vector<uint8_t> hereIs(uint16_t actor, uint16_t flags, const std::vector<uint8_t> &contents,
                            int lengthSlack = 0) {
    std::vector<uint8_t> p(REGION_HERE_IS_HEAD, 0);
    std::memcpy(&p[0], "wizard", 6);
    std::memcpy(&p[32], "guide", 5);
    std::memcpy(&p[64], "helper", 6);
    p[96] = (uint8_t)(actor >> 8), p[97] = (uint8_t)actor;
    p[98] = (uint8_t)(flags >> 8), p[99] = (uint8_t)flags;
    p[101] = 3;
    p[107] = 9;
    uint32_t packedLength = 0;
    uint8_t *packed = afPackZeroRuns(contents.data(), (uint32_t)contents.size(), &packedLength);
    setBE32(p, 108, packedLength + lengthSlack);
    p.insert(p.end(), packed, packed + packedLength);
    std::free(packed);
    return p;
}

const char *kRegionDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4; b u2 horizon;;";

// The demo world's kind of region: the region object, scenery, an avatar
// and a thing on the floor.
std::vector<uint8_t> regionContents(uint16_t avatarNoid, int16_t avatarX) {
    std::vector<uint8_t> v;
    std::vector<uint8_t> region = wtest::objectBytes(ObjectSpec{CLASS_REGION, 0, 0, 0, 0, 0, 0, "plaza"});
    be16(region, 512);
    be16(v, (uint32_t)region.size());
    v.insert(v.end(), region.begin(), region.end());
    std::vector<uint8_t> rest = wtest::contents({{100, 30, 0, 0, 0, 0, OBJ_LAYER_MIDDLE, "backdrop"},
                                                 {CLASS_AVATAR, avatarNoid, 0, avatarX, 2, 0, 0, "me"},
                                                 {100, 31, 0, 20, 8, 0, 0, "chest"},
                                                 {100, 32, 0, 0, 0, 0, OBJ_LAYER_TOP, "sky"}});
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

} // namespace

class RegionNotices : public SceneTest {
public:
    void SetUp() override {
        SceneTest::SetUp();
        storeMethod(0x00050020, 200, "set ran 200");
        storeClass(CLASS_REGION, 0, {0x00050020}, kRegionDef);
        // Every object shows style 7: a solid 4 x 4 cel of colour 6.
        storeImage(7, simpleImage({rawCel(4, 4, solid(4, 4, 6))}));
        renderInstall();
        RegionNoticeHooks *h = regionNoticeHooks();
        h->helpTexts = [](const char *a, const char *b, const char *c) { g_seen.help = {a, b, c}; };
        h->sendReady = [] { g_seen.ready++; };
        h->setUserState = [](int s) { g_seen.userStates.push_back(s); };
        h->arrivalSound = [] { g_seen.arrivalSounds++; };
        h->startConnectionClock = [] { g_seen.clockStarts++; };
        g_seen = Seen{};
        regionNoticesReset();
        PlayerFlags = PlayerPermLevel = PlayerPermFlags = 0;
    }
    void TearDown() override {
        objListFree(&regionPrevious);
        regionResetNoticeHooks();
        SceneTest::TearDown();
    }
    void change(uint16_t actor, int16_t avatarX = 4) {
        msgDispatch(notice(MSG_REGION_NEW_CV, {}));
        msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(actor, 5, regionContents(actor == 0xFFFF ? 40 : actor, avatarX))));
    }
};

TEST_F(RegionNotices, AChangeOfRegionFillsTheLayersAndThePlayer) {
    change(40);
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{31, 40, 0, 30, 32}));
    EXPECT_EQ(objNoid(regionCurrent->middle->object), 30);
    EXPECT_EQ(objNoid(regionCurrent->top->object), 32);
    EXPECT_EQ(PlayerActor, 40);
    EXPECT_EQ(PlayerFlags, 5);
    EXPECT_EQ(PlayerPermLevel, 3);
    EXPECT_EQ(PlayerPermFlags, 9);
    EXPECT_EQ(g_seen.help, (std::vector<std::string>{"helper", "guide", "wizard"}));
    EXPECT_EQ(g_seen.ready, 1);
    EXPECT_EQ(g_seen.clockStarts, 1);
    EXPECT_EQ(g_seen.arrivalSounds, 1);  // the region was empty
    EXPECT_EQ(g_seen.userStates, (std::vector<int>{1, 0}));
    EXPECT_EQ(wtest::bridge.block, 0x40u);
    EXPECT_EQ(regionPrevious, nullptr);
}

TEST_F(RegionNotices, TheReadyNoticeGoesOnceAndPlayerFFFFKeepsThePlayer) {
    change(40);
    change(0xFFFF);
    EXPECT_EQ(g_seen.ready, 1);
    EXPECT_EQ(PlayerActor, 40);
    EXPECT_EQ(PlayerFlags, 5);
    EXPECT_NE(regionFindObject(40), nullptr);
}

TEST_F(RegionNotices, ASecondChangeBeforeTheContentsFreesTheFirstList) {
    change(40);
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    RegionList *kept = regionPrevious;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->queue.count, 5u);
    msgDispatch(notice(MSG_REGION_NEW_CV2, {}));
    // The first kept list is gone (the sanitizer build checks it is not leaked).
    EXPECT_NE(regionPrevious, nullptr);
    EXPECT_EQ(regionPrevious->queue.count, 0u);
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, regionContents(40, 4))));
    EXPECT_EQ(regionCurrent->queue.count, 5u);
}

TEST_F(RegionNotices, ContentsAreReadOnlyFromWhatArrived) {
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    // The packed length claims more than the payload holds.
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, regionContents(40, 4), 1)));
    EXPECT_EQ(regionCurrent->queue.count, 0u);
    EXPECT_TRUE(g_seen.help.empty());
    // A vector that unpacks to more than 64 times its packed size is refused.
    std::vector<uint8_t> zeros(100000, 0);
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, zeros)));
    EXPECT_EQ(regionCurrent->queue.count, 0u);
    // Too short for its head: nothing is read, the gates open again.
    msgDispatch(notice(MSG_REGION_HERE_IS, std::vector<uint8_t>(50, 1)));
    EXPECT_EQ(wtest::bridge.block, 0x40u);
}

TEST_F(RegionNotices, TheNewRegionIsDrawnAfterTheChange) {
    EnableFadeOuts = 1;
    change(40, 4);
    advance(FRAME_PERIOD_DEFAULT + 1);
    ASSERT_FALSE(recorder.frames.empty());
    auto pixel = [&](int x, int y) { return recorder.frames.back()[(size_t)y * 64 + x]; };
    EXPECT_EQ(pixel(5, 3), shown(6));  // the avatar at (4, 2)
    EXPECT_EQ(pixel(21, 9), shown(6)); // the chest at (20, 8)
    EXPECT_EQ(pixel(30, 20), shown(VIEW_CLEAR_COLOR));
    // Another region: the avatar elsewhere, the old picture gone.
    change(40, 40);
    advance(FRAME_PERIOD_DEFAULT + 1);
    EXPECT_EQ(pixel(5, 3), shown(VIEW_CLEAR_COLOR));
    EXPECT_EQ(pixel(41, 3), shown(6));
}

TEST_F(RegionNotices, OtherNumbersGoToTheRegionObjectsMethod) {
    change(40);
    EXPECT_EQ(msgDispatch(notice(MSG_REGION_RELEASE, {1, 2, 3})), 1);
    msgDispatch(notice(200, {}));
    const char *last = Tcl_GetVar(scriptCreateInterp(), "last", TCL_GLOBAL_ONLY);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(std::string(last).find("0 200"), std::string::npos) << last;
}
