// The compressed cel codec. Each row of a compressed cel is a bit stream,
// read from the most significant bit of each byte, of variable-length codes
// looked up through the image's 256-entry code table by the next 8 bits;
// an entry holds up to two code words:
//   bits 15-12 operation 1 to 6 (0 in a second word: none)
//   bits 11-9  code length - 1
//   bit 8      the operand is the next 8 stream bits after the code
//   bits 7-0   the operand otherwise
// Operations: 1 one pixel of colour-table entry operand; 2 copy
// (operand >> 4) + 1 pixels of this row from (operand & 15) + 1 back;
// 3 and 4 leave operand + 1 pixels untouched (3 transparent and 4 opaque to
// the pixel test); 5 repeat the pixel before operand + 1 times; 6 copy
// (operand >> 4) + 1 pixels of the previous row from (operand & 15) - 7
// columns off. A row ends at the byte after its last consumed bit.
//
// The stream comes from the server, so decoding never leaves its buffers:
// runs are cut at the row's end, an unknown operation ends the row, copies
// that would reach outside the row (or the previous row) leave those pixels
// untouched, and bits past the cel's end read as zeros.
#pragma once

#include "render/pixmap.h"

#include <cstddef>
#include <cstdint>

typedef uint16_t CodeTable[256][2];

// Scratch cell of a pixel that the row leaves untouched.
#define CEL_UNTOUCHED 0x100u

// A row's place in a cel's data: bit position from the data's start.
struct CelStream {
    const uint8_t *data;
    size_t size;
    size_t bit;
};

// Walks one row without writing; the stream moves to the next row.
void celSkipCompressedRow(const CodeTable table, CelStream *stream, int width);
// Decodes one row into line (width cells: palette indices or CEL_UNTOUCHED),
// operation 6 reading prev (width cells); the stream moves to the next row.
void celDecodeRowLine(const CodeTable table, CelStream *stream, int width, const uint16_t *prev,
                      uint16_t *line, const uint8_t colorTable[256]);
// Decodes one row and writes it to dest (width pixels from dest, or, mirrored,
// leftward from dest, the row's rightmost pixel); untouched pixels keep
// the destination.
void celDecodeRow(const CodeTable table, CelStream *stream, int width, uint16_t *prev, uint16_t *line,
                  uint8_t *dest, const uint8_t colorTable[256]);
void celDecodeRowMirrored(const CodeTable table, CelStream *stream, int width, uint16_t *prev, uint16_t *line,
                          uint8_t *dest, const uint8_t colorTable[256]);
// The same for the pixels skip to skip + count - 1 of the row (mirrored:
// dest at the rightmost visible pixel, skip counted from the right).
void celDecodeRowClipped(const CodeTable table, CelStream *stream, int width, uint16_t *prev, uint16_t *line,
                         uint8_t *dest, int skip, int count, const uint8_t colorTable[256]);
void celDecodeRowClippedMirrored(const CodeTable table, CelStream *stream, int width, uint16_t *prev,
                                 uint16_t *line, uint8_t *dest, int skip, int count,
                                 const uint8_t colorTable[256]);

// Draws a compressed cel (data, size bytes after its 8-byte head) at (x, y)
// into dst within clip. Rows are stored top row first.
struct CompressedDraw {
    const CodeTable *table;
    const uint8_t *data;
    size_t size;
    int width, height;
    bool mirror, upsideDown;
    PixMapTables *dst;
    int x, y;
    Rect clip;
    const uint8_t *colorTable;
};
void celDrawCompressed(const CompressedDraw *draw);
// celDrawCompressed of a cel pixel map of image.
void celDrawCompressedInto(const ImageInfo *image, const PixMap *cel, PixMapTables *dst, const Rect *clip,
                           int x, int y, uint16_t drawFlags, const uint8_t colorTable[256]);

// 1 when the operation that produces column of the row at the stream is
// opaque to the pixel test (anything but operation 3), else 0.
int celCompressedRowPixel(const CodeTable table, CelStream *stream, int width, int column);
// 1 when the pixel at column of stored row (0 = top) is transparent.
int celCompressedPixelClear(const CodeTable table, const uint8_t *data, size_t size, int width, int height,
                            int column, int row);

// The module's scratch buffer of at least count 16-bit cells (zeroed when
// it grows); null when memory is short.
uint16_t *lumetScratchBuffer(size_t count);
