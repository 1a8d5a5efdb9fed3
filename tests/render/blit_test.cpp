// Rectangles, the raw and run-length blitters and the compressed cel codec
// against hand-checked pixels of small maps.
#include "image_builder.h"

#include "render/codec.h"
#include "render/pixmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace imgtest;

namespace {

// A frame-memory map of w x h; rows() gives it top row first, one hex
// digit a pixel ('.' for 0).
struct Dest {
    PixMap *map;
    PixMapTables *t;
    Dest(int w, int h, uint8_t fill = 0) {
        Rect r{(int16_t)h, 0, 0, (int16_t)w};
        map = pixMapNew(&r, 3, 1);
        t = pixMapTablesCreate(map);
        for (int y = 0; y < h; y++) std::memset(t->rows[y], fill, w);
    }
    ~Dest() {
        pixMapTablesFree(t);
        pixMapFree(map);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int y = map->height - 1; y >= 0; y--) {
            std::string s;
            for (int x = 0; x < map->width; x++) {
                uint8_t v = t->rows[y][x];
                s += v == 0 ? '.' : "0123456789abcdef"[v & 15];
            }
            out.push_back(s);
        }
        return out;
    }
    Rect all() const { return Rect{(int16_t)map->height, 0, 0, (int16_t)map->width}; }
};

using Rows = std::vector<std::string>;

// A cel record (width, height, flags, word, data) as decoded images hold it.
struct CelRecord {
    std::vector<uint8_t> bytes;
    PixMapTables *t = nullptr;
    explicit CelRecord(const Cel &c) {
        bytes.resize(8);
        std::memcpy(&bytes[0], &c.width, 2);
        std::memcpy(&bytes[2], &c.height, 2);
        std::memcpy(&bytes[4], &c.flags, 2);
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        t = (c.flags & 0x10) ? celMakeCompressedPixMap(bytes.data(), (uint32_t)bytes.size())
                             : celMakeRawPixMap(bytes.data(), (uint32_t)bytes.size());
    }
    ~CelRecord() { celFreePixMap(t); }
};

class BlitTest : public ::testing::Test {
public:
    void SetUp() override {
        colorTranslation = colorMapCreate(239); // identity: colour c shows as index c
        map = colorMapCreate(16);
        image = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
        std::vector<uint8_t> codes = testCodes();
        celDecodeCodeTable(codes.data(), (uint32_t)codes.size(), image->codeTable);
    }
    void TearDown() override {
        colorMapFree(colorTranslation);
        colorTranslation = nullptr;
        colorMapFree(map);
        std::free(image);
    }
    void draw(const CelRecord &cel, Dest &d, int x, int y, uint16_t flags, const Rect *clip = nullptr,
              const uint8_t *objColors = nullptr) {
        Rect all = d.all();
        celBlit(cel.t, map, d.t, clip ? clip : &all, x, y, flags, objColors, image);
    }
    ColorMap *map = nullptr;
    ImageInfo *image = nullptr;
};

// 3 x 2, top row 1 2 3, bottom row 4 . 5
Cel sampleRaw() { return rawCel(3, 2, {1, 2, 3, 4, 0, 5}); }

} // namespace

TEST(Rects, UnionEmptinessAndIntersection) {
    Rect r = rectInverted();
    Rect a{10, 2, 4, 6};
    rectUnion(&r, &a);
    EXPECT_TRUE(rectEqual(&r, &a));
    Rect neg{-5, 2, -1, 6}; // empty (top below bottom): changes nothing
    rectUnion(&r, &neg);
    EXPECT_TRUE(rectEqual(&r, &a));
    Rect r2 = rectInverted(), low{-2, -3, -6, -1};
    rectUnion(&r2, &low); // a negative top and right become 0
    EXPECT_EQ(r2.top, 0);
    EXPECT_EQ(r2.right, 0);
    EXPECT_EQ(r2.bottom, -6);
    Rect touching{10, 6, 4, 9};
    EXPECT_FALSE(rectIntersects(&a, &touching));
    Rect over{10, 5, 4, 9};
    EXPECT_TRUE(rectIntersects(&a, &over));
    Rect s;
    rectSet(&s, 1, 2, 3, 4); // bottom, left, top, right
    EXPECT_EQ(s.bottom, 1);
    EXPECT_EQ(s.top, 3);
}

