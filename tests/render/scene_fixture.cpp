// The scene fixture: region, images, renderer and display recorder.
#include "scene_fixture.h"

using namespace imgtest;

namespace rtest {

// Pixels are stored row by row, top row first. The hole isn't clipped, so it must lie inside w by
// h; the default hole size of 0 by 0 leaves the cel fully solid.
std::vector<uint8_t> solid(int w, int h, uint8_t c, int hx, int hy, int hw, int hh) {
    std::vector<uint8_t> p((size_t)w * h, c);
    for (int y = hy; y < hy + hh; y++)
        for (int x = hx; x < hx + hw; x++) p[(size_t)y * w + x] = 0;
    return p;
}

namespace {
template <typename Fn>
void runsOf(const std::vector<uint8_t> &row, Fn fn) {
    // Each run is as long as possible: {5, 5, 0} gives fn(5, 2), then fn(0, 1). An empty row makes
    // no call.
    for (size_t i = 0; i < row.size();) {
        size_t j = i;
        while (j < row.size() && row[j] == row[i]) j++;
        fn(row[i], (int)(j - i));
        i = j;
    }
}
} // namespace

Cel compressedSolid(int w, int h, const std::vector<uint8_t> &topFirst) {
    BitWriter b;
    for (int y = 0; y < h; y++) {
        std::vector<uint8_t> row(topFirst.begin() + (size_t)y * w, topFirst.begin() + (size_t)(y + 1) * w);
        runsOf(row, [&](uint8_t v, int n) {
            if (v == 0) {
                // Transparent runs carry their length less one and are split at 256: 300 zeros
                // become op(3, 255) and op(3, 43).
                for (; n > 0; n -= 256) b.op(3, (n > 256 ? 256 : n) - 1);
                return;
            }
            b.op(1, v);
            // The literal above already covers one pixel, so only n - 1 are repeated; a run of one
            // writes no repeat code.
            for (n -= 1; n > 0; n -= 256) b.op(5, (n > 256 ? 256 : n) - 1);
        });
        b.endRow();
    }
    return compressedCel((uint16_t)w, (uint16_t)h, b.bytes);
}

Cel rleSolid(int w, int h, const std::vector<uint8_t> &topFirst) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < h; y++) {
        std::vector<uint8_t> row(topFirst.begin() + (size_t)y * w, topFirst.begin() + (size_t)(y + 1) * w),
            out;
        runsOf(row, [&](uint8_t v, int n) {
            // Pairs of length less one and value, at most 128 pixels each: a run of 200 gives 127,
            // v, 71, v. Zeros are written like any other colour.
            for (; n > 0; n -= 128) {
                out.push_back((uint8_t)((n > 128 ? 128 : n) - 1));
                out.push_back(v);
            }
        });
        rows.push_back(out);
    }
    return rleCel((uint16_t)w, (uint16_t)h, rows);
}

Image simpleImage(const std::vector<Cel> &cels) {
    Image img;
    for (int i = 0; i < 16; i++) img.colorMap.push_back((uint8_t)i);
    img.cels = cels;
    CelList list{0, 0, 0, 0, {}};
    for (size_t i = 0; i < cels.size(); i++) {
        list.entries.push_back(Entry{(uint16_t)i, 0, 0, 0});
        // Every cel sits at (0, 0), so the list needs only the largest width and the largest
        // height.
        list.width = std::max<uint16_t>(list.width, cels[i].width);
        list.height = std::max<uint16_t>(list.height, cels[i].height);
    }
    img.celLists.push_back(list);
    img.poses.push_back(Pose{"p", {0, 0, 0, 0}});
    img.frames.push_back({0});
    img.states.push_back(State{"s", {}});
    return img;
}

uint8_t shown(uint8_t c) { return colorTranslation ? colorTranslation->entries[c] : c; }

void SceneTest::SetUp() {
    EngineTest::SetUp();
    // Read during SetUp, so a derived fixture must clear testClasses before calling this.
    if (testClasses) {
        storeClass(100, 4, {}, wtest::kObjectDef);
        storeClass(CLASS_AVATAR, 4, {}, wtest::kObjectDef);
    }
    renderGraphicsInstall();
    graphicsInstall();
    afSetDisplayMode(DISPLAY_TRUE_COLOR);
    afSetDoubleSize(0);
    afSetDisplayBackEnd(&recorder);
    framePeriod = FRAME_PERIOD_DEFAULT;
    EnableFadeOuts = 1;
    lumetSetFrameSkip(0);
    lumetInitFrames();
    // The size must match the recorder's width and height, by which it copies each frame.
    viewCreate(64, 32, 0);
    viewClear(0);
    afShowView(0, 64, 32);
    viewSlots[0].shown = 1;
    raResetDefaultCounter();
}

void SceneTest::TearDown() {
    objListFree(&regionCurrent);
    regionCurrent = objListNew();
    for (int slot = 2; slot >= 0; slot--)
        if (viewUsedMask & (1u << slot)) viewDestroy(slot);
    viewUsedMask = 0;
    lumetShutdown();
    // The recorder is a member of this fixture, so the display must let go of it before the
    // fixture is destroyed.
    afSetDisplayBackEnd(nullptr);
    afResetDisplay();
    *graphicsProcs() = GraphicsProcs{};
    regionResetHooks();
    EngineTest::TearDown();
}

void SceneTest::storeImage(uint16_t style, const Image &image) { store(0x00020000u | style, build(image)); }

uint8_t *SceneTest::restyle(uint16_t noid, uint16_t style) {
    uint8_t *o = regionFindObject(noid);
    if (!o) return nullptr;
    // The style is set before attaching, so that the graphics are chosen by the new one.
    objSetU16(o, OBJ_STYLE, style);
    objAttachGraphics(o);
    return o;
}

void SceneTest::advance(uint32_t ms) {
    uint32_t end = wtest::fakeNow + ms;
    // Stepping one millisecond at a time lets a timer run at its first due moment; a single jump
    // would make it run late.
    while (wtest::fakeNow < end) {
        wtest::fakeNow++;
        timerRunDue();
    }
}

// View 0 must exist. The pointer refers to the live map, so copy a row to compare it across ticks.
const uint8_t *SceneTest::displayRow(int y) { return viewOf(0)->display->rows[y]; }

} // namespace rtest
