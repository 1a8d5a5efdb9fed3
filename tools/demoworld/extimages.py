"""External images and the arrival sound of the demo world.

The demo world's lamp names an image of its own ("DemoLamp.img") that the
client fetches from the resource-server stand-in and keeps in its image
store; write_images(DIR) puts every such image into DIR for

    python3 tools/ressrv/ressrv.py --dir DIR

The region's arrival sound is a short AIFF held as sound resource 4.

Images are big-endian image resources: a header of ten section offsets,
then the colour map, default colours, slot flags, (no code table) cels,
cel lists, poses, frames, (no chores) and states. The one cel is a raw
8-bit picture whose rows are stored top row first, rowBytes a multiple of 4.
"""

import os
import struct

LAMP_IMAGE = "DemoLamp.img"
ARRIVAL_SOUND = 4


def _be16(v):
    return struct.pack(">H", v & 0xFFFF)


def _be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def _name(text, width):
    raw = text.encode("ascii")[: width - 1]
    return raw + b"\0" * (width - len(raw))


def image_resource(width, height, pixel_rows, colours, defaults=None):
    """An image of one raw cel. pixel_rows: height byte strings of width
    pixel values (top row first); colours: the colour map (pixel value i
    shows colour colours[i], 0 transparent)."""
    row_bytes = (width + 3) & ~3
    pixels = b"".join(r.ljust(row_bytes, b"\0") for r in pixel_rows)
    cel = _be16(width) + _be16(height) + _be16(3) + _be16(0) + pixels
    defaults = defaults or bytes(range(1, 17))
    sections = [
        _be16(len(colours)) + bytes(colours),                     # 0 colour map
        _be16(16) + bytes(defaults[:16]),                         # 1 default colours
        b"\0" * 64,                                               # 2 slot flags
        None,                                                     # 3 code table: no compressed cels
        _be32(1) + _be32(len(cel)) + cel,                         # 4 cels
        _be32(1) + _be16(1) + _be16(width) + _be16(height) + _be16(0)
        + _be16(width // 2) + _be16(0) + _be16(0)
        + _be16(0) + _be16(0) + _be16(0) + _be16(0),              # 5 cel lists
        _be32(1) + _name("lamp", 32) + _be16(0) * 4,              # 6 poses
        _be32(1) + _be16(1) + _be16(0),                           # 7 frames
        _be32(0),                                                 # 8 chores
        _be32(1) + _name("idle", 8) + _be16(0) + _be16(0),        # 9 states
    ]
    offsets = []
    body = b""
    at = 40
    for s in sections:
        if s is None:
            offsets.append(0)
            continue
        # Sections start on 4-byte boundaries.
        pad = (-len(body)) % 4
        body += b"\0" * pad
        offsets.append(at + len(body))
        body += s
    assert offsets[0] == 40 and offsets[9] != 0
    return b"".join(_be32(o) for o in offsets) + body


def lamp_image():
    """A 16 x 24 lamp: a yellow shade over a grey post."""
    rows = [b"\x01" * 16 if y < 8 else (b"\0" * 6 + b"\x02" * 4 + b"\0" * 6) for y in range(24)]
    return image_resource(16, 24, rows, [0, 250, 248])


IMAGES = {LAMP_IMAGE: lamp_image}


def write_images(directory):
    """Writes every external image of the demo world into directory."""
    os.makedirs(directory, exist_ok=True)
    for name, make in IMAGES.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(make())


def aiff(samples, rate=11025):
    """An AIFF of signed 8-bit mono samples."""
    comm = _be16(1) + _be32(len(samples)) + _be16(8) + b"\x40\x0C" + _be16(rate) + b"\0" * 6
    ssnd = _be32(0) + _be32(0) + bytes(samples)
    chunks = b"COMM" + _be32(len(comm)) + comm
    chunks += b"SSND" + _be32(len(ssnd)) + ssnd + (b"\0" if len(ssnd) & 1 else b"")
    return b"FORM" + _be32(4 + len(chunks)) + b"AIFF" + chunks


def arrival_sound():
    """A fifth of a second chime (a square wave falling in pitch), as the
    stored sound resource: two bytes, then the AIFF."""
    samples = []
    for i in range(2205):
        period = 20 + i // 150
        samples.append((40 if (i // (period // 2)) % 2 else -40) & 0xFF)
    return b"\0\0" + aiff(samples)


if __name__ == "__main__":
    import sys

    if len(sys.argv) != 2:
        sys.exit("usage: extimages.py DIR  (writes the demo world's external images into DIR)")
    write_images(sys.argv[1])
