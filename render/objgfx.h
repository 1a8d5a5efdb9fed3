// Object graphics: from an object's frame, facing and variant to the cel
// list to draw; drawing an object with the objects held in its hot spots;
// bounds; the pixel-exact hit test; image checks, cooking and freeing.
//
// Walks up containers and down hot spots stop at a depth of 16 and at the
// first object met twice, so containers or spot tables made into a cycle
// (by the server or by scripts) cost a bounded walk, never a hang.
#pragma once

#include "render/pixmap.h"
#include "resources/rm_pipe.h"

#include <cstdint>

struct RenderView;

#define RENDER_WALK_DEPTH 16

// The objects met on one walk: enter refuses a null object, one met before
// and any past the depth limit, which ends the walk there.
struct RenderWalk {
    const uint8_t *objects[RENDER_WALK_DEPTH];
    int depth = 0;
    bool enter(const uint8_t *o) {
        if (!o || depth >= RENDER_WALK_DEPTH) return false;
        for (int i = 0; i < depth; i++)
            if (objects[i] == o) return false;
        objects[depth++] = o;
        return true;
    }
    // Steps back out of the last object entered (walks down hot spots).
    void leave() { depth--; }
};

// A spot table: the object in each hot spot 0 to 15 (0xFFFF none).
struct SpotTable {
    uint16_t noids[16];
};

// Cel-list record fields.
inline uint16_t celListEntries(const uint8_t *cl) { return imgU16(cl); }
inline uint16_t celListWidth(const uint8_t *cl) { return imgU16(cl + 2); }
inline uint16_t celListHeight(const uint8_t *cl) { return imgU16(cl + 4); }
inline int16_t celListAnchorX(const uint8_t *cl) { return imgS16(cl + 8); }
inline int16_t celListAnchorY(const uint8_t *cl) { return imgS16(cl + 10); }
struct CelListEntry {
    uint16_t cel;
    int16_t dx, dy;
    uint16_t flags;
};
CelListEntry celListEntry(const uint8_t *cl, uint32_t i);
#define CEL_ENTRY_HOTSPOT 0x8000u

// The decoded image of an object, or null.
ImageInfo *objImage(const uint8_t *object);
// Decoded data of an external store entry (the store installs it).
typedef ImageInfo *(*ExternalImageProc)(void *entry);
void lumetSetExternalImageProc(ExternalImageProc proc);

uint16_t raFacingOf(const uint8_t *object);
int16_t raVariantOf(const uint8_t *object);
const uint8_t *raCelListOf(const uint8_t *object, uint16_t facing, int16_t variant, ImageInfo **image);
uint8_t *lumetContainerOfClass(uint8_t *object, uint16_t cls);
int imgFindHotspot(const uint8_t *celList, uint16_t slot, RenderPoint *point);
int objHotspotOffset(const uint8_t *object, uint16_t slot, RenderPoint *point);
void objBounds(const uint8_t *object, Rect *rect);
// Draws the object at its screen position into the background (which 1)
// or the work map (0); clears its redraw bit and gives the bit's old value.
int objDraw(uint8_t *object, RenderView *view, int which);
void objDrawAt(uint8_t *object, RenderView *view, int which, int x, int y, int16_t variant);
uint8_t *lumetObjectAt(int x, int y);
int celPixelClear(const ImageInfo *image, const PixMapTables *cel, const ColorMap *map, int x, int y,
                  uint16_t drawFlags);
int celEnsurePixMap(const uint8_t *object, uint32_t cel);

// 1 when the image resource of the style exists and its layout is sound;
// traces "bad image" otherwise.
int lumetCheckImage(uint16_t style);
int lumetCookImage(int stage, ResourcePipeline *pipe, void **data, uint32_t *size);
void lumetFreeImage(void *data, rmType *type, uint32_t size);

// Fills graphicsProcs() and the image cook procedures of the resource
// manager, and installs the cel pixel-map free of decoded images.
void renderGraphicsInstall(void);
