// Rectangles, pixel maps, colour maps and the raw and run-length blitters.
#include "render/pixmap.h"

#include "render/codec.h"
#include "render/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Builds pixel maps with their lookup tables and copies cels into them through a 256-entry colour
// table. A PixMap holds size, flags and pixel bytes; PixMapTables adds row pointers and, for each
// column, the byte, shift and mask of its pixel, so loops need not care about depth or row order.
// celEnsureImagePixMap wraps a cel record on first use and caches it in the image, and celBlit
// then clips, builds the colours and picks a blitter. Coordinates grow upward, so a rectangle's
// top exceeds its bottom. The shared colorTranslation, when set, is applied to every colour drawn.
ColorMap *colorTranslation = nullptr;

// --- rectangles ----------------------------------------------------------------

void rectSet(Rect *rect, int16_t bottom, int16_t left, int16_t top, int16_t right) {
    if (!rect) return;
    // The arguments arrive bottom first, while the brace initialisers of Rect start with top.
    // Mixing up the two gives an empty rectangle.
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
}

void rectCopy(Rect *dst, const Rect *src) {
    if (dst && src) *dst = *src;
}

// Sums are cut to 16 bits and can wrap: a right edge of 32760 moved by 10 becomes -32766.
void rectOffset(Rect *rect, int dx, int dy) {
    if (!rect) return;
    rect->left = (int16_t)(rect->left + dx);
    rect->right = (int16_t)(rect->right + dx);
    rect->top = (int16_t)(rect->top + dy);
    rect->bottom = (int16_t)(rect->bottom + dy);
}

