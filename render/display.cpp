// The display back end, portable half: palette, colour translation, fade
// tables, the 16-colour dither, frame memory and the frame's bitmap call.
#include "render/display.h"

#include "support/trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The 236 built-in colours, RRGGBB in list order.
const char kBuiltInHex[] =
    "ff0000 6f008b 0000ff 009f00 ffff00 ff6f00 0f0f0f ffffeb ffffd7 fffbc3 fffbaf fff797 "
    "fff763 fff32f ffdf2b ffcf2b ffbf27 ffaf27 ff931f ff7717 ff5b13 ff3f0b ff1f07 ffdbdb "
    "ffc7c7 ffb3b3 ffa3a3 ff8f8f ff7f7f ff6b6b ff5b5b f73b3b f31b1b ef0000 df0000 cb0000 "
    "b70000 a30000 8f0000 7b0000 630000 4b0000 330000 530b00 631700 732307 833307 8f4313 "
    "9f5323 af6733 bf7b4b c3875b cb936b d3a37b dbb38f e3bfa3 ebcfb7 f3dfcb fbefe3 fff7f3 "
    "ffefe7 fbe7d7 fbdfcb fbdbbf fbd3b3 fbcba7 fbc39b ffbb8f ffb383 ff9f63 eb8b4f db7b3f "
    "cb6f2f b75f1f a75313 97470b 83330b 6f230f 9b1f07 bf3f0f df5b13 ff7717 cb5723 d36737 "
    "e38f5f eba377 db8f6b cb7f5f bb6f4f af5f43 9f4b37 8f3b2b 7f2b1f 731713 772323 872f2f "
    "973f3f ab4f4f bb5f5f cb7373 db8b8b e38f8b db6f7b d35777 cb3f7b ff979f ef7387 df4b6f "
    "cf2757 bf003f 830087 9b139b af2faf c353c3 d77bd7 eba7eb f3d3fb cfabd7 bb8bd3 9b6bb3 "
    "7f4f97 63377b 471b5f 2b0043 272b47 373b5f 474b6f 535b7b 636b87 777b93 8f8b9f a39ba7 "
    "b7abb3 cfbbbf cf9f9f af7f7f 8f5f5f 774b4b 5f3b3b 63270f 83532f 836f23 938b37 9fa34f "
    "a7b367 afc387 c3d7ab ab7b43 a7974b 9f9f63 b7a75b bfb763 d7cf7b ebe79f f7f397 ebd373 "
    "dbb34f cf932b bf7b23 b3671b 00005f 070787 0b0baf 1b1bdb 272fdb 3743df 4753e3 5767e7 "
    "677be7 778beb 879bef 97abf3 a7bff3 bbcbf7 cbdbfb dfebff e7f3ff fbfbff dbffff a3efef "
    "73dfdf 47d3d3 1fc3c3 00b7b7 0b0b6b 1b1f7f 2b3393 1f477f 2f436f 173347 1b3f47 1b4743 "
    "2b573f 2f674b 337b53 4f875f 639b6f 5ba77b 6faf87 9fc373 7fab43 63971b 4fa71f 3bb723 "
    "2bc733 57d333 8be33f c3ef4b ebff6b a3f32b 6be71b 37db0b 00cf00 07bb00 07a700 079300 "
    "077f00 076b00 075700 074300 131313 1f1f1f 2f2f2f 3f3f3f 4f4f4f 5f5f5f 6f6f6f 7f7f7f "
    "8f8f8f 9f9f9f afafaf bfbfbf cfcfcf dfdfdf ebebeb f7f7f7 ";
