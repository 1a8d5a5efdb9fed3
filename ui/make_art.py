#!/usr/bin/env python3
"""Draws the program's images at build time: the button strips (15390 chat
modes: 3 rows x 8 columns; 15391 toolbar: 22 rows x 6 columns; each cell
29 x 28), the program icon and the three block-state cursors."""
import struct
import sys

W, H = 29, 28
GREY, LIGHT, DARK, BLACK, WHITE = (192, 192, 192), (224, 224, 224), (128, 128, 128), (0, 0, 0), (255, 255, 255)
BLUE, RED, GREEN = (0, 0, 160), (176, 0, 0), (0, 120, 0)

# 5 x 7 glyphs.
FONT = {
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'D': ["11100", "10010", "10001", "10001", "10001", "10010", "11100"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
}
ARROWS = {
    'L': ["0001000", "0011000", "0111111", "1111111", "0111111", "0011000", "0001000"],
    'R': ["0001000", "0001100", "1111110", "1111111", "1111110", "0001100", "0001000"],
    'U': ["0001000", "0011100", "0111110", "1111111", "0011100", "0011100", "0011100"],
    'N': ["0011100", "0011100", "0011100", "1111111", "0111110", "0011100", "0001000"],
    'O': ["0011100", "0100010", "1010101", "1000001", "1011101", "0100010", "0011100"],
    'F': ["0011100", "0100010", "1010101", "1000001", "1001001", "0100010", "0011100"],
    'A': ["0011100", "0100010", "1010101", "1000001", "1011101", "0100010", "0011100"],
    'H': ["0011100", "0111110", "1101011", "1111111", "1111111", "1111111", "1010101"],
}


def cell(label, state, colour):
    """A 29 x 28 button image; state: pressed, focused, checked/disabled."""
    pressed, focused, checked, disabled = state
    px = [[GREY] * W for _ in range(H)]
    if checked:
        for y in range(2, H - 2):
            for x in range(2, W - 2):
                px[y][x] = LIGHT if (x + y) % 2 else WHITE
    hi, lo = (DARK, WHITE) if (pressed or checked) else (WHITE, DARK)
    for x in range(W):
        px[0][x] = hi
        px[H - 1][x] = BLACK
        px[H - 2][x] = lo
    for y in range(H):
        px[y][0] = hi
        px[y][W - 1] = BLACK
        px[y][W - 2] = lo
    if focused:
        for x in range(4, W - 4, 2):
            px[4][x] = BLACK
            px[H - 5][x] = BLACK
        for y in range(4, H - 4, 2):
            px[y][4] = BLACK
            px[y][W - 5] = BLACK
    ink = DARK if disabled else colour
    glyphs = [FONT.get(c) or ARROWS.get(c) for c in label]
    total = sum(len(g[0]) for g in glyphs) + len(glyphs) - 1
    ox = (W - total) // 2 + (1 if pressed else 0)
    oy = (H - 7) // 2 + (1 if pressed else 0)
    for g in glyphs:
        for gy, row in enumerate(g):
            for gx, bit in enumerate(row):
                if bit == '1':
                    px[oy + gy][ox + gx] = ink
        ox += len(g[0]) + 1
    return px


def strip(rows, columns):
    width, height = W * len(columns), H * len(rows)
    img = [[GREY] * width for _ in range(height)]
    for r, (label, colour) in enumerate(rows):
        for c, state in enumerate(columns):
            px = cell(label, state, colour)
            for y in range(H):
                img[r * H + y][c * W:(c + 1) * W] = px[y]
    return img


def write_bmp(path, img):
    height, width = len(img), len(img[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(img):
        line = bytearray()
        for (r, g, b) in row:
            line += bytes((b, g, r))
        line += b'\0' * (stride - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, 'wb').write(header + info + data)


def mono_image(size, mask_rows, hotspot=None):
    """A 1-bit icon or cursor image (XOR and AND masks) from rows of '#', '.', ' '."""
    xor, andm = bytearray(), bytearray()
    for row in reversed(mask_rows):
        xb, ab = 0, 0
        xbits, abits = bytearray(), bytearray()
        for x in range(size):
            ch = row[x] if x < len(row) else ' '
            xb = (xb << 1) | (1 if ch == '.' else 0)
            ab = (ab << 1) | (1 if ch == ' ' else 0)
            if x % 8 == 7:
                xbits.append(xb)
                abits.append(ab)
                xb = ab = 0
        xor += xbits
        andm += abits
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    return info + palette + xor + andm


def write_icon_file(path, image, size, cursor=False, hotspot=(0, 0)):
    kind = 2 if cursor else 1
    head = struct.pack('<HHH', 0, kind, 1)
    if cursor:
        entry = struct.pack('<BBBBHHII', size, size, 2, 0, hotspot[0], hotspot[1], len(image), 22)
    else:
        entry = struct.pack('<BBBBHHII', size, size, 2, 0, 1, 1, len(image), 22)
    open(path, 'wb').write(head + entry + image)


def glyph_rows(size, art):
    rows = [' ' * size for _ in range(size)]
    for i, line in enumerate(art):
        rows[i] = (line + ' ' * size)[:size]
    return rows


def main(out):
    states8 = [(c & 1, c & 2, c & 4, False) for c in range(8)]
    write_bmp(out + '/localbuttons.bmp', strip([('S', BLUE), ('T', GREEN), ('E', RED)], states8))
    states6 = [(0, 0, 0, 0), (1, 0, 0, 0), (0, 1, 0, 0), (1, 1, 0, 0), (0, 0, 0, 1), (0, 1, 0, 1)]
    tools = [('L', BLACK), ('U', BLACK), ('N', BLACK), ('R', BLACK), ('O', BLUE), ('H', BLUE),
             ('F', GREEN), ('A', GREEN), ('F', RED), ('A', RED),
             ('1', BLACK), ('2', BLACK), ('3', BLACK), ('4', BLACK), ('5', BLACK), ('6', BLACK),
             ('L', BLUE), ('R', BLUE), ('U', BLUE), ('N', BLUE), ('S', BLACK), ('P', BLACK)]
    write_bmp(out + '/toolbuttons.bmp', strip(tools, states6))

    # The icon: a globe-like ring with an L.
    art = [
        "          ########          ",
        "       ###........###       ",
        "     ##..............##     ",
        "    #..................#    ",
        "   #....##.............#    ",
        "  #.....##..............#   ",
        "  #.....##..............#   ",
        " #......##...............#  ",
        " #......##...............#  ",
        " #......##...............#  ",
        " #......##...............#  ",
        " #......##...............#  ",
        " #......########.........#  ",
        " #......########.........#  ",
        "  #.....................#   ",
        "  #.....................#   ",
        "   #...................#    ",
        "    #.................#     ",
        "     ##.............##      ",
        "       ###.......###        ",
        "          #######           ",
    ]
    write_icon_file(out + '/program.ico', mono_image(32, glyph_rows(32, art)), 32)
    arrow_q = ["#", "##", "#.#", "#..#", "#...#", "#....#", "#.....#", "#......#", "#.......#",
               "#....#####", "#..#..#", "#.# #..#", "##  #..#", "#    #..#", "     #..#", "      ##",
               "", "       ####", "      #....#", "         ..#", "        ..#", "       ..#", "       ..#",
               "", "       ..#"]
    arrow_r = ["#", "##", "#.#", "#..#", "#...#", "#....#", "#.....#", "#......#", "#.......#",
               "#....#####", "#..#..#", "#.# #..#", "##  #..#", "#    #..#", "     #..#", "      ##",
               "", "      ######", "      #....#", "      #.##.#", "      #....#", "      ######"]
    arrow_b = ["#", "##", "#.#", "#..#", "#...#", "#....#", "#.....#", "#......#", "#.......#",
               "#....#####", "#..#..#", "#.# #..#", "##  #..#", "#    #..#", "     #..#", "      ##",
               "", "      ########", "      #......#", "      ########"]
    for name, art in (('request.cur', arrow_q), ('region.cur', arrow_r), ('blocked.cur', arrow_b)):
        write_icon_file(out + '/' + name, mono_image(32, glyph_rows(32, art)), 32, cursor=True)


if __name__ == '__main__':
    main(sys.argv[1])
