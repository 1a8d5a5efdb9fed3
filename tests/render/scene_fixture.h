// A region with real images in the resource store, drawn into a small view:
// the world engine's fixture plus the renderer, a display recorder and
// helpers to make images of solid cels.
#pragma once

#include "../world/engine_fixture.h"
#include "image_builder.h"

#include "render/chore.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/objgfx.h"
#include "render/view.h"
#include "world/graphics.h"

#include <vector>

namespace rtest {

// What the display would have shown: every frame whole (as the window
// would then hold it) and, beside it, the part that went to the screen.
struct Recorder : DisplayBackEnd {
    struct Shown {
        bool whole;
        Rect part; // when not whole
    };
    std::vector<std::vector<uint8_t>> frames;
    std::vector<Shown> shown;
    std::vector<std::pair<int, int>> shows;
    int windowExists = 1;
    int width = 64, height = 32;
    // 0 or 1: the double-size flag the view window's size gives; -1 leaves it.
    int measuredDouble = -1;
    void showView(int slot, int show) override { shows.push_back({slot, show}); }
    int displayFrame(int, const uint8_t *frame) override {
        frames.emplace_back(frame, frame + (size_t)width * height);
        shown.push_back({true, Rect{}});
        return windowExists;
    }
    int displayFramePart(int slot, const uint8_t *frame, const Rect &part) override {
        int r = displayFrame(slot, frame);
        shown.back() = {false, part};
        return r;
    }
    void measureView(int) override {
        if (measuredDouble >= 0) afSetDoubleSize(measuredDouble);
    }
};

// A solid cel: colour c everywhere except where hole (x, y, w, h, top-left
// origin) leaves 0.
std::vector<uint8_t> solid(int w, int h, uint8_t c, int hx = 0, int hy = 0, int hw = 0, int hh = 0);
// The same picture as a compressed cel (literal and repeat codes).
imgtest::Cel compressedSolid(int w, int h, const std::vector<uint8_t> &topFirst);
// The same picture as a run-length cel.
imgtest::Cel rleSolid(int w, int h, const std::vector<uint8_t> &topFirst);

// An image with one frame, one pose (all facings) and one cel list of the
// cels given, each at (0, 0), plus identity colours 0 to 15.
imgtest::Image simpleImage(const std::vector<imgtest::Cel> &cels);

class SceneTest : public wtest::EngineTest {
public:
    void SetUp() override;
    void TearDown() override;
    // Stores an image resource of the style (raw id 0x20000 | style).
    void storeImage(uint16_t style, const imgtest::Image &image);
    // Gives an object of the region another style and attaches its graphics again.
    uint8_t *restyle(uint16_t noid, uint16_t style);
    // Runs the frame timer until the clock reaches now + ms.
    void advance(uint32_t ms);
    // The display map of view 0, row y from the bottom.
    const uint8_t *displayRow(int y);
    Recorder recorder;
    // Store the test classes 100 and 21 (off for fixtures bringing their own).
    bool testClasses = true;
};

// The palette index of image colour c (through colorTranslation).
uint8_t shown(uint8_t c);

} // namespace rtest