int rectEqual(const Rect *a, const Rect *b) {
    return a && b && a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// Right and top are exclusive edges, so equal edges mean empty. Null gives 0, which reads as not
// empty, so callers test for null themselves.
int rectIsEmpty(const Rect *rect) { return rect && (rect->top <= rect->bottom || rect->right <= rect->left); }

void rectUnion(Rect *rect, const Rect *other) {
    // An empty other adds nothing, but rect itself is not tested: an all-zero rect joined with one
    // spanning 10 to 20 gives 0 to 20.
    if (!rect || !other || rectIsEmpty(other)) return;
    rect->top = std::max(rect->top, other->top);
    rect->left = std::min(rect->left, other->left);
    rect->bottom = std::min(rect->bottom, other->bottom);
    rect->right = std::max(rect->right, other->right);
}

int rectIntersects(const Rect *a, const Rect *b) {
    if (!a || !b || rectIsEmpty(a) || rectIsEmpty(b)) return 0;
    // Touching edges do not intersect: columns 0 to 10 and 10 to 20 share nothing.
    return b->right > a->left && b->bottom < a->top && b->left < a->right && b->top > a->bottom;
}

// --- pixel maps --------------------------------------------------------------------

uint16_t pixMapRowBytes(uint16_t width, uint16_t flags) {
    static const uint32_t perByte[4] = {8, 4, 2, 1};
    uint32_t length = width / perByte[flags & PM_DEPTH_MASK];
    // Rows are padded to a multiple of four bytes: a width of 10 at 8 bits per pixel takes 12.
    return (uint16_t)((length + 3) & ~3u);
}

// A zero width or height is allowed, an inverted rectangle is refused. A byteSize of 0 means the
// plain size, rowBytes times height.
PixMap *pixMapCreate(const Rect *rect, uint16_t depth, int frameMemory, uint32_t byteSize) {
    if (!rect) return nullptr;
    int w = rect->right - rect->left, h = rect->top - rect->bottom;
    if (w < 0 || h < 0) return nullptr;
    PixMap *map = static_cast<PixMap *>(std::calloc(1, sizeof(PixMap)));
    if (!map) return nullptr;
    map->width = (uint16_t)w;
    map->height = (uint16_t)h;
    map->flags = (uint16_t)((depth & PM_DEPTH_MASK) | (frameMemory ? PM_FRAME_MEMORY : 0));
    map->rowBytes = pixMapRowBytes(map->width, map->flags);
    if (!pixMapAllocPixels(map, byteSize ? byteSize : (uint32_t)map->rowBytes * map->height)) {
        std::free(map);
        return nullptr;
    }
    return map;
}

PixMap *pixMapNew(const Rect *rect, uint16_t depth, int frameMemory) {
    return pixMapCreate(rect, depth, frameMemory, 0);
}

uint8_t *pixMapAllocPixels(PixMap *map, uint32_t byteSize) {
    if (!map) return nullptr;
    // In frame memory byteSize is ignored and the block is sized by width and height. frameBlock
    // remembers it, so that pixMapFree can give it back.
    if (map->flags & PM_FRAME_MEMORY) {
        uint8_t *bits = afAllocFrameBits(map->width, map->height, map);
        map->frameBlock = map->pixels = bits;
        map->dataSize = bits ? (uint32_t)map->rowBytes * map->height : 0;
        return bits;
    }
    // At least one byte is requested, so null means a failed allocation even for an empty map.
    map->pixels = static_cast<uint8_t *>(std::calloc(byteSize ? byteSize : 1, 1));
    map->dataSize = map->pixels ? byteSize : 0;
    return map->pixels;
}

void pixMapFree(PixMap *map) {
    if (!map) return;
    if (map->frameBlock && (map->flags & PM_FRAME_MEMORY)) afFreeFrameBits(map->pixels, map->frameBlock);
    std::free(map);
}

// The copy has heap pixels of its own, wherever the source keeps its pixels.
PixMap *pixMapClone(const PixMap *map) {
    if (!map) return nullptr;
    PixMap *copy = static_cast<PixMap *>(std::malloc(sizeof(PixMap)));
    if (!copy) return nullptr;
    *copy = *map;
    size_t n = (size_t)map->height * map->rowBytes;
    copy->pixels = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (!copy->pixels) {
        std::free(copy);
        return nullptr;
    }
    // The source may hold fewer bytes than its rows span, so no more than dataSize is read.
    if (map->pixels) std::memcpy(copy->pixels, map->pixels, std::min<size_t>(n, map->dataSize));
    copy->frameBlock = nullptr;
    // With the flag left on, later code would treat the heap pixels as a frame memory block.
    copy->flags &= (uint16_t)~PM_FRAME_MEMORY;
    copy->dataSize = (uint32_t)n;
    return copy;
}

// The tables point at the map but do not own it. When this fails the map is still the caller's to
// free.
PixMapTables *pixMapTablesCreate(PixMap *map) {
    if (!map) return nullptr;
    PixMapTables *t = static_cast<PixMapTables *>(std::calloc(1, sizeof(PixMapTables)));
    if (!t) return nullptr;
    t->pixMap = map;
    // A size of 0 still gets one element, so an allocation of nothing is not mistaken for a
    // failure.
    size_t w = map->width ? map->width : 1, h = map->height ? map->height : 1;
    t->columns = static_cast<uint16_t *>(std::calloc(w, sizeof(uint16_t)));
    t->rows = static_cast<uint8_t **>(std::calloc(h, sizeof(uint8_t *)));
    t->expand = static_cast<uint8_t *>(std::malloc(256));
    t->shift = static_cast<uint8_t *>(std::malloc(w));
    t->mask = static_cast<uint8_t *>(std::malloc(w));
    t->invMask = static_cast<uint8_t *>(std::malloc(w));
    if (!t->columns || !t->rows || !t->expand || !t->shift || !t->mask || !t->invMask) {
        // The struct was zeroed, so tables that were not allocated are null and freeing them does
        // nothing.
        pixMapTablesFree(t);
        return nullptr;
    }
    int depth = map->flags & PM_DEPTH_MASK;
    // Depth codes 0 to 3 mean 1, 2, 4 and 8 bits per pixel.
    int bits = 1 << depth, perByte = 8 / bits;
    for (uint32_t x = 0; x < map->width; x++) {
        if (depth == 3) {
            t->columns[x] = (uint16_t)x;
            t->shift[x] = 0;
            t->mask[x] = 0xFF;
        } else {
            t->columns[x] = (uint16_t)(x / perByte);
            // The leftmost pixel sits in the highest bits of its byte. At 2 bits per pixel, x 5
            // lies in byte 1 with shift 4 and mask 0x30.
            t->shift[x] = (uint8_t)((perByte - 1 - (int)(x % perByte)) * bits);
            t->mask[x] = (uint8_t)(((1 << bits) - 1) << t->shift[x]);
        }
        t->invMask[x] = (uint8_t)~t->mask[x];
    }
    for (int v = 0; v < 256; v++) {
        switch (depth) {
            case 0: t->expand[v] = (uint8_t)((v & 1) ? 0xFF : 0); break;
            // Repeats the pixel value until it fills a byte, as the other packed depths do: the
            // 2-bit value 2 becomes 0xAA.
            case 1: t->expand[v] = (uint8_t)((v & 3) * 0x55); break;
            case 2: t->expand[v] = (uint8_t)((v & 15) * 17); break;
            default: t->expand[v] = (uint8_t)v; break;
        }
    }
    pixMapTablesBuildRows(t);
    return t;
}

// Points the rows into the pixel block. The pointers are absolute, so they go stale if the pixels
// move.
void pixMapTablesBuildRows(PixMapTables *t) {
    if (!t || !t->rows) return;
    PixMap *m = t->pixMap;
    for (uint32_t y = 0; y < m->height; y++) t->rows[y] = m->pixels + (size_t)y * m->rowBytes;
    // Cels and heap maps are stored top row first; the flip makes table row 0 the bottom row.
    // Frame memory rows keep their stored order.
    if (!(m->flags & PM_FRAME_MEMORY)) pixMapTablesFlipRows(t);
}

void pixMapTablesFlipRows(PixMapTables *t) {
    if (!t || !t->rows) return;
    PixMap *m = t->pixMap;
    if (m->height) std::reverse(t->rows, t->rows + m->height);
    // Toggled together with the row pointers, so that pixMapCopy can tell whether two maps store
    // their rows in the same order.
    m->flags ^= PM_ROWS_REVERSED;
}

// The pixel map itself is not freed; its owner does that, as celFreePixMap shows.
void pixMapTablesFree(PixMapTables *t) {
    if (!t) return;
    std::free(t->columns);
    std::free(t->rows);
    std::free(t->expand);
    std::free(t->shift);
    std::free(t->mask);
    std::free(t->invMask);
    std::free(t);
}

// Copies the area common to both maps, lined up at table row 0 and column 0. It takes one of three
// ways: the whole block, pixel by pixel, or row by row.
void pixMapCopy(PixMapTables *dst, const PixMapTables *src) {
    if (!dst || !src || !dst->rows || !src->rows) return;
    PixMap *d = dst->pixMap;
    const PixMap *s = src->pixMap;
    uint32_t w = std::min(d->width, s->width), h = std::min(d->height, s->height);
    // With the same size, row length and stored order, the block can be copied without going
    // through the row tables.
    if (d->rowBytes == s->rowBytes && (d->flags & PM_ROWS_REVERSED) == (s->flags & PM_ROWS_REVERSED) &&
        d->width == s->width && d->height == s->height) {
        std::memcpy(d->pixels, s->pixels, (size_t)s->rowBytes * h);
        return;
    }
    if ((d->flags & PM_DEPTH_MASK) != (s->flags & PM_DEPTH_MASK)) {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                uint8_t v = (uint8_t)((src->rows[y][src->columns[x]] & src->mask[x]) >> src->shift[x]);
                uint8_t &out = dst->rows[y][dst->columns[x]];
                // Writes only this pixel's bits and keeps its neighbours in the byte. A value too
                // large for the target loses its upper bits: 5 stored at 2 bits becomes 1.
                out = (uint8_t)((((unsigned)v << dst->shift[x]) & dst->mask[x]) | (out & dst->invMask[x]));
            }
        return;
    }
    static const uint32_t perByte[4] = {8, 4, 2, 1};
    // Rounds up to whole bytes: 10 pixels at 4 bits take 5. The limit below keeps the copy inside
    // the shorter of the two rows.
    uint32_t bytes = (w + perByte[d->flags & PM_DEPTH_MASK] - 1) / perByte[d->flags & PM_DEPTH_MASK];
    bytes = std::min<uint32_t>(bytes, std::min(d->rowBytes, s->rowBytes));
    for (uint32_t y = 0; y < h; y++) std::memcpy(dst->rows[y], src->rows[y], bytes);
}

