// Display state of world objects: the RenderInfo an object gets when it
// enters the region (its image, chores, spot table, bounds and position),
// and the questions asked of it that need no drawing: which object lies in
// a content slot of another, and where a contained object sits relative to
// its outermost container. Image decoding, cel lists and chores belong to
// the renderer, reached through GraphicsProcs.
#pragma once

#include "support/queue.h"

#include <cstdint>

struct rmHandle;

struct RenderRect {
    int16_t top, left, bottom, right;
};
struct RenderPoint {
    int16_t x, y;
};

// RenderInfo flags.
#define RINFO_REDRAW 0x1u
#define RINFO_EXTERNAL 0x2u
// Registry kind of RenderInfo records (the object's slot at offset 36).
#define RINFO_KIND 0x524E4449u /* "RNDI" */
// Image style every object falls back to.
#define OBJ_FALLBACK_STYLE 5

struct RenderInfo {
    rmHandle *image; // locked cooked image, or null
    void *external;  // external store entry (flag 2), or null
    Queue chores;
    void *spots; // spot table, or null
    RenderRect bounds;
    RenderRect prevBounds;
    uint16_t spotTab; // 0xFFFF: the cel list's anchor point
    uint16_t stateIndex;
    int16_t x, y;
    int16_t prevX, prevY;
    uint16_t colorDefaults; // bit i: colour i took the image's default
    uint16_t flags;
};

// Answers of the external image store for a named image.
enum { EXT_READY = 0, EXT_FETCH = 2, EXT_STALE = 3, EXT_MISSING = 4 };

// What the display state needs of the renderer and the image stores. Null
// procedures mean "nothing there" (no image, no cel list, no entry).
// Filled by the renderer and the image stores when they are wired in
// client/compose.cpp.
struct GraphicsProcs {
    // 1 when the image resource of the style exists and is sound.
    int (*imageExists)(uint16_t style);
    // The decoded image of a display state, or null.
    const void *(*imageData)(const RenderInfo *info);
    // The image's 16 default colours, or null.
    const uint8_t *(*defaultColors)(const void *image);
    // The image's 16 slot flags, or null.
    const uint32_t *(*slotFlags)(const void *image);
    // The external store's answer for a name and version, with its entry.
    int (*externalLookup)(const char *name, uint32_t version, void **entry);
    void (*externalFetch)(const char *name, uint32_t version);
    void (*externalRelease)(void *entry);
    // Takes every chore off the object and frees its spot table.
    void (*dropChores)(uint8_t *object, RenderInfo *info);
    void (*freeSpots)(void *spots);
    // The noid a spot table holds for a slot below 16 (0xFFFF none).
    uint16_t (*spotNoid)(void *spots, uint16_t slot);
    // The object's current cel list, or null.
    const void *(*celListOf)(const uint8_t *object);
    // The hot spot of a slot in a cel list (0xFFFF: its anchor); 1 or 0.
    int (*findHotspot)(const void *celList, uint16_t slot, RenderPoint *point);
};
GraphicsProcs *graphicsProcs(void);

// The display state of an object, or null.
RenderInfo *objRenderInfo(const uint8_t *object);
void objAttachGraphics(uint8_t *object);
void objDetachGraphics(uint8_t *object, RenderRect *rect, RenderPoint *position);
// Releases the display state when the object is freed (purge: the image
// may be purged from memory).
void objFreeGraphics(uint8_t *object, int purge);
rmHandle *objLoadImage(uint8_t *object);
void objDefaultColors(uint8_t *object, RenderInfo *info);

uint8_t *objGetContained(const uint8_t *object, int32_t slot);
const uint32_t *objSlotFlags(const uint8_t *object);
int objOwnHotspot(const uint8_t *object, const void *celList, RenderPoint *point);
// Sum of slot hot spots minus own hot spots up to the outermost
// container; 1, or 0 with the sum so far when a cel list, hot spot or
// container is missing or the containers form a cycle.
int objAbsolutePosition(const uint8_t *object, uint16_t slot, RenderPoint *point);

// Installs objAttachGraphics and objFreeGraphics as the region's hooks.
void graphicsInstall(void);
