// The compressed cel codec: row decoding, the cel drawer and the pixel test.
#include "render/codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the bit-packed rows of a compressed cel into palette indices, draws them clipped, mirrored
// or upside down, and tells whether one pixel is transparent. Decoding, skipping and testing walk
// a row by the same steps: peek at 8 bits, look up a pair of code words, consume the first and
// then, if there is one and the row still has room, the second. Rows have no index, so a row is
// reached only by walking those before it, and the decoding and skipping walks must consume
// exactly the same bits. The drawer keeps two line buffers and swaps them after each decoded row,
// because operation 6 copies from the row before.
uint16_t *g_scratch = nullptr;
size_t g_scratchCells = 0;

// The 8 bits at the stream's position; bits past the data read as zeros.
inline uint32_t peek8(const CelStream *s) {
    // Joins two bytes and shifts the wanted 8 bits down. With data A5 C0 and bit 3, off is 3 and
    // 0xA5C0 >> 5 ends in 0x2E. When off is 0 the shift is 8 and the second byte drops out.
    size_t byte = s->bit >> 3;
    unsigned off = (unsigned)(s->bit & 7);
    uint32_t b0 = byte < s->size ? s->data[byte] : 0;
    uint32_t b1 = byte + 1 < s->size ? s->data[byte + 1] : 0;
    return (((b0 << 8) | b1) >> (8 - off)) & 0xFF;
}

inline int opOf(uint16_t word) { return word >> 12; }

// Consumes one code word (and its stream operand); gives the operand.
inline uint32_t takeCode(CelStream *s, uint16_t word) {
    // The word 0x2334 has code length 2 and bit 8 set: the stream moves 2 bits, the operand is the
    // next 8 bits, and the low byte 0x34 is ignored. The code must be passed before peek8 reads
    // the operand.
    s->bit += ((word >> 9) & 7) + 1;
    if (word & 0x100) {
        uint32_t operand = peek8(s);
        s->bit += 8;
        return operand;
    }
    return word & 0xFF;
}

// Pixels an operation produces.
inline int countOf(int op, uint32_t operand) {
    // Operand 0x52 gives 6 pixels for operations 2 and 6, whose low four bits are an offset, but
    // 83 for operations 3 to 5. The result is at least 1, so the loops over a row always advance.
    return (op == 2 || op == 6) ? (int)(operand >> 4) + 1 : (op == 1 ? 1 : (int)operand + 1);
}

// Applies one operation at col (n already cut to the row); gives the new column.
inline int apply(int op, uint32_t operand, int col, int n, int width, const uint16_t *prev, uint16_t *line,
                 const uint8_t *colorTable) {
    // Operation 1 ignores n and writes one cell, so callers must ensure col < width.
    switch (op) {
        case 1: line[col] = colorTable[operand & 0xFF]; break;
        case 2: {
            int back = (int)(operand & 15) + 1;
            // Must run left to right: when back is smaller than n, the copy reads cells it has
            // just written. With back 1 and n 3, one pixel is repeated three times. Untouched
            // cells are copied as untouched.
            for (int k = 0; k < n; k++) {
                int src = col + k - back;
                line[col + k] = src >= 0 ? line[src] : (uint16_t)CEL_UNTOUCHED;
            }
            break;
        }
        case 3:
        case 4:
            for (int k = 0; k < n; k++) line[col + k] = CEL_UNTOUCHED;
            break;
        case 5: {
            uint16_t v = col > 0 ? line[col - 1] : (uint16_t)CEL_UNTOUCHED;
            for (int k = 0; k < n; k++) line[col + k] = v;
            break;
        }
        case 6: {
            // The offset runs from -7 to 8. Operand 0x38 copies 4 pixels from one column to the
            // right in prev.
            int off = (int)(operand & 15) - 7;
            for (int k = 0; k < n; k++) {
                int src = col + k + off;
                line[col + k] = (src >= 0 && src < width) ? prev[src] : (uint16_t)CEL_UNTOUCHED;
            }
            break;
        }
    }
    return col + n;
}

// Rounds up to a whole byte: bit 17 becomes 24, while 16 stays 16.
inline void rowEnd(CelStream *s) { s->bit = (s->bit + 7) & ~(size_t)7; }

