// The renderer's drawing primitives: rectangles, pixel maps with their
// access tables, colour maps, the colour translation from image colour
// numbers to display palette indices, and the blitters that draw a cel into
// a view's map with clipping, flips and transparency.
//
// Coordinates: y grows upward; row 0 of every pixel map is its bottom row.
// Rectangles hold an exclusive top and right and an inclusive bottom and
// left; a rectangle is empty when top <= bottom or right <= left.
#pragma once

#include "resources/image.h"
#include "world/graphics.h"

#include <cstdint>

typedef RenderRect Rect;

// The empty start of a union.
inline Rect rectInverted() { return Rect{0, 32767, 32767, 0}; }

void rectSet(Rect *rect, int16_t bottom, int16_t left, int16_t top, int16_t right);
void rectCopy(Rect *dst, const Rect *src);
void rectOffset(Rect *rect, int dx, int dy);
int rectEqual(const Rect *a, const Rect *b);
int rectIsEmpty(const Rect *rect);
void rectUnion(Rect *rect, const Rect *other);
int rectIntersects(const Rect *a, const Rect *b);

// Pixel map flags.
#define PM_DEPTH_MASK 0x03u
#define PM_DEPTH_8 0x03u
#define PM_RLE 0x04u
#define PM_COMPRESSED 0x10u
#define PM_ROWS_REVERSED 0x40u
#define PM_FRAME_MEMORY 0x80u

struct PixMap {
    uint8_t *frameBlock; // frame memory owned by the map (flag 0x80), else null
    uint16_t width, height, rowBytes, flags;
    uint8_t *pixels;
    uint32_t dataSize; // bytes reachable from pixels (cel data: the record's pixel bytes)
};

struct PixMapTables {
    PixMap *pixMap;
    uint16_t *columns;               // byte index of column x in its row
    uint8_t **rows;                  // first byte of row y
    uint8_t *expand;                 // 256 entries
    uint8_t *shift, *mask, *invMask; // per column
};

// Row byte length for the depth, rounded up to 4.
uint16_t pixMapRowBytes(uint16_t width, uint16_t flags);

PixMap *pixMapCreate(const Rect *rect, uint16_t depth, int frameMemory, uint32_t byteSize);
PixMap *pixMapNew(const Rect *rect, uint16_t depth, int frameMemory);
uint8_t *pixMapAllocPixels(PixMap *map, uint32_t byteSize);
// Frees the record and its frame memory; other pixel memory is the owner's.
void pixMapFree(PixMap *map);
PixMap *pixMapClone(const PixMap *map);

PixMapTables *pixMapTablesCreate(PixMap *map);
void pixMapTablesBuildRows(PixMapTables *tables);
void pixMapTablesFlipRows(PixMapTables *tables);
void pixMapTablesFree(PixMapTables *tables);

void pixMapCopy(PixMapTables *dst, const PixMapTables *src);
void pixMapCopyRect(const PixMapTables *src, PixMapTables *dst, const Rect *rect);

ColorMap *colorMapCreate(uint16_t count);
ColorMap *colorMapCopy(const ColorMap *map);
void colorMapFree(ColorMap *map);

// The colour translation: entry c is the palette index of image colour c
// (0 to 238); 239 to 255 stay 0. Null until lumetInitFrames makes it.
extern ColorMap *colorTranslation;

// The per-draw table from a cel's pixel values to palette indices (0 is
// transparent): through the image's colour map (colorTranslation without
// one), object colours replacing colour numbers 239 to 254.
void celColorTable(const ColorMap *map, const uint8_t *objColors, uint8_t table[256]);

// Draws a cel at (x, y) into dst within clip. Draw flags: 0x10 mirrored,
// 0x20 upside down.
#define DRAW_MIRROR 0x10u
#define DRAW_UPSIDE_DOWN 0x20u
void celBlit(const PixMapTables *cel, const ColorMap *map, PixMapTables *dst, const Rect *clip, int x, int y,
             uint16_t drawFlags, const uint8_t *objColors, const ImageInfo *image);
void celBlitRaw(const PixMapTables *cel, PixMapTables *dst, const Rect *clip, int x, int y,
                uint16_t drawFlags, const uint8_t table[256]);
void celBlitRLE(const PixMapTables *cel, PixMapTables *dst, const Rect *clip, int x, int y,
                uint16_t drawFlags, const uint8_t table[256]);

// Cel pixel maps of a decoded image, built on first use and kept with it;
// null when the number is not below the image's cel count or memory is short.
PixMapTables *celEnsureImagePixMap(ImageInfo *image, uint32_t cel);
PixMapTables *celMakeCompressedPixMap(uint8_t *record, uint32_t length);
PixMapTables *celMakeRawPixMap(uint8_t *record, uint32_t length);
// Frees a cel's cached pixel map (installed as the image's cel-map free).
void celFreePixMap(void *celMap);
