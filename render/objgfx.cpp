// Object graphics: cel lists, drawing, bounds, hit test, image check and
// cooking.
#include "render/objgfx.h"

#include "render/chore.h"
#include "render/codec.h"
#include "render/frame.h"
#include "render/view.h"
#include "support/trace.h"
#include "world/graphics.h"
#include "world/object.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Null until lumetSetExternalImageProc is called. Until then, objects whose image lies in an
// external store have no image, so they draw nothing and cannot be hit.
ExternalImageProc g_external = nullptr;

// Takes the image from the external store or from the loaded resource, as the RINFO_EXTERNAL flag
// says. Null means there is nothing to draw yet, and callers must expect it.
ImageInfo *imageOfInfo(const RenderInfo *info) {
    if (!info) return nullptr;
    if (info->flags & RINFO_EXTERNAL)
        return info->external && g_external ? g_external(info->external) : nullptr;
    return info->image ? static_cast<ImageInfo *>(info->image->data) : nullptr;
}

const uint8_t *currentCelList(const uint8_t *object, int16_t defaultVariant, ImageInfo **image) {
    int16_t v = raVariantOf(object);
    // The default replaces only variant 0; an object with a variant of its own keeps it.
    if (v == 0) v = defaultVariant;
    return raCelListOf(object, raFacingOf(object), v, image);
}

// Gives the rectangle relative to the point at which the object is drawn, with y growing upward.
// Held objects are added recursively, each at its hot spot.
Rect bounds(const uint8_t *object, RenderWalk &stack) {
    Rect r{0, 0, 0, 0};
    ImageInfo *image = nullptr;
    const uint8_t *cl = currentCelList(object, 0, &image);
    if (cl) {
        RenderPoint h;
        objOwnHotspot(object, cl, &h);
        // With a cel list 40 wide and 60 high and h at (20, 5), the offset below turns top 60,
        // left 0, bottom 0, right 40 into top 55, left -20, bottom -5, right 20.
        r = Rect{(int16_t)celListHeight(cl), 0, 0, (int16_t)celListWidth(cl)};
        rectOffset(&r, -h.x, -h.y);
        // An object already on the walk, or one too deep, still counts with its own rectangle, but
        // what it holds is left out.
        if (!stack.enter(object)) return r;
        for (uint32_t i = 0, n = celListEntries(cl); i < n; i++) {
            CelListEntry e = celListEntry(cl, i);
            if (!(e.flags & CEL_ENTRY_HOTSPOT)) continue;
            uint8_t *held = objGetContained(object, e.flags & 15);
            // A held object that has no cel list adds nothing to the bounds.
            if (!held || !raCelListOf(held, raFacingOf(held), raVariantOf(held), nullptr)) continue;
            Rect sub = bounds(held, stack);
            // The inner rectangle is relative to the held object's own drawing point. That point
            // lies at the entry's offset minus h, the same place drawAt uses.
            rectOffset(&sub, e.dx - h.x, e.dy - h.y);
            rectUnion(&r, &sub);
        }
        stack.leave();
    } else if (image && image->celCount) {
        // Without a cel list the first cel stands in. Its record starts with width and height, and
        // its bottom left corner is the drawing point.
        const uint8_t *cel = image->cels[0];
        r = Rect{(int16_t)imgU16(cel + 2), 0, 0, (int16_t)imgU16(cel)};
    }
    return r;
}

