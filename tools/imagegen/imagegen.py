"""Image resources (type 2) built from pictures, for tests and the demo world.

An image resource is one big-endian block: ten 32-bit section offsets (0 for
an absent section, the first always 40), then the sections: colour map,
default colours, slot flags, code table, cels, cel lists, poses, frames,
chores and states. Cels are stored raw, run-length coded or compressed; the
compressed code used here has 4 bits of operation followed by an 8-bit
operand for every code (operations 1 literal, 3 transparent run, 5 repeat,
6 copy from the row above).

Pictures are lists of rows, top row first, of image colour numbers: 0 is
transparent, 1 black, 2 white, 3 to 238 the built-in colours 0 to 235.
Nothing here uses the client's code: this is an independent reading of the
format.
"""

import struct

CEL_DEPTH8 = 0x03
CEL_RLE = 0x04
CEL_COMPRESSED = 0x10

HOTSPOT = 0x8000
MIRROR = 0x10
UPSIDE_DOWN = 0x20

NOOP, PLAY, LOOP, RESTART = 0, 1, 2, 3


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def fixed(text, n):
    b = text.encode("cp949") if isinstance(text, str) else bytes(text)
    return (b + bytes(n))[:n]


def row_bytes(width):
    return (width + 3) & ~3


def runs(row):
    """(value, length) runs of a row."""
    out = []
    for v in row:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return [(v, n) for v, n in out]


# ---- cel encoders ---------------------------------------------------------

def encode_raw(rows):
    width = len(rows[0]) if rows else 0
    out = bytearray()
    for row in rows:
        out += bytes(row) + bytes(row_bytes(width) - width)
    return bytes(out)


def encode_rle_row(row):
    """Runs of 1 to 128 equal pixels: a control below 0x80 and the value;
    single pixels between runs go as literal groups (control 0x80 + n - 1)."""
    out = bytearray()
    literal = []

    def flush():
        while literal:
            chunk = literal[:128]
            del literal[:128]
            out.append(0x80 + len(chunk) - 1)
            out.extend(chunk)

    for v, n in runs(row):
        if n == 1:
            literal.append(v)
            continue
        flush()
        while n:
            k = min(n, 128)
            out += bytes([k - 1, v])
            n -= k
    flush()
    return bytes(out)


def encode_rle(rows):
    """Each row in its own slot of row_bytes(width) bytes; None when a row's
    runs do not fit in its slot (the picture then goes raw)."""
    width = len(rows[0]) if rows else 0
    slot = row_bytes(width)
    out = bytearray()
    for row in rows:
        coded = encode_rle_row(row)
        if len(coded) > slot:
            return None
        out += coded + bytes(slot - len(coded))
    return bytes(out)


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.bit = 0

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            if self.bit == 0:
                self.out.append(0)
            if (value >> i) & 1:
                self.out[-1] |= 0x80 >> self.bit
            self.bit = (self.bit + 1) & 7

    def code(self, op, operand):
        self.put(op, 4)
        self.put(operand, 8)

    def end_row(self):
        self.bit = 0


def encode_compressed(rows):
    """Rows equal to the one above become copies of it (operation 6, 16
    pixels a code); other rows go as runs: a literal then repeats, or a
    transparent run."""
    w = BitWriter()
    previous = None
    for row in rows:
        if previous is not None and row == previous and len(row) > 0:
            left = len(row)
            while left:
                k = min(left, 16)
                w.code(6, ((k - 1) << 4) | 7)
                left -= k
        else:
            for v, n in runs(row):
                if v == 0:
                    while n:
                        k = min(n, 256)
                        w.code(3, k - 1)
                        n -= k
                    continue
                w.code(1, v)
                n -= 1
                while n:
                    k = min(n, 256)
                    w.code(5, k - 1)
                    n -= k
        w.end_row()
        previous = row
    return bytes(w.out)


