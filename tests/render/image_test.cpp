// Image resources: conversion, section alignment, the decoded index and
// the refusal of damaged layouts.
#include "image_builder.h"

#include "render/pixmap.h"
#include "resources/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

using namespace imgtest;

namespace {

// The values are picked so that a wrong conversion shows: a negative cel offset, flags with the
// highest and lowest bit set, a word above 0x7FFF, a cel without pixels and a state without
// entries. The damage table further down relies on these sizes (three cels, one pose, three
// entries in the first state), so enlarging the sample can turn one of its damages into a valid
// layout.
Image sample() {
    Image img;
    img.colorMap = {0, 3, 4, 5, 6}; // odd length: the next section moves in memory
    img.defaults = {9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 11, 12, 13, 14, 15, 16};
    img.slotFlags[3] = 0x4;
    img.slotFlags[15] = 0x80000001u;
    img.cels.push_back(rawCel(3, 2, {1, 2, 3, 4, 0, 1}));
    img.cels.push_back(Cel{0, 0, 3, {}}); // length 8: no pixel data
    img.cels.push_back(compressedCel(5, 1, {0x10, 0x21, 0x00}));
    img.celLists.push_back(CelList{10, 20, 1, 2, {{0, -3, 4, 0x10}, {2, 0, 0, 0x8005}}});
    img.poses.push_back(Pose{"stand", {0, 0, 0, 0}});
    img.frames.push_back({0, 0, 0});
    img.chores.push_back(Chore{"idle", "next", "st", {{1, 0, 1, -2, 3}, {3, 0, 0, 0, 0}}});
    img.states.push_back(State{"st", {{"a", "idle", 0}, {"b", "idle", 0}, {"c", "x", 7}}});
    img.states.push_back(State{"two", {}});
    return img;
}

// Runs the decoder on a heap copy of the bytes and settles who frees what. After rc 0 the decoded
// info is released through rFreeDecoded; after rc 1 the decoder has not taken the copy, so it is
// freed here and the bare info goes through plain free.
struct Decoded {
    ImageInfo *info = nullptr;
    int rc = -1;
    explicit Decoded(const std::vector<uint8_t> &bytes) {
        // Zeroed memory, so pointers and counts of sections that the decoder leaves alone read as
        // null and 0.
        info = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        rc = rDecodeResource(info, copy, (uint32_t)bytes.size());
        // Only a refusal leaves the copy with the caller. After success the info's pointers refer
        // to decoded data, which must stay alive until the destructor.
        if (rc == 1) std::free(copy);
    }
    ~Decoded() {
        if (rc == 0)
            rFreeDecoded(info);
        else
            std::free(info);
    }
};

} // namespace