void drawAt(uint8_t *object, RenderView *view, int which, int x, int y, int16_t defaultVariant,
            RenderWalk &stack) {
    // The walk holds only the objects from the root down to this one, because leave runs at the
    // end. An object may thus appear in two separate branches, but not inside itself.
    if (!stack.enter(object)) return;
    ImageInfo *image = nullptr;
    const uint8_t *cl = currentCelList(object, defaultVariant, &image);
    const uint8_t *colors = object + OBJ_COLORS;
    if (cl) {
        RenderPoint h;
        objOwnHotspot(object, cl, &h);
        int bx = x - h.x, by = y - h.y;
        // Entries are drawn in list order, so later ones cover earlier ones, and a held object
        // appears between the cels before and after its hot spot. testAt relies on this order.
        for (uint32_t i = 0, n = celListEntries(cl); i < n; i++) {
            CelListEntry e = celListEntry(cl, i);
            int px = bx + e.dx, py = by + e.dy;
            if (e.flags & CEL_ENTRY_HOTSPOT) {
                uint8_t *held = objGetContained(object, e.flags & 15);
                if (!held) continue;
                drawAt(held, view, which, px, py, defaultVariant, stack);
                // The held object keeps the point it was drawn at, so a later objDraw of that
                // object alone puts it in the same place.
                if (RenderInfo *hi = objRenderInfo(held)) hi->x = (int16_t)px, hi->y = (int16_t)py;
            } else if (!(e.flags & 0xFF00)) {
                // Only entries whose high flag byte is clear get here; the low byte goes on as the
                // draw flags. A cel whose pixel map cannot be made is skipped and the rest are
                // still drawn.
                PixMapTables *cel = celEnsureImagePixMap(image, e.cel);
                if (cel)
                    lumetDrawCel(view, cel, image->colorMap, px, py, which, e.flags & 0xFF, colors, image);
            }
        }
    } else if (image && image->celCount) {
        if (PixMapTables *cel = celEnsureImagePixMap(image, 0))
            lumetDrawCel(view, cel, image->colorMap, x, y, which, 0, colors, image);
    }
    stack.leave();
}

// 1 when the point lies on an opaque pixel of the cel drawn at (left, bottom).
bool celHit(ImageInfo *image, uint32_t number, int left, int bottom, int px, int py, uint16_t flags) {
    PixMapTables *cel = celEnsureImagePixMap(image, number);
    if (!cel) return false;
    const PixMap *m = cel->pixMap;
    if (px < left || px >= left + m->width || py < bottom || py >= bottom + m->height) return false;
    // The point is passed relative to the cel's bottom left corner: for a cel at (100, 50), the
    // point (103, 52) becomes (3, 2).
    return celPixelClear(image, cel, image->colorMap, px - left, py - bottom, flags) == 0;
}

// Places cels and held objects as drawAt does with default variant 0, and returns what was drawn
// last at the point (px, py). Held objects are tried first, then only those own cels that could
// cover them.
uint8_t *testAt(uint8_t *object, int x, int y, int px, int py, RenderWalk &stack) {
    if (!stack.enter(object)) return nullptr;
    uint8_t *result = nullptr;
    ImageInfo *image = nullptr;
    const uint8_t *cl = currentCelList(object, 0, &image);
    if (cl) {
        RenderPoint h;
        objOwnHotspot(object, cl, &h);
        int bx = x - h.x, by = y - h.y;
        uint32_t n = celListEntries(cl), scanStart = 0;
        for (uint32_t i = 0; i < n; i++) {
            CelListEntry e = celListEntry(cl, i);
            if (!(e.flags & CEL_ENTRY_HOTSPOT)) continue;
            uint8_t *held = objGetContained(object, e.flags & 15);
            if (!held) continue;
            if (uint8_t *hit = testAt(held, bx + e.dx, by + e.dy, px, py, stack)) {
                const uint32_t *slots = image ? image->slotFlags : nullptr;
                // Bit 0 of a slot's flags makes the holder answer for whatever is held in that
                // slot.
                result = slots && (slots[e.flags & 15] & 1) ? object : hit;
                // Own cels before the hot spot lie under the held object, so they cannot take the
                // hit from it. In a list of cel, hot spot, cel with a hit in the hot spot, only
                // entry 2 is still tested.
                scanStart = i + 1;
            }
        }
        for (uint32_t i = scanStart; i < n; i++) {
            CelListEntry e = celListEntry(cl, i);
            if (e.flags & 0xFF00) continue;
            if (celHit(image, e.cel, bx + e.dx, by + e.dy, px, py, e.flags & 0xFF)) {
                result = object;
                // One own cel is enough, since further ones would give the same object.
                break;
            }
        }
    } else if (image && image->celCount && celHit(image, 0, x, y, px, py, 0)) {
        result = object;
    }
    stack.leave();
    return result;
}