// Takes the source first, unlike pixMapCopy. Columns are used as byte offsets, so both maps must
// have 8 bits per pixel.
void pixMapCopyRect(const PixMapTables *src, PixMapTables *dst, const Rect *rect) {
    if (!src || !dst || !rect || !src->rows || !dst->rows) return;
    int w = std::min(src->pixMap->width, dst->pixMap->width);
    int h = std::min(src->pixMap->height, dst->pixMap->height);
    // The rectangle is cut to the area both maps have, so it may reach outside them.
    int left = std::max<int>(rect->left, 0), right = std::min<int>(rect->right, w);
    int bottom = std::max<int>(rect->bottom, 0), top = std::min<int>(rect->top, h);
    if (left >= right || bottom >= top) return;
    for (int y = bottom; y < top; y++)
        std::memcpy(dst->rows[y] + left, src->rows[y] + left, (size_t)(right - left));
}

// --- colour maps -------------------------------------------------------------------

ColorMap *colorMapCreate(uint16_t count) {
    ColorMap *map = static_cast<ColorMap *>(std::calloc(1, sizeof(ColorMap)));
    if (!map) return nullptr;
    map->count = count;
    // Starts as the identity, each colour mapping to itself. The table has 256 entries, so a
    // larger count fills no more.
    for (uint32_t i = 0; i < count && i < 256; i++) map->entries[i] = (uint8_t)i;
    return map;
}