TEST(ImageFormat, DecodesEverySectionInHostOrder) {
    Decoded d(build(sample()));
    ASSERT_EQ(d.rc, 0);
    ImageInfo *i = d.info;
    ASSERT_NE(i->colorMap, nullptr);
    EXPECT_EQ(i->colorMap->count, 5);
    EXPECT_EQ(i->colorMap->entries[4], 6);
    // The two-byte count and five entries make 7 bytes, so index 5 lies just past the map and has
    // to read as zero.
    EXPECT_EQ(i->colorMap->entries[5], 0);
    ASSERT_NE(i->defaultColors, nullptr);
    EXPECT_EQ(i->defaultColors[0], 9);
    EXPECT_EQ(i->defaultColors[15], 16);
    ASSERT_NE(i->slotFlags, nullptr);
    EXPECT_EQ(i->slotFlags[3], 0x4u);
    EXPECT_EQ(i->slotFlags[15], 0x80000001u);
    ASSERT_EQ(i->celCount, 3u);
    EXPECT_EQ(imgU16(i->cels[0]), 3);
    EXPECT_EQ(imgU16(i->cels[0] + 2), 2);
    EXPECT_EQ(i->cels[0][8], 1); // pixel data is never converted
    // Rows are padded to four bytes. The cel is 3 wide and its pixels start at byte 8, so the
    // second row begins at 8 + 4 = 12, not at 11, and its first pixel is 4.
    EXPECT_EQ(i->cels[0][12], 4);
    // A cel without pixels still has its 8-byte head.
    EXPECT_EQ(i->celSizes[1], 8u);
    EXPECT_EQ(imgU16(i->cels[2] + 4), 0x13);
    ASSERT_EQ(i->celListCount, 1u);
    EXPECT_EQ(imgU16(i->celLists[0]), 2);
    // Entries begin 14 bytes into a list and take 8 bytes each, so this is the second word of
    // entry 0 and the next line reads the last word of entry 1. The negative value checks that the
    // sign survives the conversion.
    EXPECT_EQ(imgS16(i->celLists[0] + 14 + 2), -3);
    EXPECT_EQ(imgU16(i->celLists[0] + 14 + 8 + 6), 0x8005);
    ASSERT_EQ(i->poseCount, 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(i->poses[0]), "stand");
    ASSERT_EQ(i->frameCount, 1u);
    EXPECT_EQ(imgU16(i->frames[0]), 3);
    ASSERT_EQ(i->choreCount, 1u);
    EXPECT_EQ(imgU16(i->chores[0] + 72), 2);
    // The step count sits at byte 72 and the steps start at 76; with two-byte fields, +6 is the
    // fourth value of the first step.
    EXPECT_EQ(imgS16(i->chores[0] + 76 + 6), -2);
    ASSERT_EQ(i->stateCount, 2u);
    // A state of three entries takes 12 + 126 bytes; the next follows at once.
    EXPECT_EQ(i->states[1] - i->states[0], 12 + 3 * 42);
    // Entry 2 starts at 12 + 84 = 96, and its number follows 40 bytes of names.
    EXPECT_EQ(imgU16(i->states[0] + 12 + 2 * 42 + 40), 7);
    EXPECT_STREQ(reinterpret_cast<const char *>(i->states[1]), "two");
    // The code table: window 0x10 is operation 1 with a stream operand.
    EXPECT_EQ(i->codeTable[0x10][0], (1 << 12) | (3 << 9) | 0x100);
    EXPECT_EQ(i->codeTable[0x10][1], 0);
}

TEST(ImageFormat, SectionsAreAlignedInMemory) {
    Decoded d(build(sample()));
    ASSERT_EQ(d.rc, 0);
    // Each section's count sits on a 4-byte boundary after the moves.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.info->cels[0] - 8) % 4, 0u);
    // One count of four bytes precedes the first record here, while the cels check steps back 8
    // because the first cel's length stands between the count and the cel.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.info->celLists[0] - 4) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.info->poses[0] - 4) % 4, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.info->states[0] - 4) % 4, 0u);
}

// A section left out must decode successfully and give a zero count, a null pointer or a zeroed
// table, so that users of the info can test for it.
TEST(ImageFormat, AbsentSectionsGiveNoRecords) {
    Image img = sample();
    img.hasCelLists = false;
    img.hasColorMap = true;
    img.hasCodes = false;
    img.hasDefaults = false;
    Decoded d(build(img));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.info->celListCount, 0u);
    EXPECT_EQ(d.info->celLists, nullptr);
    EXPECT_EQ(d.info->defaultColors, nullptr);
    EXPECT_EQ(d.info->codeTable[0x10][0], 0);
}

TEST(ImageFormat, TypeOfLooksAtTheFirstWord) {
    // 0x28 is 40, the size of the header and thus the first offset of a valid image. It counts
    // only in big-endian order, the stored one; bytes already in little-endian order are not
    // recognised.
    const uint8_t be[4] = {0, 0, 0, 0x28}, le[4] = {0x28, 0, 0, 0};
    EXPECT_EQ(imageTypeOf(be), 2);
    EXPECT_EQ(imageTypeOf(le), -1);
    EXPECT_EQ(imageTypeOf(nullptr), -1);
    // A type number without a handler of its own gets the same handler as -1, so callers receive a
    // handler to compare against. Handler 1 looks at the bytes and answers with the handler for
    // what it finds.
    EXPECT_EQ(rGetTypeHandler(5), rGetTypeHandler(-1));
    EXPECT_EQ(rGetTypeHandler(1)->TypeOf(be, 4), rGetTypeHandler(2));
    EXPECT_EQ(rGetTypeHandler(1)->TypeOf(le, 4), rGetTypeHandler(-1));
}