def code_table():
    """The packed code table of the 4 + 8-bit code: window w holds operation
    w >> 4 (1 to 6) in a 4-bit code with a stream operand; no second codes."""
    first = []
    for w in range(256):
        op = w >> 4
        first.append((op << 12) | (3 << 9) | 0x100 if 1 <= op <= 6 else 0)
    out = bytearray()
    for half in (first[:128], first[128:]):
        out.append(0xFF)  # 128 literal words
        for word in half:
            out += be16(word)
    out += bytes([0x7F]) + be16(0) + bytes([0x7F]) + be16(0)  # second words: 2 x 128 zeros
    return bytes(out)


class Cel:
    """A picture and how it is stored: "raw", "rle" or "compressed"."""

    def __init__(self, rows, kind="raw"):
        self.rows = [list(r) for r in rows]
        self.kind = kind

    @property
    def width(self):
        return len(self.rows[0]) if self.rows else 0

    @property
    def height(self):
        return len(self.rows)

    def record(self):
        flags = CEL_DEPTH8
        data = None
        if self.kind == "rle":
            data = encode_rle(self.rows)
            if data is not None:
                flags |= CEL_RLE
        elif self.kind == "compressed":
            data = encode_compressed(self.rows)
            flags |= CEL_COMPRESSED
        if data is None:
            data = encode_raw(self.rows)
        body = be16(self.width) + be16(self.height) + be16(flags) + be16(0) + data
        return be32(len(body)) + body


class Image:
    def __init__(self):
        self.color_map = list(range(239))  # image colour numbers stand for themselves
        self.defaults = [0] * 16
        self.slot_flags = [0] * 16
        self.cels = []
        self.cel_lists = []  # (width, height, anchor_x, anchor_y, [(cel, dx, dy, flags)])
        self.poses = []      # (name, [cel list per facing 0..3])
        self.frames = []     # [pose per variant]
        self.chores = []     # (name, end_chore, end_state, [(op, arg, dx, dy, dz)])
        self.states = []     # (name, [(end_state, chore_name, chore_number)])

    def build(self):
        sec = []
        sec.append(be16(len(self.color_map)) + bytes(self.color_map))
        sec.append(be16(len(self.defaults)) + bytes(self.defaults))
        sec.append(b"".join(be32(f) for f in self.slot_flags))
        sec.append(be32(0) + code_table())
        sec.append(be32(len(self.cels)) + b"".join(c.record() for c in self.cels))
        out = be32(len(self.cel_lists))
        for w, h, ax, ay, entries in self.cel_lists:
            out += be16(len(entries)) + be16(w) + be16(h) + be16(0) + be16(ax) + be16(ay) + be16(0)
            for cel, dx, dy, flags in entries:
                out += be16(cel) + be16(dx) + be16(dy) + be16(flags)
        sec.append(out)
        sec.append(be32(len(self.poses)) +
                   b"".join(fixed(n, 32) + b"".join(be16(l) for l in lists) for n, lists in self.poses))
        sec.append(be32(len(self.frames)) +
                   b"".join(be16(len(f)) + b"".join(be16(p) for p in f) for f in self.frames))
        out = be32(len(self.chores))
        for name, end_chore, end_state, steps in self.chores:
            out += fixed(name, 32) + fixed(end_chore, 32) + fixed(end_state, 8) + be16(len(steps)) + be16(0)
            for op, arg, dx, dy, dz in steps:
                out += be16(op) + be16(arg) + be16(dx) + be16(dy) + be16(dz) + be16(0)
        sec.append(out)
        out = be32(len(self.states))
        for name, entries in self.states:
            out += fixed(name, 8) + be16(0) + be16(len(entries))
            for end_state, chore, number in entries:
                out += fixed(end_state, 8) + fixed(chore, 32) + be16(number)
        sec.append(out)
        header = b""
        body = b""
        for s in sec:
            header += be32(40 + len(body))
            body += s
        return header + body


def simple(cel, anchor=(0, 0), state_names=("s",)):
    """An image of one cel in one cel list, pose and frame."""
    img = Image()
    img.cels.append(cel)
    img.cel_lists.append((cel.width, cel.height, anchor[0], anchor[1], [(0, 0, 0, 0)]))
    img.poses.append(("p", [0, 0, 0, 0]))
    img.frames.append([0])
    img.states = [(n, []) for n in state_names]
    return img