ColorMap *colorMapCopy(const ColorMap *src) {
    if (!src) return nullptr;
    ColorMap *map = static_cast<ColorMap *>(std::calloc(1, sizeof(ColorMap)));
    if (!map) return nullptr;
    map->count = src->count;
    std::memcpy(map->entries, src->entries, std::min<uint32_t>(src->count, 256));
    return map;
}

void colorMapFree(ColorMap *map) { std::free(map); }

// Works out once per cel what each pixel value becomes in the destination. A 0 in the table means
// transparent, and so does every value beyond the map's count.
void celColorTable(const ColorMap *map, const uint8_t *objColors, uint8_t table[256]) {
    std::memset(table, 0, 256);
    const ColorMap *src = map ? map : colorTranslation;
    if (!src) return;
    uint32_t count = std::min<uint32_t>(src->count, 256);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t v = src->entries[i];
        if (!v) continue;
        if (v >= 239 && objColors) {
            // Colour numbers 239 to 254 name the object's 16 colours; 255
            // would name a 17th, which objects do not have: transparent.
            if (v == 255) continue;
            // Number 241 takes the object's colour 2. Without object colours, numbers from 239 up
            // are used as ordinary colours.
            v = objColors[v - 239];
        }
        table[i] = colorTranslation ? colorTranslation->entries[v] : (uint8_t)v;
    }
}

// --- blitters ------------------------------------------------------------------------