TEST_F(BlitTest, RawCelWithFlipsAndTransparency) {
    CelRecord cel(sampleRaw());
    struct Case {
        uint16_t flags;
        Rows want;
    } cases[] = {
        {0, {"......", ".123..", ".4.5..", "......"}},
        {DRAW_MIRROR, {"......", ".321..", ".5.4..", "......"}},
        {DRAW_UPSIDE_DOWN, {"......", ".4.5..", ".123..", "......"}},
        {DRAW_MIRROR | DRAW_UPSIDE_DOWN, {"......", ".5.4..", ".321..", "......"}},
    };
    for (const Case &c : cases) {
        Dest d(6, 4);
        draw(cel, d, 1, 1, c.flags);
        EXPECT_EQ(d.rows(), c.want) << c.flags;
    }
}

TEST_F(BlitTest, RawCelClippedLeftAndMirroredShowsItsRightPart) {
    CelRecord cel(sampleRaw());
    Dest d(6, 3);
    Rect clip{3, 2, 0, 6};
    draw(cel, d, 1, 0, DRAW_MIRROR, &clip);
    // Destination column 2 takes source column width - 1 - 1 = 1.
    EXPECT_EQ(d.rows(), (Rows{"......", "..21..", "...4.."}));
    Dest e(6, 3);
    Rect edge{3, 4, 0, 6}; // the cel's right edge equals clip.left
    draw(cel, e, 1, 0, 0, &edge);
    EXPECT_EQ(e.rows(), (Rows{"......", "......", "......"}));
    // Clipped at every side by the destination itself.
    Dest f(2, 1);
    draw(cel, f, -1, 0, 0);
    EXPECT_EQ(f.rows(), (Rows{".5"}));
}

TEST_F(BlitTest, ColourNumbersThroughMapsAndObjectColours) {
    ColorMap *m = colorMapCreate(3);
    m->entries[1] = 239; // the object's first colour
    m->entries[2] = 0;   // a zero entry is transparent
    colorMapFree(map);
    map = m;
    CelRecord cel(rawCel(4, 1, {1, 2, 3, 1})); // 3 is at or above the count: transparent
    const uint8_t objColors[16] = {5};
    Dest d(4, 1, 9);
    draw(cel, d, 0, 0, 0, nullptr, objColors);
    EXPECT_EQ(d.rows(), (Rows{"5995"}));
    Dest e(4, 1, 9);
    draw(cel, e, 0, 0, 0, nullptr, nullptr); // colour 239 without object colours shows as 0: transparent
    EXPECT_EQ(e.rows(), (Rows{"9999"}));
    m->entries[1] = 255; // the 17th object colour does not exist
    Dest f(4, 1, 9);
    draw(cel, f, 0, 0, 0, nullptr, objColors);
    EXPECT_EQ(f.rows(), (Rows{"9999"}));
}

TEST_F(BlitTest, RunLengthRowsClippedAndMirrored) {
    // Row: a run of four 7s, then literals 1 2; second row: literals 3 . 4, a run of three 5s.
    Cel c = rleCel(6, 2, {{0x03, 7, 0x81, 1, 2}, {0x82, 3, 0, 4, 0x02, 5}});
    CelRecord cel(c);
    Dest d(8, 2);
    draw(cel, d, 1, 0, 0);
    EXPECT_EQ(d.rows(), (Rows{".777712.", ".3.4555."}));
    Dest e(8, 2);
    Rect clip{2, 3, 0, 6}; // starts inside the first run and inside the literals
    draw(cel, e, 1, 0, 0, &clip);
    EXPECT_EQ(e.rows(), (Rows{"...771..", "...455.."}));
    Dest f(8, 2);
    draw(cel, f, 1, 0, DRAW_MIRROR);
    EXPECT_EQ(f.rows(), (Rows{".217777.", ".5554.3."}));
}