// The two steps of the store are split here: Swap converts the buffer in place, then Decode builds
// the index from it. The vector keeps owning the buffer.
TEST(ImageFormat, ExternalStoreSwapsThenDecodes) {
    std::vector<uint8_t> bytes = build(sample());
    RTypeHandler *h = rGetTypeHandler(2);
    ASSERT_NE(h->Swap(bytes.data(), (uint32_t)bytes.size()), nullptr);
    ImageInfo *info = static_cast<ImageInfo *>(h->Decode(bytes.data(), (uint32_t)bytes.size()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->celCount, 3u);
    // Shows that Decode does not convert a second time: on a little-endian host a doubly swapped 3
    // would read as 768.
    EXPECT_EQ(imgU16(info->frames[0]), 3);
    h->FreeDecoded(info);
}

namespace {
// A damage to the stored bytes of sample().
struct Damage {
    const char *what;
    void (*apply)(std::vector<uint8_t> &b);
};
// Offsets are stored as ten big-endian words, so word 4 leads to the cels, 5 to the cel lists, 6
// to the poses, 7 to the frames, 8 to the chores and 9 to the states. Most entries change one byte
// of a count or length. For example, byte 6 of the cel section is the second lowest of the first
// cel's length, and 0x7F there makes that length over 32000.
const Damage kDamages[] = {
    {"first offset not 40", [](std::vector<uint8_t> &b) { setBE32(b, 0, 44); }},
    {"no states section", [](std::vector<uint8_t> &b) { setBE32(b, 36, 0); }},
    {"offsets out of order", [](std::vector<uint8_t> &b) { setBE32(b, 4 * 5, offsetOf(b, 4) - 4); }},
    {"offset outside the data", [](std::vector<uint8_t> &b) { setBE32(b, 4 * 9, (uint32_t)b.size() + 10); }},
    {"negative colour count", [](std::vector<uint8_t> &b) { b[40] = 0xFF; }},
    {"colour count past the section", [](std::vector<uint8_t> &b) { b[41] = 200; }},
    {"negative cel count", [](std::vector<uint8_t> &b) { b[offsetOf(b, 4)] = 0x80; }},
    {"cel count too large", [](std::vector<uint8_t> &b) { b[offsetOf(b, 4) + 3] = 9; }},
    {"cel running off its section", [](std::vector<uint8_t> &b) { b[offsetOf(b, 4) + 6] = 0x7F; }},
    {"cel length below its head", [](std::vector<uint8_t> &b) { setBE32(b, offsetOf(b, 4) + 4, 6); }},
    {"raw cel rows outside the cel", [](std::vector<uint8_t> &b) { b[offsetOf(b, 4) + 8 + 3] = 9; }},
    {"cel list entries past the section", [](std::vector<uint8_t> &b) { b[offsetOf(b, 5) + 5] = 90; }},
    {"pose count too large", [](std::vector<uint8_t> &b) { b[offsetOf(b, 6) + 3] = 2; }},
    {"frame pose count too large", [](std::vector<uint8_t> &b) { b[offsetOf(b, 7) + 5] = 200; }},
    {"chore steps past the section", [](std::vector<uint8_t> &b) { b[offsetOf(b, 8) + 4 + 73] = 50; }},
    {"negative state entry count", [](std::vector<uint8_t> &b) { b[offsetOf(b, 9) + 4 + 10] = 0x80; }},
    {"state entries past the data", [](std::vector<uint8_t> &b) { b[offsetOf(b, 9) + 4 + 11] = 9; }},
    {"cut to the header", [](std::vector<uint8_t> &b) { b.resize(40); }},
    {"cut inside the states", [](std::vector<uint8_t> &b) { b.resize(b.size() - 5); }},
};
} // namespace

TEST(ImageFormat, DamagedLayoutsAreNoImage) {
    // The undamaged bytes must pass first, otherwise the refusals below would prove nothing.
    ASSERT_EQ(imageCheckLayout(build(sample()).data(), build(sample()).size()), 1);
    for (const Damage &d : kDamages) {
        // Built afresh for each entry so that damages do not add up.
        std::vector<uint8_t> bytes = build(sample());
        d.apply(bytes);
        EXPECT_EQ(imageCheckLayout(bytes.data(), bytes.size()), 0) << d.what;
        // Decoded works on its own copy, so Swap below still sees the damaged bytes as they were.
        Decoded decoded(bytes);
        EXPECT_EQ(decoded.rc, 1) << d.what;
        EXPECT_EQ(rGetTypeHandler(2)->Swap(bytes.data(), (uint32_t)bytes.size()), nullptr) << d.what;
    }
}

// The table is filled in two passes, the first for word 0 of all 256 rows and the second for word
// 1. In the second pass 0x81 brings two literal words, 1 and 2, and the two runs would then reach
// row 2 + 128 + 128 = 258; the surplus past row 255 must not make the decoding fail.
TEST(ImageFormat, CodeTablePassesFillTheirWords) {
    // 0x7F stands for 128 entries; two such runs fill a pass.
    std::vector<uint8_t> packed = {0x7F, 0x12, 0x34, 0x7F, 0x12, 0x34, 0x81, 0, 1,
                                   0,    2,    0x7F, 0,    9,    0x7F, 0,    9};
    uint16_t table[256][2];
    ASSERT_EQ(celDecodeCodeTable(packed.data(), (uint32_t)packed.size(), table), 1);
    EXPECT_EQ(table[0][0], 0x1234);
    EXPECT_EQ(table[255][0], 0x1234);
    EXPECT_EQ(table[0][1], 1);
    EXPECT_EQ(table[1][1], 2);
    EXPECT_EQ(table[2][1], 9);
    EXPECT_EQ(table[255][1], 9);
    // Cut short: no table at all.
    ASSERT_EQ(celDecodeCodeTable(packed.data(), 8, table), 0);
    EXPECT_EQ(table[0][0], 0);
}

namespace {
// The demo world's images as the generator writes them (empty when the
// generator cannot run here).
std::vector<std::vector<uint8_t>> demoImages(std::vector<int> *styles) {
    std::vector<std::vector<uint8_t>> out;
    const char *src = std::getenv("TESS_SOURCE_DIR");
    const char *bin = std::getenv("TESS_BINARY_DIR");
#if defined(RENDER_TEST_SOURCE_DIR) && !defined(_WIN32)
    // The environment wins over the paths built in at compile time.
    if (!src) src = RENDER_TEST_SOURCE_DIR;
    if (!bin) bin = RENDER_TEST_BINARY_DIR;
#endif
    if (!src || !bin) return out;
    std::string dir = std::string(bin) + "/demo_images";
    std::string cmd =
        "mkdir -p '" + dir + "' && python3 '" + src + "/tools/imagegen/imagegen.py' '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return out;
    for (int style : {5, 10, 11, 12, 13, 14, 15, 16}) {
        FILE *f = std::fopen((dir + "/image" + std::to_string(style) + ".bin").c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> bytes;
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        std::fclose(f);
        out.push_back(bytes);
        styles->push_back(style);
    }
    return out;
}
} // namespace

TEST(ImageFormat, TheGeneratorsImagesDecodeAndDraw) {
    std::vector<int> styles;
    std::vector<std::vector<uint8_t>> images = demoImages(&styles);
    if (images.empty()) GTEST_SKIP() << "python3 or the source tree is not at hand";
    // The global translation has to exist before cels are prepared and drawn.
    colorTranslation = colorMapCreate(239);
    // Covers 288 rows of 512 columns. Row 0 is the bottom one, so the sky is looked for in row
    // 287.
    Rect r{288, 0, 0, 512};
    PixMap *map = pixMapNew(&r, 3, 1);
    PixMapTables *view = pixMapTablesCreate(map);
    for (size_t i = 0; i < images.size(); i++) {
        Decoded d(images[i]);
        ASSERT_EQ(d.rc, 0) << "style " << styles[i];
        EXPECT_GT(d.info->celCount, 0u);
        // The view is not cleared between images, so the checks for style 10 come straight after
        // its own cels, before a later style can paint over them.
        for (uint32_t cel = 0; cel < d.info->celCount; cel++) {
            PixMapTables *t = celEnsureImagePixMap(d.info, cel);
            ASSERT_NE(t, nullptr);
            celBlit(t, d.info->colorMap, view, &r, 0, 0, 0, nullptr, d.info);
        }
        if (styles[i] == 10) {
            // The backdrop: sky at the top, ground at the bottom, the path in the middle.
            EXPECT_EQ(view->rows[287][0], 176);
            EXPECT_EQ(view->rows[287][511], 176);
            EXPECT_EQ(view->rows[160][3], 174);
            EXPECT_EQ(view->rows[0][0], 199);
            EXPECT_EQ(view->rows[0][250], 56);
        }
    }
    pixMapTablesFree(view);
    pixMapFree(map);
    colorMapFree(colorTranslation);
    // Cleared after freeing, because later tests in this process would otherwise see a dangling
    // pointer.
    colorTranslation = nullptr;
}
