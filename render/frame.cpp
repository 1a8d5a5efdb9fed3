// The frame cycle: scheduling, animation, movement, dirty rectangles,
// drawing, fades and the views' maps.
#include "render/frame.h"

#include "render/chore.h"
#include "render/display.h"
#include "render/objgfx.h"
#include "render/view.h"
#include "support/trace.h"
#include "ui/bridge.h"
#include "world/class.h"
#include "world/graphics.h"
#include "world/object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// A timer drives the animation of up to three views, each with a background, a work and a display
// map. Every tick runs lumetUpdateView for the shown views, then schedules the next one. An update
// animates the objects, moves them, gathers their old and new places into the view's dirty
// rectangle, and redraws only that area from the background up. The order matters: each stage
// reads the redraw flags and previous positions left by the one before. Late frames may skip the
// drawing, in which case the dirty rectangle keeps growing until a frame is drawn. Fades borrow
// the same timer and darken the display map in place.
uint32_t framePeriod = FRAME_PERIOD_DEFAULT;
// Zero means no tick has run yet; the first tick then takes its own time as the last one and so
// never counts as late.
uint32_t lastTick = 0;
uint16_t fadeCounter = 0;
uint32_t horizonOffset = 0;

namespace {

TimerEntry *g_frameTimer = nullptr;
int g_frameSkip = 0;

enum { LAYER_BOTTOM, LAYER_MIDDLE, LAYER_TOP };

// The top flag wins when an object carries both flags; with neither it belongs to the bottom
// layer.
int layerOf(const uint8_t *object) {
    uint32_t flags = objGetU32(object, OBJ_LAYER);
    if (flags & OBJ_LAYER_TOP) return LAYER_TOP;
    if (flags & OBJ_LAYER_MIDDLE) return LAYER_MIDDLE;
    return LAYER_BOTTOM;
}

// The objects lying directly in the region of a view, in list order; a
// copy, since drawing and sorting move nodes of the list.
std::vector<uint8_t *> regionObjects(uint16_t id, int layer) {
    // A negative layer takes the objects of all layers.
    std::vector<uint8_t *> out;
    if (!regionCurrent) return out;
    for (QueueElement *e = regionCurrent->queue.head; e; e = e->next) {
        uint8_t *object = reinterpret_cast<ObjectNode *>(e)->object;
        if (objContainer(object) == id && (layer < 0 || layerOf(object) == layer)) out.push_back(object);
    }
    return out;
}

// The range is symmetric, so -32768 never comes out.
int16_t clamp16(int32_t v) { return (int16_t)std::max(-32767, std::min(32767, v)); }

Rect placed(Rect r, int x, int y) {
    rectOffset(&r, x, y);
    return r;
}

bool wholeMap(const RenderView *v, const Rect &r) {
    const PixMap *m = v->work->pixMap;
    return r.left == 0 && r.bottom == 0 && r.right == m->width && r.top == m->height;
}

void freeMap(PixMapTables *t, bool ownPixels) {
    if (!t) return;
    PixMap *m = t->pixMap;
    if (ownPixels && m && !(m->flags & PM_FRAME_MEMORY)) std::free(m->pixels);
    pixMapFree(m);
    pixMapTablesFree(t);
}

PixMapTables *newMap(const Rect &r, int frameMemory) {
    PixMap *m = pixMapNew(&r, PM_DEPTH_8, frameMemory);
    if (!m) return nullptr;
    PixMapTables *t = pixMapTablesCreate(m);
    if (!t) {
        // The pixels are freed by hand only when they came from the heap; frame memory is released
        // along with its map.
        if (!frameMemory) std::free(m->pixels);
        pixMapFree(m);
    }
    return t;
}

// An object that has no render info or belongs to no view passes the request up to its container,
// so the nearest drawable holder is redrawn instead. The walk object is consulted at each level
// and can end the climb.
void invalidate(uint8_t *object, int resort, RenderWalk &walk) {
    if (!walk.enter(object)) return;
    RenderInfo *info = objRenderInfo(object);
    int slot = info ? lumetViewOfObject(object) : -1;
    if (!info || slot < 0) {
        uint16_t container = objContainer(object);
        invalidate(regionFindObject(container), resort, walk);
        return;
    }
    if (resort) regionResortObject(regionCurrent, object);
    RenderView *view = viewOf(slot);
    if (!view) return;
    int x = info->x, y = info->y;
    if (objContainer(object) != viewSlots[slot].id) {
        // A held object sits at its hot-spot offset from its outermost holder.
        uint8_t *outer = objOuterContainer(object, nullptr);
        uint8_t *holder = regionFindObject(objContainer(object));
        RenderInfo *outerInfo = outer ? objRenderInfo(outer) : nullptr;
        RenderPoint offset{0, 0};
        if (holder) objAbsolutePosition(holder, (uint16_t)objGetS16(object, OBJ_X), &offset);
        // The position is replaced, not adjusted: the offset within the holders is added to the
        // outermost holder's screen place, since a held object's own x and y are not screen
        // coordinates here.
        x = offset.x + (outerInfo ? outerInfo->x : 0);
        y = offset.y + (outerInfo ? outerInfo->y : 0);
    }
    Rect r = placed(info->bounds, x, y);
    lumetAddDirty(&r, view);
}

} // namespace

