// Image resources from the server: the layout check and decoding, then
// every cel drawn (raw, run-length, compressed; flipped, clipped) and
// pixel-tested. No input may read or write outside its buffers.
#include "render/pixmap.h"
#include "render/objgfx.h"
#include "resources/image.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Each input is decoded from a private heap copy, and the cels of an image that decodes are
// blitted into a small scratch pixmap and pixel-tested before everything is freed. The colour map
// and the free hook are process-wide, so they are set once and reused by later inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    static bool ready = false;
    if (!ready) {
        colorTranslation = colorMapCreate(239);
        imageSetCelMapFree(celFreePixMap);
        ready = true;
    }
    // The result is ignored on purpose of coverage: input that fails the check still reaches the
    // decoder.
    imageCheckLayout(data, size);
    // Sized exactly to the input so a memory checker sees any read past the end; an empty input
    // gets one byte, as malloc(0) may return null.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);
    ImageInfo *info = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
    int rc = rDecodeResource(info, copy, (uint32_t)size);
    if (rc != 0) {
        // Only code 1 leaves the copy with the caller; freeing it on other failures would risk a
        // double free.
        if (rc == 1) std::free(copy);
        std::free(info);
        return 0;
    }
    Rect r{32, 0, 0, 64};
    PixMap *map = pixMapNew(&r, 3, 1);
    PixMapTables *dst = pixMapTablesCreate(map);
    Rect clip{30, 3, 2, 60};
    const uint8_t colors[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t cel = 0; cel < info->celCount && cel < 64; cel++) {
        PixMapTables *t = celEnsureImagePixMap(info, cel);
        if (!t) continue;
        for (uint16_t flags : {0, 0x10, 0x20, 0x30}) {
            celBlit(t, info->colorMap, dst, &clip, -5, -3, flags, colors, info);
            celBlit(t, info->colorMap, dst, &clip, 40, 20, flags, nullptr, info);
            for (int y = 0; y < t->pixMap->height && y < 8; y++)
                for (int x = 0; x < t->pixMap->width && x < 8; x++)
                    celPixelClear(info, t, info->colorMap, x, y, flags);
        }
    }
    pixMapTablesFree(dst);
    pixMapFree(map);
    rFreeDecoded(info);
    return 0;
}