// Writes cells [skip, skip + count) of line to dest, rightward or leftward.
inline void emit(const uint16_t *line, int skip, int count, uint8_t *dest, bool mirror) {
    if (mirror) {
        // Cell skip lands on dest itself and later cells go left, so dest must be the rightmost
        // pixel written.
        for (int k = 0; k < count; k++) {
            uint16_t v = line[skip + k];
            if (v != CEL_UNTOUCHED) *(dest - k) = (uint8_t)v;
        }
    } else {
        for (int k = 0; k < count; k++) {
            uint16_t v = line[skip + k];
            if (v != CEL_UNTOUCHED) dest[k] = (uint8_t)v;
        }
    }
}

} // namespace

void celDecodeRowLine(const CodeTable table, CelStream *s, int width, const uint16_t *prev, uint16_t *line,
                      const uint8_t colorTable[256]) {
    int col = 0;
    while (col < width) {
        const uint16_t *entry = table[peek8(s)];
        int op = opOf(entry[0]);
        // Leaves before takeCode, so the bits of an unknown code are not consumed. The skipping
        // walk does the same, which keeps both at the same place for the next row.
        if (op < 1 || op > 6) break;
        uint32_t operand = takeCode(s, entry[0]);
        col = apply(op, operand, col, std::min(countOf(op, operand), width - col), width, prev, line,
                    colorTable);
        // A full row must not consume the second word, or rowEnd could land on a later byte than
        // the next row's start.
        if (col >= width) break;
        int op2 = opOf(entry[1]);
        // No second operation: the next code is looked up from the bits after the first.
        if (op2 == 0) continue;
        if (op2 > 6) break;
        operand = takeCode(s, entry[1]);
        col = apply(op2, operand, col, std::min(countOf(op2, operand), width - col), width, prev, line,
                    colorTable);
    }
    // An unknown operation ends the row: the rest stays untouched.
    for (; col < width; col++) line[col] = CEL_UNTOUCHED;
    rowEnd(s);
}

void celSkipCompressedRow(const CodeTable table, CelStream *s, int width) {
    int col = 0;
    while (col < width) {
        const uint16_t *entry = table[peek8(s)];
        int op = opOf(entry[0]);
        if (op < 1 || op > 6) break;
        // Runs need no cut here, since col only decides when to stop and no cell is written.
        col += countOf(op, takeCode(s, entry[0]));
        if (col >= width) break;
        int op2 = opOf(entry[1]);
        if (op2 == 0) continue;
        if (op2 > 6) break;
        col += countOf(op2, takeCode(s, entry[1]));
    }
    rowEnd(s);
}

int celCompressedRowPixel(const CodeTable table, CelStream *s, int width, int column) {
    if (column < 0 || column >= width) return 0;
    int col = 0;
    while (col <= column) {
        const uint16_t *entry = table[peek8(s)];
        int op = opOf(entry[0]);
        if (op < 1 || op > 6) return 0;
        col += countOf(op, takeCode(s, entry[0]));
        // The first operation to pass column is the one that produces it. If operation 3 covers 4
        // pixels and operation 1 follows, column 4 is still open after the first (4 > 4 fails) and
        // belongs to the second. Only the operation counts, so a copy of transparent pixels is
        // opaque. The stream is left inside the row, not at the next one.
        if (col > column) return op != 3;
        int op2 = opOf(entry[1]);
        if (op2 == 0) continue;
        if (op2 > 6) return 0;
        col += countOf(op2, takeCode(s, entry[1]));
        if (col > column) return op2 != 3;
    }
    return 0;
}

int celCompressedPixelClear(const CodeTable table, const uint8_t *data, size_t size, int width, int height,
                            int column, int row) {
    if (!table || !data || row < 0 || row >= height) return 1;
    CelStream s{data, size, 0};
    // The cost grows with row, as the rows above are walked on every call.
    for (int r = 0; r < row; r++) celSkipCompressedRow(table, &s, width);
    return celCompressedRowPixel(table, &s, width, column) ? 0 : 1;
}

void celDecodeRow(const CodeTable table, CelStream *s, int width, uint16_t *prev, uint16_t *line,
                  uint8_t *dest, const uint8_t colorTable[256]) {
    // This function and its three variants do not swap prev and line; a caller decoding successive
    // rows must do so for operation 6.
    celDecodeRowLine(table, s, width, prev, line, colorTable);
    emit(line, 0, width, dest, false);
}