TimerEntry *lumetFrameTimer(void) { return g_frameTimer; }

int lumetInitFrames(void) {
    if (!colorTranslation) {
        colorTranslation = colorMapCreate(239);
        if (colorTranslation) {
            afCreatePalette(colorTranslation);
            // The shade tables are built from the map that afCreatePalette has just filled, so
            // these two calls cannot change places.
            afBuildFadeTables(colorTranslation);
        }
    }
    if (!g_frameTimer) g_frameTimer = timerAlloc();
    lastTick = 0;
    if (g_frameTimer) timerSchedule(g_frameTimer, framePeriod, lumetFrameTick, nullptr);
    return 1;
}

void lumetShutdown(void) {
    timerFree(g_frameTimer);
    g_frameTimer = nullptr;
    colorMapFree(colorTranslation);
    colorTranslation = nullptr;
    if (viewSlots[0].view) {
        lumetDestroyView(viewSlots[0].view);
        // lumetDestroyView releases the maps but leaves the struct to its caller.
        std::free(viewSlots[0].view);
    }
    viewSlots[0] = ViewSlot{};
    viewUsedMask &= ~1u;
    lastTick = 0;
}

// With immediate set, the tick comes a full period from now; otherwise it comes a period after the
// last tick started, so time spent drawing counts towards the period. With period 175 and lastTick
// 1000, a call at 1100 waits 75 ms, while one at 1170 finds 1175 too close and waits 20 ms.
void lumetFrameTrigger(int immediate) {
    if (!g_frameTimer) return;
    uint32_t now = timerNow();
    uint32_t due;
    if (immediate) {
        due = now + framePeriod;
    } else {
        due = lastTick + framePeriod;
        // Taking the difference as signed keeps the comparison right when the millisecond counter
        // wraps past zero.
        if ((int32_t)(due - (now + FRAME_MIN_AHEAD)) < 0) {
            tracePrintf(TRACE_LATE_FRAME, "lumetFrameTrigger: Frame late by %ldms\n",
                        (long)(int32_t)(now - due));
            due = now + FRAME_MIN_AHEAD;
        }
    }
    timerSchedule(g_frameTimer, due - now, lumetFrameTick, nullptr);
}

void lumetFrameTick(void *, uint32_t now) {
    if (lastTick == 0) lastTick = now;
    // Lateness is measured against the previous tick, so it must be worked out before lastTick is
    // overwritten below.
    int late = (int32_t)(now - (lastTick + framePeriod)) > 0;
    for (int slot = 0; slot < 3; slot++)
        if (viewSlots[slot].view && viewSlots[slot].shown) lumetUpdateView(slot, 0, late);
    // The next tick is due a period after this one started, so ticks come
    // once a period (never in pairs after the one before last).
    lastTick = now;
    lumetFrameTrigger(0);
    afClearBlock(BLOCK_FRAME_BIT);
}

void lumetSuspend(int suspend, int fade) {
    if (!g_frameTimer) return;
    if (!suspend) {
        if (EnableFadeOuts) viewClear(0);
        timerSchedule(g_frameTimer, framePeriod, lumetFrameTick, nullptr);
    } else if (fade && EnableFadeOuts) {
        // The first darkening happens at once and the second from the timer. lumetFadeStep does
        // not schedule itself again, so the counter goes from 1 to 3 and the picture then stays
        // dark until the view is resumed.
        fadeCounter = 1;
        lumetFadeStep(nullptr, timerNow());
        timerSchedule(g_frameTimer, FADE_STEP_DELAY, lumetFadeStep, nullptr);
    } else {
        timerCancel(g_frameTimer);
    }
}

void lumetFadeStep(void *, uint32_t) {
    if (fadeCounter >= 21) return;
    fadeCounter++;
    RenderView *view = viewOf(0);
    if (!view) return;
    // Darkening works on the displayed pixels themselves, so each step starts from the result of
    // the one before.
    lumetDarkenPixMap(view->display);
    afLumetRedisplay(view->display, &view->clip, 0);
}