// Tests the current region's queue for one layer group. Objects in the top layer are passed over
// for both values of middle.
uint8_t *hitInLayer(bool middle, int px, int py) {
    uint8_t *hit = nullptr;
    if (!regionCurrent) return nullptr;
    for (QueueElement *e = regionCurrent->queue.head; e; e = e->next) {
        // The cast needs the queue link to be the first member of ObjectNode.
        uint8_t *o = reinterpret_cast<ObjectNode *>(e)->object;
        uint32_t layer = objGetU32(o, OBJ_LAYER);
        if ((layer & OBJ_LAYER_TOP) || ((layer & OBJ_LAYER_MIDDLE) != 0) != middle) continue;
        // Contained objects are reached through their holder's hot spots, where their position is
        // worked out afresh.
        if (objContainer(o) != 0) continue;
        RenderInfo *info = objRenderInfo(o);
        if (!info) continue;
        RenderWalk stack;
        // The loop does not stop at a hit, so the object furthest along the queue wins. Each root
        // object gets a fresh walk.
        if (uint8_t *h = testAt(o, info->x, info->y, px, py, stack)) hit = h;
    }
    return hit;
}

// Layout checks already made, by raw id: sound or damaged for the stored
// version and place.
struct CheckedImage {
    // All three must match the store's handle for the verdict to be used again; replaced or moved
    // data is checked anew.
    uint32_t version, offset, size;
    int good;
};
std::map<uint32_t, CheckedImage> g_checked;

} // namespace

// Does no range check: i must be below celListEntries(cl). A record holds cel number, dx, dy and
// flags, two bytes each.
CelListEntry celListEntry(const uint8_t *cl, uint32_t i) {
    const uint8_t *p = cl + IMG_CELLIST_HEAD + IMG_CELLIST_ENTRY * i;
    return CelListEntry{imgU16(p), imgS16(p + 2), imgS16(p + 4), imgU16(p + 6)};
}

ImageInfo *objImage(const uint8_t *object) { return object ? imageOfInfo(objRenderInfo(object)) : nullptr; }

void lumetSetExternalImageProc(ExternalImageProc proc) { g_external = proc; }

uint16_t raFacingOf(const uint8_t *object) {
    return object ? (uint16_t)(objGetU16(object, OBJ_FACING) & 3) : 0;
}

// Climbs the containers to an avatar and takes its variant, so that held things follow their
// holder. If the climb ends at no container, at one found by viewFind, or at the walk's limit, the
// object's own variant counts.
int16_t raVariantOf(const uint8_t *object) {
    RenderWalk walk;
    for (const uint8_t *cur = object; walk.enter(cur);) {
        if (objClass(cur) == CLASS_AVATAR) return objGetS16(cur, OBJ_VARIANT);
        uint16_t container = objContainer(cur);
        if (container == 0 || viewFind(container) >= 0) break;
        cur = regionFindObject(container);
        // A container that is not in the region gives variant 0, not the object's own.
        if (!cur) return 0;
    }
    return object ? objGetS16(object, OBJ_VARIANT) : 0;
}

