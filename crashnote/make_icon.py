#!/usr/bin/env python3
"""Writes CRASHNOTE's icon: a blue disc with a white "i", 32x32 and 16x16,
32-bit colour with an alpha channel and a transparency mask."""
import struct
import sys


def coverage(size, x, y, inside, samples=4):
    """Fraction of the pixel (x, y) inside the shape, by supersampling."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            u = (x + (sx + 0.5) / samples) / size
            v = (y + (sy + 0.5) / samples) / size
            hits += inside(u, v)
    return hits / (samples * samples)


def disc(u, v):
    return (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.47 ** 2


def letter_i(u, v):
    dot = (u - 0.5) ** 2 + (v - 0.27) ** 2 <= 0.085 ** 2
    stem = 0.425 <= u <= 0.575 and 0.40 <= v <= 0.80
    foot = 0.34 <= u <= 0.66 and 0.73 <= v <= 0.80
    return dot or stem or foot


def image(size):
    """BITMAPINFOHEADER, bottom-up BGRA pixels and the AND mask."""
    pixels = bytearray()
    mask = bytearray()
    row_bytes = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(size):
            a = coverage(size, x, y, disc)
            w = coverage(size, x, y, letter_i)
            # Blue (0x20, 0x60, 0xC8) blended towards white by the letter.
            r = round(0x20 + (0xFF - 0x20) * w)
            g = round(0x60 + (0xFF - 0x60) * w)
            b = round(0xC8 + (0xFF - 0xC8) * w)
            alpha = round(255 * a)
            pixels += bytes((b, g, r, alpha))
            if alpha < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main():
    sizes = (32, 16)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