void lumetDarkenPixMap(PixMapTables *t) {
    if (!t || !t->rows) return;
    const PixMap *m = t->pixMap;
    for (int r = 0; r < m->height; r++) {
        uint8_t *row = t->rows[m->height - 1 - r];
        // Tables A and B alternate by row and by column, giving a checkerboard. In the first row
        // handled, even columns use B and odd ones A; the next row swaps them.
        const uint8_t *even = (r & 1) ? afShadeA : afShadeB, *odd = (r & 1) ? afShadeB : afShadeA;
        for (int x = 0; x + 1 < m->width; x += 2) {
            row[x] = even[row[x]];
            row[x + 1] = odd[row[x + 1]];
        }
        // An odd width leaves one pixel after the pairs: with width 5 the loop handles columns 0
        // to 3 and this line column 4, which is an even one.
        if (m->width & 1) row[m->width - 1] = even[row[m->width - 1]];
    }
}

RenderView *lumetCreateView(uint16_t width, uint16_t height, int frameMemory) {
    // Zeroed memory lets lumetDestroyView take a view whose maps were only partly made.
    RenderView *v = static_cast<RenderView *>(std::calloc(1, sizeof(RenderView)));
    if (!v) return nullptr;
    Rect r{(int16_t)height, 0, 0, (int16_t)width};
    v->background = newMap(r, 0);
    if (v->background) pixMapTablesFlipRows(v->background);
    v->work = newMap(r, frameMemory);
    v->display = newMap(r, frameMemory);
    if (!v->background || !v->work || !v->display) {
        lumetDestroyView(v);
        std::free(v);
        return nullptr;
    }
    lumetSetClip(v, &r, 0);
    // With frame skipping on, three late frames in a row go undrawn and the fourth is drawn.
    v->maxSkip = 3;
    return v;
}

void lumetDestroyView(RenderView *view) {
    if (!view) return;
    // The background's heap pixels go with it (frame memory goes with its map).
    freeMap(view->background, true);
    freeMap(view->work, true);
    freeMap(view->display, true);
    view->background = view->work = view->display = nullptr;
}

// After the exchange, the new work map is refreshed from the background within the clip, wiping
// out whatever was drawn there earlier.
void lumetSwapBuffers(RenderView *v) {
    if (!v) return;
    std::swap(v->work, v->display);
    if (wholeMap(v, v->clip))
        pixMapCopy(v->work, v->background);
    else
        pixMapCopyRect(v->background, v->work, &v->clip);
}

void lumetResetDirty(RenderView *v) {
    if (!v) return;
    // An inverted rectangle is the empty start for a union: the first area added is taken as it
    // stands, where a zero rectangle would stretch the result to the origin.
    v->dirty = rectInverted();
    const PixMap *m = v->work->pixMap;
    v->clip = Rect{(int16_t)m->height, 0, 0, (int16_t)m->width};
}

// Held objects are traced to the outermost one lying in a region, and that region's id is looked
// up among the views. The result is -1 for a null object or one that is in no region.
int lumetViewOfObject(const uint8_t *object) {
    if (!object) return -1;
    uint8_t *outer = lumetContainerOfClass(const_cast<uint8_t *>(object), CLASS_REGION);
    return outer ? viewFind(objContainer(outer)) : -1;
}

void lumetInvalidateView(const uint8_t *object) {
    int slot = lumetViewOfObject(object);
    if (RenderView *v = viewOf(slot)) v->fullRedraw = 1;
}

void lumetInvalidateObject(uint8_t *object) { lumetInvalidate(object, 1); }

void lumetInvalidate(uint8_t *object, int resort) {
    RenderWalk walk;
    invalidate(object, resort, walk);
}

void lumetAddDirty(const Rect *rect, RenderView *view) {
    if (view) rectUnion(&view->dirty, rect);
}

void lumetSetFrameSkip(int on) { g_frameSkip = on ? 1 : 0; }
int lumetGetFrameSkip(void) { return g_frameSkip; }

void lumetInitHorizon(void) {
    CUTESI *desc = classDefinition(CLASS_REGION);
    horizonOffset = desc ? cutesiFieldOffset(nullptr, desc, "horizon") : 0;
    if (!horizonOffset) tracePrintf(TRACE_UNEXPECTED, "No regionHorizonOffset\n");
}