// Goes from frame to pose to cel list, checking each number against the image's counts before it
// is used as an index. The image is handed out even when the result is null, which lets callers
// fall back to cel 0.
const uint8_t *raCelListOf(const uint8_t *object, uint16_t facing, int16_t variant, ImageInfo **out) {
    ImageInfo *image = objImage(object);
    if (out) *out = image;
    if (!image) return nullptr;
    uint16_t f = objGetU16(object, OBJ_WORD50);
    // 0xFFFF is taken as frame 0.
    if (f == 0xFFFF) f = 0;
    if (f >= image->frameCount) return nullptr;
    const uint8_t *frame = image->frames[f];
    uint16_t n = imgU16(frame);
    if (n == 0) return nullptr;
    // A frame record is a count followed by that many pose numbers. With a count of 3, variant 2
    // reads at byte 6, while variant 5 or a negative one falls back to the first pose at byte 2.
    uint16_t pose = imgU16(frame + 2 + 2 * (variant >= 0 && variant < n ? variant : 0));
    if (pose >= image->poseCount) return nullptr;
    // The cel list numbers of the four facings start at byte 32 of the pose, so facing 3 reads at
    // byte 38.
    uint16_t c = imgU16(image->poses[pose] + 32 + 2 * (facing & 3));
    return c < image->celListCount ? image->celLists[c] : nullptr;
}

// Climbs from the object itself towards the outermost container. When the class is not met, the
// last object reached is returned, so a caller that needs the class must test the result. Null
// comes back only for a null object.
uint8_t *lumetContainerOfClass(uint8_t *object, uint16_t cls) {
    RenderWalk walk;
    uint8_t *cur = object;
    if (!walk.enter(cur)) return cur;
    for (;;) {
        if (objClass(cur) == cls) return cur;
        uint16_t container = objContainer(cur);
        if (container == 0 || viewFind(container) >= 0) return cur;
        uint8_t *next = regionFindObject(container);
        // A missing container, a cycle or the depth limit ends the climb at the last object that
        // was found.
        if (!walk.enter(next)) return cur;
        cur = next;
    }
}

int imgFindHotspot(const uint8_t *cl, uint16_t slot, RenderPoint *point) {
    *point = RenderPoint{0, 0};
    if (!cl) return 0;
    // Slot 0xFFFF asks for the list's anchor, which exists in every cel list.
    if (slot == 0xFFFF) {
        *point = RenderPoint{celListAnchorX(cl), celListAnchorY(cl)};
        return 1;
    }
    for (uint32_t i = 0, n = celListEntries(cl); i < n; i++) {
        CelListEntry e = celListEntry(cl, i);
        // The first entry for the slot wins. If none matches, the point stays (0, 0) and the
        // result is 0.
        if ((e.flags & CEL_ENTRY_HOTSPOT) && (e.flags & 15) == slot) {
            *point = RenderPoint{e.dx, e.dy};
            return 1;
        }
    }
    return 0;
}

// Gives the hot spot relative to the anchor: a spot at (30, 40) with the anchor at (10, 5) yields
// (20, 35).
int objHotspotOffset(const uint8_t *object, uint16_t slot, RenderPoint *point) {
    *point = RenderPoint{0, 0};
    const uint8_t *cl = raCelListOf(object, raFacingOf(object), raVariantOf(object), nullptr);
    RenderPoint spot, origin;
    if (!cl || !imgFindHotspot(cl, slot, &spot)) return 0;
    imgFindHotspot(cl, 0xFFFF, &origin);
    *point = RenderPoint{(int16_t)(spot.x - origin.x), (int16_t)(spot.y - origin.y)};
    return 1;
}

// The result is relative to the drawing point, so callers add the object's position for screen
// coordinates. Without render info it is all zero.
void objBounds(const uint8_t *object, Rect *rect) {
    if (!rect) return;
    *rect = Rect{0, 0, 0, 0};
    if (!object || !objRenderInfo(object)) return;
    RenderWalk stack;
    *rect = bounds(object, stack);
}

int objDraw(uint8_t *object, RenderView *view, int which) {
    RenderInfo *info = object ? objRenderInfo(object) : nullptr;
    if (!info) return 0;
    // This is the masked bit, not 0 or 1; callers should test it for non-zero only.
    int old = info->flags & RINFO_REDRAW;
    objDrawAt(object, view, which, info->x, info->y, 0);
    info->flags &= (uint16_t)~RINFO_REDRAW;
    return old;
}

