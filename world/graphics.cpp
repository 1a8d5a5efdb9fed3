// Display state of world objects, contained objects and hot-spot positions.
#include "world/graphics.h"

#include "resources/rm.h"
#include "support/registry.h"
#include "world/class.h"
#include "world/object.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Gives world objects a display record, takes it away again, and answers questions about contents
// and positions from it. The object stores only a registry id for the record, so each access goes
// through objRenderInfo and an object without a record gives null. Attaching first detaches, which
// carries bounds and position into the new record; state index and colours travel through the
// object itself. Work on images, cel lists and chores goes through g_procs, where a null procedure
// counts as having nothing to offer.
GraphicsProcs g_procs = {};

// Gives back what objAttachGraphics obtained: the external entry, or the image that objLoadImage
// returned locked. The purge flag affects only the latter.
void releaseImage(RenderInfo *info, int purge) {
    if (info->external) {
        if (g_procs.externalRelease) g_procs.externalRelease(info->external);
        info->external = nullptr;
    }
    if (info->image) {
        rmHandle *h = info->image;
        info->image = nullptr;
        rm_unlock_release(h);
        if (purge) rm_purge(h, 0);
    }
}

// Drops the display state; the caller has the rectangle and position.
void dropState(uint8_t *object, RenderInfo *info, int purge) {
    releaseImage(info, purge);
    if (g_procs.dropChores) g_procs.dropChores(object, info);
    // Empties whatever dropChores left, or the whole queue when there is no such procedure,
    // because the queue head lies inside the record freed below.
    while (qDequeue(&info->chores)) {}
    if (info->spots && g_procs.freeSpots) g_procs.freeSpots(info->spots);
    info->spots = nullptr;
    // Takes back only the colours borrowed from the image, so the next image can supply its own.
    // With colorDefaults 0x0005, colours 0 and 2 return to zero and the rest stay.
    for (int i = 0; i < 16; i++)
        if (info->colorDefaults & (1u << i)) object[OBJ_COLORS + i] = 0;
    // Saved on the object so that the next attach starts from the same state.
    objSetU16(object, OBJ_STATE_INDEX, info->stateIndex);
    objSetU16(object, OBJ_WORD136, 0);
    // Registry entry and id go before the memory does, so no lookup can return the freed record.
    regRemoveObject(info, RINFO_KIND);
    objSetU32(object, OBJ_RENDERINFO, 0);
    std::free(info);
}

} // namespace

GraphicsProcs *graphicsProcs(void) { return &g_procs; }

RenderInfo *objRenderInfo(const uint8_t *object) {
    uint32_t id = object ? objGetU32(object, OBJ_RENDERINFO) : 0;
    return id ? static_cast<RenderInfo *>(regLookup(id, RINFO_KIND)) : nullptr;
}

void objDetachGraphics(uint8_t *object, RenderRect *rect, RenderPoint *position) {
    RenderInfo *info = objRenderInfo(object);
    RenderRect r{0, 0, 0, 0};
    RenderPoint p{0, 0};
    if (info) {
        // Copied out first, since dropState frees the record. Without a record both results are
        // zero, and either output pointer may be null.
        r = info->bounds;
        p = RenderPoint{info->x, info->y};
        dropState(object, info, 0);
    }
    if (rect) *rect = r;
    if (position) *position = p;
}

void objFreeGraphics(uint8_t *object, int purge) {
    if (RenderInfo *info = objRenderInfo(object)) dropState(object, info, purge);
}

// Returns the handle locked, and the caller owes the unlock and release. A style without a usable
// image is replaced on the object itself, so the change outlasts this call.
rmHandle *objLoadImage(uint8_t *object) {
    uint16_t style = objGetU16(object, OBJ_STYLE);
    if (!g_procs.imageExists || !g_procs.imageExists(style)) {
        style = OBJ_FALLBACK_STYLE;
        objSetU16(object, OBJ_STYLE, style);
        // True only when the middle bit is set and the top bit is not; an object with both bits
        // set gets state index 1.
        bool middle = (objGetU32(object, OBJ_LAYER) & (OBJ_LAYER_TOP | OBJ_LAYER_MIDDLE)) == OBJ_LAYER_MIDDLE;
        objSetU16(object, OBJ_STATE_INDEX, middle ? 0 : 1);
        // The record must change too, because dropState copies its index back to the object and
        // would undo the line above.
        if (RenderInfo *info = objRenderInfo(object)) info->stateIndex = middle ? 0 : 1;
    }
    rmHandle *h = nullptr;
    // The style fills the low 16 bits of the key: style 5 gives 0x00020005 combined with
    // RM_COOKED_BIT.
    if (rm_get_handle(ResourceKey{RM_COOKED_BIT | 0x00020000u | style, RM_ANY_VERSION}, &h) != RM_OK || !h)
        return nullptr;
    if (rm_lock(h) != RM_OK) {
        rm_release_handle(h);
        return nullptr;
    }
    return h;
}

void objDefaultColors(uint8_t *object, RenderInfo *info) {
    const void *image = g_procs.imageData ? g_procs.imageData(info) : nullptr;
    const uint8_t *defaults = image && g_procs.defaultColors ? g_procs.defaultColors(image) : nullptr;
    if (!defaults) return;
    for (int i = 0; i < 16; i++) {
        // Zero means no colour chosen, so only those entries are filled, and each is noted for
        // dropState to undo. If colours 0 and 3 were zero, colorDefaults gains 0x0009.
        if (object[OBJ_COLORS + i] == 0) {
            object[OBJ_COLORS + i] = defaults[i];
            info->colorDefaults |= (uint16_t)(1u << i);
        }
    }
}