void celDecodeRowMirrored(const CodeTable table, CelStream *s, int width, uint16_t *prev, uint16_t *line,
                          uint8_t *dest, const uint8_t colorTable[256]) {
    celDecodeRowLine(table, s, width, prev, line, colorTable);
    emit(line, 0, width, dest, true);
}

void celDecodeRowClipped(const CodeTable table, CelStream *s, int width, uint16_t *prev, uint16_t *line,
                         uint8_t *dest, int skip, int count, const uint8_t colorTable[256]) {
    celDecodeRowLine(table, s, width, prev, line, colorTable);
    // Checked after decoding, so that the stream moves to the next row even when nothing is
    // written.
    if (skip < 0 || count <= 0 || skip + count > width) return;
    emit(line, skip, count, dest, false);
}

void celDecodeRowClippedMirrored(const CodeTable table, CelStream *s, int width, uint16_t *prev,
                                 uint16_t *line, uint8_t *dest, int skip, int count,
                                 const uint8_t colorTable[256]) {
    celDecodeRowLine(table, s, width, prev, line, colorTable);
    if (skip < 0 || count <= 0 || skip + count > width) return;
    emit(line, skip, count, dest, true);
}

uint16_t *lumetScratchBuffer(size_t count) {
    if (count > g_scratchCells) {
        // Growing discards the old contents and makes pointers from earlier calls invalid. After a
        // failed allocation the size is 0, so the next call tries again. The buffer is shared and
        // callers must not free it.
        std::free(g_scratch);
        g_scratch = static_cast<uint16_t *>(std::calloc(count, sizeof(uint16_t)));
        g_scratchCells = g_scratch ? count : 0;
    }
    return g_scratch;
}

void celDrawCompressed(const CompressedDraw *d) {
    if (!d || !d->table || !d->dst || !d->dst->rows || d->width <= 0 || d->height <= 0) return;
    const PixMap *dm = d->dst->pixMap;
    int cl = std::max<int>(d->clip.left, 0), cr = std::min<int>(d->clip.right, dm->width);
    int cb = std::max<int>(d->clip.bottom, 0), ct = std::min<int>(d->clip.top, dm->height);
    int vy0 = std::max(d->y, cb), vy1 = std::min(d->y + d->height, ct);
    int vx0 = std::max(d->x, cl), vx1 = std::min(d->x + d->width, cr);
    if (vy0 >= vy1 || vx0 >= vx1) return;
    uint16_t *scratch = lumetScratchBuffer((size_t)d->width * 2);
    if (!scratch) return;
    uint16_t *prev = scratch, *line = scratch + d->width;
    // Operation 6 of the first row must not see an earlier cel's pixels.
    std::memset(prev, 0, sizeof(uint16_t) * (size_t)d->width);
    // Visible pixels of a row in the row's own order.
    int skip = d->mirror ? d->x + d->width - vx1 : vx0 - d->x;
    int count = vx1 - vx0;
    CelStream s{d->data, d->size, 0};
    for (int r = 0; r < d->height; r++) {
        int dy = d->upsideDown ? d->y + r : d->y + d->height - 1 - r;
        bool visible = dy >= vy0 && dy < vy1;
        bool after = d->upsideDown ? dy >= vy1 : dy < vy0;
        // Stops once the remaining rows lie outside the clip. Rows before the visible ones are
        // still decoded, both to find the next row's start and to feed operation 6.
        if (after) break;
        celDecodeRowLine(*d->table, &s, d->width, prev, line, d->colorTable);
        if (visible) {
            uint8_t *row = d->dst->rows[dy];
            if (d->mirror)
                emit(line, skip, count, row + vx1 - 1, true);
            else
                emit(line, skip, count, row + vx0, false);
        }
        std::swap(prev, line);
    }
}

void celDrawCompressedInto(const ImageInfo *image, const PixMap *cel, PixMapTables *dst, const Rect *clip,
                           int x, int y, uint16_t drawFlags, const uint8_t colorTable[256]) {
    if (!image || !cel || !clip) return;
    CompressedDraw d{&image->codeTable,
                     cel->pixels,
                     cel->dataSize,
                     cel->width,
                     cel->height,
                     (drawFlags & DRAW_MIRROR) != 0,
                     (drawFlags & DRAW_UPSIDE_DOWN) != 0,
                     dst,
                     x,
                     y,
                     *clip,
                     colorTable};
    // A null dst is caught there, along with empty sizes.
    celDrawCompressed(&d);
}