void objDrawAt(uint8_t *object, RenderView *view, int which, int x, int y, int16_t variant) {
    if (!object || !view) return;
    RenderWalk stack;
    drawAt(object, view, which, x, y, variant, stack);
}

uint8_t *lumetObjectAt(int x, int y) {
    // Objects outside the middle layer are asked first, and the middle layer only when none of
    // them is hit.
    uint8_t *hit = hitInLayer(false, x, y);
    return hit ? hit : hitInLayer(true, x, y);
}

// Returns 1 for a transparent pixel and for a point outside the cel. x and y count from the bottom
// left corner of the cel as drawn, so mirroring is undone before the pixel is read.
int celPixelClear(const ImageInfo *image, const PixMapTables *cel, const ColorMap *map, int x, int y,
                  uint16_t drawFlags) {
    if (!cel) return 1;
    const PixMap *m = cel->pixMap;
    if (x < 0 || y < 0 || x >= m->width || y >= m->height) return 1;
    if (drawFlags & DRAW_MIRROR) x = m->width - 1 - x;
    // Stored rows run from the top. In a cel 10 high, y 2 is stored row 7, or row 2 when drawn
    // upside down.
    int row = (drawFlags & DRAW_UPSIDE_DOWN) ? y : m->height - 1 - y;
    if (m->flags & PM_COMPRESSED)
        return image ? celCompressedPixelClear(image->codeTable, m->pixels, m->dataSize, m->width, m->height,
                                               x, row)
                     : 1;
    // Run-length cels, and cels without a colour map or row tables, count as opaque over their
    // whole rectangle.
    if ((m->flags & PM_RLE) || !map || !cel->rows) return 0;
    // Stored row `row` (top first) is table row height - 1 - row.
    uint8_t v = cel->rows[m->height - 1 - row][cel->columns[x]];
    // At 8 bits per pixel the mask is 0xFF and the shift 0, so the pixel is clear exactly when its
    // mapped colour is 0.
    if (v < map->count) v = map->entries[v];
    return ((v & cel->mask[x]) >> cel->shift[x]) == 0;
}

int celEnsurePixMap(const uint8_t *object, uint32_t cel) {
    return celEnsureImagePixMap(objImage(object), cel) ? 1 : 0;
}

int lumetCheckImage(uint16_t style) {
    ResourceId id = 0x00020000u | style;
    rmHandle *h = nullptr;
    if (rm_get_handle(ResourceKey{id, RM_ANY_VERSION}, &h) != RM_OK || !h) return 0;
    auto known = g_checked.find(id);
    // The saved verdict spares loading and checking the same stored bytes again.
    if (known != g_checked.end() && known->second.version == h->version &&
        known->second.offset == h->location.offset && known->second.size == h->location.size) {
        rm_release_handle(h);
        return known->second.good;
    }
    int good = 0;
    // Noted before the lock, which may load the data, so that the purge at the end leaves alone an
    // image somebody else had loaded.
    bool wasLoaded = h->data != nullptr;
    if (rm_lock(h) == RM_OK) {
        // If the lock fails, good stays 0 and the image counts as bad.
        good = imageCheckLayout(static_cast<const uint8_t *>(h->data), h->loadedSize);
        rm_unlock(h);
    }
    if (!good) {
        tracePrintf(0xC0000000u, "bad image 0x%08lx (%ld) [type %d offset %ld size %d]\n", (unsigned long)id,
                    (long)(id & 0xFFFFFF), (int)h->location.type, (long)h->location.offset,
                    (int)h->location.size);
    }
    // Copies fields from the handle, so it must come before the release.
    g_checked[id] = CheckedImage{h->version, h->location.offset, h->location.size, good};
    rm_release_handle(h);
    // The raw bytes were read only for the check.
    if (!wasLoaded) rm_purge(h, 0);
    return good;
}

