// The compressed cel codec over any code table and bit stream: the first
// bytes give the cel's size and the packed table's length, the rest is the
// table and the rows. Every row is drawn in all four orientations, clipped
// and not, and every pixel is tested.
#include "render/codec.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 65536) return 0;
    int width = data[0] % 40 + 1, height = data[1] % 20 + 1;
    size_t tableLength = (size_t)data[2] * 8;
    data += 4;
    size -= 4;
    if (tableLength > size) tableLength = size;
    static ImageInfo image;
    celDecodeCodeTable(data, (uint32_t)tableLength, image.codeTable);
    const uint8_t *stream = data + tableLength;
    size_t streamLength = size - tableLength;
    static uint8_t pixels[48 * 24];
    static uint8_t *rows[24];
    static uint16_t columns[48];
    PixMap map{nullptr, 48, 24, 48, 3, pixels, sizeof pixels};
    PixMapTables dst{};
    dst.pixMap = &map;
    dst.rows = rows;
    dst.columns = columns;
    for (int y = 0; y < 24; y++) rows[y] = pixels + 48 * y;
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = (uint8_t)i;
    Rect clips[2] = {{24, 0, 0, 48}, {20, 5, 3, 30}};
    for (const Rect &clip : clips)
        for (int flags = 0; flags < 4; flags++) {
            CompressedDraw d{&image.codeTable,
                             stream,
                             streamLength,
                             width,
                             height,
                             (flags & 1) != 0,
                             (flags & 2) != 0,
                             &dst,
                             (flags & 1) ? -3 : 10,
                             (flags & 2) ? -2 : 6,
                             clip,
                             table};
            celDrawCompressed(&d);
        }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            celCompressedPixelClear(image.codeTable, stream, streamLength, width, height, x, y);
    return 0;
}