// Fade lists: entry k is the list index of the colour that colour k becomes
// in one fade step (two darker neighbours, mixed in a checkerboard).
const uint8_t kShadeListA[236] = {
    34,  122, 162, 215, 15,  80,  6,   233, 57,  153, 153, 155, 155, 14,  15,  16,  17,  157, 19,  80,
    80,  22,  34,  56,  55,  134, 101, 101, 102, 30,  107, 108, 34,  34,  35,  36,  37,  38,  39,  40,
    43,  42,  6,   41,  43,  44,  45,  76,  47,  48,  147, 147, 51,  52,  53,  54,  55,  56,  57,  233,
    57,  56,  56,  55,  55,  54,  54,  85,  85,  84,  71,  72,  49,  48,  75,  47,  45,  139, 46,  75,
    82,  80,  73,  49,  87,  86,  87,  88,  89,  90,  91,  95,  94,  44,  93,  94,  95,  96,  97,  98,
    99,  99,  99,  98,  108, 101, 102, 104, 109, 37,  1,   110, 111, 112, 113, 117, 117, 132, 119, 120,
    121, 126, 124, 221, 189, 124, 125, 126, 127, 128, 129, 228, 131, 132, 135, 136, 137, 138, 223, 44,
    91,  140, 141, 142, 149, 199, 145, 49,  142, 143, 148, 150, 151, 152, 152, 151, 150, 158, 159, 74,
    221, 184, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 233, 233, 174, 180,
    181, 182, 183, 194, 160, 184, 185, 188, 125, 222, 189, 190, 191, 192, 193, 194, 195, 196, 196, 149,
    142, 194, 194, 214, 203, 203, 200, 206, 207, 206, 205, 203, 213, 214, 215, 216, 217, 218, 219, 220,
    6,   220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 232, 233,
};
// Pairs with kShadeListA: colour 0 (ff0000) becomes colour 34 (df0000) in list A and colour 32
// (f31b1b) in list B. Values must stay below 236, because afBuildFadeTables adds 3 to them to
// index the colour map.
const uint8_t kShadeListB[236] = {
    32,  110, 163, 214, 13,  19,  221, 177, 7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  61,  62,  24,  25,  105, 27,  28,  29,  30,  31,  32,  32,  32,  35,  78,  78,  92,
    93,  139, 43,  139, 92,  92,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  63,  62,  60,  177,
    59,  58,  61,  62,  63,  64,  65,  66,  67,  68,  84,  70,  71,  72,  49,  48,  91,  95,  91,  82,
    83,  18,  83,  71,  85,  68,  53,  52,  87,  88,  89,  90,  91,  95,  95,  96,  97,  98,  99,  100,
    101, 134, 100, 102, 103, 26,  27,  103, 107, 108, 111, 112, 113, 114, 117, 116, 175, 232, 117, 118,
    119, 120, 121, 122, 125, 126, 127, 128, 129, 130, 131, 230, 231, 232, 55,  100, 135, 136, 137, 92,
    136, 142, 148, 144, 145, 146, 232, 51,  150, 144, 151, 152, 155, 154, 11,  153, 155, 156, 157, 158,
    185, 185, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 235, 177, 235, 174,
    179, 180, 181, 182, 185, 186, 127, 127, 127, 125, 125, 193, 193, 194, 195, 196, 198, 198, 229, 145,
    143, 200, 200, 205, 205, 206, 209, 208, 12,  207, 206, 205, 204, 204, 203, 214, 215, 216, 217, 218,
    222, 222, 223, 224, 225, 226, 227, 228, 229, 230, 132, 133, 233, 234, 58,  177,
};

// Selects the palette layout, the colour map and the bitmap format. A change reaches the palette
// and the map only at the next afCreatePalette.
int g_mode = DISPLAY_TRUE_COLOR;
// The back end may change this while it measures a view; resized compares the value before and
// after.
int g_double = 0;
// May be null: most notifications are then skipped, while displaying a frame counts as failed. It
// is not owned here.
DisplayBackEnd *g_backEnd = nullptr;
PaletteEntry g_palette[256];
PaletteEntry g_statics[20];
bool g_haveStatics = false;
uint8_t g_translationCopy[239];
// Indexed by built-in colour number, not by palette index; rows 236 to 255 stay zero. Cells 0 and
// 1 are the left and right pixels of even rows, cells 2 and 3 those of odd rows.
uint8_t g_dither[256][4];
// Also vouches for g_patternOfIndex, because buildDither is called only from buildPatternsByIndex,
// which fills that table straight afterwards.
bool g_ditherBuilt = false;