// The first call for a stage pulls all bytes from the stage below, decodes them and puts the
// ImageInfo in the stage's stream. Later calls only read on from that stream.
int lumetCookImage(int stage, ResourcePipeline *pipe, void **data, uint32_t *size) {
    if (!pipe || stage < 0 || stage > pipe->top) return RM_ILLEGAL;
    RmStage &s = pipe->stages[stage];
    if (!s.state) {
        s.state = 1;
        void *raw = nullptr;
        uint32_t length = RM_WHOLE;
        int rc = rmPipeGet(stage - 1, pipe, &raw, &length);
        // Both 0 and 1 from rmPipeGet count as success, provided that data came with them.
        if ((rc != 0 && rc != 1) || !raw) {
            std::free(raw);
            return rc ? rc : RM_BAD_FORMAT;
        }
        ImageInfo *info = static_cast<ImageInfo *>(std::calloc(1, sizeof(ImageInfo)));
        if (!info) {
            std::free(raw);
            return -1;
        }
        rc = rDecodeResource(info, static_cast<uint8_t *>(raw), length);
        if (rc != 0) {
            // The decoder's result tells who frees the raw bytes: on 1 they are still this
            // function's, on other failures they must not be touched here.
            if (rc == 1) std::free(raw);
            std::free(info);
            return RM_BAD_FORMAT;
        }
        rmStream *stream = rmPipeStream(pipe, stage);
        if (!stream) {
            // Once decoding has succeeded, info must go through rFreeDecoded; a plain free would
            // miss what hangs from it.
            rFreeDecoded(info);
            return RM_NO_MEMORY;
        }
        // The stream carries the struct itself, pointers included, which is why lumetFreeImage
        // ends it with rFreeDecoded.
        rm_stream_set(stream, info, sizeof(ImageInfo));
    }
    return rm_stream_read(s.stream, data, size);
}

void lumetFreeImage(void *data, rmType *, uint32_t) { rFreeDecoded(static_cast<ImageInfo *>(data)); }

namespace {
const void *procImageData(const RenderInfo *info) { return imageOfInfo(info); }
const uint8_t *procDefaultColors(const void *image) {
    return image ? static_cast<const ImageInfo *>(image)->defaultColors : nullptr;
}
const uint32_t *procSlotFlags(const void *image) {
    return image ? static_cast<const ImageInfo *>(image)->slotFlags : nullptr;
}
void procDropChores(uint8_t *object, RenderInfo *) { raClearChores(object); }
void procFreeSpots(void *spots) { std::free(spots); }
uint16_t procSpotNoid(void *spots, uint16_t slot) {
    // A missing table or a slot above 15 reads the same as an empty slot.
    return spots && slot < 16 ? static_cast<SpotTable *>(spots)->noids[slot] : 0xFFFF;
}
const void *procCelListOf(const uint8_t *object) {
    return raCelListOf(object, raFacingOf(object), raVariantOf(object), nullptr);
}
int procFindHotspot(const void *cl, uint16_t slot, RenderPoint *point) {
    return imgFindHotspot(static_cast<const uint8_t *>(cl), slot, point);
}
int procImageExists(uint16_t style) { return lumetCheckImage(style); }
void procFrameTrigger() { lumetFrameTrigger(1); }
} // namespace

void renderGraphicsInstall(void) {
    GraphicsProcs *g = graphicsProcs();
    g->imageExists = procImageExists;
    g->imageData = procImageData;
    g->defaultColors = procDefaultColors;
    g->slotFlags = procSlotFlags;
    g->dropChores = procDropChores;
    g->freeSpots = procFreeSpots;
    g->spotNoid = procSpotNoid;
    g->celListOf = procCelListOf;
    g->findHotspot = procFindHotspot;
    rm_cook_procs()->lumetCookImage = lumetCookImage;
    rm_cook_procs()->lumetFreeImage = lumetFreeImage;
    // Images hold their cel maps as untyped pointers, so the image code needs this procedure to
    // free them.
    imageSetCelMapFree(celFreePixMap);
    regionHooks()->frameTrigger = procFrameTrigger;
}