TEST_F(BlitTest, RunLengthRowsNeverReadPastTheirSlot) {
    // A run count far past the row and a literal run cut by the slot's end.
    Cel c = rleCel(4, 1, {{0x7F, 6}});
    CelRecord cel(c);
    Dest d(8, 1);
    draw(cel, d, 0, 0, 0);
    EXPECT_EQ(d.rows(), (Rows{"6666...."}));
    Cel lit = rleCel(4, 1, {{0xFF, 1, 2, 3}}); // 128 literals announced, 3 bytes left in the slot
    CelRecord cel2(lit);
    Dest e(8, 1);
    draw(cel2, e, 0, 0, 0);
    EXPECT_EQ(e.rows(), (Rows{"123....."}));
}

namespace {
// A compressed cel from rows of (op, operand) codes.
Cel codeCel(uint16_t w, const std::vector<std::vector<std::pair<int, int>>> &rows) {
    BitWriter b;
    for (const auto &row : rows) {
        for (auto [op, operand] : row) b.op(op, operand);
        b.endRow();
    }
    return compressedCel(w, (uint16_t)rows.size(), b.bytes);
}
} // namespace

TEST_F(BlitTest, CompressedOperationsOnOneRow) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> codes;
        std::string want;
    } cases[] = {
        {"literal pixels", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}, "123456"},
        {"copy back within the row", {{1, 1}, {1, 2}, {2, 0x31}}, "121212"},
        {"overlapping copy of one pixel", {{1, 7}, {2, 0x40}}, "777777"},
        {"untouched (transparent) pixels",
         {{1, 1}, {3, 3}, {1, 2}},
         "19999"
         "2"},
        {"untouched (opaque) pixels", {{4, 1}, {1, 3}, {4, 2}}, "993999"},
        {"repeat the pixel before", {{1, 4}, {5, 3}, {1, 2}}, "444442"},
        {"a literal whose table entry is 0 writes 0", {{1, 0}, {5, 3}, {1, 9}}, ".....9"},
        {"a run past the row's end is cut", {{1, 8}, {5, 200}}, "888888"},
        {"an unknown operation ends the row", {{1, 1}, {7, 0}, {1, 2}}, "199999"},
        {"a copy before the row's start stays untouched", {{2, 0x13}, {1, 5}, {5, 2}}, "995555"},
        {"repeat at the row's start stays untouched", {{5, 1}, {1, 3}, {5, 2}}, "993333"},
    };
    for (const Case &c : cases) {
        CelRecord cel(codeCel(6, {c.codes}));
        Dest d(6, 1, 9);
        draw(cel, d, 0, 0, 0);
        EXPECT_EQ(d.rows()[0], c.want) << c.what;
    }
}

TEST_F(BlitTest, CompressedPreviousRowCopies) {
    // Top row literals, second row copies it shifted: offset (operand & 15) - 7.
    CelRecord cel(codeCel(4, {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {{6, 0x37}}, {{6, 0x08}, {6, 0x29}}}));
    Dest d(4, 3);
    draw(cel, d, 0, 0, 0);
    // Row 2: one pixel from +1, then three from +2, two of them past the end: untouched.
    EXPECT_EQ(d.rows(), (Rows{"1234", "1234", "24.."}));
}

TEST_F(BlitTest, CompressedFirstRowNeverSeesAnEarlierCel) {
    CelRecord first(codeCel(4, {{{1, 5}, {5, 2}}}));
    CelRecord second(codeCel(4, {{{6, 0x37}}})); // copies the previous row straight down
    Dest d(4, 2, 9);
    draw(first, d, 0, 1, 0);
    draw(second, d, 0, 0, 0);
    EXPECT_EQ(d.rows(), (Rows{"5555", "...."}));
}

