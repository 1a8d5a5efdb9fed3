// The display's portable half: palettes and colour translation of the
// three modes, shade tables, the 16-colour dither and the bitmap call.
#include "render/display.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Recorder : DisplayBackEnd {
    std::vector<std::pair<int, int>> shows;
    int palettes = 0;
    PaletteEntry last[256];
    void showView(int slot, int show) override { shows.push_back({slot, show}); }
    int displayFrame(int, const uint8_t *) override { return 1; }
    void paletteChanged(const PaletteEntry *p) override {
        palettes++;
        std::memcpy(last, p, sizeof last);
    }
};

class Display : public ::testing::Test {
public:
    void SetUp() override {
        map = colorMapCreate(239);
        afSetDisplayBackEnd(&rec);
    }
    void TearDown() override {
        afSetDisplayBackEnd(nullptr);
        afSetDisplayMode(DISPLAY_TRUE_COLOR);
        afSetDoubleSize(0);
        afResetDisplay();
        colorMapFree(map);
    }
    bool same(const PaletteEntry &e, uint8_t r, uint8_t g, uint8_t b, uint8_t flags = 0) {
        return e.red == r && e.green == g && e.blue == b && e.flags == flags;
    }
    ColorMap *map = nullptr;
    Recorder rec;
};

} // namespace

TEST_F(Display, TrueColourPaletteAndTranslation) {
    afSetDisplayMode(DISPLAY_TRUE_COLOR);
    afCreatePalette(map);
    const PaletteEntry *p = afLogicalPalette();
    EXPECT_TRUE(same(p[0], 0, 0, 0));
    EXPECT_TRUE(same(p[1], 250, 20, 240));
    EXPECT_TRUE(same(p[2], 0xff, 0, 0));         // built-in colour 0
    EXPECT_TRUE(same(p[229], 0x7f, 0x7f, 0x7f)); // built-in colour 227
    EXPECT_TRUE(same(p[237], 0xf7, 0xf7, 0xf7));
    EXPECT_TRUE(same(p[238], 255, 127, 192));
    EXPECT_TRUE(same(p[254], 255, 127, 192));
    EXPECT_TRUE(same(p[255], 255, 255, 255));
    EXPECT_EQ(map->count, 239);
    EXPECT_EQ(map->entries[0], 1);
    EXPECT_EQ(map->entries[1], 0);
    EXPECT_EQ(map->entries[2], 255);
    EXPECT_EQ(map->entries[230], 229); // the views' clear colour shows 7f7f7f
    EXPECT_EQ(map->entries[239], 0);
    EXPECT_EQ(rec.palettes, 0);
}

TEST_F(Display, PaletteModeKeepsTheSystemColours) {
    PaletteEntry statics[20];
    for (int i = 0; i < 20; i++) statics[i] = PaletteEntry{(uint8_t)i, (uint8_t)(100 + i), 7, 9};
    afSetSystemStatics(statics);
    afSetDisplayMode(DISPLAY_PALETTE);
    afCreatePalette(map);
    ASSERT_EQ(rec.palettes, 1);
    const PaletteEntry *p = rec.last;
    EXPECT_TRUE(same(p[0], 0, 100, 7));
    EXPECT_TRUE(same(p[9], 9, 109, 7));
    EXPECT_TRUE(same(p[246], 10, 110, 7));
    EXPECT_TRUE(same(p[255], 19, 119, 7));
    EXPECT_TRUE(same(p[10], 0xff, 0, 0, PALETTE_NO_COLLAPSE));
    EXPECT_TRUE(same(p[237], 0x7f, 0x7f, 0x7f, PALETTE_NO_COLLAPSE));
    EXPECT_TRUE(same(p[245], 0xf7, 0xf7, 0xf7, PALETTE_NO_COLLAPSE));
    EXPECT_EQ(map->entries[0], 5);
    EXPECT_EQ(map->entries[1], 0);
    EXPECT_EQ(map->entries[2], 255);
    EXPECT_EQ(map->entries[230], 237);
    // The bitmap call uses palette indices 0 to 255.
    afShowView(0, 8, 2);
    uint8_t frame[16] = {};
    DibRequest r;
    ASSERT_EQ(afPrepareBlit(0, frame, &r), 1);
    EXPECT_TRUE(r.paletteIndices);
    EXPECT_EQ(r.indices[0], 0);
    EXPECT_EQ(r.indices[255], 255);
    EXPECT_EQ(r.bitCount, 8);
    EXPECT_EQ(r.colorsUsed, 256);
}