// What is known of one view. The size comes from afShowView and bounds both the bitmap call and
// the partial updates; hasFrame is set by displayWhole and cleared by afResetDisplay.
struct SlotState {
    int width, height;
    int hasFrame;
    int shown;
};
SlotState g_slots[VIEW_SLOTS];

// Setting bit 0x20 folds upper case to lower, so 'D' and 'd' both give 13. The argument must be a
// hex digit; nothing is checked.
int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The standard static colours of a 256-colour device, for when the system
// palette is not known (native builds and tests).
const uint8_t kDefaultStatics[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                        {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                        {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                        {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                        {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// The built-in colours' 16-colour patterns: each of the four cells takes
// the colour that brings the running sum nearest to the colour itself.
void buildDither() {
    // The error of each cell carries into the next through sum. For colour 225 (5f5f5f, 95 per
    // channel) the targets are 95, 190, 285 and 380. Grey 128 is nearest to 95; adding black keeps
    // 128 for 190; adding 128 gives 256 for 285, and again 384 for 380. The pattern is 8, 0, 8, 8.
    std::memset(g_dither, 0, sizeof g_dither);
    for (int k = 0; k < 236; k++) {
        uint8_t rgb[3];
        afBuiltInColor(k, rgb);
        int sum[3] = {0, 0, 0};
        for (int cell = 0; cell < 4; cell++) {
            int best = 0;
            long bestError = -1;
            for (int c = 0; c < 16; c++) {
                long error = 0;
                for (int i = 0; i < 3; i++) {
                    // Compares running totals, not single colours: after cell + 1 cells the ideal
                    // total is that many times the colour.
                    long d = (long)rgb[i] * (cell + 1) - (sum[i] + afVgaPalette[c][i]);
                    error += d * d;
                }
                // A negative bestError means no candidate yet. The strict comparison keeps the
                // lowest VGA index on a tie.
                if (bestError < 0 || error < bestError) bestError = error, best = c;
            }
            for (int i = 0; i < 3; i++) sum[i] += afVgaPalette[best][i];
            g_dither[k][cell] = (uint8_t)best;
        }
    }
    // Patterns fixed by the colours' own look on 16-colour screens.
    static const struct {
        int colour;
        uint8_t pattern[4];
    } fixed[] = {{0, {9, 9, 9, 9}},     {2, {12, 12, 12, 12}}, {6, {0, 0, 0, 0}},
                 {7, {15, 15, 15, 15}}, {33, {9, 9, 9, 1}},    {160, {4, 0, 4, 4}},
                 {220, {0, 0, 0, 8}},   {227, {8, 8, 8, 8}},   {235, {15, 15, 15, 7}}};
    // Must follow the computed patterns, since it overwrites nine of them.
    for (const auto &f : fixed) std::memcpy(g_dither[f.colour], f.pattern, 4);
    g_ditherBuilt = true;
}

// Patterns by palette index of the true-colour layout.
uint8_t g_patternOfIndex[256][4];

// Follows the palette that afCreatePalette builds outside DISPLAY_PALETTE mode: black at 0,
// magenta at 1, built-in colour k at k + 2, pink from 238 to 254 and white at 255. A change to
// either layout must be made in both.
void buildPatternsByIndex() {
    if (!g_ditherBuilt) buildDither();
    static const uint8_t black[4] = {0, 0, 0, 0}, magenta[4] = {13, 13, 13, 13};
    // White and magenta in a checkerboard: 15, 13 on even rows and 13, 15 on odd ones.
    static const uint8_t pink[4] = {15, 13, 13, 15}, white[4] = {15, 15, 15, 15};
    std::memcpy(g_patternOfIndex[0], black, 4);
    std::memcpy(g_patternOfIndex[1], magenta, 4);
    for (int i = 2; i <= 237; i++) std::memcpy(g_patternOfIndex[i], g_dither[i - 2], 4);
    for (int i = 238; i <= 254; i++) std::memcpy(g_patternOfIndex[i], pink, 4);
    std::memcpy(g_patternOfIndex[255], white, 4);
}

} // namespace

// Stored red, green, blue. An index fits in four bits, so two of them make one byte of a dithered
// row.
const uint8_t afVgaPalette[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                     {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                     {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
// One fade step by palette index, one table for each list. They hold the values of the last map
// given to afBuildFadeTables, so they must be rebuilt after afCreatePalette makes a map of another
// layout.
uint8_t afShadeA[256], afShadeB[256];

// Only stores the mode. Call afCreatePalette afterwards, then afBuildFadeTables with the new map,
// or indices of the old layout stay in use.
void afSetDisplayMode(int mode) { g_mode = mode; }
int afDisplayMode(void) { return g_mode; }
void afSetDoubleSize(int on) { g_double = on ? 1 : 0; }
int afDoubleSize(void) { return g_double; }
void afSetDisplayBackEnd(DisplayBackEnd *backEnd) { g_backEnd = backEnd; }

void afBuiltInColor(int k, uint8_t rgb[3]) {
    if (k < 0 || k >= 236) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Each colour takes seven characters, six digits and a space. Colour 2 starts at offset 14,
    // where "0000ff" gives 0, 0, 255.
    const char *p = kBuiltInHex + 7 * k;
    for (int i = 0; i < 3; i++) rgb[i] = (uint8_t)(hexDigit(p[2 * i]) * 16 + hexDigit(p[2 * i + 1]));
}

void afSetSystemStatics(const PaletteEntry statics[20]) {
    // Copied, so the caller may release its array. The values are used by the next afCreatePalette
    // in DISPLAY_PALETTE mode.
    std::memcpy(g_statics, statics, sizeof g_statics);
    g_haveStatics = true;
}

void afCreatePalette(ColorMap *map) {
    uint8_t rgb[3];
    if (g_mode == DISPLAY_PALETTE) {
        for (int i = 0; i < 20; i++) {
            PaletteEntry e = g_haveStatics ? g_statics[i]
                                           : PaletteEntry{kDefaultStatics[i][0], kDefaultStatics[i][1],
                                                          kDefaultStatics[i][2], 0};
            e.flags = 0;
            // The first ten statics fill 0 to 9 and the last ten 246 to 255 (236 + 10 = 246),
            // leaving 10 to 245 for the 236 built-in colours.
            g_palette[i < 10 ? i : 236 + i] = e;
        }
        for (int k = 0; k < 236; k++) {
            afBuiltInColor(k, rgb);
            g_palette[10 + k] = PaletteEntry{rgb[0], rgb[1], rgb[2], PALETTE_NO_COLLAPSE};
        }
    } else {
        g_palette[0] = PaletteEntry{0, 0, 0, 0};
        g_palette[1] = PaletteEntry{250, 20, 240, 0};
        for (int k = 0; k < 236; k++) {
            afBuiltInColor(k, rgb);
            g_palette[2 + k] = PaletteEntry{rgb[0], rgb[1], rgb[2], 0};
        }
        // The 17 indices without a colour of their own get pink, so that the whole palette is
        // defined.
        for (int i = 238; i <= 254; i++) g_palette[i] = PaletteEntry{255, 127, 192, 0};
        g_palette[255] = PaletteEntry{255, 255, 255, 0};
    }
    if (map) {
        std::memset(map->entries, 0, 256);
        map->count = 239;
        bool pal = g_mode == DISPLAY_PALETTE;
        // Map entries 0, 1 and 2 go to a magenta, index 0 and index 255; with the default statics,
        // index 5 is the dark magenta.
        map->entries[0] = pal ? 5 : 1;
        map->entries[1] = 0;
        map->entries[2] = 255;
        // Entry c stands for built-in colour c - 3. Entry 3 becomes index 10 in palette mode and 2
        // otherwise; entry 238 becomes 245 or 237. The offsets must match where the colours were
        // placed above.
        for (int c = 3; c <= 238; c++) map->entries[c] = (uint8_t)(pal ? c + 7 : c - 1);
        std::memcpy(g_translationCopy, map->entries, 239);
    }
    if (g_mode == DISPLAY_16_COLOR) buildPatternsByIndex();
    // Comes last, so the back end receives a complete palette.
    if (g_mode == DISPLAY_PALETTE && g_backEnd) g_backEnd->paletteChanged(g_palette);
}

const PaletteEntry *afLogicalPalette(void) { return g_palette; }

void afBuildFadeTables(const ColorMap *map) {
    if (!map) return;
    const uint8_t *m = map->entries;
    // Indices that no built-in colour uses fade to m[0], and m[0] itself stays as it is.
    std::memset(afShadeA, m[0], 256);
    std::memset(afShadeB, m[0], 256);
    for (int k = 0; k < 236; k++) {
        // With the map of the true-colour layout, colour 0 has index 2. Its list A neighbour,
        // colour 34, has index m[37] = 36, and its list B neighbour, colour 32, has m[35] = 34, so
        // index 2 fades to 36 and 34.
        afShadeA[m[3 + k]] = m[3 + kShadeListA[k]];
        afShadeB[m[3 + k]] = m[3 + kShadeListB[k]];
    }
    // Black and white are not in the built-in list: black borrows the fade of colour 220 (131313)
    // and white that of colour 235 (f7f7f7). This must follow the loop, which fills the entries
    // read here.
    afShadeA[m[1]] = afShadeA[m[223]];
    afShadeB[m[1]] = afShadeB[m[223]];
    afShadeA[m[2]] = afShadeA[m[238]];
    afShadeB[m[2]] = afShadeB[m[238]];
}

void afPaletteToRGB(uint8_t table[256][4]) {
    for (int i = 0; i < 256; i++) {
        // Blue comes first and the fourth byte is zero, the order of a Windows bitmap's colour
        // table.
        table[i][0] = g_palette[i].blue;
        table[i][1] = g_palette[i].green;
        table[i][2] = g_palette[i].red;
        table[i][3] = 0;
    }
}

const uint8_t *afDitherPattern(uint8_t index) {
    // Builds the patterns on first use, so callers need not have created a 16-colour palette. The
    // result points into a shared table of four cells per index.
    if (!g_ditherBuilt) buildPatternsByIndex();
    return g_patternOfIndex[index];
}

void afDitherFrame(const uint8_t *frame, int width, int height, int rowBytes, uint8_t *out, int outRowBytes) {
    if (!g_ditherBuilt) buildPatternsByIndex();
    for (int y = 0; y < height; y++) {
        const uint8_t *src = frame + (size_t)y * rowBytes;
        uint8_t *dst = out + (size_t)y * outRowBytes;
        // Selects the half of the pattern for this row: cells 0 and 1 on even rows, 2 and 3 on odd
        // ones.
        int parity = (y & 1) * 2;
        for (int x = 0; x + 1 < width; x += 2) {
            // The left pixel of each pair chooses the pattern for both. Pattern 8, 0, 8, 8 gives
            // the byte 0x80 on an even row and 0x88 on an odd one.
            const uint8_t *p = g_patternOfIndex[src[x]];
            dst[x >> 1] = (uint8_t)((p[parity] << 4) | p[parity + 1]);
        }
    }
}

uint8_t *afAllocFrameBits(uint16_t width, uint16_t height, PixMap *map) {
    // Rows lie rowBytes apart: width x height would be short for widths
    // that are not a multiple of 4.
    size_t size = (size_t)pixMapRowBytes(width, PM_DEPTH_8) * height;
    // A zero size still allocates one byte, so null means only that memory ran out. The pixels
    // start at index 0.
    uint8_t *bits = static_cast<uint8_t *>(std::calloc(size ? size : 1, 1));
    // The map remembers the block, which must later be released through afFreeFrameBits.
    if (map && bits) map->frameBlock = bits;
    return bits;
}

// Only block is freed, so it must be the pointer that afAllocFrameBits returned; null does
// nothing.
void afFreeFrameBits(uint8_t *, uint8_t *block) { std::free(block); }

// Fills r for one bitmap call and gives 0 on missing or empty input. In the 8-bit modes r->bits
// borrows the caller's pixels, so they must outlive the request; in 16-colour mode it points into
// r->dithered and is valid only while that buffer is unchanged.
int afPrepareBits(const uint8_t *bits, int width, int height, int doubled, DibRequest *r) {
    if (!bits || !r || width <= 0 || height <= 0) return 0;
    r->mode = g_mode;
    r->width = width;
    r->height = height;
    r->rowBytes = pixMapRowBytes((uint16_t)width, PM_DEPTH_8);
    // Only the destination doubles; the pixels keep their size, so the call that draws them has to
    // stretch.
    r->destWidth = doubled ? 2 * width : width;
    r->destHeight = doubled ? 2 * height : height;
    r->paletteIndices = false;
    // Clears what an earlier use of the same request in another mode may have left.
    r->dithered.clear();
    if (g_mode == DISPLAY_16_COLOR) {
        // Two pixels per byte, rounded up to a multiple of 4 bytes: width 9 needs 5 bytes and gets
        // 8.
        int outRow = ((width + 1) / 2 + 3) & ~3;
        r->dithered.assign((size_t)outRow * height, 0);
        WinLog("Start Dither:");
        afDitherFrame(bits, width, height, r->rowBytes, r->dithered.data(), outRow);
        WinLog("End Dither:");
        r->bitCount = 4;
        r->colorsUsed = 16;
        for (int i = 0; i < 16; i++) {
            // Swaps red and blue, as afVgaPalette starts with red and the bitmap's table with
            // blue.
            r->rgb[i][0] = afVgaPalette[i][2];
            r->rgb[i][1] = afVgaPalette[i][1];
            r->rgb[i][2] = afVgaPalette[i][0];
            r->rgb[i][3] = 0;
        }
        r->bits = r->dithered.data();
        // Set only after the dither, which needed the source's row length in this field.
        r->rowBytes = outRow;
        return 1;
    }
    r->bitCount = 8;
    r->colorsUsed = 256;
    r->bits = bits;
    if (g_mode == DISPLAY_PALETTE) {
        r->paletteIndices = true;
        // Each pixel value stands for the logical palette entry of the same number, so no colours
        // are copied.
        for (int i = 0; i < 256; i++) r->indices[i] = (uint16_t)i;
    } else {
        afPaletteToRGB(r->rgb);
    }
    return 1;
}

int afPrepareBlit(int slot, const uint8_t *frame, DibRequest *r) {
    if (slot < 0 || slot >= VIEW_SLOTS) return 0;
    // The size is the one last given to afShowView. Before that it is 0 and the result is 0. The
    // frame must hold at least that many rows and columns.
    return afPrepareBits(frame, g_slots[slot].width, g_slots[slot].height, g_double, r);
}

void afShowView(int slot, uint16_t width, uint16_t height) {
    if (slot < 0 || slot >= VIEW_SLOTS) return;
    // Stored before the back end is called, so it can already read the new size through
    // afSlotSize.
    g_slots[slot].width = width;
    g_slots[slot].height = height;
    if (g_backEnd) g_backEnd->showView(slot, 1);
    g_slots[slot].shown = 1;
}

void afHideView(int slot) {
    if (slot < 0 || slot >= VIEW_SLOTS) return;
    if (g_backEnd) g_backEnd->showView(slot, 0);
    g_slots[slot].shown = 0;
}

void afSetWorldTitle(const char *) {}

namespace {

void displayWhole(PixMapTables *display, int slot) {
    // Set before the attempt and kept even if it fails. Callers have already checked the slot and
    // the display. A null back end is traced like a failed display.
    g_slots[slot].hasFrame = 1;
    if (!g_backEnd || !g_backEnd->displayFrame(slot, display->pixMap->pixels))
        tracePrintf(TRACE_UNEXPECTED, "afLumetDisplayFrame called after window destroyed\n");
}

// Measures the slot's view window; 1 when that changed the double-size
// flag (1:1 to doubled or back): the window holds a picture of the other
// size, which a part alone would not replace.
int resized(int slot) {
    // Kept from before the call, because measureView may change the flag. Without a back end the
    // result is 0.
    int doubled = g_double;
    if (g_backEnd) g_backEnd->measureView(slot);
    return g_double != doubled;
}

} // namespace

// Sends either the whole map or only the clamped dirty part. The size test stands first in its
// condition so that the view is measured on every valid call, even when a null dirty or a first
// frame would already decide for the whole.
void afLumetDisplayFrame(PixMapTables *display, const Rect *dirty, int slot) {
    if (slot < 0 || slot >= VIEW_SLOTS || !display) return;
    // The display map changes only inside the frame's dirty rectangle, so
    // only that part goes to the screen; the slot's first frame goes whole
    // (the window showed black or another picture before), and so does the
    // first after a change of size.
    if (resized(slot) || !dirty || !g_slots[slot].hasFrame) return displayWhole(display, slot);
    // A copy, since the caller's rectangle must not change. Clamping to the view keeps the back
    // end from being given pixels outside the frame: a left of -4 becomes 0, and a right of 520 in
    // a view 512 wide becomes 512.
    Rect part = *dirty;
    part.left = std::max<int16_t>(part.left, 0);
    part.bottom = std::max<int16_t>(part.bottom, 0);
    part.right = std::min<int16_t>(part.right, (int16_t)g_slots[slot].width);
    part.top = std::min<int16_t>(part.top, (int16_t)g_slots[slot].height);
    // A rectangle wholly outside the view, or empty from the start, sends nothing.
    if (rectIsEmpty(&part)) return;
    // A part that covers the full view takes the whole-frame path.
    if (part.left == 0 && part.bottom == 0 && part.right == g_slots[slot].width &&
        part.top == g_slots[slot].height)
        return displayWhole(display, slot);
    if (!g_backEnd || !g_backEnd->displayFramePart(slot, display->pixMap->pixels, part))
        tracePrintf(TRACE_UNEXPECTED, "afLumetDisplayFrame called after window destroyed\n");
}

// A fade darkens the whole map: it goes to the screen whole.
void afLumetRedisplay(PixMapTables *display, const Rect *, int slot) {
    if (slot < 0 || slot >= VIEW_SLOTS || !display) return;
    (void)resized(slot); // the size kept up to date; the map goes whole anyway
    displayWhole(display, slot);
}

void afErrorHook(void) {}

// An invalid slot gives 0, the same as a slot without a frame.
int afSlotHasFrame(int slot) { return slot >= 0 && slot < VIEW_SLOTS && g_slots[slot].hasFrame; }
void afSlotSize(int slot, int *width, int *height) {
    // An invalid slot reports a size of 0 by 0, and either pointer may be null.
    bool ok = slot >= 0 && slot < VIEW_SLOTS;
    if (width) *width = ok ? g_slots[slot].width : 0;
    if (height) *height = ok ? g_slots[slot].height : 0;
}

void afInitDisplayInfo(DisplayInfo *info) {
    if (info) info->bottomUp = 1;
}

void afResetDisplay(void) {
    // Forgets sizes and frames in every slot, so the next frame of each goes out whole. The mode,
    // palette and back end stay. afShowView must give a size again before afPrepareBlit succeeds.
    for (SlotState &s : g_slots) s = SlotState{};
}
