// The renderer's hot paths: a full redraw of the region's view with 50
// cels of mixed kinds, a frame tick with nothing to draw, compressed cel
// decoding, and decoding a 200 KB image resource.
#include "../tests/render/image_builder.h"

#include "render/codec.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/pixmap.h"
#include "render/view.h"
#include "resources/image.h"
#include "support/timer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }

using namespace imgtest;

namespace {

uint32_t g_now = 1000;
uint32_t clockNow() { return g_now; }

// A picture of w x h: a shape with transparent corners and a few colour runs.
std::vector<uint8_t> picture(int w, int h, int seed) {
    std::vector<uint8_t> p((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int dx = x - w / 2, dy = y - h / 2;
            bool inside = dx * dx * h * h + dy * dy * w * w < w * w * h * h / 4;
            p[(size_t)y * w + x] = inside ? (uint8_t)(3 + ((x / 6 + y / 4 + seed) % 12)) : 0;
        }
    return p;
}

// Compressed rows of runs in the 4 + 8-bit test code.
Cel compressed(int w, int h, const std::vector<uint8_t> &p) {
    BitWriter b;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w;) {
            int n = 1;
            while (x + n < w && p[(size_t)y * w + x + n] == p[(size_t)y * w + x] && n < 256) n++;
            uint8_t v = p[(size_t)y * w + x];
            if (v == 0)
                b.op(3, n - 1);
            else {
                b.op(1, v);
                if (n > 1) b.op(5, n - 2);
            }
            x += n;
        }
        b.endRow();
    }
    return compressedCel((uint16_t)w, (uint16_t)h, b.bytes);
}

Cel rle(int w, int h, const std::vector<uint8_t> &p) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < h; y++) {
        std::vector<uint8_t> out;
        for (int x = 0; x < w;) {
            int n = 1;
            while (x + n < w && p[(size_t)y * w + x + n] == p[(size_t)y * w + x] && n < 128) n++;
            out.push_back((uint8_t)(n - 1));
            out.push_back(p[(size_t)y * w + x]);
            x += n;
        }
        rows.push_back(out);
    }
    return rleCel((uint16_t)w, (uint16_t)h, rows);
}

// A decoded image of three 48 x 64 cels: raw, run-length, compressed.
struct Scene {
    ImageInfo *image = nullptr;
    RenderView *view = nullptr;
    Scene() {
        colorTranslation = colorMapCreate(239);
        afCreatePalette(colorTranslation);
        Image img;
        for (int i = 0; i < 16; i++) img.colorMap.push_back((uint8_t)i);
        std::vector<uint8_t> p = picture(48, 64, 0);
        img.cels = {rawCel(48, 64, p), rle(48, 64, p), compressed(48, 64, p)};
        img.states.push_back(State{"s", {}});
        std::vector<uint8_t> bytes = build(img);
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        image = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
        rDecodeResource(image, copy, (uint32_t)bytes.size());
        view = lumetCreateView(VIEW_WIDTH, VIEW_HEIGHT, 1);
        lumetFillRect(view, nullptr, VIEW_CLEAR_COLOR, 1);
    }
    ~Scene() {
        lumetDestroyView(view);
        std::free(view);
        rFreeDecoded(image);
        colorMapFree(colorTranslation);
        colorTranslation = nullptr;
    }
};

// Background restored over the whole view, then 50 cels drawn (a third of
// each kind), some clipped at the edges and some mirrored.
void BM_FullRedraw50Objects(benchmark::State &state) {
    Scene s;
    for (auto _ : state) {
        pixMapCopy(s.view->work, s.view->background);
        for (int i = 0; i < 50; i++) {
            int x = (i * 37) % 500 - 20, y = (i * 53) % 260 - 20;
            PixMapTables *cel = celEnsureImagePixMap(s.image, (uint32_t)(i % 3));
            lumetDrawCel(s.view, cel, s.image->colorMap, x, y, 0, (i & 4) ? DRAW_MIRROR : 0, nullptr,
                         s.image);
        }
        benchmark::DoNotOptimize(s.view->work->pixMap->pixels[0]);
    }
}
BENCHMARK(BM_FullRedraw50Objects)->Unit(benchmark::kMicrosecond);

// A tick of the frame cycle over view 0 when nothing changed.
void BM_IdleFrameTick(benchmark::State &state) {
    timerInit(clockNow);
    lumetInitFrames();
    viewCreate(VIEW_WIDTH, VIEW_HEIGHT, 0);
    viewSlots[0].shown = 1;
    lumetResetDirty(viewOf(0));
    for (auto _ : state) {
        g_now += FRAME_PERIOD_DEFAULT;
        lumetFrameTick(nullptr, g_now);
    }
    viewDestroy(0);
    lumetShutdown();
    timerShutdown();
}
BENCHMARK(BM_IdleFrameTick)->Unit(benchmark::kNanosecond);

// Decoding a 256 x 256 compressed cel of runs straight into a map.
void BM_CompressedDecode(benchmark::State &state) {
    Scene s;
    std::vector<uint8_t> p = picture(256, 256, 3);
    Cel c = compressed(256, 256, p);
    std::vector<uint8_t> record(8);
    uint16_t head[4] = {256, 256, 0x13, 0};
    std::memcpy(record.data(), head, 8);
    record.insert(record.end(), c.data.begin(), c.data.end());
    PixMapTables *cel = celMakeCompressedPixMap(record.data(), (uint32_t)record.size());
    Rect clip{288, 0, 0, 512};
    uint8_t table[256];
    celColorTable(s.image->colorMap, nullptr, table);
    for (auto _ : state) {
        celDrawCompressedInto(s.image, cel->pixMap, s.view->work, &clip, 100, 16, 0, table);
        benchmark::DoNotOptimize(s.view->work->pixMap->pixels[0]);
    }
    state.counters["pixels/s"] =
        benchmark::Counter((double)state.iterations() * 256 * 256, benchmark::Counter::kIsRate);
    celFreePixMap(cel);
}
BENCHMARK(BM_CompressedDecode)->Unit(benchmark::kMicrosecond);

// rDecodeResource of a 200 KB image (50 raw cels of 64 x 64, lists, poses,
// frames, chores and states), its copy included.
void BM_DecodeImage200K(benchmark::State &state) {
    Image img;
    for (int i = 0; i < 239; i++) img.colorMap.push_back((uint8_t)i);
    for (int i = 0; i < 50; i++) img.cels.push_back(rawCel(64, 64, picture(64, 64, i)));
    for (int i = 0; i < 50; i++) img.celLists.push_back(CelList{64, 64, 32, 0, {{(uint16_t)i, 0, 0, 0}}});
    for (int i = 0; i < 50; i++) img.poses.push_back(Pose{"pose", {(uint16_t)i, 0, 0, 0}});
    for (int i = 0; i < 50; i++) img.frames.push_back({(uint16_t)i});
    for (int i = 0; i < 10; i++)
        img.chores.push_back(imgtest::Chore{"walk", "", "s", std::vector<Step>(20, Step{1, 3, 1, 0, 0})});
    img.states.push_back(State{"s", {{"s", "walk", 0}}});
    std::vector<uint8_t> bytes = build(img);
    for (auto _ : state) {
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        ImageInfo *info = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
        rDecodeResource(info, copy, (uint32_t)bytes.size());
        rFreeDecoded(info);
    }
    state.counters["bytes"] = (double)bytes.size();
}
BENCHMARK(BM_DecodeImage200K)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