TEST_F(Display, TheBitmapCallOfAFrame) {
    afSetDisplayMode(DISPLAY_TRUE_COLOR);
    afCreatePalette(map);
    uint8_t frame[6 * 2] = {};
    DibRequest r;
    EXPECT_EQ(afPrepareBlit(0, frame, &r), 0); // no frame size yet
    afShowView(0, 6, 2);
    EXPECT_EQ(rec.shows, (std::vector<std::pair<int, int>>{{0, 1}}));
    ASSERT_EQ(afPrepareBlit(0, frame, &r), 1);
    EXPECT_FALSE(r.paletteIndices);
    EXPECT_EQ(r.width, 6);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.rowBytes, 8);
    EXPECT_EQ(r.destWidth, 6);
    EXPECT_EQ(r.rgb[229][0], 0x7f);
    EXPECT_EQ(r.rgb[2][2], 0xff); // red in the third byte (blue, green, red)
    EXPECT_EQ(r.rgb[2][0], 0);
    afSetDoubleSize(1);
    ASSERT_EQ(afPrepareBlit(0, frame, &r), 1);
    EXPECT_EQ(r.destWidth, 12);
    EXPECT_EQ(r.destHeight, 4);
    afHideView(0);
    EXPECT_EQ(rec.shows.back(), (std::pair<int, int>{0, 0}));
}

TEST_F(Display, SixteenColourDitherByTheFramesIndex) {
    afSetDisplayMode(DISPLAY_16_COLOR);
    afCreatePalette(map);
    // Palette indices of the true-colour layout: 2 is built-in 0 (ff0000),
    // 35 built-in 33 (ef0000), 229 built-in 227 (7f7f7f), 0 black, 255 white.
    const uint8_t row[8] = {2, 9, 35, 9, 229, 9, 0, 255};
    uint8_t frame[16];
    std::memcpy(frame, row, 8);
    std::memcpy(frame + 8, row, 8);
    uint8_t out[2 * 4] = {};
    afDitherFrame(frame, 8, 2, 8, out, 4);
    // Only the even column of each pair counts; an odd row takes the last
    // two indices of the pattern.
    EXPECT_EQ(out[0], 0x99);
    EXPECT_EQ(out[1], 0x99);
    EXPECT_EQ(out[2], 0x88);
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(out[4 + 1], 0x91);
    uint8_t white[2] = {255, 255};
    uint8_t o = 0;
    afDitherFrame(white, 2, 1, 2, &o, 1);
    EXPECT_EQ(o, 0xFF);
    afShowView(0, 8, 2);
    DibRequest r;
    ASSERT_EQ(afPrepareBlit(0, frame, &r), 1);
    EXPECT_EQ(r.bitCount, 4);
    EXPECT_EQ(r.colorsUsed, 16);
    EXPECT_EQ(r.rowBytes, 4);
    EXPECT_EQ(r.bits[0], 0x99);
    EXPECT_EQ(r.rgb[9][2], 255); // the 16-colour palette's red
}

TEST_F(Display, ShadeTablesDarkenEveryColour) {
    afSetDisplayMode(DISPLAY_TRUE_COLOR);
    afCreatePalette(map);
    afBuildFadeTables(map);
    // Built-in colour 0 becomes colour 34 (A) or 32 (B): palette index k + 2.
    EXPECT_EQ(afShadeA[2], 36);
    EXPECT_EQ(afShadeB[2], 34);
    // Black and white fade like the darkest and lightest greys.
    EXPECT_EQ(afShadeA[map->entries[1]], afShadeA[map->entries[223]]);
    EXPECT_EQ(afShadeB[map->entries[2]], afShadeB[map->entries[238]]);
    // Indices no colour number reaches fade to colour 0's index.
    EXPECT_EQ(afShadeA[240], map->entries[0]);
}