void objAttachGraphics(uint8_t *object) {
    if (!object) return;
    RenderRect rect{0, 0, 0, 0};
    RenderPoint position{0, 0};
    objDetachGraphics(object, &rect, &position);
    uint16_t cls = objClass(object);
    // Tested after the detach, so a region object loses any display record it had and gets no new
    // one.
    if (cls == CLASS_REGION) return;
    // Has to follow the detach, which writes the old record's state index back to the object.
    if (cls == CLASS_AVATAR || cls == CLASS_STATE2) objSetU16(object, OBJ_STATE_INDEX, 2);
    RenderInfo *info = static_cast<RenderInfo *>(std::calloc(1, sizeof(RenderInfo)));
    if (!info) return;
    qInit(&info->chores);
    info->flags = RINFO_REDRAW;
    info->spotTab = 0xFFFF;
    info->stateIndex = objGetU16(object, OBJ_STATE_INDEX);
    info->bounds = rect;
    info->x = position.x;
    info->y = position.y;
    uint32_t id = regAdd(info, RINFO_KIND);
    if (!id) {
        std::free(info);
        return;
    }
    // Stored before any image is loaded, because objLoadImage finds the record through this id
    // when it must correct the state index.
    objSetU32(object, OBJ_RENDERINFO, id);
    objSetU16(object, OBJ_WORD50, 0);
    const char *name = reinterpret_cast<const char *>(object + OBJ_IMAGE_NAME);
    if (name[0] && g_procs.externalLookup) {
        uint32_t version = objGetU32(object, OBJ_IMAGE_VERSION);
        void *entry = nullptr;
        int answer = g_procs.externalLookup(name, version, &entry);
        // A stale entry is shown and also fetched again below; any other answer but ready only
        // starts the fetch, and the object's own style image is used meanwhile.
        if (answer == EXT_READY || answer == EXT_STALE) {
            info->external = entry;
            info->flags |= RINFO_EXTERNAL;
        }
        if (answer != EXT_READY && g_procs.externalFetch) g_procs.externalFetch(name, version);
    }
    if (!info->external) info->image = objLoadImage(object);
    if (info->image || info->external) objDefaultColors(object, info);
}

const uint32_t *objSlotFlags(const uint8_t *object) {
    RenderInfo *info = objRenderInfo(object);
    const void *image = info && g_procs.imageData ? g_procs.imageData(info) : nullptr;
    return image && g_procs.slotFlags ? g_procs.slotFlags(image) : nullptr;
}

// A spot table, when present, decides alone for slots 0 to 15, even if it says empty. Without one,
// the object's content slot counts only if the image's flags for that slot have bit 0x4 set.
uint8_t *objGetContained(const uint8_t *object, int32_t slot) {
    if (!object || slot < 0) return nullptr;
    RenderInfo *info = objRenderInfo(object);
    if (info && info->spots && slot < 16) {
        uint16_t noid = g_procs.spotNoid ? g_procs.spotNoid(info->spots, (uint16_t)slot) : 0xFFFF;
        return noid == 0xFFFF ? nullptr : regionFindObject(noid);
    }
    const uint32_t *flags = objSlotFlags(object);
    if (!flags || slot >= 16 || !(flags[slot] & 0x4)) return nullptr;
    uint16_t noid = objContentSlot(object, slot);
    return noid == 0xFFFF ? nullptr : regionFindObject(noid);
}

int objOwnHotspot(const uint8_t *object, const void *celList, RenderPoint *point) {
    *point = RenderPoint{0, 0};
    if (!celList || !g_procs.findHotspot) return 0;
    RenderInfo *info = objRenderInfo(object);
    // Without a record the search uses 0xFFFF, the same value a new record starts with.
    uint16_t spot = info ? info->spotTab : 0xFFFF;
    return g_procs.findHotspot(celList, spot, point);
}

// Walks outwards, adding at each level the slot's hot spot less the object's own. Slot (40, 30)
// with own (10, 5) adds (30, 25); a container level of (100, 50) with own (0, 0) brings the sum to
// (130, 75).
int objAbsolutePosition(const uint8_t *object, uint16_t slot, RenderPoint *point) {
    RenderPoint sum{0, 0};
    std::vector<uint16_t> seen;
    int ok = 0;
    while (object) {
        const void *celList = g_procs.celListOf ? g_procs.celListOf(object) : nullptr;
        RenderPoint spot{0, 0}, own{0, 0};
        if (!celList || !g_procs.findHotspot || !g_procs.findHotspot(celList, slot, &spot)) break;
        objOwnHotspot(object, celList, &own);
        sum.x = (int16_t)(sum.x + spot.x - own.x);
        sum.y = (int16_t)(sum.y + spot.y - own.y);
        uint16_t container = objContainer(object);
        if (container == 0) {
            ok = 1;
            break;
        }
        // A cycle of containers has no outermost one.
        seen.push_back(objNoid(object));
        bool repeat = false;
        for (uint16_t s : seen) repeat = repeat || s == container;
        if (repeat) break;
        // For a contained object the x field holds its slot number in the container; it must be
        // read before object moves on to that container.
        slot = (uint16_t)objGetS16(object, OBJ_X);
        object = regionFindObject(container);
    }
    *point = sum;
    return ok;
}

// Detaching has no hook of its own here; objAttachGraphics does it whenever an object is attached
// again.
void graphicsInstall(void) {
    regionHooks()->attachGraphics = objAttachGraphics;
    regionHooks()->freeGraphics = objFreeGraphics;
}