void lumetPlaceObject(uint8_t *object, uint16_t horizon, int withHorizon) {
    RenderInfo *info = objRenderInfo(object);
    if (!info) return;
    int32_t y = objGetS16(object, OBJ_Y);
    int32_t sx = objGetS16(object, OBJ_X);
    // The depth y is scaled by horizon / 512 and the height z added: horizon 256, y 100 and z 10
    // give 50 + 10 = 60. Without the horizon, y is used directly and z is ignored.
    int32_t sy = withHorizon ? (((int32_t)horizon * y) >> 9) + objGetS16(object, OBJ_Z) : y;
    // The old place is kept so that lumetCollectDirty can also repaint the area the object has
    // left.
    info->prevX = info->x;
    info->prevY = info->y;
    info->x = clamp16(sx);
    info->y = clamp16(sy);
    if (info->x != info->prevX || info->y != info->prevY) info->flags |= RINFO_REDRAW;
}

void lumetAnimateObject(uint8_t *object, int slot) {
    RenderInfo *info = objRenderInfo(object);
    ImageInfo *image = info ? objImage(object) : nullptr;
    if (!info || !image) {
        objSetU16(object, OBJ_WORD50, 0);
        return;
    }
    // The old bounds must be saved before objBounds overwrites them, as a new frame can differ in
    // size from the last.
    info->prevBounds = info->bounds;
    raEnsureChores(object);
    uint16_t before = objGetU16(object, OBJ_WORD50);
    uint16_t frame = raAdvance(object);
    // A chore may ask for a frame the image does not have; the first frame is shown then.
    if (frame >= image->frameCount) frame = 0;
    if (frame != before) info->flags |= RINFO_REDRAW;
    objSetU16(object, OBJ_WORD50, frame);
    objBounds(object, &info->bounds);
    if (info->flags & RINFO_REDRAW) {
        lumetInvalidate(object, 1);
        // Middle objects are painted into the background map, which is redrawn only on a full
        // redraw, so a change in one has to request it.
        if (layerOf(object) == LAYER_MIDDLE)
            if (RenderView *v = viewOf(slot)) v->fullRedraw = 1;
    }
}

void lumetMoveObjects(int slot) {
    if (!viewOf(slot)) return;
    uint16_t id = viewSlots[slot].id;
    uint8_t *region = regionFindObject(id);
    if (!region || objClass(region) != CLASS_REGION) return;
    uint16_t horizon = 0;
    StructEntry *entry = objNodeInfo(id);
    uint32_t size = entry ? entry->size : OBJ_PREFIX_SIZE;
    // The field is read only when both its bytes lie within the region object: offset 100 needs a
    // size of at least 102. Otherwise the horizon stays 0.
    if (horizonOffset + 2 <= size) horizon = objGetU16(region, horizonOffset);
    for (uint8_t *o : regionObjects(id, LAYER_BOTTOM)) {
        if (const ChoreStep *step = raCurrentStep(o)) {
            objSetU16(o, OBJ_X, (uint16_t)(objGetS16(o, OBJ_X) + step->opt[0]));
            objSetU16(o, OBJ_Y, (uint16_t)(objGetS16(o, OBJ_Y) + step->opt[1]));
            objSetU16(o, OBJ_Z, (uint16_t)(objGetS16(o, OBJ_Z) + step->opt[2]));
        }
        lumetPlaceObject(o, horizon, 1);
    }
    for (uint8_t *o : regionObjects(id, LAYER_MIDDLE)) lumetPlaceObject(o, 0, 0);
}

void lumetCollectDirty(int slot) {
    RenderView *v = viewOf(slot);
    if (!v) return;
    for (uint8_t *o : regionObjects(viewSlots[slot].id, -1)) {
        RenderInfo *info = objRenderInfo(o);
        if (!info) continue;
        if (!(info->flags & RINFO_REDRAW) && info->x == info->prevX && info->y == info->prevY) continue;
        info->flags |= RINFO_REDRAW;
        // Both places are needed, one to draw the object and one to uncover what was behind it. An
        // object 10 wide moving from x 20 to 23 dirties columns 20 to 33.
        Rect now = placed(info->bounds, info->x, info->y),
             before = placed(info->prevBounds, info->prevX, info->prevY);
        lumetAddDirty(&now, v);
        lumetAddDirty(&before, v);
        regionResortObject(regionCurrent, o);
    }
}