namespace {

// The part of a cel at (x, y) that lies in both clip and the destination.
struct Span {
    int x0, x1, y0, y1; // destination columns and rows
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Ends are exclusive. A cel 20 wide at x -5 with a clip from 0 to 100 gives columns 0 to 15.
Span clipSpan(const PixMap *cel, const PixMap *dst, const Rect *clip, int x, int y) {
    Span s;
    s.x0 = std::max({x, (int)clip->left, 0});
    s.x1 = std::min({x + (int)cel->width, (int)clip->right, (int)dst->width});
    s.y0 = std::max({y, (int)clip->bottom, 0});
    s.y1 = std::min({y + (int)cel->height, (int)clip->top, (int)dst->height});
    return s;
}

// Cel row shown at destination row dy.
inline int celRow(const PixMap *cel, int y, int dy, uint16_t flags) {
    // For a cel 10 high at y 50, destination row 52 shows table row 2, or row 7 when upside down.
    return (flags & DRAW_UPSIDE_DOWN) ? cel->height - 1 - (dy - y) : dy - y;
}

} // namespace

// Draws uncompressed cels of any depth into a destination with one byte per pixel.
void celBlitRaw(const PixMapTables *cel, PixMapTables *dst, const Rect *clip, int x, int y,
                uint16_t drawFlags, const uint8_t table[256]) {
    if (!cel || !dst || !clip || !cel->rows || !dst->rows) return;
    const PixMap *c = cel->pixMap;
    Span s = clipSpan(c, dst->pixMap, clip, x, y);
    if (s.empty()) return;
    bool mirror = drawFlags & DRAW_MIRROR;
    bool eight = (c->flags & PM_DEPTH_MASK) == PM_DEPTH_8;
    for (int dy = s.y0; dy < s.y1; dy++) {
        const uint8_t *src = cel->rows[celRow(c, y, dy, drawFlags)];
        uint8_t *out = dst->rows[dy];
        // Finds the cel column for the first visible pixel. A cel 20 wide at x -5 starts with
        // column 5, or mirrored with column 14 and then moves down.
        int sx = mirror ? c->width - 1 - (s.x0 - x) : s.x0 - x;
        int step = mirror ? -1 : 1;
        for (int dx = s.x0; dx < s.x1; dx++, sx += step) {
            uint8_t v =
                eight ? src[sx] : (uint8_t)((src[cel->columns[sx]] & cel->mask[sx]) >> cel->shift[sx]);
            uint8_t t = table[v];
            // Colour 0 leaves the destination as it was, which makes the cel's background show
            // through.
            if (t) out[dx] = t;
        }
    }
}

void celBlitRLE(const PixMapTables *cel, PixMapTables *dst, const Rect *clip, int x, int y,
                uint16_t drawFlags, const uint8_t table[256]) {
    if (!cel || !dst || !clip || !cel->rows || !dst->rows) return;
    const PixMap *c = cel->pixMap;
    Span s = clipSpan(c, dst->pixMap, clip, x, y);
    if (s.empty()) return;
    bool mirror = drawFlags & DRAW_MIRROR;
    // Visible cel columns [lo, hi).
    int lo = mirror ? c->width - (s.x1 - x) : s.x0 - x;
    // Runs can only be read forwards, so mirroring is done on output and the visible range is
    // turned into cel columns here. If only the left 5 of 20 columns show, a mirrored cel needs
    // columns 15 to 19.
    int hi = mirror ? c->width - (s.x0 - x) : s.x1 - x;
    const uint8_t *dataEnd = c->pixels + c->dataSize;
    for (int dy = s.y0; dy < s.y1; dy++) {
        const uint8_t *p = cel->rows[celRow(c, y, dy, drawFlags)];
        // Each row lies in its own slot of rowBytes bytes.
        const uint8_t *end = std::min(p + c->rowBytes, dataEnd);
        uint8_t *out = dst->rows[dy];
        int col = 0;
        while (col < hi && p < end) {
            uint8_t control = *p++;
            // The low seven bits hold the length minus one. Control 0x04 repeats the next byte 5
            // times; 0x84 is followed by 5 separate pixels.
            int n = (control & 0x7F) + 1;
            if (control < 0x80) {
                if (p >= end) break;
                uint8_t t = table[*p++];
                // Hidden columns on the left must still be decoded to keep col right, but only the
                // part inside the visible range is written.
                int a = std::max(col, lo), b = std::min(col + n, hi);
                if (t)
                    for (int k = a; k < b; k++) out[mirror ? x + c->width - 1 - k : x + k] = t;
            } else {
                // A run that claims more bytes than the row has left draws those that are there,
                // and the row ends after it.
                int have = (int)std::min<ptrdiff_t>(n, end - p);
                int a = std::max(col, lo), b = std::min(col + have, hi);
                for (int k = a; k < b; k++) {
                    uint8_t t = table[p[k - col]];
                    if (t) out[mirror ? x + c->width - 1 - k : x + k] = t;
                }
                p += have;
            }
            col += n;
        }
    }
}

void celBlit(const PixMapTables *cel, const ColorMap *map, PixMapTables *dst, const Rect *clip, int x, int y,
             uint16_t drawFlags, const uint8_t *objColors, const ImageInfo *image) {
    if (!cel || !dst || !clip) return;
    const PixMap *c = cel->pixMap;
    // The far edges are held at 32767, since a larger sum would wrap to a negative 16-bit number
    // and the cel would seem to miss the clip.
    Rect r{(int16_t)std::min(y + c->height, 32767), (int16_t)x, (int16_t)y,
           (int16_t)std::min(x + c->width, 32767)};
    // Cels wholly outside the clip leave here, before the colour table is built.
    if (!rectIntersects(&r, clip)) return;
    uint8_t table[256];
    celColorTable(map, objColors, table);
    // Compressed cels have no row tables, so their decoder gets the bare pixel map and the image
    // instead.
    if (c->flags & PM_RLE)
        celBlitRLE(cel, dst, clip, x, y, drawFlags, table);
    else if (c->flags & PM_COMPRESSED)
        celDrawCompressedInto(image, c, dst, clip, x, y, drawFlags, table);
    else
        celBlitRaw(cel, dst, clip, x, y, drawFlags, table);
}

// --- cel pixel maps --------------------------------------------------------------------

namespace {
// The record starts with width, height and flags, and the pixels follow the header. The map points
// into the record without copying, so the record must outlive it.
PixMap *celPixMap(uint8_t *record, uint32_t length) {
    if (!record || length < IMG_CEL_HEAD) return nullptr;
    PixMap *m = static_cast<PixMap *>(std::calloc(1, sizeof(PixMap)));
    if (!m) return nullptr;
    m->width = imgU16(record);
    m->height = imgU16(record + 2);
    m->flags = imgU16(record + 4);
    m->rowBytes = pixMapRowBytes(m->width, m->flags);
    m->pixels = record + IMG_CEL_HEAD;
    m->dataSize = length - IMG_CEL_HEAD;
    return m;
}
} // namespace

// Makes tables with nothing but the pixel map set. Code that needs rows must test for null first,
// as the blitters here do.
PixMapTables *celMakeCompressedPixMap(uint8_t *record, uint32_t length) {
    PixMap *m = celPixMap(record, length);
    if (!m) return nullptr;
    PixMapTables *t = static_cast<PixMapTables *>(std::calloc(1, sizeof(PixMapTables)));
    if (!t) {
        std::free(m);
        return nullptr;
    }
    t->pixMap = m;
    return t;
}

PixMapTables *celMakeRawPixMap(uint8_t *record, uint32_t length) {
    PixMap *m = celPixMap(record, length);
    if (!m) return nullptr;
    // The rows must lie inside the record (image decoding checks this too).
    if ((uint64_t)m->rowBytes * m->height > m->dataSize) {
        // Only the map struct is freed; the pixels are part of the caller's record.
        std::free(m);
        return nullptr;
    }
    PixMapTables *t = pixMapTablesCreate(m);
    if (!t) std::free(m);
    return t;
}

void celFreePixMap(void *celMap) {
    PixMapTables *t = static_cast<PixMapTables *>(celMap);
    if (!t) return;
    // The pixels belong to the cel record and stay. This fits maps made by the two functions
    // above, not those with pixels of their own.
    std::free(t->pixMap);
    pixMapTablesFree(t);
}

// Returns the cached map of a cel, making it on first use. The image keeps ownership, so callers
// must not free the result. A cel that fails leaves its slot null and is tried again on the next
// call.
PixMapTables *celEnsureImagePixMap(ImageInfo *image, uint32_t cel) {
    if (!image || cel >= image->celCount || !image->cels || !image->celMaps) return nullptr;
    if (!image->celMaps[cel]) {
        // Whoever frees the image must be able to free what is cached in it.
        imageSetCelMapFree(celFreePixMap);
        uint8_t *record = image->cels[cel];
        // Without a size table the length is 0, which celPixMap refuses, so the cel is not drawn.
        uint32_t length = image->celSizes ? image->celSizes[cel] : 0;
        image->celMaps[cel] = (imgU16(record + 4) & PM_COMPRESSED) ? celMakeCompressedPixMap(record, length)
                                                                   : celMakeRawPixMap(record, length);
    }
    return static_cast<PixMapTables *>(image->celMaps[cel]);
}