TEST_F(BlitTest, CompressedClippingFlipsAndRowOrder) {
    // Rows (top first): 1 2 3 / 4 5 6; row ends fall on byte boundaries.
    Cel c = codeCel(3, {{{1, 1}, {1, 2}, {1, 3}}, {{1, 4}, {1, 5}, {1, 6}}});
    CelRecord cel(c);
    struct Case {
        const char *what;
        int x, y;
        uint16_t flags;
        Rect clip;
        Rows want;
    } cases[] = {
        {"inside", 1, 1, 0, Rect{4, 0, 0, 5}, {".....", ".123.", ".456.", "....."}},
        {"one pixel left of the clip", 0, 1, 0, Rect{4, 1, 0, 5}, {".....", ".23..", ".56..", "....."}},
        {"mirrored and clipped", 0, 1, DRAW_MIRROR, Rect{4, 1, 0, 5}, {".....", ".21..", ".54..", "....."}},
        {"upside down", 1, 1, DRAW_UPSIDE_DOWN, Rect{4, 0, 0, 5}, {".....", ".456.", ".123.", "....."}},
        {"top row clipped off", 1, 2, 0, Rect{3, 0, 0, 5}, {".....", ".456.", ".....", "....."}},
        {"bottom row clipped off, upside down",
         1,
         0,
         DRAW_UPSIDE_DOWN,
         Rect{4, 0, 1, 5},
         {".....", ".....", ".456.", "....."}},
        {"clipped right", 3, 0, 0, Rect{4, 0, 0, 5}, {".....", ".....", "...12", "...45"}},
    };
    for (const Case &k : cases) {
        Dest d(5, 4);
        draw(cel, d, k.x, k.y, k.flags, &k.clip);
        EXPECT_EQ(d.rows(), k.want) << k.what;
    }
}

TEST_F(BlitTest, CompressedStreamsNeverReadPastTheCel) {
    // Two rows announced, one byte of data: the rest reads as zeros (no
    // operation), so nothing more is drawn.
    CelRecord cel(compressedCel(8, 2, {0x10}));
    Dest d(8, 2, 9);
    draw(cel, d, 0, 0, 0);
    EXPECT_EQ(d.rows(), (Rows{".9999999", "99999999"}));
}

TEST_F(BlitTest, CompressedPixelTest) {
    // Row: op 1, op 3 over two pixels, op 4 over two pixels.
    Cel c = codeCel(5, {{{1, 1}, {3, 1}, {4, 1}}, {{3, 4}}});
    struct Case {
        int column, row, clear;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {4, 0, 0},
                 {0, 1, 1}, {4, 1, 1}, {5, 0, 1}, {0, 2, 1}};
    for (const Case &k : cases)
        EXPECT_EQ(
            celCompressedPixelClear(image->codeTable, c.data.data(), c.data.size(), 5, 2, k.column, k.row),
            k.clear)
            << k.column << "," << k.row;
}

TEST_F(BlitTest, SecondCodeWordsOfAWindow) {
    // Window 0b1000xxxx: first code op 1 (operand 2) in 2 bits, second code
    // op 5 (operand 1) in 2 bits: "2" then two repeats, from one look-up.
    uint16_t first[256], second[256] = {};
    for (int w = 0; w < 256; w++) first[w] = testCodeWord(w);
    for (int w = 0x80; w < 0x90; w++) {
        first[w] = (uint16_t)((1 << 12) | (1 << 9) | 2);
        second[w] = (uint16_t)((5 << 12) | (1 << 9) | 1);
    }
    std::vector<uint8_t> packed = packCodes(first, second);
    celDecodeCodeTable(packed.data(), (uint32_t)packed.size(), image->codeTable);
    // 10 00 then op 1 operand 7 in the 4+8 code, ending the row of 4.
    BitWriter b;
    b.put(0x8, 4);
    b.op(1, 7);
    CelRecord cel(compressedCel(4, 1, b.bytes));
    Dest d(4, 1);
    draw(cel, d, 0, 0, 0);
    EXPECT_EQ(d.rows(), (Rows{"2227"}));
}