void lumetDrawView(int slot, int full) {
    RenderView *v = viewOf(slot);
    if (!v) return;
    uint16_t id = viewSlots[slot].id;
    if (full)
        for (uint8_t *o : regionObjects(id, LAYER_MIDDLE)) objDraw(o, v, 1);
    // The two swaps cancel out. The first makes the displayed map the work map and restores its
    // background inside the clip, the bottom layer is drawn on it, and the second puts it back on
    // display. Pixels outside the clip thus remain from the previous frame.
    lumetSwapBuffers(v);
    for (uint8_t *o : regionObjects(id, LAYER_BOTTOM)) objDraw(o, v, 0);
    lumetSwapBuffers(v);
    afLumetDisplayFrame(v->display, &v->dirty, slot);
}

void lumetUpdateView(int slot, int force, int late) {
    RenderView *v = viewOf(slot);
    if (!v) return;
    v->skipping = 0;
    if (late && g_frameSkip) {
        if (v->skipCount >= v->maxSkip)
            v->skipCount = 0;
        else
            v->skipCount++, v->skipping = 1;
    }
    uint16_t id = viewSlots[slot].id;
    // Animation and movement go on even for a skipped frame, so chores keep their pace and only
    // the drawing is left out.
    for (uint8_t *o : regionObjects(id, -1)) lumetAnimateObject(o, slot);
    // Read after the animation, because lumetAnimateObject may just have asked for a full redraw.
    int full = v->fullRedraw || force;
    lumetMoveObjects(slot);
    lumetCollectDirty(slot);
    if (!v->skipping) {
        if (!rectIsEmpty(&v->dirty)) {
            Rect saved = v->clip;
            // Narrowing the clip to the dirty area confines both the drawing and the background
            // copies to it; the old clip returns afterwards.
            lumetSetClip(v, &v->dirty, 1);
            lumetDrawView(slot, full);
            // The flags are cleared only after drawing, so objects changed during a skipped frame
            // are still marked for the next one.
            if (regionCurrent)
                for (QueueElement *e = regionCurrent->queue.head; e; e = e->next)
                    if (RenderInfo *info = objRenderInfo(reinterpret_cast<ObjectNode *>(e)->object))
                        info->flags &= (uint16_t)~RINFO_REDRAW;
            v->clip = saved;
        }
        v->fullRedraw = 0;
        lumetResetDirty(v);
    }
    // Runs last, and for skipped frames too, so chore ends are dealt with after the objects' final
    // step has had its chance to be drawn.
    raFlushChoreEnds();
}

// --- drawing into a view ---------------------------------------------------------------

void lumetDrawCel(RenderView *view, const PixMapTables *cel, const ColorMap *map, int x, int y, int which,
                  uint16_t drawFlags, const uint8_t *objColors, const ImageInfo *image) {
    if (!view) return;
    celBlit(cel, map, which ? view->background : view->work, &view->clip, x, y, drawFlags, objColors, image);
}

// A nonzero which selects the background map, otherwise the work map. The rectangle is cut to the
// clip, and a null one fills the whole clip.
void lumetFillRect(RenderView *view, const Rect *rect, uint8_t color, int which) {
    if (!view) return;
    Rect r = view->clip;
    if (rect) {
        r.top = std::min(r.top, rect->top);
        r.left = std::max(r.left, rect->left);
        r.bottom = std::max(r.bottom, rect->bottom);
        r.right = std::min(r.right, rect->right);
    }
    if (rectIsEmpty(&r)) return;
    uint8_t fill = colorTranslation ? colorTranslation->entries[color] : color;
    PixMapTables *t = which ? view->background : view->work;
    // Rows count from the bottom, and top and right are exclusive: bottom 50 and top 80 fill rows
    // 50 to 79.
    for (int y = r.bottom; y < r.top; y++) std::memset(t->rows[y] + r.left, fill, (size_t)(r.right - r.left));
}

void lumetSetClip(RenderView *view, const Rect *rect, int restore) {
    if (!view || !rect) return;
    const PixMap *m = view->work->pixMap;
    Rect r = *rect;
    // Dirty rectangles may reach past the map when an object is partly off screen; a left edge of
    // -5 becomes 0, so row accesses stay inside the pixels.
    r.left = std::max<int16_t>(r.left, 0);
    r.bottom = std::max<int16_t>(r.bottom, 0);
    r.top = std::min<int16_t>(r.top, (int16_t)m->height);
    r.right = std::min<int16_t>(r.right, (int16_t)m->width);
    view->clip = r;
    // With restore set, objects drawn earlier in this area are erased from the work map by copying
    // the background over them.
    if (restore) pixMapCopyRect(view->background, view->work, &r);
}

void lumetGetClip(const RenderView *view, Rect *rect) {
    if (view && rect) *rect = view->clip;
}