# ---- the demo world's pictures ------------------------------------------------

# Image colour numbers (built-in colour + 3).
BLACK, WHITE = 1, 2
SKY, SKY_LOW, GROUND, PATH = 176, 174, 199, 56
TRUNK, LEAVES, LEAVES_DARK = 50, 215, 218
WATER, WATER_LIGHT, STONE = 186, 182, 229
SKIN, SHIRT, PANTS, HAIR = 55, 36, 165, 77
WOOD, GOLD, GEM, PETAL = 79, 7, 114, 108


def rect_rows(w, h, fill):
    return [[fill] * w for _ in range(h)]


def paint(rows, x, y, w, h, colour):
    """Fills a rectangle given from the picture's top-left corner."""
    for r in range(max(0, y), min(len(rows), y + h)):
        for c in range(max(0, x), min(len(rows[0]), x + w)):
            rows[r][c] = colour


def backdrop():
    """512 x 288: sky in two bands, the ground, a path (compressed)."""
    rows = rect_rows(512, 288, GROUND)
    paint(rows, 0, 0, 512, 90, SKY)
    paint(rows, 0, 90, 512, 40, SKY_LOW)
    paint(rows, 200, 180, 112, 108, PATH)
    return simple(Cel(rows, "compressed"))


def tree():
    """A tree of 48 x 80 (run-length), anchored at the foot of its trunk."""
    rows = rect_rows(48, 80, 0)
    paint(rows, 20, 40, 8, 40, TRUNK)
    for i in range(40):
        half = min(i, 40 - i) // 2 + 6
        paint(rows, 24 - half, i, 2 * half, 1, LEAVES if i % 6 else LEAVES_DARK)
    return simple(Cel(rows, "rle"), anchor=(24, 0))


def fountain():
    """A fountain of 64 x 40 whose water moves: two frames, an endless chore."""
    img = Image()
    for phase in range(2):
        rows = rect_rows(64, 40, 0)
        paint(rows, 0, 24, 64, 16, STONE)
        paint(rows, 4, 20, 56, 6, WATER)
        paint(rows, 28, 2, 8, 20, STONE)
        for k in range(4):
            paint(rows, 12 + 12 * k + 6 * phase, 10 + 3 * k, 4, 3, WATER_LIGHT)
        img.cels.append(Cel(rows, "compressed"))
    img.cel_lists = [(64, 40, 32, 0, [(0, 0, 0, 0)]), (64, 40, 32, 0, [(1, 0, 0, 0)])]
    img.poses = [("still", [0, 0, 0, 0]), ("moving", [1, 1, 1, 1])]
    img.frames = [[0], [1]]
    img.chores = [("splash", "", "idle", [(PLAY, 0, 0, 0, 0), (PLAY, 1, 0, 0, 0), (RESTART, 0, 0, 0, 0)])]
    img.states = [("idle", [("idle", "splash", 0)])]
    return img


def person(step, facing):
    """A person of 20 x 44 in one of two steps, facing right (1) or left."""
    rows = rect_rows(20, 44, 0)
    paint(rows, 5, 0, 10, 4, HAIR)
    paint(rows, 5, 4, 10, 10, SKIN)
    paint(rows, 12 if facing else 5, 7, 2, 2, BLACK)  # an eye
    paint(rows, 3, 14, 14, 14, SHIRT)
    if step == 0:
        paint(rows, 5, 28, 4, 16, PANTS)
        paint(rows, 11, 28, 4, 16, PANTS)
    else:
        paint(rows, 3, 28, 4, 16, PANTS)
        paint(rows, 13, 28, 4, 16, PANTS)
    return rows


