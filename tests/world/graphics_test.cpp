// Display state, contained objects and hot-spot positions with a fake
// renderer.
#include "engine_fixture.h"

#include "world/graphics.h"

#include <cstring>

using namespace wtest;

namespace {

// Sixteen distinct non-zero values, with entry i holding 11 + i, so a colour byte filled from here
// can be told from one that was zero or was set by hand.
const uint8_t kDefaults[16] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
uint32_t g_slotFlags[16];
int g_fakeImage;
int g_released;

// Cel lists: one per object, its hot spots at (10 * slot, slot) and its
// anchor at (1, 1).
int g_celList;
// Slots 0 to 15 have a spot and 0xFFFF asks for the anchor; a slot in between returns 0 and leaves
// *p untouched.
int fakeHotspot(const void *, uint16_t slot, RenderPoint *p) {
    if (slot == 0xFFFF)
        *p = RenderPoint{1, 1};
    else if (slot < 16)
        *p = RenderPoint{(int16_t)(10 * slot), (int16_t)slot};
    else
        return 0;
    return 1;
}

} // namespace

class GraphicsTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        storeClass(100, 4, {}, kObjectDef);
        GraphicsProcs *g = graphicsProcs();
        *g = GraphicsProcs{};
        g->imageData = [](const RenderInfo *) -> const void * { return &g_fakeImage; };
        g->defaultColors = [](const void *) { return kDefaults; };
        g->slotFlags = [](const void *) -> const uint32_t * { return g_slotFlags; };
        // The entry is filled in even for a missing image, so the return value alone tells the two
        // cases apart; "custom" is the one name that is ready.
        g->externalLookup = [](const char *name, uint32_t, void **entry) -> int {
            *entry = &g_fakeImage;
            return std::strcmp(name, "custom") == 0 ? EXT_READY : EXT_MISSING;
        };
        g->externalRelease = [](void *) { g_released++; };
        g->celListOf = [](const uint8_t *) -> const void * { return &g_celList; };
        g->findHotspot = fakeHotspot;
        std::memset(g_slotFlags, 0, sizeof g_slotFlags);
        g_released = 0;
        graphicsInstall();
    }
    // The base teardown runs while the fakes and hooks are still in place. They are cleared
    // afterwards because both tables are global and would otherwise carry over into later tests.
    void TearDown() override {
        EngineTest::TearDown();
        *graphicsProcs() = GraphicsProcs{};
        regionHooks()->attachGraphics = nullptr;
        regionHooks()->freeGraphics = nullptr;
    }
};

// Neither object names an image that the lookup knows, so the style is rewritten in the object's
// own bytes. The state index follows the layer flag: 1 without OBJ_LAYER_MIDDLE, 0 with it.
TEST_F(GraphicsTest, MissingImageFallsBackToStyle5) {
    fillRegion({{100, 1, 0, 0, 0, 0, 0, "bottom"}, {100, 2, 0, 0, 0, 0, OBJ_LAYER_MIDDLE, "middle"}});
    uint8_t *a = regionFindObject(1);
    uint8_t *b = regionFindObject(2);
    ASSERT_NE(objRenderInfo(a), nullptr);
    EXPECT_EQ(objGetU16(a, OBJ_STYLE), OBJ_FALLBACK_STYLE);
    EXPECT_EQ(objRenderInfo(a)->stateIndex, 1);
    EXPECT_EQ(objRenderInfo(b)->stateIndex, 0);
    EXPECT_EQ(objRenderInfo(a)->spotTab, 0xFFFF);
}

TEST_F(GraphicsTest, DefaultColoursComeAndGoWithTheDisplayState) {
    fillRegion({{100, 1, 0, 0, 0, 0, 0, "a"}});
    uint8_t *o = regionFindObject(1);
    // Filling the region has already attached a display state, so it is dropped first and the next
    // attach starts from the new image name.
    objFreeGraphics(o, 0);
    std::strcpy(reinterpret_cast<char *>(o + OBJ_IMAGE_NAME), "custom");
    // A colour that is already non-zero must survive: byte 0 becomes 11 on attach and 0 again on
    // detach, while byte 3 stays 99 throughout.
    o[OBJ_COLORS + 3] = 99;
    objAttachGraphics(o);
    RenderInfo *info = objRenderInfo(o);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags & RINFO_EXTERNAL, RINFO_EXTERNAL);
    EXPECT_EQ(o[OBJ_COLORS + 0], 11);
    EXPECT_EQ(o[OBJ_COLORS + 3], 99);
    info->bounds = RenderRect{5, 1, 0, 7};
    info->x = 40;
    info->y = 50;
    objAttachGraphics(o); // keeps bounds and position
    EXPECT_EQ(objRenderInfo(o)->bounds.right, 7);
    EXPECT_EQ(objRenderInfo(o)->x, 40);
    RenderRect r;
    RenderPoint p;
    objDetachGraphics(o, &r, &p);
    EXPECT_EQ(objRenderInfo(o), nullptr);
    EXPECT_EQ(o[OBJ_COLORS + 0], 0);
    EXPECT_EQ(o[OBJ_COLORS + 3], 99);
    EXPECT_EQ(p.y, 50);
    // The external image was attached twice, and each attach is matched by one release.
    EXPECT_EQ(g_released, 2);
}

TEST_F(GraphicsTest, ContainedObjectsAndPositions) {
    fillRegion(
        {{100, 1, 0, 0, 0, 0, 0, "table"}, {100, 2, 1, 2, 0, 0, 0, "cup"}, {100, 3, 2, 1, 0, 0, 0, "spoon"}});
    uint8_t *table = regionFindObject(1);
    EXPECT_EQ(objGetContained(table, 2), nullptr); // slot flag lacks 0x4
    // The fake hands out this array itself, so setting the bit is enough for the next call to find
    // the cup.
    g_slotFlags[2] = 0x4;
    EXPECT_EQ(objGetContained(table, 2), regionFindObject(2));
    EXPECT_EQ(objGetContained(table, -1), nullptr);
    EXPECT_EQ(objGetContained(table, 20), nullptr);
    RenderPoint p;
    // Directly in the region: one level.
    EXPECT_EQ(objAbsolutePosition(table, 3, &p), 1);
    EXPECT_EQ(p.x, 30 - 1);
    EXPECT_EQ(p.y, 3 - 1);
    // spoon in cup slot 1, cup in table slot 2.
    EXPECT_EQ(objAbsolutePosition(regionFindObject(3), 0, &p), 1);
    // Each level adds its slot's spot less the anchor: -1 for the spoon, 9 for the cup and 19 for
    // the table, 27 in all.
    EXPECT_EQ(p.x, (0 - 1) + (10 - 1) + (20 - 1));
    // A cycle of containers ends the walk.
    objSetU16(table, OBJ_CONTAINER, 3);
    // The table now lies in the spoon, which lies in the cup, which lies in the table, so no level
    // is directly in the region and the call returns 0.
    EXPECT_EQ(objAbsolutePosition(regionFindObject(3), 0, &p), 0);
}