def avatar():
    """The avatar: poses for four facings (right and left drawn, the others
    mirrored), a standing and two walking frames, and a walk to and fro."""
    img = Image()
    # Cels 0-2 facing right (stand, step 1, step 2), 3 facing left, stand.
    img.cels = [Cel(person(0, 1), "raw"), Cel(person(1, 1), "raw"), Cel(person(0, 1), "rle"),
                Cel(person(0, 0), "compressed")]
    img.cel_lists = [
        (20, 44, 10, 0, [(0, 0, 0, 0)]),        # stand, right
        (20, 44, 10, 0, [(1, 0, 0, 0)]),        # step, right
        (20, 44, 10, 0, [(2, 0, 0, 0)]),        # step, right (run-length form)
        (20, 44, 10, 0, [(3, 0, 0, 0)]),        # stand, left
        (20, 44, 10, 0, [(1, 0, 0, MIRROR)]),   # step, left: the right step mirrored
    ]
    img.poses = [("stand", [0, 0, 3, 3]), ("step1", [1, 1, 4, 4]), ("step2", [2, 2, 3, 3])]
    img.frames = [[0], [1], [2]]
    walk = []
    for _ in range(10):
        walk += [(PLAY, 1, 4, 0, 0), (PLAY, 2, 4, 0, 0)]
    for _ in range(10):
        walk += [(PLAY, 1, -4, 0, 0), (PLAY, 2, -4, 0, 0)]
    walk.append((RESTART, 0, 0, 0, 0))
    img.chores = [("stand", "", "stand", [(PLAY, 0, 0, 0, 0)]), ("walk", "", "walk", walk)]
    # Avatars start in state 2.
    img.states = [("stand", [("stand", "stand", 0)]), ("stand2", [("stand", "stand", 0)]),
                  ("walk", [("walk", "walk", 1), ("stand", "stand", 0)])]
    return img


def chest():
    """A chest of 56 x 30 with two hot spots on its lid: slot 0 holds a
    content object (a click on it counts as the chest), slot 1 another."""
    img = Image()
    rows = rect_rows(56, 30, WOOD)
    paint(rows, 0, 10, 56, 3, GOLD)
    paint(rows, 25, 14, 6, 6, GOLD)
    img.cels = [Cel(rows, "raw")]
    img.slot_flags[0] = 0x4 | 0x1
    img.slot_flags[1] = 0x4
    img.cel_lists = [(56, 30, 28, 0, [(0, 0, 0, 0), (0, 14, 30, HOTSPOT | 0), (0, 40, 30, HOTSPOT | 1)])]
    img.poses = [("closed", [0, 0, 0, 0])]
    img.frames = [[0]]
    img.states = [("shut", [])]
    return img


def gem():
    rows = rect_rows(10, 10, 0)
    for i in range(5):
        paint(rows, 4 - i, i, 2 + 2 * i, 1, GEM)
        paint(rows, i, 5 + i, 10 - 2 * i, 1, GEM)
    return simple(Cel(rows, "rle"), anchor=(5, 0))


def flower():
    rows = rect_rows(12, 16, 0)
    paint(rows, 5, 6, 2, 10, LEAVES_DARK)
    paint(rows, 2, 0, 8, 6, PETAL)
    paint(rows, 5, 2, 2, 2, GOLD)
    return simple(Cel(rows, "compressed"), anchor=(6, 0))


def marker():
    """The fallback image (style 5) of objects whose own image is missing:
    a small grey box with a dark edge."""
    rows = rect_rows(16, 16, STONE)
    paint(rows, 0, 0, 16, 1, BLACK)
    paint(rows, 0, 15, 16, 1, BLACK)
    paint(rows, 0, 0, 1, 16, BLACK)
    paint(rows, 15, 0, 1, 16, BLACK)
    return simple(Cel(rows, "raw"), anchor=(8, 0), state_names=("s0", "s1"))


# Image styles of the demo world.
DEMO_STYLES = {
    5: marker,
    10: backdrop,
    11: avatar,
    12: tree,
    13: fountain,
    14: chest,
    15: gem,
    16: flower,
}


def demo_images():
    """(style, bytes) of every image of the demo world."""
    return [(style, make().build()) for style, make in sorted(DEMO_STYLES.items())]


if __name__ == "__main__":
    import sys
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for style, data in demo_images():
        with open("%s/image%d.bin" % (out, style), "wb") as f:
            f.write(data)
